// The window's commissioning of new readers: the tool's run behind a dialog, each reader done
// showing up in the readers panel. The dialog stays open beside the run, which tells its
// progress by signals.

#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "busscanner.h"
#include "commissiondialog.h"
#include "configurationfile.h"
#include "deviceidentity.h"
#include "lineswitch.h"
#include "readersdock.h"
#include "uartcommunicator.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace {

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

} // namespace

void TagvaneConfig::setupCommissioning()
{
    m_commissionAction = new QAction(tr("Commission New Readers..."), this);
    m_commissionAction->setObjectName(QStringLiteral("actionCommission"));
    ui->menuFile->insertAction(ui->actionExit, m_commissionAction);
    ui->menuFile->insertSeparator(ui->actionExit);
    // From the event loop, not inside the menu's own handling of the entry.
    connect(m_commissionAction, &QAction::triggered, this, &TagvaneConfig::commissionNewReaders,
            Qt::QueuedConnection);
}

void TagvaneConfig::commissionNewReaders()
{
    if (ending() || !comm->isOpen() || !ui->controlWidget->isEnabled() || m_readersDock->isBusy())
        return;
    auto dialog = new CommissionDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setSourceText(tr("The form's configuration"));
    connect(dialog, &CommissionDialog::fileChosen, dialog, [this, dialog](const QString &path) {
        ConfigurationFile file;
        if (!loadChosenFile(path, tr("Open Configuration"), file))
            return;
        dialog->setChosenFile(file);
        dialog->setSourceText(QFileInfo(path).fileName(), QDir::toNativeSeparators(path));
    });
    connect(dialog, &CommissionDialog::startRequested, this,
            [this, dialog] { runCommissioning(dialog); });
    dialog->open();
}

void TagvaneConfig::runCommissioning(CommissionDialog *dialog)
{
    if (ending() || !comm->isOpen() || m_readersDock->isBusy() || dialog->isRunning())
        return;
    const QString refused = Commissioner::rangeError(dialog->firstAddress(), dialog->count(),
                                                     dialog->factoryAddress());
    if (!refused.isEmpty()) {
        dialog->showState(refused);
        return;
    }
    const std::optional<ConfigurationFile> &chosen = dialog->chosenFile();
    if (!chosen && !formatAccepted())
        return;
    // The format box may have outlasted the program.
    if (ending() || !comm->isOpen() || m_readersDock->isBusy())
        return;
    const ConfigurationFile file = chosen ? *chosen : wholeConfiguration(shownConfig());
    auto commissioner = new Commissioner(comm, commissioningPlan(*dialog), this);
    connect(dialog, &CommissionDialog::stopRequested, commissioner, &Commissioner::stop);
    // A quit stops the dock's work, this too.
    connect(m_readersDock, &ReadersDock::stopRequested, commissioner, &Commissioner::stop);
    connect(commissioner, &Commissioner::awaiting, dialog, [dialog](int, Commissioner::Wait what) {
        dialog->showState(what == Commissioner::NewReader ? tr("Connect the next reader")
                                                          : tr("Power-cycle the reader now"));
    });
    connect(commissioner, &Commissioner::finished, dialog,
            [this, dialog, done = 0](const Commissioner::Result &result) mutable {
                showCommissioned(*dialog, result);
                done += !result.failed();
                dialog->showProgress(done);
                m_readersDock->setProgress(done);
            });
    const uint8_t factory = uint8_t(dialog->factoryAddress());
    connect(commissioner, &Commissioner::done, this,
            [this, dialog = QPointer<CommissionDialog>(dialog), commissioner, factory] {
                commissioningDone(dialog, commissioner, factory);
            });
    if (file.hasKeys && !comm->keysExposedWarning().isEmpty())
        dialog->addResult(comm->keysExposedWarning());
    m_readersDock->setAction(tr("Commission"));
    m_readersDock->beginWork(dialog->count());
    dialog->setRunning(true);
    commissioner->start(file);
}

