#include "connectionflow.h"

#include "buswalk.h"
#include "deviceidentity.h"
#include "portopener.h"
#include "rs485setupdialog.h"
#include "storedportline.h"
#include "uartcommunicator.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QSettings>
#include <QTimer>

namespace {

const QString SettingsGroup = QStringLiteral("RS485");
const QString AddressKey = QStringLiteral("RS485/Address");
constexpr int DefaultAddress = 95;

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

} // namespace

ConnectionFlow::ConnectionFlow(UARTCommunicator *link, QWidget *dialogParent, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_dialogParent(dialogParent)
{ }

void ConnectionFlow::setWaits(int scanWaitMs, int identifyWaitMs)
{
    m_scanWaitMs = scanWaitMs;
    m_identifyWaitMs = identifyWaitMs;
}

void ConnectionFlow::start(const QString &portName, bool hasConnectionOptions)
{
    m_result = ConnectionResult();
    m_result.port = portName;
    m_result.failure.port = portName;
    m_result.failure.lineSettings = storedPortLine(QSettings(), SettingsGroup).shortForm();
    QTimer::singleShot(0, this,
                       [this, hasConnectionOptions] { openForConnecting(hasConnectionOptions); });
}

// Ends the step under way; the flow finishes as stopped once that step has ended.
void ConnectionFlow::stop()
{
    m_stopped = true;
    if (m_opener)
        m_opener->cancel();
    if (m_walk)
        m_walk->stop();
}

// The texts keep the window's translation context, where the catalogue has them.
void ConnectionFlow::openForConnecting(bool hasConnectionOptions)
{
    if (m_stopped) {
        fail(ConnectFailure::QuitRequested);
        return;
    }
    if (hasConnectionOptions) {
        // The stored line, repaired in the store once the port has opened with it.
        const StoredPortLine stored = StoredPortLine::load(QSettings(), SettingsGroup);
        // Say what was really used.
        m_result.failure.lineSettings = stored.line().shortForm();
        openToConnect(stored.line(), [this, stored] {
            QSettings settings;
            stored.keep(settings);
            walkBus();
        });
        return;
    }
    storeDefaultAddressOnce();
    RS485SetupDialog dialog(m_dialogParent);
    dialog.setAddressingMode(RS485SetupDialog::Addressing_RS458);
    dialog.setScanning(true);
    dialog.loadSettings(SettingsGroup);
    const int result = dialog.exec();
    if (m_stopped) {
        fail(ConnectFailure::QuitRequested);
        return;
    }
    if (result != QDialog::Accepted) {
        fail(ConnectFailure::SetupCancelled);
        return;
    }
    dialog.saveSettings(SettingsGroup);
    // The dialog's parameter map, read once as the line to open with.
    const PortLine line = PortLine::fromParameters(dialog.parameters(), SettingsGroup);
    m_result.failure.lineSettings = line.shortForm();
    openToConnect(line, [this] { walkBus(); });
}

// A network port may keep the open waiting: its dialog's Cancel, or a stop, gives it up.
void ConnectionFlow::openToConnect(const PortLine &line, const std::function<void()> &opened)
{
    auto *opener = new PortOpener(m_link, m_dialogParent);
    m_opener = opener;
    m_result.line = line;
    connect(opener, &PortOpener::finished, this, [this, opener, opened](bool open) {
        opener->deleteLater();
        if (m_stopped) {
            fail(ConnectFailure::QuitRequested);
            return;
        }
        if (!open) {
            m_result.failure.openError = m_link->openError();
            m_result.failure.openFailure = opener->wasCancelled()
                    ? QCoreApplication::translate("TagvaneConfig", "Opening %1 was cancelled.")
                              .arg(m_result.port)
                    : m_link->openFailureText();
            fail(ConnectFailure::PortNotOpened);
            return;
        }
        opened();
    });
    opener->start(m_result.port, line);
}

void ConnectionFlow::walkBus()
{
    emit status(QCoreApplication::translate("TagvaneConfig", "Connecting"));
    const int address = storedAddress();
    auto *walk = new BusWalk(m_link, m_dialogParent);
    m_walk = walk;
    // Over a network port the scanner adds the link's round trip to each wait.
    walk->setWaits(m_scanWaitMs, m_identifyWaitMs);
    // The choice that may follow opens from the event loop, not inside the walk's last step.
    connect(
            walk, &BusWalk::finished, this, [this, walk, address] { busWalked(walk, address); },
            Qt::QueuedConnection);
    walk->start(address);
}

void ConnectionFlow::busWalked(BusWalk *walk, int address)
{
    walk->deleteLater();
    if (m_stopped) {
        fail(ConnectFailure::QuitRequested);
        return;
    }
    // Its "Abort" has nothing left to stop.
    walk->hideProgress();
    emit walkEnded();

    const bool scan = address == BusWalk::ScanMarker;
    if (walk->found().isEmpty()) {
        if (!scan)
            m_result.failure.address = address;
        fail(!scan                         ? ConnectFailure::NoReply
                     : walk->scanAborted() ? ConnectFailure::ScanAborted
                                           : ConnectFailure::NothingFound);
        return;
    }
    // Copies: the walk may be gone by the time the choice is made.
    chooseReader(walk->found(), walk->names());
}

void ConnectionFlow::chooseReader(const QList<uint8_t> &found, const QStringList &names)
{
    int chosen = 0;
    if (found.size() > 1) {
        QStringList items;
        for (int i = 0; i < found.size(); ++i)
            items.append(DeviceIdentity::itemText(found.at(i), names.at(i)));
        bool ok = false;
        const QString choice = QInputDialog::getItem(
                m_dialogParent, QCoreApplication::translate("TagvaneConfig", "Device Selection"),
                QCoreApplication::translate("TagvaneConfig", "Device:"), items, 0, false, &ok);
        if (m_stopped) {
            fail(ConnectFailure::QuitRequested);
            return;
        }
        if (!ok || choice.isEmpty()) {
            fail(ConnectFailure::ChoiceCancelled);
            return;
        }
        chosen = int(items.indexOf(choice));
    }
    m_result.connected = true;
    m_result.found = found;
    m_result.names = names;
    m_result.chosen = chosen;
    emit finished(true);
}

void ConnectionFlow::fail(ConnectFailure::Reason reason)
{
    m_result.connected = false;
    m_result.failure.reason = reason;
    // Closing also gives up the port's lock, so another program may have the port at once.
    if (m_link->isOpen())
        m_link->close();
    emit finished(false);
}
