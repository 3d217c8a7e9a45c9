#include "fleetcontroller.h"

#include "backupfile.h"
#include "busscanner.h"
#include "commissiondialog.h"
#include "configfields.h"
#include "connectionoptions.h"
#include "deviceidentity.h"
#include "lineswitch.h"
#include "portsettings.h"
#include "prompter.h"
#include "readersdock.h"
#include "readersexport.h"
#include "readersmodel.h"
#include "uartcommunicator.h"
#include "writeselecteddialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

using ReaderCommands::MaxBusAddress;

namespace {

// A reader that held every value already was left alone: nothing was sent to it.
ReadersModel::Status rowStatus(WriteJob::Outcome outcome)
{
    switch (outcome) {
    case WriteJob::Written:
    case WriteJob::NotVerified:
        return ReadersModel::Written;
    case WriteJob::Unchanged:
        return ReadersModel::Unchanged;
    case WriteJob::ReadBackDiffers:
        return ReadersModel::Differs;
    default:
        break;
    }
    return ReadersModel::Error;
}

QString unreadableConnectivity(const QString &malformedConnectivity)
{
    // The reader's line is shown as it came, its control characters escaped.
    return FleetController::tr("the reader's connectivity reply cannot be read: %1")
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
        return FleetController::tr("No backup, so nothing was written: %1")
                .arg(unreadableConnectivity(job.malformedConnectivity()));
    case WriteJob::BackupFailed:
        return FleetController::tr("No backup, so nothing was written: %1").arg(job.backupError());
    case WriteJob::ReadBackDiffers:
        for (const ConfigFields::Change &change : job.unmet())
            lines << ConfigFields::changeText(
                    {change.name, change.after, change.before, change.secret});
        break;
    case WriteJob::Unchanged:
        lines << FleetController::tr("The reader holds these values already: nothing was sent.");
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

// The line readers leave the factory with: what a port opens at when nothing is set. Data bits
// and flow control stay the port's.
PortLine factoryLine(const PortLine &line)
{
    PortLine factory = line;
    factory.baud = PortLine().baud;
    factory.parity = PortLine().parity;
    factory.stopBits = PortLine().stopBits;
    return factory;
}

QString formatDuration(qint64 ms)
{
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds < 60)
        return FleetController::tr("about %1 s left").arg(seconds);
    return FleetController::tr("about %1 min left").arg((seconds + 59) / 60);
}

} // namespace

FleetController::FleetController(ReadersDock *dock, UARTCommunicator *link, QWidget *window)
    : QObject(window)
    , m_dock(dock)
    , m_model(dock->model())
    , m_link(link)
    , m_window(window)
{
    m_choosers.openPath = [this](const QString &title) {
        return QFileDialog::getOpenFileName(m_window, title, QDir::homePath(),
                                            tr("Reader configurations (*.json)")
                                                    + QStringLiteral(";;") + tr("All files (*)"),
                                            nullptr, QFileDialog::DontUseNativeDialog);
    };
    m_choosers.savePath = [this](const QString &title, const QString &suggested) {
        const QString csvFilter = tr("CSV files (*.csv)");
        const QString jsonFilter = tr("JSON files (*.json)");
        QString filter;
        QString path = QFileDialog::getSaveFileName(m_window, title, suggested,
                                                    csvFilter + QStringLiteral(";;") + jsonFilter,
                                                    &filter, QFileDialog::DontUseNativeDialog);
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += filter == jsonFilter ? QStringLiteral(".json") : QStringLiteral(".csv");
        return path;
    };
    m_choosers.lostAddress = [this]() -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(
                m_window, tr("Find Lost Reader"),
                tr("Bus address of the reader (0x00 to 0xFE), or empty for every address:"),
                QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text;
    };
}

void FleetController::setWindowBusy(bool busy)
{
    m_windowBusy = busy;
    m_dock->setBusFree(!busy);
}

bool FleetController::isBusy() const
{
    return m_working || m_dock->isBusy();
}

bool FleetController::canStart() const
{
    return !ending() && m_link->isOpen() && !m_windowBusy && !isBusy();
}

void FleetController::warn(const QString &title, const QString &text)
{
    Prompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = title;
    prompt.text = text;
    prompter().ask(prompt);
}

