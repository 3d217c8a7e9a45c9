/*
 * Reads each listed reader in turn, then writes the configuration to those that answered, all over
 * one link. Both phases are loops: readNext() and writeNext() pick the next reader and call
 * reach() to switch the port to that reader's line. A ReaderSession or WriteJob then does the
 * work, and its finished signal leads to readOver() or writeOver(), which calls the next step
 * again. Each pass checks the stop flags first and ends with goHome(). m_readers, m_addresses,
 * m_contacted and m_next carry the batch state between the two phases.
 */
#include "readerswriter.h"

#include "configfields.h"
#include "lineswitch.h"
#include "readersequence.h"
#include "uartcommunicator.h"

#include <QTimer>

#include <memory>

using namespace ReaderCommands;

ReadersWriter::ReadersWriter(UARTCommunicator *link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_timeoutMs(ReaderSession::DefaultTimeoutMs)
{ }

void ReadersWriter::setSource(const ReaderConfig &form,
                              const ReaderCommands::WriteSections &sections)
{
    m_form = form;
    m_formSections = sections;
    // Dropping the file makes sections() and prepare() use the form from now on; setSource(file)
    // leaves the form as it is, but a file present always wins.
    m_file.reset();
}

void ReadersWriter::setSource(const ConfigurationFile &file)
{
    m_file = file;
}

void ReadersWriter::setBackup(const QString &folder, const QString &port)
{
    m_backupFolder = folder;
    m_backupPort = port;
}

void ReadersWriter::setLines(const QString &port, const PortLine &home,
                             const QHash<uint8_t, PortLine> &readerLines)
{
    // A second call replaces the earlier switch rather than keeping two on the same link.
    delete m_lineSwitch;
    m_lineSwitch = new LineSwitch(m_link, port, home, this);
    m_home = home;
    m_readerLines = readerLines;
}

void ReadersWriter::reach(uint8_t address, const std::function<void()> &then)
{
    // A reader with no entry in m_readerLines answers at the home line. Without setLines() there
    // is no switch and `then` runs at once.
    const PortLine wanted = m_readerLines.value(address, m_home);
    if (!m_lineSwitch || m_lineSwitch->line().shortForm() == wanted.shortForm()) {
        then();
        return;
    }
    // The connection is shared with its own lambda so it can cut itself after the first
    // switched(); otherwise a later switch, such as goHome()'s, would run this `then` again.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_lineSwitch, &LineSwitch::switched, this,
                          [this, connection, then](bool open) {
                              disconnect(*connection);
                              // A line the port would not take leaves the batch nowhere to go.
                              if (!open || !m_lineSwitch->refusal().isEmpty())
                                  noteLoss(!open);
                              // `then` runs even after a failure, so the loop reaches its
                              // isStopped() check and ends through goHome().
                              then();
                          });
    m_lineSwitch->startUse(wanted);
}

void ReadersWriter::goHome(const std::function<void()> &then)
{
    // With the link closed no switch is tried, and the end signal follows at once.
    if (!m_lineSwitch || !m_link->isOpen()
        || m_lineSwitch->line().shortForm() == m_home.shortForm()) {
        then();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_lineSwitch, &LineSwitch::switched, this,
                          [this, connection, then](bool open) {
                              disconnect(*connection);
                              if (!open)
                                  noteLoss(true);
                              then();
                          });
    m_lineSwitch->startUse(m_home);
}

void ReadersWriter::noteLoss(bool portLost)
{
    // m_lost is never cleared here: once set it stays set, and every failure that reaches this
    // point also stops the batch.
    m_lost = m_lost || portLost || !m_link->isOpen();
    m_stopped = true;
}

void ReadersWriter::startReading(const QList<uint8_t> &addresses)
{
    m_addresses = addresses;
    m_readers.clear();
    m_contacted.clear();
    m_reading = true;
    // Queued, so readerRead() and readingFinished() always come after startReading() has returned.
    QTimer::singleShot(0, this, &ReadersWriter::readNext);
}

QList<uint8_t> ReadersWriter::notContacted() const
{
    QList<uint8_t> never;
    for (uint8_t address : m_addresses) {
        if (!m_contacted.contains(address))
            never.append(address);
    }
    return never;
}

void ReadersWriter::readNext()
{
    // m_readers.size() is the index of the next address. With 3 addresses and 2 already read,
    // index 2 is read next; once 3 are read the phase ends.
    if (isStopped() || m_readers.size() >= m_addresses.size()) {
        goHome([this] {
            m_reading = false;
            emit readingFinished();
        });
        return;
    }
    const uint8_t address = m_addresses.at(m_readers.size());
    reach(address, [this, address] {
        // A stop may come while the line is switching; calling readNext() again then takes the
        // ending branch.
        if (isStopped()) {
            readNext();
            return;
        }
        auto *session = new ReaderSession(m_link, address, this);
        m_session = session;
        // The address is recorded before the read goes out, so notContacted() names only readers
        // that received nothing.
        m_contacted.append(address);
        session->setTimeout(m_timeoutMs);
        connect(session, &ReaderSession::finished, this,
                [this, session](ReaderSession::Result result) { readOver(session, result); });
        session->startRead();
    });
}

