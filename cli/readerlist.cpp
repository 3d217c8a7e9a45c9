/*
 * Reads each reader of the list in two exchanges on one session, the configuration read and then
 * the identify command, and builds one ReaderReport from them that goes to conclude(). A failure
 * at either exchange goes to sessionFailed() instead, so each path through a reader ends in one
 * conclude(). When a reference file is set, compare() fills the report's differences and pending
 * values and picks its verdict; when a folder is set, save() keeps the configuration read. The
 * session member is the state these slots share, replaced for each reader in startReader().
 */
#include "readerlist.h"

#include "backupfile.h"
#include "configurationfile.h"
#include "deviceidentity.h"
#include "readersession.h"
#include "tagvanectl.h"
#include "uartcommunicator.h"

#include <algorithm>

using namespace ReaderCommands;

namespace {

const QByteArray IdentifyCommand = QByteArray(Identify);

} // namespace

ReaderList::ReaderList(UARTCommunicator *link, const QString &port, QObject *parent)
    : ReaderRun(link, port, parent)
    , m_timeoutMs(ReaderSession::DefaultTimeoutMs)
{ }

void ReaderList::setOutputFolder(const QString &folder, bool withKeys)
{
    m_folder = folder;
    m_withKeys = withKeys;
}

void ReaderList::start(const QList<uint8_t> &addresses)
{
    // A file read from one reader names its address; the others of a list answer at their own,
    // which is no drift.
    m_compareAddress = addresses.size() == 1;
    // With several addresses, one file address could match at most one reader, so the address is
    // left out of the comparison and the user is told so.
    if (!m_compareAddress && m_reference && m_reference->hasAddress)
        emit notice(tr("The file's bus address is not compared: each reader keeps its own."));
    ReaderRun::start(addresses);
}

void ReaderList::startReader(uint8_t address)
{
    // A new session for each reader; the one before was already given to deleteLater(), and the
    // QPointer member turns null once it is destroyed.
    m_session = new ReaderSession(link(), address, this);
    m_session->setTimeout(m_timeoutMs);
    connect(m_session, &ReaderSession::finished, this, &ReaderList::configurationRead);
    m_session->startRead();
}

void ReaderList::configurationRead(ReaderSession::Result result)
{
    if (result != ReaderSession::Done) {
        sessionFailed(result);
        return;
    }
    // Reset first, so nothing from the previous reader's read carries over into this one.
    m_read = ConfigurationFile();
    m_read.config = m_session->config();
    m_malformed = !m_session->malformedConnectivity().isNull();
    // Connected only after the read succeeded, so the identify exchange is the only one that leads
    // to identified().
    connect(m_session, &ReaderSession::exchanged, this, &ReaderList::identified);
    m_session->startExchange(IdentifyCommand);
}

void ReaderList::identified(ReaderSession::Result result)
{
    if (result != ReaderSession::Done) {
        sessionFailed(result);
        return;
    }
    ReaderReport report;
    report.address = m_session->address();
    ConfigurationFile file = wholeConfiguration(m_read.config);
    file.identification = DeviceIdentity::identificationText(m_session->reply());
    // Only the reply was still needed, so the session can go; deleteLater() keeps it alive until
    // control returns to the event loop.
    m_session->deleteLater();
    report.configuration = file;
    if (m_malformed) {
        // Defaults in their place would be kept, shown or compared as if the reader had said them.
        report.configuration->hasConnectivity = false;
        report.configuration->hasAddress = false;
        emit notice(tr("%1: the reader reported connectivity values this program does not "
                       "understand; they are left out.")
                            .arg(ConfigurationFileFormat::addressText(report.address)));
    }
    // Compared before saving, so save() sees the comparison's verdict through report.failed().
    if (m_reference)
        compare(report);
    if (!m_folder.isEmpty() && !report.failed())
        save(report);
    conclude(report);
}

void ReaderList::sessionFailed(ReaderSession::Result result)
{
    ReaderReport report;
    report.address = m_session->address();
    const ReaderSession &session = *m_session;
    // The failure text is taken from the session before deleteLater() is asked for below.
    report.failExchange(result, ToolText::of([&] { return session.failureText(result); }));
    // How far a read an interruption cut short got.
    if (isStopped())
        report.steps = session.sequence();
    m_session->deleteLater();
    // After a stop the failure comes from the stop, so no notice is printed for it; the report
    // still records it.
    if (!isStopped())
        emit notice(report.message.local);
    conclude(report);
}