bool FleetController::loadFile(const QString &path, const QString &title, ConfigurationFile &file)
{
    QString error;
    if (loadConfigurationFile(path, file, error))
        return true;
    warn(title, error);
    return false;
}

ReaderCommands::WriteSections FleetController::formSections() const
{
    return m_host.formSections ? m_host.formSections() : ConfigFields::allSections();
}

QHash<uint8_t, PortLine> FleetController::readerLines(const QList<uint8_t> &addresses) const
{
    QHash<uint8_t, PortLine> lines;
    for (uint8_t address : addresses) {
        if (const std::optional<PortLine> line = m_model->lineOf(address))
            lines.insert(address, *line);
    }
    return lines;
}

void FleetController::beginWork(int steps)
{
    m_working = true;
    m_dock->beginWork(steps);
    emit busyChanged(true);
}

void FleetController::endWork()
{
    m_working = false;
    m_dock->endWork();
    emit busyChanged(false);
}

// The dock's work through a writer of its own: a quit ends the exchange under way at once, Stop
// only after the reader in progress. What earlier actions left on the batch's rows is cleared.
ReadersWriter *FleetController::startBatch(const QString &action, const QList<uint8_t> &addresses,
                                           int steps)
{
    auto *writer = new ReadersWriter(m_link, this);
    writer->setTimeout(m_host.replyTimeout());
    writer->setLines(m_host.portName(), m_host.portLine(), readerLines(addresses));
    connect(m_dock, &ReadersDock::stopRequested, writer, [this, writer] {
        if (ending())
            writer->cancel();
        else
            writer->stop();
    });
    m_model->setAction(action);
    m_model->beginBatch(addresses);
    beginWork(steps);
    return writer;
}

void FleetController::endBatch(ReadersWriter *writer)
{
    markNotContacted(*writer);
    m_model->endBatch();
    writer->deleteLater();
    endWork();
}

void FleetController::markNotContacted(const ReadersWriter &writer)
{
    const QString why = writer.isLost()
            ? tr("The port went away before anything was sent to this reader.")
            : tr("The batch ended before it came to this reader.");
    for (uint8_t address : writer.notContacted())
        m_model->setResult(address, ReadersModel::NotContacted, why);
}

// Writes the form, or a file chosen in the dialog, to every reader selected in the dock, each
// with its own bus address kept, after one question for all that shows what will change. The
// question opens at once and fills as each reader is read; it can be answered only when all are.
void FleetController::writeToSelected()
{
    if (!canStart() || !m_host.formatAccepted())
        return;
    const QList<uint8_t> addresses = m_dock->selectedAddresses();
    if (addresses.isEmpty()) {
        emit statusMessage(tr("Select the readers to write to in the Readers panel"));
        return;
    }
    ReadersWriter *writer = startBatch(tr("Write"), addresses, 2 * int(addresses.size()));
    writer->setSource(m_host.form(), formSections());
    auto dialog = new WriteSelectedDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setSourceText(tr("The form's configuration, each reader keeping its bus address"));
    showPreview(*writer, dialog);
    connect(writer, &ReadersWriter::readerRead, dialog,
            [this, writer, dialog](int index) { previewRead(writer, dialog, index); });
    connect(writer, &ReadersWriter::readingFinished, dialog, [this, writer, dialog] {
        showPreview(*writer, dialog);
        dialog->setPreviewComplete(!writer->isStopped());
    });
    connect(dialog, &WriteSelectedDialog::fileChosen, dialog,
            [this, writer, dialog](const QString &path) {
                previewFileChosen(writer, dialog, path);
            });
    connect(dialog, &QDialog::accepted, this, [this, writer, dialog] {
        // The question about the rates opens from the event loop, not inside the dialog's close.
        const QString backupFolder = dialog->backupFolder();
        QTimer::singleShot(0, this,
                           [this, writer, backupFolder] { writeConfirmed(writer, backupFolder); });
    });
    connect(dialog, &QDialog::rejected, this, [this, writer] {
        writer->stop();
        const auto over = [this, writer] { endUnwritten(writer); };
        if (writer->isReading())
            connect(writer, &ReadersWriter::readingFinished, this, over);
        else
            over();
    });
    dialog->open();
    emit writeDialogOpened(dialog);
    writer->startReading(addresses);
}

// Nothing is written; a reader that answered the preview's read says so again.
void FleetController::endUnwritten(ReadersWriter *writer)
{
    for (const ReadersWriter::Reader &reader : writer->readers()) {
        if (reader.config)
            m_model->setStatus(reader.address, ReadersModel::Answered);
    }
    endBatch(writer);
}

