#include "writejob.h"

#include "backupfile.h"
#include "uartcommunicator.h"

#include <QTimer>

using namespace ReaderCommands;

namespace {

// Connectivity values wait for the reader's reset; the other sections are in use at once.
const WriteSections SettledSections {false, true, true, true};

} // namespace

WriteJob::WriteJob(UARTCommunicator *link, uint8_t address, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_address(address)
    , m_formSections(ConfigFields::allSections())
    , m_failureText([] { return QString(); })
{
    qRegisterMetaType<WriteJob::Outcome>("WriteJob::Outcome");
}

void WriteJob::setFile(const ConfigurationFile &file)
{
    m_file = file;
}

void WriteJob::setForm(const ReaderConfig &form, const WriteSections &sections)
{
    m_file.reset();
    m_form = form;
    m_formSections = sections;
}

void WriteJob::setCurrent(const ReaderConfig &config, const QString &malformedConnectivity)
{
    m_before = config;
    m_malformed = malformedConnectivity;
    m_currentGiven = true;
}

WritePlan WriteJob::wholePlanFor(const ReaderConfig &current) const
{
    WritePlan plan = m_file ? WritePlan::fromFile(current, m_address, *m_file)
                            : WritePlan::fromForm(current, m_address, m_form, m_formSections);
    if (m_options.keepAddress)
        plan.wanted.busAddress = m_address;
    return plan;
}

WritePlan WriteJob::planFor(const ReaderConfig &current, const QString &malformedConnectivity) const
{
    WritePlan plan = wholePlanFor(current);
    if (!m_options.sendUnchanged)
        plan.leaveOutUnchanged(current, malformedConnectivity.isNull());
    return plan;
}

void WriteJob::start()
{
    if (m_currentGiven) {
        QTimer::singleShot(0, this, &WriteJob::writePlanned);
        return;
    }
    readCurrent();
}

void WriteJob::cancel()
{
    m_cancelled = true;
    if (m_session)
        m_session->cancel();
}

ReaderSession *WriteJob::newSession()
{
    if (m_session)
        m_session->deleteLater();
    m_session = new ReaderSession(m_link, m_address, this);
    m_session->setTimeout(m_options.timeoutMs);
    if (m_cancelled)
        m_session->cancel();
    return m_session;
}

void WriteJob::readCurrent()
{
    ReaderSession *session = newSession();
    connect(session, &ReaderSession::finished, this, &WriteJob::currentRead);
    session->startRead();
}

void WriteJob::currentRead(ReaderSession::Result result)
{
    if (result != ReaderSession::Done) {
        sessionFailed(ReadFailed, result);
        return;
    }
    m_before = m_session->config();
    m_malformed = m_session->malformedConnectivity();
    writePlanned();
}

void WriteJob::writePlanned()
{
    const ReaderConfig &before = *m_before;
    m_plan = planFor(before, m_malformed);
    // Every section asked for is compared after the write, also those not sent.
    m_asked = wholePlanFor(before).sections;
    emit planned();
    if (m_options.dryRun) {
        m_changes = ConfigFields::changes(before, m_plan.wanted, m_asked);
        finish(DryRun);
        return;
    }
    // Nothing to send: the reader is left alone, without even "AT+P".
    if (m_plan.nothingToSend()) {
        finish(Unchanged);
        return;
    }
    if (m_cancelled) {
        sessionFailed(WriteFailed, ReaderSession::NoReply);
        return;
    }
    if (m_options.backup && !backUp())
        return;
    ReaderSession *session = newSession();
    connect(session, &ReaderSession::finished, this, &WriteJob::written);
    session->startRun(ReaderSequence::write(m_plan.command(), m_plan.sections));
}

// A backup must hold only what the reader said: a connectivity reply this program cannot read
// would be saved as defaults the reader never had, and written back later as if they were its.
bool WriteJob::backUp()
{
    const Backup &backup = *m_options.backup;
    const bool connectivityKnown = m_malformed.isNull();
    if (!connectivityKnown && !backup.withoutConnectivity) {
        finish(BackupRefused);
        return false;
    }
    QString error;
    ConfigurationFile file = wholeConfiguration(*m_before);
    if (!connectivityKnown) {
        file.hasConnectivity = false;
        file.hasAddress = false;
    }
    const bool saved = backup.save ? backup.save(file, m_address, &m_backupPath, &error)
                                   : BackupFile::save(backup.folder, backup.port, m_address, file,
                                                      backup.withKeys, error, &m_backupPath);
    if (!saved) {
        m_backupError = error;
        finish(BackupFailed);
        return false;
    }
    return true;
}

void WriteJob::written(ReaderSession::Result result)
{
    m_steps = m_session->sequence();
    if (result != ReaderSession::Done) {
        // What did reach the reader, so a half-written one is explained field by field.
        m_changes = ConfigFields::changes(*m_before, m_plan.wanted, m_steps->writtenSections());
        sessionFailed(WriteFailed, result);
        return;
    }
    if (!m_options.verify) {
        m_changes = ConfigFields::changes(*m_before, m_plan.wanted, m_plan.sections);
        finish(NotVerified);
        return;
    }
    ReaderSession *session = newSession();
    connect(session, &ReaderSession::finished, this, &WriteJob::readBack);
    session->startRead();
}

void WriteJob::readBack(ReaderSession::Result result)
{
    if (result != ReaderSession::Done) {
        m_changes = ConfigFields::changes(*m_before, m_plan.wanted, m_plan.sections);
        sessionFailed(VerifyFailed, result);
        return;
    }
    m_after = m_session->config();
    const ReaderConfig &before = *m_before;
    m_changes = ConfigFields::changes(before, *m_after, SettledSections);
    const WriteSections connectivity {m_plan.sections.connectivity, false, false, false};
    m_pending = ConfigFields::changes(before, m_plan.wanted, connectivity);
    // The reader reports new connectivity values as soon as it took them, before the reset
    // that puts them to use: one it did not take is caught here, not after a power cycle.
    m_unmet = ConfigFields::changes(m_plan.wanted, *m_after, m_asked);
    finish(m_unmet.isEmpty() ? Written : ReadBackDiffers);
}

void WriteJob::sessionFailed(Outcome outcome, ReaderSession::Result result)
{
    m_failure = result;
    if (m_session)
        m_failureText = m_session->failureMaker(result);
    finish(outcome);
}

void WriteJob::finish(Outcome outcome)
{
    m_outcome = outcome;
    if (m_session)
        m_session->deleteLater();
    emit finished(outcome);
}
