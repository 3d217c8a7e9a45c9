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

#include <cstdint>
#include <functional>

class UARTCommunicator;

// Talks to one reader over an open link, one command at a time: each command waits for the
// reader's own reply before the next goes out. Waits run a local event loop, so the caller's
// timers and the link keep working meanwhile.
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

    // Sends `command` and waits for the reader's reply; on Done `reply` holds its payload.
    // Frames that answer nothing asked (another reader's, pushed card lines, a copy of the
    // last reply) are set aside and counted; the wait goes on until the reply or the limit.
    Result exchange(const QByteArray &command, QByteArray &reply);
    int setAsideCount() const { return m_check.setAsideCount(); }

    // The read sequence into `config`. The optional keys are left out unless the reader reports
    // them; `malformedConnectivity` tells whether its connectivity line had to be replaced by
    // the defaults.
    Result read(ReaderCommands::ReaderConfig &config, bool *malformedConnectivity = nullptr);
    // The same, for a caller that reports every step; `sequence` is a read sequence.
    Result read(ReaderSequence &sequence, ReaderCommands::ReaderConfig &config,
                QString *malformedConnectivity = nullptr);

    // Sends each command of the sequence in turn, recording each step's result and stopping
    // at the first that fails.
    Result run(ReaderSequence &sequence);

    // The result a step of a sequence records for an exchange's result.
    static ReaderSequence::Result stepResult(Result result);

    // Hands the reader to its boot loader, which may answer nothing at all; only an "ERROR"
    // tells that the reader refused.
    FirmwareHandoff::Outcome startFirmwareUpgrade();

    // Ends the wait under way and refuses every command after it: nothing more goes out.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    Result walk(ReaderSequence &sequence, const std::function<void(const QByteArray &)> &onReply);
    bool waitForReply(QByteArray &reply);
    bool takeReply(QByteArray &reply);
    void applyReply(const QByteArray &payload, ReaderCommands::ReaderConfig &config,
                    QString &malformed);

    UARTCommunicator *m_link;
    const uint8_t m_address;
    int m_timeoutMs = DefaultTimeoutMs;
    QByteArray m_failedCommand;
    // The line that made the last reply Malformed, for the failure text.
    ReaderCommands::MalformedLine m_malformed;
    bool m_cancelled = false;
    ReplyCheck m_check;
    ReplyCheck::Verdict m_verdict = ReplyCheck::SetAside;
};

#endif // READERSESSION_H
