#ifndef SITEBUSRUN_H
#define SITEBUSRUN_H

#include "readersession.h"
#include "site.h"
#include "siteresult.h"
#include "uartcommunicator.h"
#include "writejob.h"

#include <QObject>
#include <QPointer>

class BusScanner;
class BusSession;
class FailureLimit;

// One bus of a site brought to what the site says, or only compared with it: its port opened
// in a session of its own, then each of its readers read, planned and, in an apply, written
// where it differs, one after the other. Whatever becomes of the bus is its result.
class SiteBusRun : public QObject
{
    Q_OBJECT

public:
    enum Mode { Plan, Apply };

    struct Options
    {
        Mode mode = Plan;
        int timeoutMs = ReaderSession::DefaultTimeoutMs;
        QString backupsFolder; // apply: a backup of each reader before it is written
        bool backupKeys = false;
        // Plan: probe these addresses too, for readers that answer but are not in the site.
        bool findStrays = false;
        int strayFirst = 0;
        int strayLast = 254;
        int strayWaitMs = 50;
    };

    // `limit`, shared by the buses of a run, is counted on each failure; once it is reached no
    // reader begins. It must outlive the run; null for none.
    SiteBusRun(const SiteBus &bus, const Options &options, FailureLimit *limit,
               QObject *parent = nullptr);

    // finished() ends it, always after this call returned.
    void start();
    // The reader in progress is seen through; those after it are not started. Called again, the
    // reader in progress is cut short too.
    void stop();

    const SiteBusResult &result() const { return m_result; }
    bool isFinished() const { return m_finished; }
    BusSession *session() const { return m_session; }

signals:
    void notice(const QString &text);
    // The bus's port is open, before anything is sent on it.
    void linkOpened(UARTCommunicator *link);
    // Each reader once, as it is done with; on a bus that would not open, each as not started.
    void readerFinished(const SiteReaderResult &reader);
    void finished();

private:
    void opened();
    void openFailed();
    void lost();
    void startReader(int index);
    void readerDone(int index, WriteJob *job);
    SiteReaderResult resultOf(const SiteReader &reader, const WriteJob &job) const;
    bool mayStartReader() const;
    void findStrays();
    void straysFound();
    void close();
    void finish();

    const SiteBus m_bus;
    const Options m_options;
    FailureLimit *m_limit;
    BusSession *m_session;
    UARTCommunicator *m_link;
    QPointer<WriteJob> m_job;
    QPointer<BusScanner> m_scanner;
    SiteBusResult m_result;
    int m_stops = 0;
    bool m_lost = false;
    bool m_finished = false;
};

#endif // SITEBUSRUN_H
