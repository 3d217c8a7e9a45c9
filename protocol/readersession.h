#ifndef READERSESSION_H
#define READERSESSION_H

#include "firmwarehandoff.h"
#include "readercommands.h"
#include "readersequence.h"
#include "replycheck.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

class UARTCommunicator;

// Talks to one reader over an open link, one command at a time: each command waits for the
// reader's own reply before the next goes out. Every operation is started and ends with a
// signal, always after the call that started it has returned; the wait for a reply is a timer
// and the link's readyRead(), never a loop of its own. One operation at a time.
class ReaderSession : public QObject
{
    Q_OBJECT

public:
    enum Result {
        Done,
        NoReply,    // no reply from the reader within the time limit
        ErrorReply, // the reader answered "ERROR"
        Incomplete, // "OK" without a line the command must return
        Malformed,  // a value not a number, or outside its field's range
        PortLost,   // the port went away, or would not take the command
    };
    Q_ENUM(Result)

    static constexpr int DefaultTimeoutMs = 5000;

    ReaderSession(UARTCommunicator *link, uint8_t address, QObject *parent = nullptr);

    uint8_t address() const { return m_address; }
    void setTimeout(int ms) { m_timeoutMs = ms; }
    // The command that failed last, for the message that says where a sequence stopped.
    QByteArray failedCommand() const { return m_failedCommand; }
    // Where a sequence stopped with `result`, in words for the user, the reader named first.
    // A keys write is named, never shown.
    QString failureText(Result result) const;
    // The same text, made anew at each call in the language installed then.
    std::function<QString()> failureMaker(Result result) const;

    // Sends `command`; exchanged() tells the outcome, and on Done reply() holds the reader's
    // payload. Frames that answer nothing asked (another reader's, pushed card lines, a copy
    // of the last reply) are set aside and counted; the wait goes on until the reply or the
    // limit.
    void startExchange(const QByteArray &command);
    QByteArray reply() const { return m_reply; }

    // The read sequence; finished() ends it, and on Done config() holds what the reader
    // reported. The optional keys are left out unless the reader reports them;
    // malformedConnectivity() is the connectivity line that could not be read and had to be
    // replaced by the defaults, null when none. `sequence` replaces the plain read sequence.
    void startRead(const ReaderSequence &sequence = ReaderSequence::read());
    const ReaderCommands::ReaderConfig &config() const { return m_config; }
    QString malformedConnectivity() const { return m_malformedConnectivity; }
    // Each command of `sequence` in turn, each step's result recorded, stopping at the first
    // that fails; finished() ends it.
    void startRun(const ReaderSequence &sequence);
    // The sequence under way or last walked, with each step's result.
    const ReaderSequence &sequence() const { return m_sequence; }

    // Hands the reader to its boot loader, which may answer nothing at all; only an "ERROR"
    // tells that the reader refused. handedOff() ends it.
    void startFirmwareHandoff();

    // The result a step of a sequence records for an exchange's result.
    static ReaderSequence::Result stepResult(Result result);

    // Ends the operation under way (it ends with NoReply) and refuses every one after it:
    // nothing more goes out.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isBusy() const { return m_busy; }

signals:
    void cancelled();
    void exchanged(ReaderSession::Result result);
    // A step of the sequence under way is over; sequence() holds its result.
    void stepFinished(int index);
    void finished(ReaderSession::Result result);
    void handedOff(FirmwareHandoff::Outcome outcome);

private:
    enum class Operation { None, Exchange, Walk, Handoff };
    void begin(Operation operation);
    void sendCommand(const QByteArray &command);
    void takeReplies();
    void endExchange(Result result);
    void stopListening();
    void walkOn();
    void stepDone(Result result);
    void endWalk(Result result);
    void takeHandoffAnswer();
    void endHandoff(FirmwareHandoff::Outcome outcome);
    void applyReply(const QByteArray &payload, ReaderCommands::ReaderConfig &config,
                    QString &malformed);

    UARTCommunicator *m_link;
    const uint8_t m_address;
    int m_timeoutMs = DefaultTimeoutMs;
    QByteArray m_failedCommand;
    // The line that made the last reply Malformed, for the failure text.
    ReaderCommands::MalformedLine m_malformed;
    bool m_cancelled = false;
    bool m_busy = false;
    Operation m_operation = Operation::None;
    ReplyCheck m_check;
    QTimer m_replyTimer;
    QList<QMetaObject::Connection> m_listening;
    QByteArray m_reply;
    Result m_lastResult = Done;
    ReaderSequence m_sequence;
    bool m_reading = false;
    ReaderCommands::ReaderConfig m_config;
    ReaderCommands::ReaderConfig m_readInto;
    QString m_malformedConnectivity;
    QString m_malformedInto;
    FirmwareHandoff::Outcome m_handoff = FirmwareHandoff::NotSent;
};

#endif // READERSESSION_H