void ReaderList::compare(ReaderReport &report) const
{
    const ConfigurationFile &read = *report.configuration;
    const QList<ConfigFields::Change> all
            = ConfigFields::fileDifferences(read.config, *m_reference);
    // Without a usable connectivity reply, every connectivity field would compare defaults with
    // the file. With several readers, the address differs by design.
    for (const ConfigFields::Change &change : all) {
        if (!read.hasConnectivity && change.name.startsWith(QLatin1String("connectivity.")))
            continue;
        if (!m_compareAddress && change.name == QLatin1String("connectivity.address"))
            continue;
        report.changes << change;
    }
    if (m_reference->hasConnectivity && read.hasConnectivity)
        report.pendingChanges = pendingAsInFile(report);
    // Verdicts in order. A file with connectivity against a reply without it gives NoReader with
    // incomplete-reply. No differences and nothing pending gives matches. Only pending values
    // gives pending. Any difference gives differs.
    if (m_reference->hasConnectivity && !read.hasConnectivity) {
        report.fail(TagvaneCtl::NoReader, QStringLiteral("incomplete-reply"), ToolText::of([&] {
                        return tr("%1: its connectivity reply cannot be read, so it cannot be "
                                  "compared.")
                                .arg(ConfigurationFileFormat::addressText(report.address));
                    }));
    } else if (report.changes.isEmpty() && report.pendingChanges.isEmpty()) {
        report.result = QStringLiteral("matches");
    } else if (report.changes.isEmpty()) {
        // Stored as the file has it, yet the reader still works with other values.
        report.fail(TagvaneCtl::ReadBackDiffers, QStringLiteral("pending"),
                    ToolText::of([&] { return report.checkLine(false); }));
    } else {
        // The message a script is told never holds a key's value.
        report.fail(TagvaneCtl::ReadBackDiffers, QStringLiteral("differs"),
                    ToolText::of([&] { return report.checkLine(false); }));
    }
}

// The connectivity the reader stores as the file has it but does not use yet. A stored value
// the file does not want differs already; the address counts only where it is compared.
QList<ConfigFields::Change> ReaderList::pendingAsInFile(const ReaderReport &report) const
{
    const ConfigFields::ConnectivityInUse inUse {report.address, m_lineInUse};
    QList<ConfigFields::Change> pending;
    const QList<ConfigFields::Change> all
            = ConfigFields::pendingConnectivity(report.configuration->config, inUse);
    for (const ConfigFields::Change &change : all) {
        const bool isAddress = change.name == QLatin1String("connectivity.address");
        // The address counts only when one reader is read and the file names an address.
        if (isAddress && !(m_compareAddress && m_reference->hasAddress))
            continue;
        // A field already listed as differing is not repeated as pending, so each field appears in
        // at most one of the two lists.
        const bool differs = std::any_of(
                report.changes.cbegin(), report.changes.cend(),
                [&change](const ConfigFields::Change &other) { return other.name == change.name; });
        if (!differs)
            pending << change;
    }
    return pending;
}

void ReaderList::save(ReaderReport &report)
{
    // saved is set inside the lambda, so it is read only after error has been built.
    bool saved = false;
    // Saving acts, so it is done once, its words in English.
    const ToolText error = ToolText::once([&] {
        QString why;
        saved = BackupFile::save(m_folder, port(), report.address, *report.configuration,
                                 m_withKeys, why, &report.savedPath);
        return why;
    });
    if (saved)
        return;
    // The read itself succeeded, yet a configuration that could not be kept fails the reader with
    // BadCommandLine and output-failed.
    report.fail(TagvaneCtl::BadCommandLine, QStringLiteral("output-failed"), ToolText::of([&] {
                    return tr("%1: not saved: %2")
                            .arg(ConfigurationFileFormat::addressText(report.address),
                                 error.asArgument());
                }));
    emit notice(report.message.local);
}
