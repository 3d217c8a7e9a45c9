/*
 * Tracks which buses may run, at most m_jobs at once, and hands out their reports strictly in
 * index order; begin, end and nextReport share m_begun, m_running and m_reported.
 */
#include "busturns.h"

void BusTurns::reset(int count, int jobs)
{
    m_ended = QVector<bool>(count, false);
    m_jobs = jobs > 0 ? jobs : count;
    m_begun = 0;
    m_running = 0;
    m_reported = 0;
    m_stopped = false;
}

QList<int> BusTurns::begin()
{
    QList<int> now;
    while (!m_stopped && m_running < m_jobs && m_begun < m_ended.size()) {
        now.append(m_begun++);
        ++m_running;
    }
    return now;
}

void BusTurns::end(int index)
{
    if (index < 0 || index >= m_begun || m_ended.at(index))
        return;
    m_ended[index] = true;
    --m_running;
}

std::optional<BusTurns::Report> BusTurns::nextReport()
{
    if (allReported())
        return std::nullopt;
    const int index = m_reported;
    // After a stop, buses past m_begun never start, so they are reported at once as never begun.
    const bool neverBegun = m_stopped && index >= m_begun;
    if (!neverBegun && !m_ended.at(index))
        return std::nullopt;
    ++m_reported;
    return Report {index, neverBegun};
}
