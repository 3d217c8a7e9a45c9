#ifndef SITERUN_H
#define SITERUN_H

#include "busturns.h"
#include "failurelimit.h"
#include "site.h"
#include "sitebusrun.h"
#include "siteresult.h"
#include "uartcommunicator.h"

#include <QList>
#include <QObject>

// Every bus of a site in one run, side by side, each in a session of its own: as many at once
// as `jobs` allows, the next begun as one ends. Failures count across the buses. The buses are
// reported in the site's order, each as soon as it and those before it are done.
class SiteRun : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        SiteBusRun::Options bus;
        int jobs = 0;    // buses at once; 0 for all of them
        int maxFail = 0; // readers that may fail before no more begin; 0 for no limit
    };

    SiteRun(const Site &site, const Options &options, QObject *parent = nullptr);

    // finished() ends the run, always after this call returned; buses() then holds every bus
    // of the site, those a stop kept from beginning too.
    void start();
    const QList<SiteBusResult> &buses() const { return m_results; }
    const FailureLimit &failures() const { return m_failures; }
    bool isStopped() const { return m_turns.isStopped(); }

public slots:
    // The readers in progress are seen through and nothing new begins; called again, those in
    // progress are cut short as well.
    void stop();

signals:
    void notice(const QString &text);
    void linkOpened(UARTCommunicator *link);
    // `bus` is the bus's place in the site.
    void readerFinished(int bus, const SiteReaderResult &reader);
    void busFinished(const SiteBusResult &bus);
    void finished();

private:
    void startDue();
    void busDone(int index);

    const Site m_site;
    const Options m_options;
    FailureLimit m_failures;
    QList<SiteBusRun *> m_buses;
    QList<SiteBusResult> m_results;
    BusTurns m_turns;
};

#endif // SITERUN_H
