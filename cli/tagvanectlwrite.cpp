#include "tagvanectl.h"

// The commands that change a reader: the write with its backup, and the firmware hand-off.

#include "backupfile.h"
#include "busscanner.h"
#include "configfields.h"
#include "configurationfile.h"
#include "uartcommunicator.h"
#include "writeplan.h"

#include <unistd.h>

using namespace ReaderCommands;

namespace {

// How long a free address is listened to before a write moves a reader there.
constexpr int ProbeWaitMs = 500;

} // namespace

int TagvaneCtl::writeConfiguration()
{
    ConfigurationFile file;
    if (!loadSections(file, QT_TR_NOOP("%1 has no section, so there is nothing to write.")))
        return BadCommandLine;
    if (file.hasAddress && m_addresses.size() > 1)
        return fail(
                BadCommandLine, QStringLiteral("bad-file"), ToolText::of([&] {
                    return tr(
                            "The file sets a bus address; written to several readers it would put "
                            "them all on one address. Remove connectivity.address from the file.");
                }));
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    if (!addressIsFree(link, file))
        return BadCommandLine;
    warnOfKeysOnNetwork(link, file);
    QList<ReaderReport> reports;
    for (uint8_t address : qAsConst(m_addresses)) {
        if (!link.isOpen()) {
            reports.append(
                    ReaderReport::notContacted(address, m_parser.value(QStringLiteral("device"))));
            message(reports.last().message.local);
        } else {
            reports.append(writeToReader(link, address, file));
        }
        printReport(reports.last());
    }
    return finishReports(reports);
}

// After its reset the reader moves to the file's address: another reader there already would
// leave two on one address, and neither of them reachable alone.
bool TagvaneCtl::addressIsFree(UARTCommunicator &link, const ConfigurationFile &file)
{
    const uint8_t target = uint8_t(file.config.busAddress);
    if (!file.hasAddress || target == m_addresses.first()
        || m_parser.isSet(QStringLiteral("force")))
        return true;
    BusScanner scanner(&link);
    scanner.setWait(qMin(m_timeoutMs, ProbeWaitMs));
    connect(this, &TagvaneCtl::interruptRequested, &scanner, &BusScanner::stop);
    if (!scanner.answers(target))
        return true;
    fail(BadCommandLine, QStringLiteral("address-taken"), ToolText::of([&] {
             return tr("%1: something already answers at %2, the file's new address; nothing was "
                       "written. --force writes it anyway.")
                     .arg(readerName(m_addresses.first()), readerName(target));
         }));
    return false;
}

void TagvaneCtl::warnOfKeysOnNetwork(const UARTCommunicator &link, const ConfigurationFile &file)
{
    if (ConfigFields::sectionsOf(file).keys)
        m_keysNotice.tell(link);
}

ReaderReport TagvaneCtl::writeToReader(UARTCommunicator &link, uint8_t address,
                                       const ConfigurationFile &file)
{
    ReaderReport report;
    report.address = address;
    ReaderSession session(&link, address);
    session.setTimeout(m_timeoutMs);
    ReaderConfig before;
    ReaderSequence firstRead = ReaderSequence::read();
    QString malformed;
    ReaderSession::Result result = session.read(firstRead, before, &malformed);
    if (result != ReaderSession::Done)
        return sessionFailure(report, session, result);
    WritePlan plan = WritePlan::fromFile(before, address, file);
    for (const QString &text : plan.droppedKeysText(readerName(address)))
        message(text);
    // Every section the file holds is compared after the write, also those not sent.
    const WriteSections asked = plan.sections;
    plan.leaveOutUnchanged(before, malformed.isNull());
    report.unchanged = plan.unchangedNames();
    const WriteSections &sections = plan.sections;
    const ReaderConfig &wanted = plan.wanted;
    if (m_parser.isSet(QStringLiteral("dry-run"))) {
        report.result = QStringLiteral("dry-run");
        report.changes = ConfigFields::changes(before, wanted, asked);
        return report;
    }
    // Nothing to send: the reader is left alone, without even "AT+P".
    if (plan.nothingToSend()) {
        report.result = QStringLiteral("unchanged");
        return report;
    }
    QString error;
    if (m_parser.isSet(QStringLiteral("backup")) && !backUp(address, before, malformed, report)) {
        return report;
    }
    ReaderSequence write = ReaderSequence::write(wanted, sections);
    result = session.run(write);
    report.steps = write;
    if (result != ReaderSession::Done) {
        // What did reach the reader, so a half-written one is explained field by field.
        report.changes = ConfigFields::changes(before, wanted, write.writtenSections());
        return sessionFailure(report, session, result);
    }
    if (m_parser.isSet(QStringLiteral("no-verify"))) {
        report.result = QStringLiteral("not-verified");
        return report;
    }
    ReaderConfig after;
    result = session.read(after);
    if (result != ReaderSession::Done)
        return sessionFailure(report, session, result);
    // New connectivity values wait for the reader's reset; they are named as pending.
    const WriteSections settled {false, true, true, true};
    report.changes = ConfigFields::changes(before, after, settled);
    const WriteSections connectivity {sections.connectivity, false, false, false};
    report.pendingChanges = ConfigFields::changes(before, wanted, connectivity);
    // The reader reports new connectivity values as soon as it took them, before the reset
    // that puts them to use: one it did not take is caught here, not after a power cycle.
    const QStringList unmet = ConfigFields::differences(wanted, after, asked);
    for (const QString &field : unmet)
        message(tr("%1: read back differs from what was written (written → read): %2")
                        .arg(readerName(address), field));
    if (!unmet.isEmpty())
        report.fail(ReadBackDiffers, QStringLiteral("read-back-differs"), ToolText::of([&] {
                        return ConfigFields::differences(wanted, after, asked)
                                .join(QStringLiteral("; "));
                    }));
    return report;
}