void FleetController::previewRead(ReadersWriter *writer, WriteSelectedDialog *dialog, int index)
{
    const ReadersWriter::Reader &reader = writer->readers().at(index);
    if (!reader.config)
        m_model->setResult(reader.address, ReadersModel::Error, reader.failure);
    m_dock->setProgress(index + 1);
    showPreview(*writer, dialog);
}

void FleetController::showPreview(const ReadersWriter &writer, WriteSelectedDialog *dialog) const
{
    QStringList lines;
    // The form's own Write leaves these out too: the reader's defaults are no values of its own.
    const QStringList leftOut
            = !writer.hasFileSource() && m_host.formLeftOut ? m_host.formLeftOut() : QStringList();
    if (!leftOut.isEmpty())
        lines << tr("Not reported by the form's reader, so not written: %1")
                         .arg(leftOut.join(QStringLiteral(", ")));
    for (const ReadersWriter::Reader &reader : writer.readers()) {
        const QString name = ConfigurationFileFormat::addressText(reader.address);
        if (!reader.config) {
            lines << tr("%1: not written, it did not answer").arg(name);
            continue;
        }
        QStringList changes = writer.changes(reader);
        // Differences from the defaults standing in for an unreadable reply say nothing.
        if (writer.sections().connectivity && !reader.malformedConnectivity.isNull()) {
            changes = changes.filter(QRegularExpression(QStringLiteral("^(?!connectivity\\.)")));
            changes.prepend(unreadableConnectivity(reader.malformedConnectivity));
        }
        lines << (changes.isEmpty() ? tr("%1: no changes").arg(name) : name + QLatin1Char(':'));
        for (const QString &change : changes)
            lines << QStringLiteral("    ") + change;
    }
    if (writer.isReading())
        lines << tr("Reading the readers...");
    dialog->setPreview(lines.join(QLatin1Char('\n')));
}

void FleetController::previewFileChosen(ReadersWriter *writer, WriteSelectedDialog *dialog,
                                        const QString &path)
{
    ConfigurationFile file;
    if (!loadFile(path, tr("Open Configuration"), file))
        return;
    writer->setSource(file);
    dialog->setSourceText(
            tr("%1, each reader keeping its bus address").arg(QDir::toNativeSeparators(path)));
    showPreview(*writer, dialog);
}

void FleetController::writeConfirmed(ReadersWriter *writer, const QString &backupFolder)
{
    if (ending() || writer->isStopped() || !m_link->isOpen() || !bitRatesConfirmed(*writer)) {
        endUnwritten(writer);
        return;
    }
    writeReaders(writer, backupFolder);
}

// A reader moved to a rate outside the usual list may be out of reach of the adapter, or of
// the program that reads its cards, once it restarts.
bool FleetController::bitRatesConfirmed(const ReadersWriter &writer)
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
    if (moved.isEmpty())
        return true;
    return prompter().ask(offStandardRatesPrompt(moved)) == 0 && !ending();
}

Prompt FleetController::offStandardRatesPrompt(const QStringList &moved)
{
    Prompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = tr("Connectivity Parameters");
    prompt.text = tr("The write moves readers to a bit rate outside the standard list:")
            + QLatin1Char('\n') + moved.join(QLatin1Char('\n'));
    prompt.informativeText = tr("An adapter may not reach them at that rate. Write all the same?");
    prompt.choices = {Prompt::standard(QMessageBox::Yes), Prompt::standard(QMessageBox::Cancel)};
    prompt.defaultChoice = 1;
    return prompt;
}

