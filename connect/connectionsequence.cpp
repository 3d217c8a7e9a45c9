// The main window's connection sequence: setup dialog or stored settings, the port's open, probe
// or scan of the bus, identification of every reader that answered, and the user's choice among
// them. Each step continues from the signal that ends the one before; a quit request ends the
// step under way at once, and nothing more is sent after it.

#include "buswalk.h"
#include "deviceidentity.h"
#include "portopener.h"
#include "rs485setupdialog.h"
#include "storedportline.h"
#include "tagvaneconfig.h"
#include "uartcommunicator.h"
#include "ui_tagvaneconfig.h"

#include <QInputDialog>
#include <QSettings>
#include <QTimer>

namespace {

const QString SettingsGroup = QStringLiteral("RS485");
const QString AddressKey = QStringLiteral("RS485/Address");
constexpr int DefaultAddress = 95;
// How soon a quit request reaches a step that waits for the bus or the port.
constexpr int QuitWatchMs = 20;

void storeDefaultAddressOnce()
{
    QSettings settings;
    if (!settings.contains(AddressKey))
        settings.setValue(AddressKey, DefaultAddress);
}

int storedAddress()
{
    const int address = QSettings().value(AddressKey, DefaultAddress).toInt();
    return uint(address) > uint(BusWalk::ScanMarker) ? DefaultAddress : address;
}

// The window's request to quit is a flag it sets, not a signal: a step that waits for the bus
// or the port looks at it often and ends itself at once.
void stopOnQuit(const TagvaneConfig &window, QObject *step, const std::function<void()> &stop)
{
    auto *watch = new QTimer(step);
    QObject::connect(watch, &QTimer::timeout, step, [&window, watch, stop] {
        if (!window.quitRequested())
            return;
        watch->stop();
        stop();
    });
    watch->start(QuitWatchMs);
}

} // namespace

void TagvaneConfig::startConnecting(const QString &portName, bool hasConnectionOptions)
{
    m_connectFailure = ConnectFailure();
    m_connectFailure.port = portName;
    m_connectFailure.lineSettings = storedPortLine(QSettings(), SettingsGroup).shortForm();
    setControlsEnabled(false);
    QTimer::singleShot(0, this, [this, portName, hasConnectionOptions] {
        openForConnecting(portName, hasConnectionOptions);
    });
}

void TagvaneConfig::openForConnecting(const QString &portName, bool hasConnectionOptions)
{
    if (m_quitRequested) {
        connectFailed(ConnectFailure::QuitRequested);
        return;
    }
    if (hasConnectionOptions) {
        // The stored line, repaired in the store once the port has opened with it.
        const StoredPortLine stored = StoredPortLine::load(QSettings(), SettingsGroup);
        // Say what was really used.
        m_connectFailure.lineSettings = stored.line().shortForm();
        openToConnect(portName, stored.line(), [this, stored, portName] {
            QSettings settings;
            stored.keep(settings);
            walkBus(portName);
        });
        return;
    }
    storeDefaultAddressOnce();
    RS485SetupDialog dialog(this);
    dialog.setAddressingMode(RS485SetupDialog::Addressing_RS458);
    dialog.setScanning(true);
    dialog.loadSettings(SettingsGroup);
    const int result = dialog.exec();
    if (m_quitRequested) {
        connectFailed(ConnectFailure::QuitRequested);
        return;
    }
    if (result != QDialog::Accepted) {
        connectFailed(ConnectFailure::SetupCancelled);
        return;
    }
    dialog.saveSettings(SettingsGroup);
    // The dialog's parameter map, read once as the line to open with.
    const PortLine line = PortLine::fromParameters(dialog.parameters(), SettingsGroup);
    m_connectFailure.lineSettings = line.shortForm();
    openToConnect(portName, line, [this, portName] { walkBus(portName); });
}