void ReadersWriter::readOver(ReaderSession *session, ReaderSession::Result result)
{
    Reader reader;
    reader.address = session->address();
    if (result == ReaderSession::Done) {
        reader.config = session->config();
        reader.malformedConnectivity = session->malformedConnectivity();
    } else {
        // A failed reader gets no config, so startWriting() and changes() pass over it.
        reader.failure = session->failureText(result);
        if (result == ReaderSession::PortLost || !m_link->isOpen())
            noteLoss(true);
    }
    // Deferred because this runs inside the session's own finished signal.
    session->deleteLater();
    m_readers.append(reader);
    emit readerRead(int(m_readers.size()) - 1);
    readNext();
}

ReaderCommands::WriteSections ReadersWriter::sections() const
{
    return m_file ? ConfigFields::sectionsOf(*m_file) : m_formSections;
}

// The job the reader will be written by, so the preview shows the plan the write follows.
void ReadersWriter::prepare(WriteJob &job) const
{
    if (m_file)
        job.setFile(*m_file);
    else
        job.setForm(m_form, m_formSections);
    WriteJob::Options options;
    options.keepAddress = true;
    options.timeoutMs = m_timeoutMs;
    if (!m_backupFolder.isEmpty()) {
        WriteJob::Backup backup;
        backup.folder = m_backupFolder;
        backup.port = m_backupPort;
        options.backup = backup;
    }
    job.setOptions(options);
}

WritePlan ReadersWriter::planFor(const Reader &reader) const
{
    // This job is built only to compute the plan; it is never started.
    WriteJob job(m_link, reader.address);
    prepare(job);
    return job.planFor(*reader.config, reader.malformedConnectivity);
}

ReaderConfig ReadersWriter::wantedFor(const Reader &reader) const
{
    return planFor(reader).wanted;
}

QStringList ReadersWriter::changes(const Reader &reader) const
{
    if (!reader.config)
        return {};
    return ConfigFields::differences(*reader.config, wantedFor(reader), sections());
}

void ReadersWriter::startWriting()
{
    m_next = 0;
    m_written = 0;
    m_contacted.clear();
    // The write phase's addresses are the readers that answered, so notContacted() now reports on
    // the write.
    m_addresses.clear();
    for (const Reader &reader : qAsConst(m_readers)) {
        if (reader.config)
            m_addresses.append(reader.address);
    }
    QTimer::singleShot(0, this, &ReadersWriter::writeNext);
}

void ReadersWriter::writeNext()
{
    // m_next indexes m_readers itself, so the index readerWritten() emits matches readers().
    while (m_next < m_readers.size() && !m_readers.at(m_next).config)
        ++m_next;
    if (isStopped() || m_next >= m_readers.size()) {
        goHome([this] { emit writingFinished(); });
        return;
    }
    const uint8_t address = m_readers.at(m_next).address;
    reach(address, [this, address] {
        if (isStopped()) {
            writeNext();
            return;
        }
        const Reader &reader = m_readers.at(m_next);
        auto *job = new WriteJob(m_link, address, this);
        m_job = job;
        m_contacted.append(address);
        prepare(*job);
        // What the preview read is what the plan is made over: the reader is not read again.
        job->setCurrent(*reader.config, reader.malformedConnectivity);
        connect(job, &WriteJob::finished, this, [this, job] { writeOver(job); });
        job->start();
    });
}

void ReadersWriter::writeOver(WriteJob *job)
{
    if (job->failure() == ReaderSession::PortLost || !m_link->isOpen())
        noteLoss(true);
    // A job that ended any other way adds nothing, so writtenCount() counts only readers whose
    // outcome is Written.
    m_written += job->outcome() == WriteJob::Written;
    // The index is emitted before m_next moves on. The job is deleted only later, so it is still
    // alive inside the slots.
    emit readerWritten(m_next++, job);
    job->deleteLater();
    writeNext();
}

void ReadersWriter::stop()
{
    // The exchange under way finishes; the next pass of the loop sees the flag and ends.
    m_stopped = true;
}

void ReadersWriter::cancel()
{
    m_cancelled = true;
    // Each QPointer is null once its object has been deleted, so only a session or job still alive
    // is cancelled.
    if (m_session)
        m_session->cancel();
    if (m_job)
        m_job->cancel();
}
