/*
 * Holds one port's link and runs queued jobs on it one at a time. watchLink turns the link's
 * signals into opened, openFailed, lost and restored, with m_closing and m_wasLost telling an
 * asked-for close from a loss. enqueue appends a job and, on an idle bus, starts it from the event
 * loop; each job ends by calling jobDone, which queues the next start until the queue is empty.
 */
#include "bussession.h"

#include "uartcommunicator.h"

#include <QTimer>

BusSession::BusSession(const QString &port, const PortLine &line, QObject *parent)
    : QObject(parent)
    , m_link(new UARTCommunicator(this))
    , m_port(port)
    , m_line(line)
{
    watchLink();
}

BusSession::BusSession(UARTCommunicator *link, const QString &port, const PortLine &line,
                       QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_port(port)
    , m_line(line)
{
    watchLink();
}

void BusSession::watchLink()
{
    connect(m_link, &UARTCommunicator::opened, this, &BusSession::linkOpened);
    connect(m_link, &UARTCommunicator::openFailed, this, &BusSession::openFailed);
    connect(m_link, &UARTCommunicator::disconnected, this, &BusSession::linkClosed);
}

void BusSession::open()
{
    // Cleared so a later drop the user did not ask for counts as a loss again.
    m_closing = false;
    m_link->startOpen(m_port, m_line);
}

void BusSession::cancelOpen()
{
    m_link->cancelOpen();
}

void BusSession::close()
{
    m_closing = true;
    m_link->close();
}

bool BusSession::isOpen() const
{
    return m_link->isOpen();
}

void BusSession::linkOpened()
{
    emit opened();
    if (m_wasLost) {
        m_wasLost = false;
        emit restored();
    }
}

// A close asked for is no loss; one that came by itself is, once for each time it went away.
void BusSession::linkClosed()
{
    if (m_closing || m_wasLost)
        return;
    m_wasLost = true;
    emit lost();
}

void BusSession::enqueue(const std::function<void()> &start)
{
    m_queue.append(start);
    if (!m_busy) {
        m_busy = true;
        emit busyChanged(true);
        // The job begins from the event loop: whoever queued it is done setting it up first.
        QTimer::singleShot(0, this, &BusSession::startNext);
    }
}

void BusSession::jobDone()
{
    // A repeated jobDone, or one with no job running, is ignored and starts nothing.
    if (!m_running)
        return;
    m_running = false;
    QMetaObject::invokeMethod(this, &BusSession::startNext, Qt::QueuedConnection);
}

void BusSession::clear()
{
    m_queue.clear();
}

void BusSession::startNext()
{
    if (m_running)
        return;
    if (m_queue.isEmpty()) {
        if (m_busy) {
            m_busy = false;
            emit busyChanged(false);
        }
        return;
    }
    const std::function<void()> start = m_queue.takeFirst();
    // Set before start() so a job that calls jobDone at once still queues the next.
    m_running = true;
    start();
}
