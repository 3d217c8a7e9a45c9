/*
 * Turns SIGUSR1 into a Qt signal: the handler writes one byte into a non-blocking pipe, and a
 * notifier on the read end wakes the event loop, which drains the pipe and emits
 * powerCycleRequested once per byte. The write end is static because the handler receives no
 * object.
 */
#include "powercyclesignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int PowerCycleSignal::s_writeEnd = -1;

PowerCycleSignal::PowerCycleSignal(QObject *parent)
    : QObject(parent)
{
    int ends[2];
    // Another instance already owns the pipe, or pipe2 failed: m_readEnd stays -1 and isWatching
    // reports false.
    if (s_writeEnd >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = ends[0];
    s_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PowerCycleSignal::drainPipe);

    struct sigaction action
    {
    };
    action.sa_handler = &PowerCycleSignal::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

PowerCycleSignal::~PowerCycleSignal()
{
    if (m_readEnd < 0)
        return;
    // The handler goes before the pipe ends close, so it never writes to a closed descriptor.
    signal(SIGUSR1, SIG_DFL);
    delete m_notifier;
    ::close(m_readEnd);
    ::close(s_writeEnd);
    s_writeEnd = -1;
}

bool PowerCycleSignal::isWatching() const
{
    return m_readEnd >= 0;
}

void PowerCycleSignal::onSignal(int)
{
    // Restored afterwards, since write may change the errno of the interrupted code.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_writeEnd, &byte, 1);
    errno = savedErrno;
}

// One cycle per byte: two signals sent in a row power-cycle twice, as a script would expect.
void PowerCycleSignal::drainPipe()
{
    char bytes[16];
    ssize_t got = 0;
    // The read end is non-blocking, so the loop ends with EAGAIN once the pipe is empty.
    while ((got = ::read(m_readEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            emit powerCycleRequested();
    }
}