// Each reader's result shows as it comes. A backup holds only what the reader said: the job
// refuses one whose connectivity reply could not be read rather than save defaults in its place,
// which would be written back one day as if they were the reader's own.
void FleetController::writeReaders(ReadersWriter *writer, const QString &backupFolder)
{
    writer->setBackup(backupFolder, m_host.portName());
    auto formWritten = std::make_shared<bool>(false);
    connect(writer, &ReadersWriter::readerWritten, this,
            [this, writer, formWritten](int index, const WriteJob *job) {
                readerWritten(writer, index, job);
                // The form's reader, at the form's line: what the form shows is no longer it.
                const std::optional<PortLine> line = m_model->lineOf(job->address());
                const bool formsReader = job->address() == m_link->target()
                        && (!line || line->shortForm() == m_host.portLine().shortForm());
                *formWritten = *formWritten
                        || (formsReader && job->outcome() != WriteJob::Unchanged && job->steps());
            });
    connect(writer, &ReadersWriter::writingFinished, this, [this, writer, formWritten] {
        const QString written = tr("Written to %1 of %2 readers")
                                        .arg(writer->writtenCount())
                                        .arg(writer->readers().size());
        // A batch that ended early says why, beside what it did.
        if (writer->isLost())
            emit statusMessage(tr("The port went away during the batch. %1").arg(written));
        else if (writer->isStopped())
            emit statusMessage(tr("Stopped. %1").arg(written));
        else
            emit statusMessage(written);
        endBatch(writer);
        if (*formWritten && !ending())
            emit formReaderWritten();
    });
    writer->startWriting();
}

void FleetController::readerWritten(ReadersWriter *writer, int index, const WriteJob *job)
{
    m_dock->setProgress(int(writer->readers().size()) + index + 1);
    m_model->setResult(job->address(), rowStatus(job->outcome()), writtenDetail(*job));
}

// Reads the selected readers, or all of them, and marks each that holds what the file holds.
void FleetController::compareWithFile()
{
    if (!canStart())
        return;
    QList<uint8_t> addresses = m_dock->selectedAddresses();
    if (addresses.isEmpty())
        addresses = m_model->addresses();
    const QString path = m_choosers.openPath(tr("Compare with File"));
    if (path.isEmpty() || ending() || addresses.isEmpty())
        return;
    ConfigurationFile file;
    if (loadFile(path, tr("Compare with File"), file))
        compareReaders(addresses, file);
}

void FleetController::compareReaders(const QList<uint8_t> &addresses, const ConfigurationFile &file)
{
    ReadersWriter *writer = startBatch(tr("Compare"), addresses, int(addresses.size()));
    writer->setSource(file);
    connect(writer, &ReadersWriter::readerRead, this, [this, writer, file](int index) {
        m_dock->setProgress(index + 1);
        showCompared(*writer, writer->readers().at(index), file);
    });
    connect(writer, &ReadersWriter::readingFinished, this, [this, writer] { endBatch(writer); });
    writer->startReading(addresses);
}

void FleetController::showCompared(const ReadersWriter &writer, const ReadersWriter::Reader &reader,
                                   const ConfigurationFile &file)
{
    if (!reader.config) {
        m_model->setResult(reader.address, ReadersModel::Error, reader.failure);
        return;
    }
    // Defaults the reader never reported can neither match the file nor differ from it.
    if (file.hasConnectivity && !reader.malformedConnectivity.isNull()) {
        m_model->setResult(reader.address, ReadersModel::Error,
                           unreadableConnectivity(reader.malformedConnectivity));
        return;
    }
    const QStringList changes = writer.changes(reader);
    if (changes.isEmpty()) {
        m_model->setResult(reader.address, ReadersModel::Matches, QString());
        return;
    }
    // Each line reads the reader's value first, then the file's.
    m_model->setResult(reader.address, ReadersModel::Differs,
                       tr("The reader's value \u2192 the file's:") + QLatin1Char('\n')
                               + changes.join(QLatin1Char('\n')));
}

QString FleetController::suggestedReportPath() const
{
    // The port as a backup names it, so the files of one bus sort together.
    const QString name
            = QStringLiteral("readers-%1-%2.csv")
                      .arg(BackupFile::portPart(m_host.portName()),
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
    return QDir::home().filePath(name);
}

void FleetController::exportReport()
{
    const QString path = m_choosers.savePath(tr("Export Report"), suggestedReportPath());
    if (path.isEmpty() || ending())
        return;
    const bool json = path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
    if (!saveReport(path, json))
        warn(tr("Export Report"), tr("%1 cannot be written.").arg(path));
}

bool FleetController::saveReport(const QString &path, bool json) const
{
    ReadersExport::Header header;
    header.program = QStringLiteral("TagvaneCfg %1").arg(QStringLiteral(TAGVANE_VERSION));
    header.port = m_host.portName ? m_host.portName() : QString();
    header.line = m_host.portLineText ? m_host.portLineText()
            : m_host.portLine         ? m_host.portLine().shortForm()
                                      : QString();
    const QList<ReadersModel::ReportRow> rows = m_model->report();
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly)
            && file.write(json ? ReadersExport::json(header, rows)
                               : ReadersExport::csv(header, rows))
            >= 0
            && file.commit();
}

