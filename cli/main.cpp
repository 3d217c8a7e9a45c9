#include "tagvanectl.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tagvanectl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAGVANE_VERSION));
    TagvaneCtl tool;
    return tool.run(QCoreApplication::arguments());
}