// A network port may keep the open waiting: its dialog's Cancel, or a quit, gives it up.
void TagvaneConfig::openToConnect(const QString &portName, const PortLine &line,
                                  const std::function<void()> &opened)
{
    auto *opener = new PortOpener(comm, this);
    stopOnQuit(*this, opener, [opener] { opener->cancel(); });
    connect(opener, &PortOpener::finished, this, [this, opener, portName, opened](bool open) {
        opener->deleteLater();
        if (m_quitRequested) {
            connectFailed(ConnectFailure::QuitRequested);
            return;
        }
        if (!open) {
            m_connectFailure.openError = comm->openError();
            m_connectFailure.openFailure = opener->wasCancelled()
                    ? tr("Opening %1 was cancelled.").arg(portName)
                    : comm->openFailureText();
            connectFailed(ConnectFailure::PortNotOpened);
            return;
        }
        opened();
    });
    opener->start(portName, line);
}

void TagvaneConfig::walkBus(const QString &portName)
{
    ui->statusBar->showMessage(tr("Connecting"));
    const int address = storedAddress();
    // Until a reader is chosen the replies belong to this sequence, not to the read handler.
    disconnect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
    auto *walk = new BusWalk(comm, this);
    // Over a network port the scanner adds the link's round trip to each wait.
    walk->setWaits(scanWait(), identifyWait());
    stopOnQuit(*this, walk, [walk] { walk->stop(); });
    // The choice that may follow opens from the event loop, not inside the walk's last step.
    connect(
            walk, &BusWalk::finished, this,
            [this, walk, address, portName] { busWalked(walk, address, portName); },
            Qt::QueuedConnection);
    walk->start(address);
}

void TagvaneConfig::busWalked(BusWalk *walk, int address, const QString &portName)
{
    walk->deleteLater();
    if (m_quitRequested) {
        connectFailed(ConnectFailure::QuitRequested);
        return;
    }
    // Its "Abort" has nothing left to stop.
    walk->hideProgress();
    connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);

    const bool scan = address == BusWalk::ScanMarker;
    if (walk->found().isEmpty()) {
        if (!scan)
            m_connectFailure.address = address;
        connectFailed(!scan                         ? ConnectFailure::NoReply
                              : walk->scanAborted() ? ConnectFailure::ScanAborted
                                                    : ConnectFailure::NothingFound);
        return;
    }
    // Copies: the walk may be gone by the time the choice is made.
    const QList<uint8_t> found = walk->found();
    const QStringList names = walk->names();
    chooseReader(found, names, portName);
}

void TagvaneConfig::chooseReader(const QList<uint8_t> &found, const QStringList &names,
                                 const QString &portName)
{
    int chosen = 0;
    if (found.size() > 1) {
        QStringList items;
        for (int i = 0; i < found.size(); ++i)
            items.append(DeviceIdentity::itemText(found.at(i), names.at(i)));
        bool ok = false;
        const QString choice = QInputDialog::getItem(this, tr("Device Selection"), tr("Device:"),
                                                     items, 0, false, &ok);
        if (m_quitRequested) {
            connectFailed(ConnectFailure::QuitRequested);
            return;
        }
        if (!ok || choice.isEmpty()) {
            connectFailed(ConnectFailure::ChoiceCancelled);
            return;
        }
        chosen = int(items.indexOf(choice));
    }

    showDeviceInfo(names.at(chosen));
    comm->setTarget(found.at(chosen));
    linkEstablished(portName);
    showFoundReaders(found, names, chosen);
    on_readButton_clicked();
    emit connectFinished(true);
}

// The reader's per-address wait at the link's speed and the margin the link's own wait adds:
// what each probe and each identification may take.
int TagvaneConfig::scanWait() const
{
    const int perAddress
            = m_scanWaitMs >= 0 ? m_scanWaitMs : DeviceIdentity::perAddressWait(comm->baud());
    const int margin = m_scanMarginMs >= 0 ? m_scanMarginMs : UARTCommunicator::WaitMarginMs;
    return perAddress + margin;
}

int TagvaneConfig::identifyWait() const
{
    return DeviceIdentity::perAddressWait(comm->baud()) + UARTCommunicator::WaitMarginMs;
}

void TagvaneConfig::connectFailed(ConnectFailure::Reason reason)
{
    m_connectFailure.reason = reason;
    // Closing also gives up the port's lock, so another program may have the port at once.
    if (comm->isOpen())
        comm->close();
    emit connectFinished(false);
}
