// The window's commissioning of new readers: the tool's run behind a dialog, each reader done
// showing up in the readers panel.

#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "commissiondialog.h"
#include "configurationfile.h"
#include "lineswitch.h"
#include "portsettings.h"
#include "readersdock.h"
#include "uartcommunicator.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace {

const QString LinkGroup = QStringLiteral("RS485");

// The line readers leave the factory with: what a port opens at when nothing is set.
QVariantHash factoryLine(QVariantHash line)
{
    for (const char *name : {"Baud", "Parity", "StopBits", "DataBits"})
        line.remove(LinkGroup + QLatin1Char('/') + QLatin1String(name));
    return usablePortParameters(line, LinkGroup);
}

} // namespace

void TagvaneConfig::setupCommissioning()
{
    m_commissionAction = new QAction(tr("Commission New Readers..."), this);
    m_commissionAction->setObjectName(QStringLiteral("actionCommission"));
    ui->menuFile->insertAction(ui->actionExit, m_commissionAction);
    ui->menuFile->insertSeparator(ui->actionExit);
    // From the event loop: the dialog and the run's waits run loops of their own.
    connect(m_commissionAction, &QAction::triggered, this, &TagvaneConfig::commissionNewReaders,
            Qt::QueuedConnection);
}

void TagvaneConfig::commissionNewReaders()
{
    if (ending() || !comm->isOpen() || !ui->controlWidget->isEnabled() || m_readersDock->isBusy())
        return;
    CommissionDialog dialog(this);
    std::optional<ConfigurationFile> chosen;
    dialog.setSourceText(tr("The form's configuration"));
    connect(&dialog, &CommissionDialog::fileChosen, &dialog, [&](const QString &path) {
        ConfigurationFile file;
        if (!loadChosenFile(path, tr("Open Configuration"), file))
            return;
        chosen = file;
        dialog.setSourceText(QFileInfo(path).fileName(), QDir::toNativeSeparators(path));
    });
    connect(&dialog, &CommissionDialog::startRequested, this,
            [&] { runCommissioning(dialog, chosen); });
    dialog.exec();
}

void TagvaneConfig::runCommissioning(CommissionDialog &dialog,
                                     const std::optional<ConfigurationFile> &chosen)
{
    if (ending() || !comm->isOpen() || m_readersDock->isBusy() || dialog.isRunning())
        return;
    const QString refused = Commissioner::rangeError(dialog.firstAddress(), dialog.count(),
                                                     dialog.factoryAddress());
    if (!refused.isEmpty()) {
        dialog.showState(refused);
        return;
    }
    if (!chosen && !formatAccepted())
        return;
    const ConfigurationFile file = chosen ? *chosen : wholeConfiguration(shownConfig());
    // The dialog stays open while the run is under way, so the run may live with it.
    auto *commissioner = new Commissioner(comm, commissioningPlan(dialog), &dialog);
    connect(&dialog, &CommissionDialog::stopRequested, commissioner, &Commissioner::stop);
    // A quit stops the dock's work, this too.
    connect(m_readersDock, &ReadersDock::stopRequested, commissioner, &Commissioner::stop);
    connect(commissioner, &Commissioner::awaiting, &dialog,
            [&dialog](int, Commissioner::Wait what) {
                dialog.showState(what == Commissioner::NewReader
                                         ? tr("Connect the next reader")
                                         : tr("Power-cycle the reader now"));
            });
    const auto commissioned = [commissioner] {
        int done = 0;
        for (const Commissioner::Result &result : commissioner->results())
            done += !result.failed();
        return done;
    };
    connect(commissioner, &Commissioner::finished, this,
            [this, &dialog, commissioned](const Commissioner::Result &result) {
                showCommissioned(dialog, result);
                dialog.showProgress(commissioned());
                m_readersDock->setProgress(commissioned());
            });
    connect(commissioner, &Commissioner::done, this, [this, &dialog, commissioner, commissioned] {
        commissioner->deleteLater();
        dialog.showState(commissioned() == dialog.count()
                                 ? tr("All readers commissioned")
                                 : tr("Not all readers were commissioned"));
        restoreLine(commissioner->line(), dialog);
        m_readersDock->endWork();
        dialog.setRunning(false);
        followMovedReader(uint8_t(dialog.factoryAddress()), commissioner->results());
    });
    if (file.hasKeys && !comm->keysExposedWarning().isEmpty())
        dialog.addResult(comm->keysExposedWarning());
    m_readersDock->setAction(tr("Commission"));
    m_readersDock->beginWork(dialog.count());
    dialog.setRunning(true);
    commissioner->start(file);
}

// A reader at the factory address when the run began was the first one commissioned: when it
// was the form's, the form follows it to its new address and line rather than showing a reader
// that is no longer there.
void TagvaneConfig::followMovedReader(uint8_t factory, const QList<Commissioner::Result> &results)
{
    if (ending() || !comm->isOpen() || !m_readersDock->addresses().contains(factory))
        return;
    const bool answers = addressTaken(factory);
    if (!answers && comm->target() == factory && !results.isEmpty() && results.first().steps)
        switchReader(results.first().address);
    m_readersDock->setStatus(factory, answers ? ReadersDock::Answered : ReadersDock::NoAnswer);
}

Commissioner::Plan TagvaneConfig::commissioningPlan(const CommissionDialog &dialog) const
{
    Commissioner::Plan plan;
    plan.port = m_portName;
    plan.portLine = usablePortParameters(m_lineParameters, LinkGroup);
    plan.factoryLine = factoryLine(m_lineParameters);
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
    const QString line = lineSettingsText(result.line, LinkGroup);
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

// The readers just commissioned answer at their own line; the one the form shows, at the
// window's.
void TagvaneConfig::restoreLine(const QVariantHash &from, CommissionDialog &dialog)
{
    LineSwitch line(comm, m_portName, from);
    // What the port was opened with: the stored values, the defaults for those not stored.
    if (line.use(usablePortParameters(m_lineParameters, LinkGroup)))
        return;
    dialog.addResult(tr("%1 could not be opened again at %2: the port is closed.")
                             .arg(m_portName, lineSettingsText(m_lineParameters, LinkGroup)));
}
