#ifndef READERSESSION_H
#define READERSESSION_H

#include "readercommands.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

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
        NoReply,    // nothing from the reader within the time limit, or the port went away
        ErrorReply, // the reader answered "ERROR"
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

    // Sends `command` and waits for the reader's reply; on Done `reply` holds its payload.
    Result exchange(const QByteArray &command, QByteArray &reply);

    // The read sequence into `config`. The optional keys are left out unless the reader reports
    // them; `malformedConnectivity` tells whether its connectivity line had to be replaced by
    // the defaults.
    Result read(ReaderCommands::ReaderConfig &config, bool *malformedConnectivity = nullptr);

    // Sends each command in turn, stopping at the first that fails.
    Result run(const QList<QByteArray> &commands);

    // Hands the reader to its boot loader; its answer is not awaited. False when the command
    // could not be sent.
    bool startFirmwareUpgrade();

    // Ends the wait under way and refuses every command after it: nothing more goes out.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool waitForReply(QByteArray &reply);
    bool takeReply(QByteArray &reply);
    void applyReply(const QByteArray &payload, ReaderCommands::ReaderConfig &config,
                    bool &malformed);

    UARTCommunicator *m_link;
    const uint8_t m_address;
    int m_timeoutMs = DefaultTimeoutMs;
    QByteArray m_failedCommand;
    bool m_cancelled = false;
};

#endif // READERSESSION_H
