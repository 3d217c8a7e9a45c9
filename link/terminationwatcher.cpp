/*
 * Turns SIGTERM and SIGINT into terminationRequested through a pipe whose write end is static,
 * shared with the handler. Only a watcher created while no other holds the pipe installs the
 * handlers; any other watches nothing. The holder's destructor restores default handling and frees
 * the write end for the next one.
 */
#include "terminationwatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int TerminationWatcher::s_writeEnd = -1;

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
{
    int ends[2];
    if (s_writeEnd >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = ends[0];
    s_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationWatcher::drainPipe);

    struct sigaction action
    {
    };
    action.sa_handler = &TerminationWatcher::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

TerminationWatcher::~TerminationWatcher()
{
    if (m_readEnd < 0)
        return;
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    delete m_notifier;
    ::close(m_readEnd);
    ::close(s_writeEnd);
    s_writeEnd = -1;
}

bool TerminationWatcher::isWatching() const
{
    return m_readEnd >= 0;
}

void TerminationWatcher::onSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_writeEnd, &byte, 1);
    errno = savedErrno;
}

void TerminationWatcher::drainPipe()
{
    char bytes[16];
    // Every waiting byte is read first, so several deliveries before the event loop gets here give
    // a single terminationRequested.
    while (::read(m_readEnd, bytes, sizeof bytes) > 0) { }
    emit terminationRequested();
}