// Tries every standard line at one address, or at all, and offers the line something answered
// at. It needs an open port only, no reader the form shows.
void FleetController::findLostReader()
{
    if (!canStart())
        return;
    const std::optional<QString> text = m_choosers.lostAddress();
    if (!text || ending())
        return;
    int first = 0;
    int last = MaxBusAddress;
    if (!text->trimmed().isEmpty()) {
        // The tool's syntax: "010" is ten, and a sign is no part of an address.
        if (!parseAddress(text->trimmed(), &first) || first > MaxBusAddress) {
            warn(tr("Find Lost Reader"), tr("%1 is no bus address.").arg(*text));
            return;
        }
        last = first;
    }
    if (!canStart())
        return;
    auto *finder = new LostReaderFinder(m_link, m_host.portName(), m_host.portLine(), this);
    connect(m_dock, &ReadersDock::stopRequested, finder, &LostReaderFinder::stop);
    connect(finder, &LostReaderFinder::progressed, this,
            [this, finder] { lostReaderProgress(finder); });
    // What follows asks the user: from the event loop, not inside the search's last step.
    connect(
            finder, &LostReaderFinder::finished, this,
            [this, finder] { lostReaderSearched(finder); }, Qt::QueuedConnection);
    m_model->setAction(tr("Find Lost Reader"));
    beginWork(int(LostReaderFinder::plannedMs(first, last)));
    finder->start(first, last);
}

void FleetController::lostReaderProgress(LostReaderFinder *finder)
{
    m_dock->setProgress(int(finder->doneMs()));
    const std::optional<qint64> left = finder->estimatedMsLeft();
    m_dock->setProgressText(left ? formatDuration(*left) : QString());
}

void FleetController::lostReaderSearched(LostReaderFinder *finder)
{
    finder->deleteLater();
    endWork();
    if (ending() || finder->portLost())
        return;
    // A copy: the finder may be gone while the user is asked.
    const std::optional<LostReaderFinder::Found> found = finder->found();
    if (!found && finder->wasStopped()) {
        emit statusMessage(tr("Find Lost Reader stopped after %1 of %2 lines; no reader answered "
                              "at those")
                                   .arg(finder->triedCount())
                                   .arg(LostReaderFinder::attempts()));
        return;
    }
    if (!found && finder->refusals().isEmpty()) {
        emit statusMessage(tr("No reader answered at any standard line"));
        return;
    }
    if (!found) {
        // The lines the port would not take were never tried; the user hears which, once.
        emit statusMessage(tr("No reader answered at any standard line the port took; the lines "
                              "it refused were skipped (%1): %2")
                                   .arg(QString::number(finder->refusals().size()),
                                        finder->refusals().first()));
        return;
    }
    offerFoundLine(*found);
}

void FleetController::offerFoundLine(const LostReaderFinder::Found &found)
{
    const uint8_t address = found.addresses.first();
    const QString line = found.line.shortForm();
    Prompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = tr("Find Lost Reader");
    prompt.text = tr("A reader answers at %1 on the line %2.")
                          .arg(ConfigurationFileFormat::addressText(address), line);
    prompt.informativeText = tr("Connect to it at that line?");
    prompt.choices = {Prompt::standard(QMessageBox::Yes), Prompt::standard(QMessageBox::No)};
    if (prompter().ask(prompt) != 0 || ending())
        return;
    // The row keeps where the reader answers; switching reaches it there.
    for (uint8_t heard : found.addresses)
        m_model->addReader(heard, line, found.line);
    m_dock->show();
    emit switchRequested(address);
}

void FleetController::commissionNewReaders()
{
    if (!canStart())
        return;
    auto dialog = new CommissionDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setSourceText(tr("The form's configuration"));
    connect(dialog, &CommissionDialog::fileChosen, dialog, [this, dialog](const QString &path) {
        ConfigurationFile file;
        if (!loadFile(path, tr("Open Configuration"), file))
            return;
        dialog->setChosenFile(file);
        dialog->setSourceText(QFileInfo(path).fileName(), QDir::toNativeSeparators(path));
    });
    connect(dialog, &CommissionDialog::startRequested, this,
            [this, dialog] { runCommissioning(dialog); });
    dialog->open();
    emit commissionDialogOpened(dialog);
}