// A backup must hold only what the reader said: a connectivity reply this program cannot read
// would be saved as defaults the reader never had, and written back later as if they were its.
bool TagvaneCtl::backUp(uint8_t address, const ReaderConfig &config, const QString &malformed,
                        ReaderReport &report)
{
    if (!malformed.isNull() && !m_parser.isSet(QStringLiteral("force"))) {
        report.fail(NoReader, QStringLiteral("no-backup"), ToolText::of([&] {
                        return tr("%1: the reader's connectivity reply \"%2\" cannot be read, so "
                                  "no backup "
                                  "and nothing was written; --force backs up the rest without it.")
                                .arg(readerName(address), ConfigFields::visibleText(malformed));
                    }));
        message(report.message.local);
        return false;
    }
    ToolText error;
    if (!saveBackup(address, config, malformed.isNull(), error)) {
        report.fail(BadCommandLine, QStringLiteral("no-backup"), error);
        message(error.local);
        return false;
    }
    return true;
}

// The reader's configuration just before the write, so a wrong file can be undone by hand.
bool TagvaneCtl::saveBackup(uint8_t address, const ReaderConfig &config, bool withConnectivity,
                            ToolText &error)
{
    const ToolText cause = ToolText::once([&] {
        QString why;
        return BackupFile::save(m_parser.value(QStringLiteral("backup")),
                                m_parser.value(QStringLiteral("device")), address, config,
                                withConnectivity, m_parser.isSet(QStringLiteral("keys")), why)
                ? QString()
                : why;
    });
    if (cause.isEmpty())
        return true;
    error = ToolText::of([&] {
        return tr("%1: no backup, so nothing was written: %2")
                .arg(readerName(address), cause.asArgument());
    });
    return false;
}

int TagvaneCtl::upgradeFirmware()
{
    if (m_addresses.size() != 1)
        return usageError(ToolText::of([&] { return tr("firmware takes one address."); }));
    const bool dryRun = m_parser.isSet(QStringLiteral("dry-run"));
    if (!dryRun && !m_parser.isSet(QStringLiteral("yes")))
        return usageError(ToolText::of([&] {
            return tr("The reader leaves normal operation until a firmware image is "
                      "loaded. Please consult the manual and the update repository "
                      "first; add --yes to go ahead.");
        }));
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    const uint8_t address = m_addresses.first();
    m_document.insert(QStringLiteral("address"), readerName(address));
    // The hand-off has no reply of its own: without a reader there, "sent" would mean nothing.
    BusScanner scanner(&link);
    scanner.setWait(qMin(m_timeoutMs, ProbeWaitMs));
    connect(this, &TagvaneCtl::interruptRequested, &scanner, &BusScanner::stop);
    if (!scanner.answers(address))
        return fail(NoReader, QStringLiteral("no-reply"), ToolText::of([&] {
                        return tr("%1: no reader answers, so nothing was sent.")
                                .arg(readerName(address));
                    }));
    if (dryRun) {
        m_document.insert(QStringLiteral("result"), QStringLiteral("dry-run"));
        if (!m_json)
            m_out << readerName(address) << ": " << tr("answers; boot-loader command not sent")
                  << '\n';
        return Done;
    }
    ReaderSession session(&link, address);
    const FirmwareHandoff::Outcome outcome = session.startFirmwareUpgrade();
    if (outcome == FirmwareHandoff::NotSent)
        return fail(PortFailed, QStringLiteral("port-lost"), ToolText::of([&] {
                        return tr("%1: the command could not be sent.").arg(readerName(address));
                    }));
    if (outcome == FirmwareHandoff::Refused) {
        m_document.insert(QStringLiteral("result"), QStringLiteral("error-reply"));
        return fail(ReaderError, QStringLiteral("error-reply"), ToolText::of([&] {
                        return tr("%1: the reader answered ERROR to %2; it stays in normal "
                                  "operation.")
                                .arg(readerName(address), QLatin1String(FirmwareUpgrade));
                    }));
    }
    m_document.insert(QStringLiteral("result"), QStringLiteral("sent"));
    if (!m_json)
        m_out << readerName(address) << ": " << tr("boot-loader command sent") << '\n';
    return Done;
}
