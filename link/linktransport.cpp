/*
 * Tracks the open under way with a flag and a run counter. Every begin, drop or announcement bumps
 * the counter, so a queued announcement runs only when nothing came after it.
 */
#include "linktransport.h"

#include <QTimer>

void LinkTransport::beginOpening()
{
    ++m_openRun;
    m_opening = true;
}

void LinkTransport::dropOpening()
{
    ++m_openRun;
    m_opening = false;
}

void LinkTransport::announceOpening(std::function<void()> announce)
{
    const int run = ++m_openRun;
    QTimer::singleShot(0, this, [this, run, announce] {
        if (run != m_openRun || !m_opening)
            return;
        m_opening = false;
        announce();
    });
}

QString LinkTransport::cancelledText(const QString &name) const
{
    return tr("Opening %1 was cancelled.").arg(name);
}
