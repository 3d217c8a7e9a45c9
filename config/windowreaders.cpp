// The window's readers panel: the readers on the bus, scanning for more and switching the form
// from one reader to another without a restart.

#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "backupfile.h"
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
ReadersDock::Status dockStatus(ReadersWriter::Outcome outcome)
{
    switch (outcome) {
    case ReadersWriter::Written:
        return ReadersDock::Written;
    case ReadersWriter::Unchanged:
        return ReadersDock::Matches;
    case ReadersWriter::Differs:
        return ReadersDock::Differs;
    case ReadersWriter::Failed:
        break;
    }
    return ReadersDock::Error;
}

const char LinkGroup[] = "RS485";

// The reader's line is shown as it came, its control characters escaped.
QString unreadableConnectivity(const ReadersWriter::Reader &reader)
{
    return TagvaneConfig::tr("the reader's connectivity reply cannot be read: %1")
            .arg(ConfigFields::visibleText(reader.malformedConnectivity));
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
    m_readersDock->setLineText(lineSettingsText(m_lineParameters, QLatin1String(LinkGroup)));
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
    const QVariantHash before = m_lineParameters;
    const QVariantHash rowLine = m_readersDock->lineOf(address);
    const bool otherLine = !rowLine.isEmpty()
            && lineSettingsText(rowLine, QLatin1String(LinkGroup))
                    != lineSettingsText(m_lineParameters, QLatin1String(LinkGroup));
    if (otherLine && !useLine(rowLine))
        return;
    if (address != comm->target() || otherLine) {
        // A reader that has gone would leave the form with nobody to answer its read.
        if (!addressTaken(address)) {
            if (otherLine)
                useLine(before);
            m_readersDock->setStatus(address, ReadersDock::NoAnswer);
            showStatus(tr("No reader answers at %1")
                               .arg(ConfigurationFileFormat::addressText(address)));
            return;
        }
    }
    connectTo(address, m_readersDock->identification(address));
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

// Moves the open port to `line`, the window's line from then on. Rows of the readers panel
// found at the old line keep it. False when the port would not open there: it is closed then,
// and the window offers to reconnect as after a lost port.
bool TagvaneConfig::useLine(const QVariantHash &line)
{
    const QVariantHash now = usablePortParameters(m_lineParameters, QLatin1String(LinkGroup));
    m_readersDock->keepLine(now);
    LineSwitch port(comm, m_portName, now);
    if (!port.use(usablePortParameters(line, QLatin1String(LinkGroup))))
        return false;
    m_lineParameters = line;
    m_readersDock->setLineText(lineSettingsText(line, QLatin1String(LinkGroup)));
    m_readersDock->setBaud(comm->baud());
    showLink();
    return true;
}

bool TagvaneConfig::confirmSwitch(uint8_t address)
{
    QMessageBox box(QMessageBox::Question, tr("Tagvane"),
                    tr("Some fields hold changes that have not been written to the reader."),
                    QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(tr("Discard them and read the reader at %1?")
                                   .arg(ConfigurationFileFormat::addressText(address)));
    box.button(QMessageBox::Discard)->setText(tr("Discard and Switch"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Discard && !ending();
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
    ReadersWriter writer(comm);
    writer.setSource(shownConfig());
    // A quit ends the exchange under way at once; Stop only after the reader in progress.
    connect(m_readersDock, &ReadersDock::stopRequested, &writer, [this, &writer] {
        if (ending())
            writer.cancel();
    });
    m_readersDock->setAction(tr("Write"));
    m_readersDock->beginWork(2 * addresses.size());
    QList<ReadersWriter::Reader> readers;
    for (uint8_t address : addresses) {
        if (ending())
            break;
        readers.append(writer.read(address));
        if (!readers.last().config)
            m_readersDock->setResult(address, ReadersDock::Error, readers.last().failure);
        m_readersDock->setProgress(readers.size());
    }
    QString backupFolder;
    if (!ending() && writeSelectedConfirmed(writer, readers, backupFolder))
        writeReaders(writer, readers, backupFolder);
    m_readersDock->endWork();
}

bool TagvaneConfig::writeSelectedConfirmed(ReadersWriter &writer,
                                           const QList<ReadersWriter::Reader> &readers,
                                           QString &backupFolder)
{
    WriteSelectedDialog dialog(this);
    const auto preview = [&] {
        QStringList lines;
        for (const ReadersWriter::Reader &reader : readers) {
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
                changes.prepend(unreadableConnectivity(reader));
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
    if (dialog.exec() != QDialog::Accepted || ending() || !bitRatesConfirmed(writer, readers))
        return false;
    backupFolder = dialog.backupFolder();
    return true;
}

// A reader moved to a rate outside the usual list may be out of reach of the adapter, or of
// the program that reads its cards, once it restarts.
bool TagvaneConfig::bitRatesConfirmed(const ReadersWriter &writer,
                                      const QList<ReadersWriter::Reader> &readers)
{
    if (!writer.sections().connectivity)
        return true;
    QStringList moved;
    for (const ReadersWriter::Reader &reader : readers) {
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

void TagvaneConfig::writeReaders(ReadersWriter &writer, const QList<ReadersWriter::Reader> &readers,
                                 const QString &backupFolder)
{
    bool stopped = false;
    const QMetaObject::Connection stop = connect(m_readersDock, &ReadersDock::stopRequested, this,
                                                 [&stopped] { stopped = true; });
    int written = 0;
    int done = 0;
    for (const ReadersWriter::Reader &reader : readers) {
        if (stopped || ending())
            break;
        m_readersDock->setProgress(readers.size() + ++done);
        if (!reader.config)
            continue;
        QString error;
        // A backup holds only what the reader said; defaults in place of its connectivity would
        // be written back one day as if they were its own.
        if (!backupFolder.isEmpty() && !reader.malformedConnectivity.isNull()) {
            m_readersDock->setResult(reader.address, ReadersDock::Error,
                                     tr("No backup, so nothing was written: %1")
                                             .arg(unreadableConnectivity(reader)));
            continue;
        }
        if (!backupFolder.isEmpty()
            && !BackupFile::save(backupFolder, m_portName, reader.address, *reader.config, true,
                                 false, error)) {
            m_readersDock->setResult(reader.address, ReadersDock::Error,
                                     tr("No backup, so nothing was written: %1").arg(error));
            continue;
        }
        const ReadersWriter::Result result = writer.write(reader);
        m_readersDock->setResult(reader.address, dockStatus(result.outcome), result.detail);
        written += result.outcome == ReadersWriter::Written;
    }
    disconnect(stop);
    showStatus(tr("Written to %1 of %2 readers").arg(written).arg(readers.size()));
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
    ReadersWriter writer(comm);
    writer.setSource(file);
    m_readersDock->setAction(tr("Compare"));
    m_readersDock->beginWork(addresses.size());
    bool stopped = false;
    connect(m_readersDock, &ReadersDock::stopRequested, &writer, [&] {
        stopped = true;
        if (ending())
            writer.cancel();
    });
    int done = 0;
    for (uint8_t address : addresses) {
        if (stopped || ending())
            break;
        const ReadersWriter::Reader reader = writer.read(address);
        m_readersDock->setProgress(++done);
        if (!reader.config) {
            m_readersDock->setResult(address, ReadersDock::Error, reader.failure);
            continue;
        }
        // Defaults the reader never reported can neither match the file nor differ from it.
        if (file.hasConnectivity && !reader.malformedConnectivity.isNull()) {
            m_readersDock->setResult(address, ReadersDock::Error, unreadableConnectivity(reader));
            continue;
        }
        const QStringList changes = writer.changes(reader);
        m_readersDock->setResult(address,
                                 changes.isEmpty() ? ReadersDock::Matches : ReadersDock::Differs,
                                 changes.join(QLatin1Char('\n')));
    }
    m_readersDock->endWork();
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
    LostReaderFinder finder(comm, m_portName, m_lineParameters);
    connect(m_readersDock, &ReadersDock::stopRequested, &finder, &LostReaderFinder::stop);
    connect(&finder, &LostReaderFinder::tried, m_readersDock, &ReadersDock::setProgress);
    m_readersDock->beginWork(LostReaderFinder::attempts());
    const std::optional<LostReaderFinder::Found> found = finder.find(first, last);
    m_readersDock->endWork();
    if (ending() || finder.portLost())
        return;
    if (!found && finder.refusals().isEmpty()) {
        showStatus(tr("No reader answered at any standard line"));
        return;
    }
    if (!found) {
        // The lines the port would not take were never tried; the user hears which, once.
        showStatus(
                tr("No reader answered at any standard line the port took; the lines it "
                   "refused were skipped (%1): %2")
                        .arg(QString::number(finder.refusals().size()), finder.refusals().first()));
        return;
    }
    offerFoundLine(*found);
}

void TagvaneConfig::offerFoundLine(const LostReaderFinder::Found &found)
{
    const uint8_t address = found.addresses.first();
    const QString line = lineSettingsText(found.line, QLatin1String(LinkGroup));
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
    if (useLine(found.line))
        connectTo(address, QString());
}
