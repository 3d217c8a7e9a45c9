#include "tagvanectl.h"
#include "tooltranslator.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // A reader of the output that went away is a failed write to tell of, not the end of the
    // process before the run could close its port and say what it did.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tagvanectl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAGVANE_VERSION));
    // Messages and the text output in the locale's language; the JSON stays in English.
    ToolTranslator translator;
    translator.installForLocale();
    TagvaneCtl tool;
    QObject::connect(&tool, &TagvaneCtl::finished, &app, &QCoreApplication::exit);
    tool.start(QCoreApplication::arguments());
    return app.exec();
}
