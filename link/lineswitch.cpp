#include "lineswitch.h"

#include "uartcommunicator.h"

LineSwitch::LineSwitch(UARTCommunicator *link, const QString &port, const PortLine &line,
                       QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_port(port)
    , m_line(line)
{
    // The link is this switch's alone while a switch is under way, so its signals then answer
    // what the switch asked.
    connect(m_link, &UARTCommunicator::opened, this, &LineSwitch::linkOpened);
    connect(m_link, &UARTCommunicator::openFailed, this, &LineSwitch::linkOpenFailed);
    connect(m_link, &UARTCommunicator::baudApplied, this, &LineSwitch::speedApplied);
}

void LineSwitch::startUse(const PortLine &line)
{
    m_refusal.clear();
    m_asked = line;
    if (m_link->isOpen() && line.sameFraming(m_line)) {
        changeSpeed();
        return;
    }
    m_step = Step::Opening;
    m_link->close();
    m_link->startOpen(m_port, line);
}

void LineSwitch::changeSpeed()
{
    m_step = Step::ChangingSpeed;
    m_link->startBaudChange(int(m_asked.baud));
}

void LineSwitch::linkOpened()
{
    if (m_step == Step::Opening)
        changeSpeed();
}

void LineSwitch::linkOpenFailed()
{
    if (m_step != Step::Opening)
        return;
    m_refusal = m_link->lineRefusal();
    finish();
}

void LineSwitch::speedApplied(bool taken)
{
    if (m_step != Step::ChangingSpeed)
        return;
    m_refusal = m_link->lineRefusal();
    // A speed refused leaves the port at the line it had.
    if (taken || !m_link->isOpen())
        m_line = m_asked;
    finish();
}

void LineSwitch::finish()
{
    m_step = Step::Idle;
    emit switched(m_link->isOpen());
}