void TagvaneConfig::commissioningDone(QPointer<CommissionDialog> dialog, Commissioner *commissioner,
                                      uint8_t factory)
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
        m_readersDock->endWork();
        if (dialog)
            dialog->setRunning(false);
        return;
    }
    // The dialog stays running until the form is settled, the reader it follows included.
    restoreLine(commissioner->line(), dialog, [this, dialog, factory, results] {
        m_readersDock->endWork();
        followMovedReader(factory, results, [dialog] {
            if (dialog)
                dialog->setRunning(false);
        });
    });
}

// The readers just commissioned answer at their own line; the one the form shows, at the
// window's.
void TagvaneConfig::restoreLine(const PortLine &from, QPointer<CommissionDialog> dialog,
                                const std::function<void()> &then)
{
    auto line = new LineSwitch(comm, m_portName, from, this);
    connect(line, &LineSwitch::switched, this, [this, line, dialog, then](bool open) {
        line->deleteLater();
        if (!open && dialog)
            dialog->addResult(tr("%1 could not be opened again at %2: the port is closed.")
                                      .arg(m_portName, m_portLine.shortForm()));
        then();
    });
    // What the port was opened with: the stored values, the defaults for those not stored.
    line->startUse(m_portLine);
}

// A reader at the factory address when the run began was the first one commissioned: when it
// was the form's, the form follows it to its new address and line rather than showing a reader
// that is no longer there.
void TagvaneConfig::followMovedReader(uint8_t factory, const QList<Commissioner::Result> &results,
                                      const std::function<void()> &then)
{
    if (ending() || !comm->isOpen() || !m_readersDock->addresses().contains(factory)) {
        then();
        return;
    }
    // Nothing may be started while the probe waits, and its answer is not the form's.
    const bool enabled = ui->controlWidget->isEnabled();
    ui->controlWidget->setEnabled(false);
    stopListening();
    auto scanner = new BusScanner(comm, this);
    m_factoryProbe = scanner;
    scanner->setWait(DeviceIdentity::perAddressWait(comm->baud()) + UARTCommunicator::WaitMarginMs);
    connect(scanner, &BusScanner::probeFinished, this,
            [this, scanner, enabled, factory, results, then] {
                const bool answers = scanner->found().contains(factory);
                scanner->deleteLater();
                if (!m_failed)
                    connect(comm, &UARTCommunicator::readyRead, this,
                            &TagvaneConfig::comm_readyRead, Qt::UniqueConnection);
                ui->controlWidget->setEnabled(enabled && !ending());
                // Out of the scanner's signal: switching reads the reader, perhaps after a box.
                QTimer::singleShot(0, this, [this, factory, answers, results, then] {
                    movedReaderProbed(factory, answers, results);
                    then();
                });
            });
    scanner->startProbe(factory, factory);
}

void TagvaneConfig::movedReaderProbed(uint8_t factory, bool answers,
                                      const QList<Commissioner::Result> &results)
{
    if (ending())
        return;
    if (!answers && comm->target() == factory && !results.isEmpty() && results.first().steps)
        switchReader(results.first().address);
    m_readersDock->setStatus(factory, answers ? ReadersDock::Answered : ReadersDock::NoAnswer);
}

Commissioner::Plan TagvaneConfig::commissioningPlan(const CommissionDialog &dialog) const
{
    Commissioner::Plan plan;
    plan.port = m_portName;
    plan.portLine = m_portLine;
    plan.factoryLine = factoryLine(m_portLine);
    plan.factoryAddress = uint8_t(dialog.factoryAddress());
    plan.first = dialog.firstAddress();
    plan.count = dialog.count();
    // The tool's poll; the link adds its round trip to every wait.
    plan.replyTimeoutMs = replyTimeout();
    plan.waitTimeoutMs = dialog.waitTimeoutMs();
    return plan;
}

// A reader that took the file shows in the panel at the line it has now; one that never got
// it is no reader of the bus yet.
void TagvaneConfig::showCommissioned(CommissionDialog &dialog, const Commissioner::Result &result)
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
    m_readersDock->addReader(result.address, line, result.line);
    // A start-up that found one reader left the table hidden; the new ones belong in view.
    m_readersDock->show();
    const ReadersDock::Status status = result.outcome == Commissioner::Commissioned
            ? ReadersDock::Written
            : result.outcome == Commissioner::ReadBackDiffers ? ReadersDock::Differs
                                                              : ReadersDock::Error;
    m_readersDock->setResult(result.address, status, detail);
}
