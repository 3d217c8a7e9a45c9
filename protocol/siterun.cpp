#include "siterun.h"

#include <QTimer>

SiteRun::SiteRun(const Site &site, const Options &options, QObject *parent)
    : QObject(parent)
    , m_site(site)
    , m_options(options)
    , m_failures(options.maxFail)
{ }

void SiteRun::start()
{
    for (const SiteBus &bus : m_site.buses) {
        const int index = int(m_buses.size());
        auto *run = new SiteBusRun(bus, m_options.bus, &m_failures, this);
        m_buses.append(run);
        connect(run, &SiteBusRun::notice, this, &SiteRun::notice);
        connect(run, &SiteBusRun::linkOpened, this, &SiteRun::linkOpened);
        connect(run, &SiteBusRun::readerFinished, this,
                [this, index](const SiteReaderResult &reader) {
                    emit readerFinished(index, reader);
                });
        connect(run, &SiteBusRun::finished, this, &SiteRun::busDone);
    }
    const int jobs = m_options.jobs > 0 ? m_options.jobs : int(m_buses.size());
    while (m_running < jobs && m_next < m_buses.size())
        startNext();
    if (m_buses.isEmpty())
        QTimer::singleShot(0, this, &SiteRun::finished);
}

void SiteRun::startNext()
{
    ++m_running;
    m_buses.at(m_next++)->start();
}

void SiteRun::stop()
{
    ++m_stops;
    for (SiteBusRun *run : qAsConst(m_buses)) {
        if (!run->isFinished())
            run->stop();
    }
}

// In the site's order: a bus done early waits for those before it. A bus a stop kept from its
// turn is reported as never begun, its readers not started.
void SiteRun::busDone()
{
    --m_running;
    if (m_stops == 0 && m_next < m_buses.size())
        startNext();
    while (m_reported < m_buses.size()) {
        SiteBusRun *run = m_buses.at(m_reported);
        const bool neverBegun = m_stops > 0 && m_reported >= m_next;
        if (!run->isFinished() && !neverBegun)
            break;
        SiteBusResult result = run->result();
        if (neverBegun)
            result.status = SiteBusResult::NotStarted;
        m_results.append(result);
        ++m_reported;
        emit busFinished(m_results.last());
    }
    if (m_reported == m_buses.size() && m_running == 0)
        emit finished();
}
