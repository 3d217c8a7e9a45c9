#ifndef LINEPEER_H
#define LINEPEER_H

#include "ptypair.h"
#include "simulatedreader.h"
#include "uartmessage.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

class QSocketNotifier;

// The readers' end of a line, played by a test: every frame the program sends is logged and
// announced, simulated readers answer the frames addressed to them at once, and the test may put
// any frame on the line at any moment: a reply repeated, a reply to nothing, an answer of its own.
class LinePeer : public QObject
{
    Q_OBJECT

public:
    explicit LinePeer(QObject *parent = nullptr);

    bool isValid() const { return m_pty.isValid(); }
    QString errorString() const { return m_pty.errorString(); }
    QString devicePath() const { return m_pty.slavePath(); }

    // Adds a reader that answers what is sent to `address`, or returns the one already there.
    SimulatedReader *addReader(uint8_t address,
                               SimulatedReader::Model model = SimulatedReader::Classic);
    // Every reader answers `command` with `reply` instead of its own answer; an empty
    // `command` stands for the probe.
    void overrideReply(const QByteArray &command, const QByteArray &reply);

    // One framed message to the program.
    bool send(uint8_t address, const QByteArray &payload);

    QList<UARTMessage> received() const { return m_received; }
    // Payload text of every frame received, in order.
    QStringList commandLog() const;
    // How many received frames carried exactly this payload.
    int count(const QByteArray &payload) const;
    void clearLog() { m_received.clear(); }

    // Takes in at once whatever the program has written so far. A program that writes from
    // inside a signal has written before the signal returns, so a test can tell right after it
    // that nothing was sent, without waiting for the notifier.
    void readNow();

signals:
    // After the frame was logged, before any reader answers it.
    void frameReceived(const UARTMessage &frame);

private:
    void answer(const UARTMessage &frame);

    PtyPair m_pty;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_rxBuffer;
    QList<UARTMessage> m_received;
    QMap<uint8_t, SimulatedReader *> m_readers;
    QMap<QByteArray, QByteArray> m_overrides;
};

#endif // LINEPEER_H
