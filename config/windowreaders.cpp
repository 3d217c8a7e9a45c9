// The window's readers panel: the readers on the bus, scanning for more and switching the form
// from one reader to another without a restart.

#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "configfields.h"
#include "configurationfile.h"
#include "connectionoptions.h"
#include "lineswitch.h"
#include "portsettings.h"
#include "readercommands.h"
#include "readersdock.h"
#include "readersexport.h"
#include "uartcommunicator.h"
#include "windowfit.h"
#include "writejob.h"
#include "writeselecteddialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>

using ReaderCommands::MaxBusAddress;

namespace {

// A reader that held every value already matches: nothing was sent to it.
ReadersDock::Status dockStatus(WriteJob::Outcome outcome)
{
    switch (outcome) {
    case WriteJob::Written:
    case WriteJob::NotVerified:
        return ReadersDock::Written;
    case WriteJob::Unchanged:
        return ReadersDock::Matches;
    case WriteJob::ReadBackDiffers:
        return ReadersDock::Differs;
    default:
        break;
    }
    return ReadersDock::Error;
}

// The reader's line is shown as it came, its control characters escaped.
QString unreadableConnectivity(const QString &malformedConnectivity)
{
    return TagvaneConfig::tr("the reader's connectivity reply cannot be read: %1")
            .arg(ConfigFields::visibleText(malformedConnectivity));
}

// The engine's steps, and what went wrong or differs after the write. A field that differs
// reads as the preview said it: the reader's value, then the one it should have.
QString writtenDetail(const WriteJob &job)
{
    const QString steps = job.steps() ? job.steps()->summary() : QString();
    QStringList lines;
    if (!steps.isEmpty())
        lines << steps;
    switch (job.outcome()) {
    case WriteJob::BackupRefused:
        return TagvaneConfig::tr("No backup, so nothing was written: %1")
                .arg(unreadableConnectivity(job.malformedConnectivity()));
    case WriteJob::BackupFailed:
        return TagvaneConfig::tr("No backup, so nothing was written: %1").arg(job.backupError());
    case WriteJob::ReadBackDiffers:
        for (const ConfigFields::Change &change : job.unmet())
            lines << ConfigFields::changeText(
                    {change.name, change.after, change.before, change.secret});
        break;
    case WriteJob::ReadFailed:
    case WriteJob::WriteFailed:
    case WriteJob::VerifyFailed:
        lines << job.failureMaker()();
        break;
    default:
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void TagvaneConfig::setupReadersDock(WindowFit *fit, QAction *before)
{
    // Hidden until the start-up finds several readers or the user opens it; the window state
    // brings back how it was left.
    m_readersDock = new ReadersDock(comm, this);
    addDockWidget(Qt::RightDockWidgetArea, m_readersDock);
    m_readersDock->hide();
    m_readersDock->setBusFree(ui->controlWidget->isEnabled());
    // Before the bus monitor's entry, which stays the menu's last.
    ui->menuView->insertAction(before, m_readersDock->toggleViewAction());
    fit->watchDock(m_readersDock, [this] { return m_readersDock->sizeHint(); });
    connect(m_readersDock, &ReadersDock::busyChanged, this, &TagvaneConfig::readersBusy);
    connect(m_readersDock, &ReadersDock::readerActivated, this, &TagvaneConfig::switchReader);
    connect(m_readersDock, &ReadersDock::writeSelectedRequested, this,
            &TagvaneConfig::writeToSelected);
    connect(m_readersDock, &ReadersDock::compareRequested, this, &TagvaneConfig::compareWithFile);
    connect(m_readersDock, &ReadersDock::exportRequested, this, &TagvaneConfig::exportReport);
    connect(m_readersDock, &ReadersDock::findLostRequested, this, &TagvaneConfig::findLostReader);
    setupCommissioning();
}

void TagvaneConfig::showFoundReaders(const QList<uint8_t> &found, const QStringList &names,
                                     int chosen)
{
    m_readersDock->setLineText(m_portLine.shortForm());
    m_readersDock->setBaud(comm->baud());
    m_readersDock->setReaders(found, names);
    m_readersDock->setConnected(found.at(chosen));
    if (found.size() > 1)
        m_readersDock->show();
}

void TagvaneConfig::readersBusy(bool busy)
{
    // The dock's answers belong to it, not to the reply handler; and nothing else may start
    // while it holds the bus.
    m_commissionAction->setEnabled(!busy);
    if (busy) {
        disconnect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
        ui->controlWidget->setEnabled(false);
        return;
    }
    if (m_failed)
        return;
    connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead,
            Qt::UniqueConnection);
    ui->controlWidget->setEnabled(!ending());
}

void TagvaneConfig::switchReader(uint8_t address)
{
    if (ending() || !comm->isOpen() || !ui->controlWidget->isEnabled() || m_readersDock->isBusy())
        return;
    if (hasUnwrittenChanges() && !confirmSwitch(address))
        return;
    // A reader commissioned or found at another line answers only there.
    const PortLine before = m_portLine;
    const std::optional<PortLine> rowLine = m_readersDock->lineOf(address);
    const bool otherLine = rowLine && rowLine->shortForm() != m_portLine.shortForm();
    if (!otherLine) {
        reachReader(address, std::nullopt);
        return;
    }
    useLine(*rowLine, [this, address, before](bool moved) {
        if (moved)
            reachReader(address, before);
    });
}

// Connects to the reader at `address` once it answers at the line the port is at now; one that
// does not is marked, and the port goes back to `lineBefore` when the switch moved it.
void TagvaneConfig::reachReader(uint8_t address, const std::optional<PortLine> &lineBefore)
{
    if (address == comm->target() && !lineBefore) {
        connectTo(address, m_readersDock->identification(address));
        return;
    }
    // A reader that has gone would leave the form with nobody to answer its read.
    checkAddressTaken(address, [this, address, lineBefore](bool taken) {
        if (ending())
            return;
        if (taken) {
            connectTo(address, m_readersDock->identification(address));
            return;
        }
        if (lineBefore)
            useLine(*lineBefore, [](bool) {});
        m_readersDock->setStatus(address, ReadersDock::NoAnswer);
        showStatus(
                tr("No reader answers at %1").arg(ConfigurationFileFormat::addressText(address)));
    });
}

// Makes the reader at `address`, on the line the port is at now, the one the form shows, and
// reads it.
void TagvaneConfig::connectTo(uint8_t address, const QString &identification)
{
    comm->setTarget(address);
    showDeviceInfo(identification);
    // The connectivity the form shows is the other reader's until the read replaces it.
    connectivityChanged = false;
    showLink();
    m_readersDock->setConnected(address);
    on_readButton_clicked();
}

// Moves the open port to `line`, the window's line from then on, and tells `then` whether it is
// there. Rows of the readers panel found at the old line keep it. Nothing else may start while
// the port moves. A port that would not open there is closed, and the window offers to reconnect
// as after a lost port; one that stayed at its line says why.
void TagvaneConfig::useLine(const PortLine &line, const std::function<void(bool)> &then)
{
    const PortLine now = m_portLine;
    m_readersDock->keepLine(now);
    const bool enabled = ui->controlWidget->isEnabled();
    ui->controlWidget->setEnabled(false);
    auto *port = new LineSwitch(comm, m_portName, now, this);
    connect(port, &LineSwitch::switched, this, [this, port, line, enabled, then](bool open) {
        port->deleteLater();
        ui->controlWidget->setEnabled(enabled && !ending());
        if (ending())
            return;
        const bool moved = open && port->refusal().isEmpty();
        if (moved) {
            m_portLine = line;
            m_readersDock->setLineText(line.shortForm());
            m_readersDock->setBaud(comm->baud());
            showLink();
        } else if (open) {
            showStatus(port->refusal());
        }
        then(moved);
    });
    port->startUse(line);
}

bool TagvaneConfig::confirmSwitch(uint8_t address)
{
    const UnwrittenAnswer answer
            = askAboutUnwritten(tr("Write them first, or discard them and read the reader at %1?")
                                        .arg(ConfigurationFileFormat::addressText(address)),
                                tr("Write and Switch"), tr("Discard and Switch"));
    if (answer == WriteEdits) {
        m_switchAfterWrite = address;
        writeThen(WriteThenSwitch);
    }
    return answer == DiscardEdits && !ending();
}

// Writes the form, or a file chosen in the dialog, to every reader selected in the dock, each
// with its own bus address kept, after one question for all that shows what will change.
void TagvaneConfig::writeToSelected()
{
    if (ending() || !comm->isOpen() || !ui->controlWidget->isEnabled() || m_readersDock->isBusy()
        || !formatAccepted())
        return;
    const QList<uint8_t> addresses = m_readersDock->selectedAddresses();
    if (addresses.isEmpty()) {
        showStatus(tr("Select the readers to write to in the Readers panel"));
        return;
    }
    ReadersWriter *writer = startBatch(tr("Write"), 2 * int(addresses.size()));
    writer->setSource(shownConfig());
    connect(writer, &ReadersWriter::readerRead, this, [this, writer](int index) {
        const ReadersWriter::Reader &reader = writer->readers().at(index);
        if (!reader.config)
            m_readersDock->setResult(reader.address, ReadersDock::Error, reader.failure);
        m_readersDock->setProgress(index + 1);
    });
    // The question for all of them opens from the event loop, not inside the last read.
    connect(
            writer, &ReadersWriter::readingFinished, this,
            [this, writer] { writeSelectedRead(writer); }, Qt::QueuedConnection);
    writer->startReading(addresses);
}

// The dock's work through a writer of its own: a quit ends the exchange under way at once, Stop
// only after the reader in progress.
ReadersWriter *TagvaneConfig::startBatch(const QString &action, int steps)
{
    auto *writer = new ReadersWriter(comm, this);
    connect(m_readersDock, &ReadersDock::stopRequested, writer, [this, writer] {
        if (ending())
            writer->cancel();
        else
            writer->stop();
    });
    m_readersDock->setAction(action);
    m_readersDock->beginWork(steps);
    return writer;
}

void TagvaneConfig::endBatch(ReadersWriter *writer)
{
    writer->deleteLater();
    m_readersDock->endWork();
}

void TagvaneConfig::writeSelectedRead(ReadersWriter *writer)
{
    QString backupFolder;
    if (ending() || writer->isStopped() || !writeSelectedConfirmed(*writer, backupFolder)) {
        endBatch(writer);
        return;
    }
    writeReaders(writer, backupFolder);
}

bool TagvaneConfig::writeSelectedConfirmed(ReadersWriter &writer, QString &backupFolder)
{
    WriteSelectedDialog dialog(this);
    const auto preview = [&] {
        QStringList lines;
        for (const ReadersWriter::Reader &reader : writer.readers()) {
            const QString name = ConfigurationFileFormat::addressText(reader.address);
            if (!reader.config) {
                lines << tr("%1: not written, it did not answer").arg(name);
                continue;
            }
            QStringList changes = writer.changes(reader);
            // Differences from the defaults standing in for an unreadable reply say nothing.
            if (writer.sections().connectivity && !reader.malformedConnectivity.isNull()) {
                changes = changes.filter(
                        QRegularExpression(QStringLiteral("^(?!connectivity\\.)")));
                changes.prepend(unreadableConnectivity(reader.malformedConnectivity));
            }
            lines << (changes.isEmpty() ? tr("%1: no changes").arg(name) : name + QLatin1Char(':'));
            for (const QString &change : changes)
                lines << QStringLiteral("    ") + change;
        }
        dialog.setPreview(lines.join(QLatin1Char('\n')));
    };
    dialog.setSourceText(tr("The form's configuration, each reader keeping its bus address"));
    preview();
    connect(&dialog, &WriteSelectedDialog::fileChosen, &dialog, [&](const QString &path) {
        ConfigurationFile file;
        if (!loadChosenFile(path, tr("Open Configuration"), file))
            return;
        writer.setSource(file);
        dialog.setSourceText(
                tr("%1, each reader keeping its bus address").arg(QDir::toNativeSeparators(path)));
        preview();
    });
    if (dialog.exec() != QDialog::Accepted || ending() || !bitRatesConfirmed(writer))
        return false;
    backupFolder = dialog.backupFolder();
    return true;
}

// A reader moved to a rate outside the usual list may be out of reach of the adapter, or of
// the program that reads its cards, once it restarts.
bool TagvaneConfig::bitRatesConfirmed(const ReadersWriter &writer)
{
    if (!writer.sections().connectivity)
        return true;
    QStringList moved;
    for (const ReadersWriter::Reader &reader : writer.readers()) {
        if (!reader.config)
            continue;
        const int baud = writer.wantedFor(reader).baudRate;
        if (baud != reader.config->baudRate && !standardBaudrates().contains(baud))
            moved << tr("%1 to %2 bit/s")
                             .arg(ConfigurationFileFormat::addressText(reader.address))
                             .arg(baud);
    }
    return offStandardRatesConfirmed(moved);
}

// The same question for every write, each line naming a reader and the rate it moves to.
bool TagvaneConfig::offStandardRatesConfirmed(const QStringList &moved)
{
    if (moved.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Warning, tr("Connectivity Parameters"),
                    tr("The write moves readers to a bit rate outside the standard list:")
                            + QLatin1Char('\n') + moved.join(QLatin1Char('\n')),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(tr("An adapter may not reach them at that rate. Write all the same?"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes && !ending();
}

// Each reader's result shows as it comes. A backup holds only what the reader said: the job
// refuses one whose connectivity reply could not be read rather than save defaults in its place,
// which would be written back one day as if they were the reader's own.
void TagvaneConfig::writeReaders(ReadersWriter *writer, const QString &backupFolder)
{
    writer->setBackup(backupFolder, m_portName);
    connect(writer, &ReadersWriter::readerWritten, this,
            [this, writer](int index, const WriteJob *job) {
                m_readersDock->setProgress(int(writer->readers().size()) + index + 1);
                m_readersDock->setResult(job->address(), dockStatus(job->outcome()),
                                         writtenDetail(*job));
            });
    connect(writer, &ReadersWriter::writingFinished, this, [this, writer] {
        showStatus(tr("Written to %1 of %2 readers")
                           .arg(writer->writtenCount())
                           .arg(writer->readers().size()));
        endBatch(writer);
    });
    writer->startWriting();
}

// Reads the selected readers, or all of them, and marks each that holds what the file holds.
void TagvaneConfig::compareWithFile()
{
    if (ending() || !comm->isOpen() || !ui->controlWidget->isEnabled() || m_readersDock->isBusy())
        return;
    QList<uint8_t> addresses = m_readersDock->selectedAddresses();
    if (addresses.isEmpty())
        addresses = m_readersDock->addresses();
    const QString path = QFileDialog::getOpenFileName(
            this, tr("Compare with File"), QDir::homePath(),
            tr("Reader configurations (*.json)") + QStringLiteral(";;") + tr("All files (*)"),
            nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty() || ending() || addresses.isEmpty())
        return;
    ConfigurationFile file;
    if (loadChosenFile(path, tr("Compare with File"), file))
        compareReaders(addresses, file);
}

void TagvaneConfig::compareReaders(const QList<uint8_t> &addresses, const ConfigurationFile &file)
{
    ReadersWriter *writer = startBatch(tr("Compare"), int(addresses.size()));
    writer->setSource(file);
    connect(writer, &ReadersWriter::readerRead, this, [this, writer, file](int index) {
        m_readersDock->setProgress(index + 1);
        showCompared(*writer, writer->readers().at(index), file);
    });
    connect(writer, &ReadersWriter::readingFinished, this, [this, writer] { endBatch(writer); });
    writer->startReading(addresses);
}

void TagvaneConfig::showCompared(const ReadersWriter &writer, const ReadersWriter::Reader &reader,
                                 const ConfigurationFile &file)
{
    if (!reader.config) {
        m_readersDock->setResult(reader.address, ReadersDock::Error, reader.failure);
        return;
    }
    // Defaults the reader never reported can neither match the file nor differ from it.
    if (file.hasConnectivity && !reader.malformedConnectivity.isNull()) {
        m_readersDock->setResult(reader.address, ReadersDock::Error,
                                 unreadableConnectivity(reader.malformedConnectivity));
        return;
    }
    const QStringList changes = writer.changes(reader);
    m_readersDock->setResult(reader.address,
                             changes.isEmpty() ? ReadersDock::Matches : ReadersDock::Differs,
                             changes.join(QLatin1Char('\n')));
}

void TagvaneConfig::exportReport()
{
    const QString csvFilter = tr("CSV files (*.csv)");
    const QString jsonFilter = tr("JSON files (*.json)");
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, tr("Export Report"), QDir::homePath(),
                                                csvFilter + QStringLiteral(";;") + jsonFilter,
                                                &filter, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty() || ending())
        return;
    const bool json = path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
            || (filter == jsonFilter && !path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive));
    if (QFileInfo(path).suffix().isEmpty())
        path += json ? QStringLiteral(".json") : QStringLiteral(".csv");
    if (!saveReport(path, json))
        showFileError(tr("Export Report"), tr("%1 cannot be written.").arg(path));
}

bool TagvaneConfig::saveReport(const QString &path, bool json)
{
    const QList<ReadersDock::ReportRow> rows = m_readersDock->report();
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly)
            && file.write(json ? ReadersExport::json(rows) : ReadersExport::csv(rows)) >= 0
            && file.commit();
}

// Tries every standard line at one address, or at all, and offers the line something answered at.
void TagvaneConfig::findLostReader()
{
    if (ending() || !comm->isOpen() || !ui->controlWidget->isEnabled() || m_readersDock->isBusy())
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(
            this, tr("Find Lost Reader"),
            tr("Bus address of the reader (0x00 to 0xFE), or empty for every address:"),
            QLineEdit::Normal, QString(), &ok);
    if (!ok || ending())
        return;
    int first = 0;
    int last = MaxBusAddress;
    if (!text.trimmed().isEmpty()) {
        // The tool's syntax: "010" is ten, and a sign is no part of an address.
        if (!parseAddress(text.trimmed(), &first) || first > MaxBusAddress) {
            showFileError(tr("Find Lost Reader"), tr("%1 is no bus address.").arg(text));
            return;
        }
        last = first;
    }
    auto *finder = new LostReaderFinder(comm, m_portName, m_portLine, this);
    connect(m_readersDock, &ReadersDock::stopRequested, finder, &LostReaderFinder::stop);
    connect(finder, &LostReaderFinder::tried, m_readersDock, &ReadersDock::setProgress);
    // What follows asks the user: from the event loop, not inside the search's last step.
    connect(
            finder, &LostReaderFinder::finished, this,
            [this, finder] { lostReaderSearched(finder); }, Qt::QueuedConnection);
    m_readersDock->beginWork(LostReaderFinder::attempts());
    finder->start(first, last);
}

void TagvaneConfig::lostReaderSearched(LostReaderFinder *finder)
{
    finder->deleteLater();
    m_readersDock->endWork();
    if (ending() || finder->portLost())
        return;
    // A copy: the finder may be gone while the user is asked.
    const std::optional<LostReaderFinder::Found> found = finder->found();
    if (!found && finder->refusals().isEmpty()) {
        showStatus(tr("No reader answered at any standard line"));
        return;
    }
    if (!found) {
        // The lines the port would not take were never tried; the user hears which, once.
        showStatus(tr("No reader answered at any standard line the port took; the lines it "
                      "refused were skipped (%1): %2")
                           .arg(QString::number(finder->refusals().size()),
                                finder->refusals().first()));
        return;
    }
    offerFoundLine(*found);
}

void TagvaneConfig::offerFoundLine(const LostReaderFinder::Found &found)
{
    const uint8_t address = found.addresses.first();
    const QString line = found.line.shortForm();
    QMessageBox box(QMessageBox::Question, tr("Find Lost Reader"),
                    tr("A reader answers at %1 on the line %2.")
                            .arg(ConfigurationFileFormat::addressText(address), line),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(tr("Connect to it at that line?"));
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes || ending())
        return;
    if (hasUnwrittenChanges() && !confirmSwitch(address))
        return;
    useLine(found.line, [this, address](bool moved) {
        if (moved)
            connectTo(address, QString());
    });
}
