/*
 * Runs every bus of a site through a SiteBusRun of its own, with BusTurns deciding which buses may
 * begin and when each finished bus may be reported. All bus runs share one FailureLimit by
 * pointer, so failures count across buses. Each bus's signals are passed on, with readerFinished
 * given the bus's index.
 */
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
        // Taken before the append, so it equals this run's place in m_buses and the bus's place in
        // the site.
        const int index = int(m_buses.size());
        auto *run = new SiteBusRun(bus, m_options.bus, &m_failures, this);
        m_buses.append(run);
        connect(run, &SiteBusRun::notice, this, &SiteRun::notice);
        connect(run, &SiteBusRun::linkOpened, this, &SiteRun::linkOpened);
        connect(run, &SiteBusRun::readerFinished, this,
                [this, index](const SiteReaderResult &reader) {
                    emit readerFinished(index, reader);
                });
        connect(run, &SiteBusRun::finished, this, [this, index] { busDone(index); });
    }
    // Reset only once every run exists, since startDue() indexes m_buses with the turns it hands
    // out.
    m_turns.reset(int(m_buses.size()), m_options.jobs);
    startDue();
    // With no buses no busDone() ever comes, so a zero timer emits finished() once start() has
    // returned.
    if (m_buses.isEmpty())
        QTimer::singleShot(0, this, &SiteRun::finished);
}

void SiteRun::startDue()
{
    for (int index : m_turns.begin())
        m_buses.at(index)->start();
}

void SiteRun::stop()
{
    // Stopping the turns first keeps busDone() of a bus being stopped from beginning another.
    m_turns.stop();
    for (SiteBusRun *run : qAsConst(m_buses)) {
        if (!run->isFinished())
            run->stop();
    }
}

// In the site's order: a bus done early waits for those before it. A bus a stop kept from its
// turn is reported as never begun, its readers not started.
void SiteRun::busDone(int index)
{
    m_turns.end(index);
    startDue();
    // Several reports can be due at once: a bus done early whose earlier buses have just finished.
    while (const std::optional<BusTurns::Report> turn = m_turns.nextReport()) {
        SiteBusResult result = m_buses.at(turn->index)->result();
        if (turn->neverBegun)
            result.status = SiteBusResult::NotStarted;
        m_results.append(result);
        emit busFinished(m_results.last());
    }
    if (m_turns.allReported())
        emit finished();
}