void FleetController::runCommissioning(CommissionDialog *dialog)
{
    if (!canStart() || dialog->isRunning())
        return;
    const QString refused = Commissioner::rangeError(dialog->firstAddress(), dialog->count(),
                                                     dialog->factoryAddress());
    if (!refused.isEmpty()) {
        dialog->showState(refused);
        return;
    }
    const std::optional<ConfigurationFile> &chosen = dialog->chosenFile();
    if (!chosen && !m_host.formatAccepted())
        return;
    // The format box may have outlasted the program.
    if (!canStart())
        return;
    const ConfigurationFile file = chosen ? *chosen : wholeConfiguration(m_host.form());
    auto commissioner = new Commissioner(m_link, commissioningPlan(*dialog), this);
    connect(dialog, &CommissionDialog::stopRequested, commissioner, &Commissioner::stop);
    // A quit stops the dock's work, this too.
    connect(m_dock, &ReadersDock::stopRequested, commissioner, &Commissioner::stop);
    connect(commissioner, &Commissioner::awaiting, dialog, [dialog](int, Commissioner::Wait what) {
        dialog->showState(what == Commissioner::NewReader ? tr("Connect the next reader")
                                                          : tr("Power-cycle the reader now"));
    });
    connect(commissioner, &Commissioner::finished, dialog,
            [this, dialog, done = 0](const Commissioner::Result &result) mutable {
                showCommissioned(*dialog, result);
                done += !result.failed();
                dialog->showProgress(done);
                m_dock->setProgress(done);
            });
    const uint8_t factory = uint8_t(dialog->factoryAddress());
    connect(commissioner, &Commissioner::done, this,
            [this, dialog = QPointer<CommissionDialog>(dialog), commissioner, factory] {
                commissioningDone(dialog, commissioner, factory);
            });
    if (file.hasKeys && !m_link->keysExposedWarning().isEmpty())
        dialog->addResult(m_link->keysExposedWarning());
    m_model->setAction(tr("Commission"));
    beginWork(dialog->count());
    dialog->setRunning(true);
    commissioner->start(file);
}

Commissioner::Plan FleetController::commissioningPlan(const CommissionDialog &dialog) const
{
    Commissioner::Plan plan;
    plan.port = m_host.portName();
    plan.portLine = m_host.portLine();
    plan.factoryLine = factoryLine(m_host.portLine());
    plan.factoryAddress = uint8_t(dialog.factoryAddress());
    plan.first = dialog.firstAddress();
    plan.count = dialog.count();
    // The tool's poll; the link adds its round trip to every wait.
    plan.replyTimeoutMs = m_host.replyTimeout();
    plan.waitTimeoutMs = dialog.waitTimeoutMs();
    return plan;
}

// A reader that took the file shows in the panel at the line it has now; one that never got
// it is no reader of the bus yet.
void FleetController::showCommissioned(CommissionDialog &dialog, const Commissioner::Result &result)
{
    const QString name = ConfigurationFileFormat::addressText(result.address);
    const QString line = result.line.shortForm();
    // Most of the engine's texts name the reader first already.
    const QString message = result.message();
    if (!result.failed())
        dialog.addResult(tr("%1: commissioned, answers at %2").arg(name, line));
    else
        dialog.addResult(message.startsWith(name) ? message : tr("%1: %2").arg(name, message));
    if (!result.steps)
        return;
    const QString detail
            = QStringList({result.steps->summary(), message}).join(QLatin1Char('\n')).trimmed();
    m_model->addReader(result.address, line, result.line);
    // A start-up that found one reader left the table hidden; the new ones belong in view.
    m_dock->show();
    const ReadersModel::Status status = result.outcome == Commissioner::Commissioned
            ? ReadersModel::Written
            : result.outcome == Commissioner::ReadBackDiffers ? ReadersModel::Differs
                                                              : ReadersModel::Error;
    m_model->setResult(result.address, status, detail);
}

