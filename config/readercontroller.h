#ifndef READERCONTROLLER_H
#define READERCONTROLLER_H

#include "firmwarehandoff.h"
#include "readersequence.h"
#include "readersession.h"

#include <QObject>
#include <QPointer>

class BusSession;
class UARTCommunicator;

// Runs the engine's jobs for the form's reader: the read, the write and the firmware hand-off,
// each a job of the window's bus, one at a time, on a session made anew for another reader.
// It owns the sequence state: whether a sequence (or the checks before one) is under way. Its
// signals come only from the session of the sequence now running, so a reply to a sequence
// that was stopped reaches nobody.
class ReaderController : public QObject
{
    Q_OBJECT

public:
    ReaderController(UARTCommunicator *link, BusSession *bus, QObject *parent = nullptr);

    void setTimeout(int ms) { m_timeoutMs = ms; }

    // A sequence, or what leads up to one, holds the form: nothing else may start.
    bool isRunning() const { return m_running; }
    void setRunning(bool running);
    // The session's operation holds the bus.
    bool holdsBus() const { return m_busJob; }
    // A command has gone out and its reply is awaited.
    bool awaitsReply() const;

    // The session of the last sequence; kept until the next one, for what it holds.
    ReaderSession *session() const { return m_session; }
    void start(const ReaderSequence &sequence);
    void startFirmwareHandoff();
    // Nothing more of the operation goes out, and nothing of it is told.
    void stop();

signals:
    void runningChanged(bool running);
    void busChanged();
    void stepFinished(int index);
    void finished(ReaderSession::Result result);
    void handedOff(FirmwareHandoff::Outcome outcome);

private:
    ReaderSession *readySession();
    void startJob(ReaderSession *session, const std::function<void()> &start);
    void endJob();

    UARTCommunicator *m_link;
    BusSession *m_bus;
    QPointer<ReaderSession> m_session;
    int m_timeoutMs = ReaderSession::DefaultTimeoutMs;
    bool m_running = false;
    bool m_busJob = false;
    bool m_jobStarted = false;
    // Which job is the current one; a job stopped before its turn is stale.
    int m_job = 0;
};

#endif // READERCONTROLLER_H
