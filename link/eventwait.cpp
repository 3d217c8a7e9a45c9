#include "eventwait.h"

#include "uartcommunicator.h"

EventWait::EventWait(UARTCommunicator *link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_deadline(this)
{
    m_deadline.setSingleShot(true);
    // A coarse timer may run out a few percent early: a reader given its full time may answer.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    if (m_link)
        connect(m_link, &UARTCommunicator::disconnected, this, &EventWait::stop);
}

bool EventWait::wait(int ms)
{
    // A closed link would never end a wait without a deadline, nor bring what one waits for.
    if (m_running || m_stopped || (m_link && !m_link->isOpen()))
        return false;
    m_running = true;
    m_met = false;
    if (ms >= 0)
        m_deadline.start(ms);
    m_loop.exec();
    m_deadline.stop();
    m_running = false;
    return m_met;
}

void EventWait::stop()
{
    m_stopped = true;
    m_loop.quit();
}

void EventWait::check()
{
    if (!m_running || m_met || m_stopped || !m_done)
        return;
    if (!m_done())
        return;
    m_met = true;
    m_loop.quit();
}
