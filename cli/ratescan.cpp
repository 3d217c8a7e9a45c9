#include "ratescan.h"

#include "uartcommunicator.h"

#include <QTimer>

#include <cstdio>

RateScan::RateScan(UARTCommunicator *link, const Plan &plan, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_plan(plan)
    , m_scanner(link)
    , m_progress(stderr, span() * int(plan.rates.size()))
{
    if (!m_plan.progress)
        m_progress.silence();
    m_scanner.setWait(m_plan.waitMs);
    m_scanner.setTimeout(m_plan.timeoutMs);
    connect(m_link, &UARTCommunicator::baudApplied, this, &RateScan::rateApplied);
    connect(&m_scanner, &BusScanner::probed, this, &RateScan::showProbed);
    connect(&m_scanner, &BusScanner::probeFinished, this, &RateScan::probeFinished);
    connect(&m_scanner, &BusScanner::identified, this, &RateScan::identified);
}

void RateScan::start(int rateIndex)
{
    m_rateIndex = rateIndex;
    QTimer::singleShot(0, this, &RateScan::nextRate);
}

void RateScan::stop()
{
    m_scanner.stop();
}

void RateScan::nextRate()
{
    if (m_rateIndex >= m_plan.rates.size() || m_scanner.isStopped() || m_portLost) {
        m_progress.finish();
        emit finished();
        return;
    }
    m_link->startBaudChange(m_plan.rates.at(m_rateIndex));
}

// A port that went away takes no rate either; its walk ends at the first probe.
void RateScan::rateApplied(bool taken)
{
    if (!taken && m_link->isOpen()) {
        m_progress.finish();
        emit rateSkipped(m_rateIndex);
        m_progress.show((m_rateIndex + 1) * span(), m_listed);
        ++m_rateIndex;
        nextRate();
        return;
    }
    m_scanner.startProbe(m_plan.first, m_plan.last);
}

void RateScan::showProbed(int address, int found)
{
    m_progress.show(m_rateIndex * span() + address - m_plan.first + 1, m_listed + found);
}

void RateScan::probeFinished()
{
    m_heard = m_scanner.found();
    m_asking = 0;
    identifyNext();
}

// Each reader is named as soon as it is known; a stop before its "ATI" went out leaves it found
// and not asked, which is not the same as a reader that did not answer it.
void RateScan::identifyNext()
{
    while (m_asking < m_heard.size() && m_scanner.isStopped()) {
        m_progress.finish();
        emit readerFound(m_rateIndex, m_heard.at(m_asking++), false, std::nullopt);
    }
    if (m_asking < m_heard.size()) {
        m_scanner.startIdentification(m_heard.at(m_asking));
        return;
    }
    rateDone();
}

void RateScan::identified(int address)
{
    ++m_asking;
    m_progress.finish();
    emit readerFound(m_rateIndex, address, true, m_scanner.identification());
    identifyNext();
}

void RateScan::rateDone()
{
    m_listed += m_heard.size();
    m_portLost = !m_link->isOpen();
    ++m_rateIndex;
    nextRate();
}
