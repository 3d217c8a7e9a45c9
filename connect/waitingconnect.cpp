// The connection sequence for a start-up that runs it before its own event loop and takes the
// outcome as a return value. It goes once start-up continues from connectFinished() instead.

#include "tagvaneconfig.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>

bool TagvaneConfig::connectDevice(const QString &portName, bool hasConnectionOptions)
{
    struct Outcome
    {
        bool over = false;
        bool connected = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto loop = std::make_shared<QEventLoop>();
    const QMetaObject::Connection connection
            = connect(this, &TagvaneConfig::connectFinished, this, [outcome, loop](bool connected) {
                  outcome->over = true;
                  outcome->connected = connected;
                  loop->quit();
              });
    startConnecting(portName, hasConnectionOptions);
    while (!outcome->over) {
        loop->exec();
        // A quit request ends every loop at once, and each one started after it too, until the
        // application's own loop runs: the sequence sees the request and ends by itself soon
        // after, its events delivered here meanwhile.
        if (!outcome->over)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    disconnect(connection);
    return outcome->connected;
}
