/*
 * Runs a site's work on one bus: a BusSession opens the port, then one job per reader, an optional
 * probe for strays and a closing job are queued in that order. Each queued job calls
 * m_session->jobDone() on every path it ends by. Per-reader outcomes go into m_result, whose
 * entries are filled in ahead so that readers never reached still report their address, name and
 * origin. A FailureLimit may be shared with other runs; a failed reader counts towards it, and
 * once it is reached no further reader is started. Every reader gets a readerFinished(), and
 * finished() ends the run.
 */
#include "sitebusrun.h"

#include "busscanner.h"
#include "bussession.h"
#include "configurationfile.h"
#include "failurelimit.h"
#include "uartcommunicator.h"

#include <algorithm>

namespace {

// A reader that did not answer, answered ERROR or could not be read, by what its session said.
SiteReaderResult::Status exchangeStatus(ReaderSession::Result result,
                                        SiteReaderResult::Status unanswered)
{
    // Only NoReply takes the caller's status, so a read with NoReply becomes NotAnswering and a
    // write with NoReply becomes WriteFailed; every other result, Incomplete and Malformed
    // included, is reported as ErrorReply.
    switch (result) {
    case ReaderSession::NoReply:
        return unanswered;
    case ReaderSession::PortLost:
        return SiteReaderResult::PortLost;
    default:
        return SiteReaderResult::ErrorReply;
    }
}

} // namespace

