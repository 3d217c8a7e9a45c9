/*
 * Changes readers: it writes a configuration file to one or more readers, or sends one reader the
 * firmware hand-off. A write loads the file, which must hold a section, and refuses a bus address
 * for several readers. It then either fans out over several buses, or opens one link and, when the
 * file moves the reader, first probes the new address. writeReaders builds the shared
 * WriteJob::Options, with an optional backup, and runs a WriteRun per bus. The firmware path
 * probes its one address with the same listenAt, then maps the hand-off outcome to an exit code
 * and the document's "result".
 */
#include "tagvanectl.h"

#include "backupfile.h"

// The commands that change a reader: the write with its backup, and the firmware hand-off.

#include "busscanner.h"
#include "configfields.h"
#include "configurationfile.h"
#include "uartcommunicator.h"
#include "writejob.h"
#include "writerun.h"

using namespace ReaderCommands;

namespace {

// How long a free address is listened to before a write moves a reader there.
constexpr int ProbeWaitMs = 500;

} // namespace

void TagvaneCtl::writeConfiguration()
{
    loadSections(QT_TR_NOOP("%1 has no section, so there is nothing to write."), [this] {
        // Checked after the file loads and before any link opens, so a refusal writes nothing.
        if (m_file.hasAddress && (m_addresses.size() > 1 || ports().size() > 1)) {
            end(fail(BadCommandLine, QStringLiteral("bad-file"), ToolText::of([&] {
                         return tr("The file sets a bus address; written to several readers it "
                                   "would put them all on one address. Remove "
                                   "connectivity.address from the file.");
                     })));
            return;
        }
        // Several buses open their own links in fanOut, so no link is opened here. No address
        // probe is needed either, since a file address was already refused for several buses.
        if (ports().size() > 1) {
            writeReaders();
            return;
        }
        newLink();
        openLink([this] { writeOpened(); });
    });
}

// After its reset the reader moves to the file's address: another reader there already would
// leave two on one address, and neither of them reachable alone.
void TagvaneCtl::writeOpened()
{
    const uint8_t target = uint8_t(m_file.config.busAddress);
    // No probe is made when the file sets no address, when its address is the reader's current one
    // (reader 5 and file address 5, say), or when --force is given.
    if (!m_file.hasAddress || target == m_addresses.first()
        || m_parser.isSet(QStringLiteral("force"))) {
        writeReaders();
        return;
    }
    // Silence at the target lets the write go ahead; any answer ends the run with address-taken.
    listenAt(target, [this, target](bool answered) {
        if (!answered) {
            writeReaders();
            return;
        }
        end(fail(BadCommandLine, QStringLiteral("address-taken"), ToolText::of([&] {
                     return tr("%1: something already answers at %2, the file's new address; "
                               "nothing was written. --force writes it anyway.")
                             .arg(readerName(m_addresses.first()), readerName(target));
                 })));
    });
}

void TagvaneCtl::writeReaders()
{
    WriteJob::Options options;
    options.dryRun = m_parser.isSet(QStringLiteral("dry-run"));
    options.verify = !m_parser.isSet(QStringLiteral("no-verify"));
    options.timeoutMs = m_timeoutMs;
    const QString port = m_parser.value(QStringLiteral("device"));
    // The backup holds the folder, the port name, whether keys go in, and --force. save captures a
    // copy of it taken before save is set.
    if (m_parser.isSet(QStringLiteral("backup"))) {
        WriteJob::Backup backup {m_parser.value(QStringLiteral("backup")),
                                 port,
                                 m_parser.isSet(QStringLiteral("keys")),
                                 m_parser.isSet(QStringLiteral("force")),
                                 {}};
        // Saving acts, so it is done once, its words in English: the JSON holds them so.
        backup.save = [backup](const ConfigurationFile &file, uint8_t address, QString *path,
                               QString *error) {
            const ToolTranslator::English inEnglish;
            return BackupFile::save(backup.folder, backup.port, address, file, backup.withKeys,
                                    *error, path);
        };
        options.backup = backup;
    }
    // Each bus gets its own copy of the options, with the backup's port set to that bus. save is
    // rebuilt from that copy, because the outer save captured the backup with the single --device
    // name.
    if (ports().size() > 1) {
        fanOut(
                [this, options](UARTCommunicator *link, const QString &busPort,
                                const QList<uint8_t> &addresses, QObject *parent) {
                    warnOfKeysOnNetwork(*link, m_file);
                    WriteJob::Options own = options;
                    if (own.backup) {
                        own.backup->port = busPort;
                        const WriteJob::Backup backup = *own.backup;
                        own.backup->save = [backup](const ConfigurationFile &file, uint8_t address,
                                                    QString *path, QString *error) {
                            const ToolTranslator::English inEnglish;
                            return BackupFile::save(backup.folder, backup.port, address, file,
                                                    backup.withKeys, *error, path);
                        };
                    }
                    auto *run = new WriteRun(link, busPort, m_file, own, parent);
                    connect(run, &WriteRun::notice, this, &TagvaneCtl::message);
                    run->start(addresses);
                    return run;
                },
                [](const ReaderReport &report) {
                    QStringList lines;
                    for (const QString &line : report.lines())
                        lines << ConfigFields::visibleText(line);
                    return lines;
                });
        return;
    }
    // One bus uses the link already opened before writeOpened. Each finished reader is printed at
    // once, and done ends with the exit code finishReports gives for all reports.
    warnOfKeysOnNetwork(*m_link, m_file);
    auto *run = new WriteRun(m_link, port, m_file, options, m_run);
    connect(run, &WriteRun::notice, this, &TagvaneCtl::message);
    connect(this, &TagvaneCtl::interruptRequested, run, &WriteRun::stop);
    connect(run, &WriteRun::finished, this, &TagvaneCtl::printReport);
    connect(run, &WriteRun::done, this, [this, run] { end(finishReports(run->reports())); });
    run->start(m_addresses);
}

