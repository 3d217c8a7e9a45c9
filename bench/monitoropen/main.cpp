// Leaves the settings store as a user leaves it who opened View > Bus Monitor and quit: the
// next start of TagvaneCfg in the same store shows the monitor from the first frame on.

#include "tagvaneconfig.h"

#include <QApplication>
#include <QDockWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The program's own identity, which names its settings store.
    QCoreApplication::setOrganizationName(QStringLiteral("kestova.com"));
    QCoreApplication::setApplicationName(QStringLiteral("TagvaneCfg"));

    TagvaneConfig window;
    auto monitor = window.findChild<QDockWidget *>(QStringLiteral("busMonitor"));
    if (!monitor)
        return 1;
    window.show();
    monitor->show();
    QCoreApplication::processEvents();
    // The window stores its state, the monitor's visibility with it, as it goes.
    return 0;
}