SiteBusRun::SiteBusRun(const SiteBus &bus, const Options &options, FailureLimit *limit,
                       QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_options(options)
    , m_limit(limit)
    , m_session(new BusSession(bus.port, bus.line, this))
    , m_link(m_session->link())
{
    // The entries made here are what openFailed() and a skipped reader report, so they must exist
    // before the port is opened.
    m_result.name = bus.name;
    m_result.port = bus.port;
    m_result.line = bus.line.shortForm();
    for (const SiteReader &reader : bus.readers) {
        SiteReaderResult entry;
        entry.address = reader.address;
        entry.name = reader.name;
        entry.origin = reader.origin;
        m_result.readers.append(entry);
    }
    // The link's refusal is passed straight on as the run's own notice.
    connect(m_link, &UARTCommunicator::lineRefused, this, &SiteBusRun::notice);
    connect(m_session, &BusSession::opened, this, &SiteBusRun::opened);
    connect(m_session, &BusSession::openFailed, this, &SiteBusRun::openFailed);
    connect(m_session, &BusSession::lost, this, &SiteBusRun::lost);
}

void SiteBusRun::start()
{
    // The speed the readers' replies are read at; the closed port takes it when it opens.
    m_link->setBaud(int(m_bus.line.baud));
    m_session->open();
}

void SiteBusRun::stop()
{
    // Each call counts. While the port is still opening, the open is cancelled. Otherwise the
    // probe for strays stops, and only a second stop cancels the reader job under way; any stop
    // already keeps mayStartReader() from starting another reader.
    ++m_stops;
    if (m_link->isOpening()) {
        m_session->cancelOpen();
        return;
    }
    // The walk for strays is no reader's work: nothing is left half done by ending it.
    if (m_scanner)
        m_scanner->stop();
    if (m_stops > 1 && m_job)
        m_job->cancel();
}

void SiteBusRun::opened()
{
    emit linkOpened(m_link);
    if (!m_link->openNotice().isEmpty())
        emit notice(m_link->openNotice());
    // Each index is captured by value, so each queued job starts its own reader in the order the
    // site file lists them.
    for (int i = 0; i < m_bus.readers.size(); ++i)
        m_session->enqueue([this, i] { startReader(i); });
    if (m_options.mode == Plan && m_options.findStrays)
        m_session->enqueue([this] { findStrays(); });
    m_session->enqueue([this] { close(); });
}

void SiteBusRun::openFailed()
{
    // A stop before the open ended is not a port failure: the bus is NotStarted and says nothing.
    if (m_stops > 0) {
        m_result.status = SiteBusResult::NotStarted;
    } else {
        m_result.status = SiteBusResult::PortFailed;
        const QString port = m_bus.port;
        const QString why = m_link->openFailureText();
        m_result.messageMaker = [port, why] { return tr("Cannot open %1: %2").arg(port, why); };
        emit notice(m_result.message());
    }
    // Each reader still reports its prefilled entry, so a listener hears of every reader even when
    // nothing ran.
    for (const SiteReaderResult &reader : qAsConst(m_result.readers))
        emit readerFinished(reader);
    finish();
}

// The reader in progress fails by itself; the bus says it once.
void SiteBusRun::lost()
{
    // Repeated loss signals, or a loss after the run ended, must not overwrite the status or
    // repeat the notice.
    if (m_lost || m_finished)
        return;
    m_lost = true;
    m_result.status = SiteBusResult::PortLost;
    const QString port = m_bus.port;
    m_result.messageMaker = [port] { return tr("%1 went away.").arg(port); };
    emit notice(m_result.message());
}

bool SiteBusRun::mayStartReader() const
{
    // A stop, a lost port, a closed link or a reached failure limit each refuse the reader.
    return m_stops == 0 && !m_lost && m_link->isOpen() && !(m_limit && m_limit->isReached());
}

void SiteBusRun::startReader(int index)
{
    // The skipped reader reports its prefilled entry, and jobDone() lets the queue move on to the
    // next job.
    if (!mayStartReader()) {
        emit readerFinished(m_result.readers.at(index));
        m_session->jobDone();
        return;
    }
    const SiteReader &reader = m_bus.readers.at(index);
    // m_job always points at the newest job, the one a second stop() cancels.
    auto *job = new WriteJob(m_link, reader.address, this);
    m_job = job;
    job->setFile(reader.configuration);
    WriteJob::Options options;
    options.dryRun = m_options.mode == Plan;
    options.timeoutMs = m_options.timeoutMs;
    // A site says what each reader holds where it is; it never moves one.
    options.keepAddress = true;
    // Backups are kept only in Apply mode, and only when a backups folder is given.
    if (m_options.mode == Apply && !m_options.backupsFolder.isEmpty())
        options.backup = WriteJob::Backup {
                m_options.backupsFolder, m_bus.port, m_options.backupKeys, false, {}};
    job->setOptions(options);
    connect(job, &WriteJob::finished, this, [this, index, job] { readerDone(index, job); });
    job->start();
}

void SiteBusRun::readerDone(int index, WriteJob *job)
{
    // Deleted later because this runs from inside the job's own finished() signal.
    job->deleteLater();
    SiteReaderResult &entry = m_result.readers[index];
    entry = resultOf(m_bus.readers.at(index), *job);
    // Only failures count towards the shared limit; a dry run or an unchanged reader does not.
    if (entry.failed() && m_limit)
        m_limit->count();
    emit readerFinished(entry);
    m_session->jobDone();
}

SiteReaderResult SiteBusRun::resultOf(const SiteReader &reader, const WriteJob &job) const
{
    SiteReaderResult entry;
    entry.address = reader.address;
    entry.name = reader.name;
    entry.origin = reader.origin;
    // Keys the plan dropped are named by the reader's address text.
    entry.notices
            = job.plan().droppedKeysText(ConfigurationFileFormat::addressText(reader.address));
    entry.backupPath = job.backupPath();
    if (job.steps())
        entry.steps = job.steps()->summary();
    entry.messageMaker = job.failureMaker();
    const ReaderSession::Result failure = job.failure();
    switch (job.outcome()) {
    case WriteJob::DryRun:
        entry.changes = job.changes();
        entry.status = entry.changes.isEmpty() ? SiteReaderResult::Unchanged
                                               : SiteReaderResult::WouldChange;
        break;
    case WriteJob::Unchanged:
        entry.status = SiteReaderResult::Unchanged;
        break;
    case WriteJob::Written:
    case WriteJob::NotVerified:
        entry.status = SiteReaderResult::Written;
        entry.changes = job.changes();
        entry.pending = job.pendingChanges();
        break;
    case WriteJob::ReadBackDiffers: {
        entry.status = SiteReaderResult::ReadBackDiffers;
        entry.changes = job.changes();
        entry.pending = job.pendingChanges();
        entry.unmet = job.unmet();
        QStringList unmet;
        for (const ConfigFields::Change &change : job.unmet())
            unmet << ConfigFields::changeText(change);
        // Replaces the job's failure text with the list of fields that read back differently.
        entry.messageMaker = [unmet] {
            return tr("read back differs from what was written (written → read): %1")
                    .arg(unmet.join(QStringLiteral("; ")));
        };
        break;
    }
    case WriteJob::ReadFailed:
        entry.status = exchangeStatus(failure, SiteReaderResult::NotAnswering);
        break;
    case WriteJob::WriteFailed:
        entry.status = exchangeStatus(failure, SiteReaderResult::WriteFailed);
        entry.changes = job.changes();
        break;
    case WriteJob::VerifyFailed:
        entry.status = exchangeStatus(failure, SiteReaderResult::VerifyFailed);
        entry.changes = job.changes();
        break;
    case WriteJob::BackupRefused:
        entry.status = SiteReaderResult::BackupFailed;
        entry.messageMaker = [] {
            return tr("its connectivity reply cannot be read, so no backup was kept and "
                      "nothing was written");
        };
        break;
    case WriteJob::BackupFailed: {
        entry.status = SiteReaderResult::BackupFailed;
        const QString why = job.backupError();
        entry.messageMaker = [why] {
            return tr("no backup could be kept, so nothing was written: %1").arg(why);
        };
        break;
    }
    }
    return entry;
}

void SiteBusRun::findStrays()
{
    // The same conditions as mayStartReader() except the failure limit, since probing writes
    // nothing.
    if (m_stops > 0 || m_lost || !m_link->isOpen()) {
        m_session->jobDone();
        return;
    }
    m_scanner = new BusScanner(m_link, this);
    m_scanner->setWait(m_options.strayWaitMs);
    m_scanner->setTimeout(m_options.timeoutMs);
    connect(m_scanner, &BusScanner::probeFinished, this, &SiteBusRun::straysFound);
    m_scanner->startProbe(m_options.strayFirst, m_options.strayLast);
}

void SiteBusRun::straysFound()
{
    m_scanner->deleteLater();
    // Recorded as "first..last" in the site's address notation, whether or not anything is found.
    m_result.probedRange = QStringLiteral("%1..%2").arg(
            ConfigurationFileFormat::addressText(m_options.strayFirst),
            ConfigurationFileFormat::addressText(m_options.strayLast));
    QList<uint8_t> named;
    for (const SiteReader &reader : m_bus.readers)
        named << reader.address;
    QList<uint8_t> found = m_scanner->found();
    // Strays are reported in address order, and addresses the site already names are skipped.
    std::sort(found.begin(), found.end());
    for (uint8_t address : found) {
        if (named.contains(address))
            continue;
        SiteReaderResult stray;
        stray.address = address;
        stray.status = SiteReaderResult::NotInSite;
        m_result.readers.append(stray);
        emit readerFinished(stray);
    }
    m_session->jobDone();
}

void SiteBusRun::close()
{
    // The closing job releases its own slot before the session closes.
    m_session->jobDone();
    m_session->close();
    // What nobody took answered nothing asked, as a trace of the bus shows.
    m_link->setAsideQueued();
    finish();
}

void SiteBusRun::finish()
{
    m_finished = true;
    emit finished();
}