void FleetController::commissioningDone(QPointer<CommissionDialog> dialog,
                                        Commissioner *commissioner, uint8_t factory)
{
    commissioner->deleteLater();
    const QList<Commissioner::Result> results = commissioner->results();
    if (dialog) {
        const int done = int(
                std::count_if(results.cbegin(), results.cend(),
                              [](const Commissioner::Result &result) { return !result.failed(); }));
        dialog->showState(done == dialog->count() ? tr("All readers commissioned")
                                                  : tr("Not all readers were commissioned"));
    }
    // Nothing more goes out once the program is on its way out, the port set back neither.
    if (ending()) {
        endWork();
        if (dialog)
            dialog->setRunning(false);
        return;
    }
    const PortLine at = commissioner->line();
    // The dialog stays running until the form is settled, the reader it follows included.
    identifyCommissioned(results, at, [this, at, dialog, factory, results] {
        restoreLine(at, dialog, [this, dialog, factory, results] {
            followMovedReader(factory, results, [this, dialog] {
                endWork();
                if (dialog)
                    dialog->setRunning(false);
            });
        });
    });
}

// The readers commissioned at the line the port is left at are asked who they are there, one
// after the other, so their rows say it as a scan's would.
void FleetController::identifyCommissioned(const QList<Commissioner::Result> &results,
                                           const PortLine &at, const std::function<void()> &then)
{
    QList<uint8_t> pending;
    for (const Commissioner::Result &result : results) {
        if (!result.failed() && result.line.shortForm() == at.shortForm())
            pending.append(result.address);
    }
    if (pending.isEmpty() || ending() || !m_link->isOpen()) {
        then();
        return;
    }
    auto scanner = new BusScanner(m_link, this);
    m_scanner = scanner;
    scanner->setTimeout(m_host.replyTimeout());
    auto next = std::make_shared<std::function<void()>>();
    auto queue = std::make_shared<QList<uint8_t>>(pending);
    *next = [this, scanner, queue, next, then] {
        if (queue->isEmpty() || ending() || !m_link->isOpen()) {
            scanner->deleteLater();
            // The chain holds itself; it goes once it is over.
            QTimer::singleShot(0, this, [next] { *next = nullptr; });
            then();
            return;
        }
        scanner->startIdentification(queue->takeFirst());
    };
    connect(scanner, &BusScanner::identified, this, [this, scanner, next](int address) {
        if (const std::optional<QString> text = scanner->identification())
            m_model->setIdentification(uint8_t(address), *text);
        (*next)();
    });
    (*next)();
}

// The readers just commissioned answer at their own line; the one the form shows, at the
// window's.
void FleetController::restoreLine(const PortLine &from, QPointer<CommissionDialog> dialog,
                                  const std::function<void()> &then)
{
    auto line = new LineSwitch(m_link, m_host.portName(), from, this);
    const PortLine home = m_host.portLine();
    connect(line, &LineSwitch::switched, this, [this, line, dialog, home, then](bool open) {
        line->deleteLater();
        if (!open && dialog)
            dialog->addResult(tr("%1 could not be opened again at %2: the port is closed.")
                                      .arg(m_host.portName(), home.shortForm()));
        then();
    });
    // What the port was opened with: the stored values, the defaults for those not stored.
    line->startUse(home);
}

// A reader at the factory address when the run began was the first one commissioned: when it
// was the form's, the form follows it to its new address and line rather than showing a reader
// that is no longer there.
void FleetController::followMovedReader(uint8_t factory, const QList<Commissioner::Result> &results,
                                        const std::function<void()> &then)
{
    if (ending() || !m_link->isOpen() || !m_model->addresses().contains(factory)) {
        then();
        return;
    }
    auto scanner = new BusScanner(m_link, this);
    m_scanner = scanner;
    scanner->setWait(DeviceIdentity::perAddressWait(m_link->baud())
                     + UARTCommunicator::WaitMarginMs);
    connect(scanner, &BusScanner::probeFinished, this, [this, scanner, factory, results, then] {
        const bool answers = scanner->found().contains(factory);
        scanner->deleteLater();
        m_model->setStatus(factory, answers ? ReadersModel::Answered : ReadersModel::NoAnswer);
        const bool formFollows = !answers && m_link->target() == factory && !results.isEmpty()
                && results.first().steps;
        then();
        // Once the bus is free: switching reads the reader, perhaps after a question.
        if (formFollows && !ending())
            emit switchRequested(results.first().address);
    });
    scanner->startProbe(factory, factory);
}

void FleetController::quit()
{
    m_dock->stop();
    if (m_scanner)
        m_scanner->stop();
}
