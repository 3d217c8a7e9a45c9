#include "readerlist.h"

#include "backupfile.h"
#include "configurationfile.h"
#include "deviceidentity.h"
#include "readersession.h"
#include "tagvanectl.h"
#include "uartcommunicator.h"

using namespace ReaderCommands;

namespace {

const QByteArray IdentifyCommand = QByteArrayLiteral("ATI");

} // namespace

ReaderList::ReaderList(UARTCommunicator *link, const QString &port, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_port(port)
    , m_timeoutMs(ReaderSession::DefaultTimeoutMs)
{ }

void ReaderList::setOutputFolder(const QString &folder, bool withKeys)
{
    m_folder = folder;
    m_withKeys = withKeys;
}

QList<ReaderReport> ReaderList::run(const QList<uint8_t> &addresses)
{
    QList<ReaderReport> reports;
    for (uint8_t address : addresses) {
        if (m_link->isOpen()) {
            reports.append(read(address));
        } else {
            reports.append(ReaderReport::notContacted(address, m_port));
            emit notice(reports.last().message.local);
        }
        emit finished(reports.last());
    }
    return reports;
}

ReaderReport ReaderList::read(uint8_t address)
{
    ReaderReport report;
    report.address = address;
    ReaderSession session(m_link, address);
    session.setTimeout(m_timeoutMs);
    ConfigurationFile file;
    bool malformed = false;
    ReaderSession::Result result = session.read(file.config, &malformed);
    QByteArray identity;
    if (result == ReaderSession::Done)
        result = session.exchange(IdentifyCommand, identity);
    if (result != ReaderSession::Done) {
        report.failExchange(result, ToolText::of([&] { return session.failureText(result); }));
        emit notice(report.message.local);
        return report;
    }
    file = wholeConfiguration(file.config);
    file.identification = DeviceIdentity::identificationText(identity);
    report.configuration = file;
    if (malformed) {
        // Defaults in their place would be kept, shown or compared as if the reader had said them.
        report.configuration->hasConnectivity = false;
        report.configuration->hasAddress = false;
        emit notice(tr("%1: the reader reported connectivity values this program does not "
                       "understand; they are left out.")
                            .arg(ConfigurationFileFormat::addressText(address)));
    }
    if (m_reference)
        compare(report);
    if (!m_folder.isEmpty() && !report.failed())
        save(report);
    return report;
}

void ReaderList::compare(ReaderReport &report) const
{
    const ConfigurationFile &read = *report.configuration;
    const QList<ConfigFields::Change> all
            = ConfigFields::fileDifferences(read.config, *m_reference);
    for (const ConfigFields::Change &change : all) {
        if (read.hasConnectivity || !change.name.startsWith(QLatin1String("connectivity.")))
            report.changes << change;
    }
    if (m_reference->hasConnectivity && !read.hasConnectivity) {
        report.fail(TagvaneCtl::NoReader, QStringLiteral("incomplete-reply"), ToolText::of([&] {
                        return tr("%1: its connectivity reply cannot be read, so it cannot be "
                                  "compared.")
                                .arg(ConfigurationFileFormat::addressText(report.address));
                    }));
    } else if (report.changes.isEmpty()) {
        report.result = QStringLiteral("matches");
    } else {
        // The message a script is told never holds a key's value.
        report.fail(TagvaneCtl::ReadBackDiffers, QStringLiteral("differs"),
                    ToolText::of([&] { return report.checkLine(false); }));
    }
}

void ReaderList::save(ReaderReport &report)
{
    bool saved = false;
    // Saving acts, so it is done once, its words in English.
    const ToolText error = ToolText::once([&] {
        QString why;
        saved = BackupFile::save(m_folder, m_port, report.address, *report.configuration,
                                 m_withKeys, why, &report.savedPath);
        return why;
    });
    if (saved)
        return;
    report.fail(TagvaneCtl::BadCommandLine, QStringLiteral("output-failed"), ToolText::of([&] {
                    return tr("%1: not saved: %2")
                            .arg(ConfigurationFileFormat::addressText(report.address),
                                 error.asArgument());
                }));
    emit notice(report.message.local);
}
