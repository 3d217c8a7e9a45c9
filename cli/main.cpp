#include "tagvanectl.h"
#include "tooltranslator.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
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
