#ifndef CONNECTIONFLOW_H
#define CONNECTIONFLOW_H

#include "connectfailure.h"
#include "portline.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class BusWalk;
class PortOpener;
class QWidget;
class UARTCommunicator;

// What the connection came to: the reader chosen, with every reader that answered, or why
// there is none.
struct ConnectionResult
{
    bool connected = false;
    QString port;
    // The line the port was opened with.
    PortLine line;
    QList<uint8_t> found;
    QStringList names;
    int chosen = 0;
    ConnectFailure failure;

    uint8_t address() const { return found.value(chosen); }
    QString identification() const { return names.value(chosen); }
};

// From a port name to a reader: the setup dialog or the stored settings, the port's open, the
// probe or the scan of the bus, the identification of every reader that answered, and the
// user's choice among them. Each step continues from the signal that ends the one before; stop()
// ends the step under way at once, and nothing more is sent after it. The link is the caller's;
// the flow leaves it open when a reader was found and closes it otherwise.
class ConnectionFlow : public QObject
{
    Q_OBJECT

public:
    ConnectionFlow(UARTCommunicator *link, QWidget *dialogParent, QObject *parent = nullptr);

    // How long each probe and each identification may take.
    void setWaits(int scanWaitMs, int identifyWaitMs);
    void start(const QString &portName, bool hasConnectionOptions);
    void stop();
    bool isStopped() const { return m_stopped; }

    const ConnectionResult &result() const { return m_result; }

signals:
    // The walk of the bus is over: from now on the bus's frames are no longer the flow's.
    void walkEnded();
    void status(const QString &text);
    // result() holds the outcome; always after start() returned.
    void finished(bool connected);

private:
    void openForConnecting(bool hasConnectionOptions);
    void openToConnect(const PortLine &line, const std::function<void()> &opened);
    void walkBus();
    void busWalked(BusWalk *walk, int address);
    void chooseReader(const QList<uint8_t> &found, const QStringList &names);
    void fail(ConnectFailure::Reason reason);

    UARTCommunicator *m_link;
    QPointer<QWidget> m_dialogParent;
    ConnectionResult m_result;
    int m_scanWaitMs = 0;
    int m_identifyWaitMs = 0;
    bool m_stopped = false;
    QPointer<PortOpener> m_opener;
    QPointer<BusWalk> m_walk;
};

#endif // CONNECTIONFLOW_H
