#include "readercontroller.h"

#include "bussession.h"
#include "uartcommunicator.h"

ReaderController::ReaderController(UARTCommunicator *link, BusSession *bus, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_bus(bus)
{ }

void ReaderController::setRunning(bool running)
{
    m_running = running;
    emit runningChanged(running);
}

bool ReaderController::awaitsReply() const
{
    return m_session && m_session->isBusy() && !m_session->isCancelled();
}

ReaderSession *ReaderController::readySession()
{
    // A session talks to one address, and one that was stopped refuses everything after.
    if (m_session
        && (m_session->isCancelled() || m_session->isBusy()
            || m_session->address() != m_link->target())) {
        ReaderSession *old = m_session;
        m_session = nullptr;
        old->disconnect(this);
        old->cancel();
        // An operation it still has under way ends by a signal of its own; the session goes
        // once that is out.
        if (old->isBusy()) {
            connect(old, &ReaderSession::finished, old, &QObject::deleteLater);
            connect(old, &ReaderSession::handedOff, old, &QObject::deleteLater);
        } else {
            old->deleteLater();
        }
    }
    if (!m_session) {
        auto session = new ReaderSession(m_link, m_link->target(), this);
        connect(session, &ReaderSession::stepFinished, this, &ReaderController::stepFinished);
        connect(session, &ReaderSession::finished, this, [this](ReaderSession::Result result) {
            endJob();
            emit finished(result);
        });
        connect(session, &ReaderSession::handedOff, this, [this](FirmwareHandoff::Outcome outcome) {
            endJob();
            emit handedOff(outcome);
        });
        m_session = session;
    }
    m_session->setTimeout(m_timeoutMs);
    return m_session;
}

void ReaderController::start(const ReaderSequence &sequence)
{
    ReaderSession *session = readySession();
    startJob(session, [session, sequence] {
        if (sequence.isWrite())
            session->startRun(sequence);
        else
            session->startRead(sequence);
    });
}

void ReaderController::startFirmwareHandoff()
{
    ReaderSession *session = readySession();
    startJob(session, [session] { session->startFirmwareHandoff(); });
}

// The operation begins once the bus is free. One stopped before it began gives the bus back as
// soon as its turn comes, and is told to nobody.
void ReaderController::startJob(ReaderSession *session, const std::function<void()> &start)
{
    const int job = ++m_job;
    m_busJob = true;
    m_jobStarted = false;
    emit busChanged();
    m_bus->enqueue([this, job, session, start] {
        if (job != m_job || session != m_session || session->isCancelled()) {
            m_bus->jobDone();
            return;
        }
        m_jobStarted = true;
        start();
    });
}

void ReaderController::endJob()
{
    if (!m_busJob)
        return;
    m_busJob = false;
    if (m_jobStarted) {
        m_jobStarted = false;
        m_bus->jobDone();
    }
    emit busChanged();
}

void ReaderController::stop()
{
    endJob();
    // A job still waiting for the bus is stale from now on.
    ++m_job;
    if (!m_session)
        return;
    // Kept until the next sequence makes a new one: it may be in the middle of telling us
    // about a step right now.
    m_session->disconnect(this);
    m_session->cancel();
}
