#ifndef BUSSCANNER_H
#define BUSSCANNER_H

#include "readersession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

class UARTCommunicator;
struct UARTMessage;

// Walks a range of bus addresses with empty frames and names the readers that answered. Each
// walk is started and ends with a signal, always after the call that started it has returned;
// a stop ends it at once with what was heard so far.
class BusScanner : public QObject
{
    Q_OBJECT

public:
    explicit BusScanner(UARTCommunicator *link, QObject *parent = nullptr);

    // How long each probe waits for an answer, and each identification, at the reader; the
    // link's round trip is added to every wait.
    void setWait(int ms) { m_waitMs = ms; }
    void setTimeout(int ms) { m_timeoutMs = ms; }
    bool isStopped() const { return m_stopped; }

    // Probes `first`..`last` in turn; probeFinished() ends the walk, and found() then holds
    // each address that answered, once, in the order heard.
    // Only a reply to a probe of this walk counts: an empty frame from an address already
    // probed. Every other frame is set aside. When nothing has shown yet whether the adapter
    // echoes what it sends, "ATI" to `first` tells first. Emits probed() after each address. A stop
    // ends the walk with what was heard so far.
    void startProbe(int first, int last);
    const QList<uint8_t> &found() const { return m_found; }
    // Asks the reader at `address` for its "ATI" reply; identified() ends it, and
    // identification() then holds the reply as one line, nothing when it did not answer or a
    // stop came.
    void startIdentification(uint8_t address);
    std::optional<QString> identification() const { return m_identification; }
    bool isBusy() const { return m_phase != Phase::Idle; }

    // The tool's own words for a reader that says nothing.
    static QString unansweredText();

public slots:
    void stop();

signals:
    // The check whether the adapter echoes is over, before the first probe goes out.
    void echoChecked();
    void probed(int address, int foundCount);
    // Something answered at `address` for the first time in this walk.
    void answered(int address);
    void stopRequested();
    void probeFinished();
    void identified(int address);

private:
    enum class Phase { Idle, EchoCheck, Probing, Identifying };
    void listen(int waitMs);
    void stopListening();
    void echoCheckOver();
    void beginProbing();
    void probeNext();
    void takeProbeReplies();
    void probeOver();
    void endProbe();
    void identificationOver(ReaderSession *session, uint8_t address, ReaderSession::Result result);
    static bool isProbeReply(const UARTMessage &message, int first, int lastProbed);
    void collectReplies(int first, int lastProbed, QList<uint8_t> &found);

    UARTCommunicator *m_link;
    int m_waitMs = 50;
    int m_timeoutMs = 5000;
    bool m_stopped = false;
    Phase m_phase = Phase::Idle;
    int m_first = 0;
    int m_last = -1;
    int m_address = 0;
    QList<uint8_t> m_found;
    std::optional<QString> m_identification;
    QTimer m_waitTimer;
    QList<QMetaObject::Connection> m_listening;
    QPointer<ReaderSession> m_session;
};

#endif // BUSSCANNER_H
