/*
 * Routes POSIX signals into the event loop. The constructor claims each number in a process-wide
 * table, points it at its own non-blocking pipe and installs onSignal as the handler. onSignal
 * writes the number as one byte to that pipe, and a socket notifier on the read end calls
 * drainPipe, which emits signalled once for each byte read. The destructor restores default
 * handling and frees the claims, so a later watcher may take the same numbers.
 */
#include "signalwatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of the pipe of the watcher that owns each signal number; -1 for none. Read by
// the handler, so it holds plain values only.
volatile sig_atomic_t writeEnds[NSIG];
bool writeEndsReady = false;

// Static storage starts at zero, which isWatchable would read as a claimed slot, so every slot is
// set to -1 once, before the first claim.
void prepareWriteEnds()
{
    if (writeEndsReady)
        return;
    for (volatile sig_atomic_t &end : writeEnds)
        end = -1;
    writeEndsReady = true;
}

bool isWatchable(int signalNumber)
{
    return signalNumber > 0 && signalNumber < NSIG && writeEnds[signalNumber] < 0;
}

} // namespace

SignalWatcher::SignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    prepareWriteEnds();
    for (int signalNumber : signalNumbers) {
        // One refused or repeated number ends the constructor before any pipe exists, so the
        // watcher watches nothing.
        if (!isWatchable(signalNumber) || m_signalNumbers.contains(signalNumber))
            return;
        m_signalNumbers.append(signalNumber);
    }
    int ends[2];
    if (m_signalNumbers.isEmpty() || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_signalNumbers.clear();
        return;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::drainPipe);

    struct sigaction action
    {
    };
    action.sa_handler = &SignalWatcher::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : qAsConst(m_signalNumbers)) {
        writeEnds[signalNumber] = m_writeEnd;
        sigaction(signalNumber, &action, nullptr);
    }
}

SignalWatcher::~SignalWatcher()
{
    if (m_readEnd < 0)
        return;
    for (int signalNumber : qAsConst(m_signalNumbers)) {
        signal(signalNumber, SIG_DFL);
        writeEnds[signalNumber] = -1;
    }
    delete m_notifier;
    ::close(m_readEnd);
    ::close(m_writeEnd);
}

bool SignalWatcher::isWatching() const
{
    return m_readEnd >= 0;
}

void SignalWatcher::onSignal(int signalNumber)
{
    // errno is restored so that the interrupted code never sees a value left by write().
    const int savedErrno = errno;
    const int writeEnd = writeEnds[signalNumber];
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (writeEnd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    }
    errno = savedErrno;
}

void SignalWatcher::drainPipe()
{
    unsigned char bytes[16];
    ssize_t got = 0;
    // The read end is non-blocking, so the loop stops once the pipe is empty; bytes 15 and 2 read
    // together emit signalled(15), then signalled(2).
    while ((got = ::read(m_readEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            emit signalled(bytes[i]);
    }
}
