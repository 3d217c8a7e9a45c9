// The window's side of the readers panel: the panel and its actions wired to the window, and
// switching the form from one reader to another without a restart.

#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "configurationfile.h"
#include "fleetcontroller.h"
#include "lineswitch.h"
#include "prompter.h"
#include "readercontroller.h"
#include "readerform.h"
#include "readersdock.h"
#include "readersmodel.h"
#include "uartcommunicator.h"
#include "windowfit.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

void TagvaneConfig::setupReadersDock(WindowFit *fit, QAction *before)
{
    // Hidden until the start-up finds several readers or the user opens it; the window state
    // brings back how it was left.
    m_readersDock = new ReadersDock(comm, this);
    addDockWidget(Qt::RightDockWidgetArea, m_readersDock);
    m_readersDock->hide();
    // Before the bus monitor's entry, which stays the menu's last.
    ui->menuView->insertAction(before, m_readersDock->toggleViewAction());
    fit->watchDock(m_readersDock, [this] { return m_readersDock->sizeHint(); });

    m_fleet = new FleetController(m_readersDock, comm, this);
    FleetController::Host host;
    host.form = [this] { return shownConfig(); };
    host.formSections = [this] {
        return ReaderCommands::WriteSections {true, m_form->sectionWritable(ReaderSequence::Device),
                                              m_form->sectionWritable(ReaderSequence::Keys),
                                              m_form->sectionWritable(ReaderSequence::Format)};
    };
    host.formLeftOut = [this] { return m_form->notWrittenNames(); };
    host.formatAccepted = [this] { return formatAccepted(); };
    host.ending = [this] { return ending(); };
    host.replyTimeout = [this] { return replyTimeout(); };
    host.portName = [this] { return m_portName; };
    host.portLine = [this] { return m_portLine; };
    host.portLineText = [this] { return linkLineText(); };
    host.prompter = [this]() -> Prompter & { return prompter(); };
    m_fleet->setHost(host);
    m_fleet->setWindowBusy(m_windowBusy);
    connect(this, &TagvaneConfig::busyChanged, m_fleet, &FleetController::setWindowBusy);
    connect(m_fleet, &FleetController::statusMessage, this, &TagvaneConfig::showStatus);
    connect(m_fleet, &FleetController::switchRequested, this, &TagvaneConfig::switchReader);
    // What the form shows of its reader is what it held before the batch wrote it.
    connect(m_fleet, &FleetController::formReaderWritten, this,
            &TagvaneConfig::on_readButton_clicked);
    connect(m_readersDock, &ReadersDock::busyChanged, this, &TagvaneConfig::readersBusy);
    connect(m_readersDock, &ReadersDock::readerActivated, this, &TagvaneConfig::switchReader);
    connect(m_readersDock, &ReadersDock::writeSelectedRequested, m_fleet,
            &FleetController::writeToSelected);
    connect(m_readersDock, &ReadersDock::compareRequested, m_fleet,
            &FleetController::compareWithFile);
    connect(m_readersDock, &ReadersDock::exportRequested, m_fleet, &FleetController::exportReport);
    connect(m_readersDock, &ReadersDock::findLostRequested, m_fleet,
            &FleetController::findLostReader);

    m_commissionAction = new QAction(tr("Commission New Readers..."), this);
    m_commissionAction->setObjectName(QStringLiteral("actionCommission"));
    ui->menuFile->insertAction(ui->actionExit, m_commissionAction);
    ui->menuFile->insertSeparator(ui->actionExit);
    // From the event loop, not inside the menu's own handling of the entry.
    connect(m_commissionAction, &QAction::triggered, m_fleet,
            &FleetController::commissionNewReaders, Qt::QueuedConnection);
}

bool TagvaneConfig::saveReport(const QString &path, bool json)
{
    return m_fleet->saveReport(path, json);
}

void TagvaneConfig::showFoundReaders(const QList<uint8_t> &found, const QStringList &names,
                                     int chosen)
{
    ReadersModel *readers = m_readersDock->model();
    readers->setLineText(linkLineText());
    m_readersDock->setBaud(comm->baud());
    readers->setReaders(found, names);
    readers->setConnected(found.at(chosen));
    if (found.size() > 1)
        m_readersDock->show();
}

void TagvaneConfig::readersBusy(bool busy)
{
    // The dock's answers belong to it, not to the reply handler; and nothing else may start
    // while it holds the bus.
    m_readersBusy = busy;
    sequenceStateChanged();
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
    ui->controlWidget->setEnabled(!ending() && !m_controller->isRunning());
}

void TagvaneConfig::switchReader(uint8_t address)
{
    if (ending() || !comm->isOpen() || m_windowBusy || m_fleet->isBusy())
        return;
    if (hasUnwrittenChanges() && !confirmSwitch(address))
        return;
    // A reader commissioned or found at another line answers only there.
    const PortLine before = m_portLine;
    const std::optional<PortLine> rowLine = m_readersDock->model()->lineOf(address);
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
    ReadersModel *readers = m_readersDock->model();
    if (address == comm->target() && !lineBefore) {
        connectTo(address, readers->identification(address));
        return;
    }
    // A reader that has gone would leave the form with nobody to answer its read.
    checkAddressTaken(address, [this, readers, address, lineBefore](bool taken) {
        if (ending())
            return;
        if (taken) {
            connectTo(address, readers->identification(address));
            return;
        }
        if (lineBefore)
            useLine(*lineBefore, [](bool) {});
        readers->setStatus(address, ReadersModel::NoAnswer);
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
    m_readersDock->model()->setConnected(address);
    on_readButton_clicked();
}

// Moves the open port to `line`, the window's line from then on, and tells `then` whether it is
// there. Rows of the readers panel found at the old line keep it. Nothing else may start while
// the port moves. A port that would not open there is closed, and the window offers to reconnect
// as after a lost port; one that stayed at its line says why.
void TagvaneConfig::useLine(const PortLine &line, const std::function<void(bool)> &then)
{
    const PortLine now = m_portLine;
    m_readersDock->model()->keepLine(now);
    const bool enabled = !m_controller->isRunning();
    setSequenceRunning(true);
    auto *port = new LineSwitch(comm, m_portName, now, this);
    connect(port, &LineSwitch::switched, this, [this, port, line, enabled, then](bool open) {
        port->deleteLater();
        if (enabled && !ending())
            setSequenceRunning(false);
        if (ending())
            return;
        const bool moved = open && port->refusal().isEmpty();
        if (moved) {
            m_portLine = line;
            m_readersDock->model()->setLineText(linkLineText());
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

// The same question for every write, each line naming a reader and the rate it moves to.
bool TagvaneConfig::offStandardRatesConfirmed(const QStringList &moved)
{
    if (moved.isEmpty())
        return true;
    return prompter().ask(FleetController::offStandardRatesPrompt(moved)) == 0 && !ending();
}