// Whether something answers at `address`: one probe there, and `heard` told.
void TagvaneCtl::listenAt(uint8_t address, const std::function<void(bool answered)> &heard)
{
    auto *scanner = new BusScanner(m_link, m_run);
    // The probe waits the shorter of the reply timeout and ProbeWaitMs: a 2000 ms timeout gives
    // 500 ms, and a 200 ms one gives 200 ms.
    scanner->setWait(qMin(m_timeoutMs, ProbeWaitMs));
    connect(this, &TagvaneCtl::interruptRequested, scanner, &BusScanner::stop);
    connect(scanner, &BusScanner::probeFinished, this, [scanner, address, heard] {
        // deleteLater only queues the deletion, so found() is still read from a live scanner in
        // this handler.
        scanner->deleteLater();
        heard(scanner->found().contains(address));
    });
    // A range from address to address probes just that one address.
    scanner->startProbe(address, address);
}

void TagvaneCtl::warnOfKeysOnNetwork(const UARTCommunicator &link, const ConfigurationFile &file)
{
    // Only a file with a keys section passes the link to m_keysNotice.
    if (ConfigFields::sectionsOf(file).keys)
        m_keysNotice.tell(link);
}

void TagvaneCtl::upgradeFirmware()
{
    // Exactly one address is accepted, no more and no fewer.
    if (m_addresses.size() != 1) {
        end(usageError(ToolText::of([&] { return tr("firmware takes one address."); })));
        return;
    }
    // Either --dry-run or --yes must be given; a dry run only probes and sends nothing.
    if (!m_parser.isSet(QStringLiteral("dry-run")) && !m_parser.isSet(QStringLiteral("yes"))) {
        end(usageError(ToolText::of([&] {
            return tr("The reader leaves normal operation until a firmware image is "
                      "loaded. Please consult the manual and the update repository "
                      "first; add --yes to go ahead.");
        })));
        return;
    }
    newLink();
    openLink([this] {
        const uint8_t address = m_addresses.first();
        // Recorded before the probe so that the document names the reader even when nothing
        // answers.
        m_document.insert(QStringLiteral("address"), readerName(address));
        // The hand-off has no reply of its own: without a reader there, "sent" would mean
        // nothing.
        listenAt(address, [this](bool answered) { firmwareProbed(answered); });
    });
}

void TagvaneCtl::firmwareProbed(bool answered)
{
    const uint8_t address = m_addresses.first();
    if (!answered) {
        end(fail(NoReader, QStringLiteral("no-reply"), ToolText::of([&] {
                     return tr("%1: no reader answers, so nothing was sent.")
                             .arg(readerName(address));
                 })));
        return;
    }
    // The dry run stops after a successful probe, with result "dry-run" and exit Done.
    if (m_parser.isSet(QStringLiteral("dry-run"))) {
        m_document.insert(QStringLiteral("result"), QStringLiteral("dry-run"));
        if (!m_json)
            m_out << readerName(address) << ": " << tr("answers; boot-loader command not sent")
                  << '\n';
        end(Done);
        return;
    }
    auto *session = new ReaderSession(m_link, address, m_run);
    connect(session, &ReaderSession::handedOff, this, &TagvaneCtl::handedOff);
    session->startFirmwareHandoff();
}

void TagvaneCtl::handedOff(FirmwareHandoff::Outcome outcome)
{
    const uint8_t address = m_addresses.first();
    // There are three outcomes. NotSent ends with PortFailed, and Refused ends with ReaderError
    // and result "error-reply". Anything else counts as sent, sets m_changedReaders and ends with
    // Done.
    if (outcome == FirmwareHandoff::NotSent) {
        end(fail(PortFailed, QStringLiteral("port-lost"), ToolText::of([&] {
                     return tr("%1: the command could not be sent.").arg(readerName(address));
                 })));
        return;
    }
    if (outcome == FirmwareHandoff::Refused) {
        m_document.insert(QStringLiteral("result"), QStringLiteral("error-reply"));
        end(fail(ReaderError, QStringLiteral("error-reply"), ToolText::of([&] {
                     return tr("%1: the reader answered ERROR to %2; it stays in normal "
                               "operation.")
                             .arg(readerName(address), QLatin1String(FirmwareUpgrade));
                 })));
        return;
    }
    m_document.insert(QStringLiteral("result"), QStringLiteral("sent"));
    m_changedReaders = true;
    if (!m_json)
        m_out << readerName(address) << ": " << tr("boot-loader command sent") << '\n';
    end(Done);
}
