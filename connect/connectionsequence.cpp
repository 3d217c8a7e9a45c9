// The main window's connection sequence: setup dialog or stored settings, probe or scan of
// the bus, identification of every reader that answered, and the user's choice among them.
// A quit request ends every nested loop at once; each step that ran one looks at the request
// before it sends anything more.

#include "deviceidentity.h"
#include "portsettings.h"
#include "rs485setupdialog.h"
#include "tagvaneconfig.h"
#include "uartcommunicator.h"
#include "ui_tagvaneconfig.h"

#include <QInputDialog>
#include <QProgressDialog>
#include <QSerialPort>
#include <QSettings>

namespace {

const QString SettingsGroup = QStringLiteral("RS485");
const QString AddressKey = QStringLiteral("RS485/Address");
constexpr int DefaultAddress = 95;
constexpr int ScanMarker = 255;
const QByteArray ProbePayload;
const QByteArray IdentifyCommand = QByteArrayLiteral("ATI");
const QByteArray NoAnswerText = QByteArrayLiteral("Unknown (no answer)");

void storeDefaultAddressOnce()
{
    QSettings settings;
    if (!settings.contains(AddressKey))
        settings.setValue(AddressKey, DefaultAddress);
}

int storedAddress()
{
    const int address = QSettings().value(AddressKey, DefaultAddress).toInt();
    return uint(address) > uint(ScanMarker) ? DefaultAddress : address;
}

bool containsAddress(const QList<UARTMessage> &found, uint8_t address)
{
    for (const UARTMessage &entry : found) {
        if (entry.addr == address)
            return true;
    }
    return false;
}

// Moves what the queue holds into `found`. A reader or an echoing adapter may answer one probe
// many times; only its first reply counts.
void collectReplies(UARTCommunicator &comm, QList<UARTMessage> &found)
{
    while (comm.pending()) {
        const UARTMessage reply = comm.get();
        if (!containsAddress(found, reply.addr))
            found.append(reply);
    }
}

// The bus as the sequence walks it, and what stops the walk.
struct BusWalk
{
    UARTCommunicator &comm;
    QProgressDialog &progress;
    const TagvaneConfig &window;
    int wait;
    // The progress dialog has been on screen; identification brings it back after an Abort.
    bool progressShown = false;

    bool stopped() const { return progress.wasCanceled() || window.quitRequested(); }
};

// Every address in turn; replies are collected as they come, so the count shown is the count
// of readers, and a late reply is still taken with the next address.
void scanBus(BusWalk &walk, QList<UARTMessage> &found)
{
    for (int address = 0; address < ScanMarker && !walk.stopped(); ++address) {
        walk.comm.sendto(uint8_t(address), ProbePayload);
        walk.comm.waitMessageReady(walk.wait);
        collectReplies(walk.comm, found);
        walk.progress.setLabelText(TagvaneConfig::tr("Scanning (found %1)").arg(found.size()));
        walk.progress.setValue(address + 1);
        walk.progressShown = walk.progressShown || walk.progress.isVisible();
    }
    if (!walk.window.quitRequested())
        walk.progress.setValue(ScanMarker);
}

bool probeAddress(BusWalk &walk, int address)
{
    walk.comm.sendto(uint8_t(address), ProbePayload);
    const bool answered = walk.comm.pending() || walk.comm.waitMessageReady(walk.wait);
    walk.progress.setValue(1);
    return answered;
}

// Replaces each entry's payload by the reader's "ATI" reply; the entry keeps its address.
// "Abort" stops the asking: the readers not asked yet stay in the list without a name.
void identify(BusWalk &walk, QList<UARTMessage> &found)
{
    if (found.isEmpty())
        return;
    // A fresh start for "Abort", which may have ended the scan.
    walk.progress.reset();
    walk.progress.setRange(0, found.size());
    if (walk.progressShown)
        walk.progress.show();
    for (int i = 0; i < found.size(); ++i) {
        UARTMessage &entry = found[i];
        if (walk.stopped()) {
            entry.data = NoAnswerText;
            continue;
        }
        walk.comm.drop();
        walk.comm.sendto(entry.addr, IdentifyCommand);
        // The wait also ends with bytes that are no whole frame yet; they name nobody.
        if (walk.comm.pending() || walk.comm.waitMessageReady(walk.wait))
            entry.data = walk.comm.pending() ? walk.comm.get().data : NoAnswerText;
        else
            entry.data = NoAnswerText;
        walk.progress.setValue(i + 1);
    }
}

} // namespace

bool TagvaneConfig::connectDevice(const QString &portName, bool hasConnectionOptions)
{
    m_connectFailure = ConnectFailure();
    m_connectFailure.port = portName;
    m_connectFailure.lineSettings
            = lineSettingsText(storedPortParameters(QSettings(), SettingsGroup), SettingsGroup);
    ui->controlWidget->setEnabled(false);
    if (m_quitRequested)
        return connectFailed(ConnectFailure::QuitRequested);
    if (!openPort(portName, hasConnectionOptions))
        return false;

    ui->statusBar->showMessage(tr("Connecting"));
    const int address = storedAddress();
    // Until a reader is chosen the replies belong to this sequence, not to the read handler.
    disconnect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);

    const bool scan = address == ScanMarker;
    QProgressDialog progress(tr("Scanning"), tr("Abort"), 0, scan ? ScanMarker : 1, this);
    progress.setModal(false);
    // The dialog stays up from the scan through the identification, where "Abort" still works.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    BusWalk walk {*comm, progress, *this,
                  DeviceIdentity::perAddressWait(comm->baud()) + comm->roundTripMs()};

    QList<UARTMessage> found;
    if (scan) {
        scanBus(walk, found);
    } else if (!probeAddress(walk, address) && !m_quitRequested) {
        m_connectFailure.address = address;
        return connectFailed(ConnectFailure::NoReply);
    }
    if (m_quitRequested)
        return connectFailed(ConnectFailure::QuitRequested);
    collectReplies(*comm, found);
    const bool scanAborted = progress.wasCanceled();

    identify(walk, found);
    if (m_quitRequested)
        return connectFailed(ConnectFailure::QuitRequested);
    // Its "Abort" has nothing left to stop.
    progress.hide();
    connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);

    if (found.isEmpty()) {
        if (!scan)
            m_connectFailure.address = address;
        return connectFailed(!scan                 ? ConnectFailure::NoReply
                                     : scanAborted ? ConnectFailure::ScanAborted
                                                   : ConnectFailure::NothingFound);
    }

    int chosen = 0;
    if (found.size() > 1) {
        QStringList items;
        for (const UARTMessage &entry : qAsConst(found)) {
            items.append(DeviceIdentity::itemText(entry.addr,
                                                  DeviceIdentity::identificationText(entry.data)));
        }
        bool ok = false;
        const QString choice = QInputDialog::getItem(this, tr("Device Selection"), tr("Device:"),
                                                     items, 0, false, &ok);
        if (m_quitRequested)
            return connectFailed(ConnectFailure::QuitRequested);
        if (!ok || choice.isEmpty())
            return connectFailed(ConnectFailure::ChoiceCancelled);
        chosen = items.indexOf(choice);
    }

    showDeviceInfo(DeviceIdentity::identificationText(found.at(chosen).data));
    comm->setTarget(found.at(chosen).addr);
    linkEstablished(portName);
    on_readButton_clicked();
    return true;
}

bool TagvaneConfig::openPort(const QString &portName, bool hasConnectionOptions)
{
    bool opened = false;
    if (hasConnectionOptions) {
        opened = comm->open(portName);
        // Opening may have repaired the stored values; say what was really used.
        m_connectFailure.lineSettings
                = lineSettingsText(storedPortParameters(QSettings(), SettingsGroup), SettingsGroup);
    } else {
        storeDefaultAddressOnce();
        RS485SetupDialog dialog(this);
        dialog.setAddressingMode(RS485SetupDialog::Addressing_RS458);
        dialog.setScanning(true);
        dialog.loadSettings(SettingsGroup);
        const int result = dialog.exec();
        if (m_quitRequested)
            return connectFailed(ConnectFailure::QuitRequested);
        if (result != QDialog::Accepted)
            return connectFailed(ConnectFailure::SetupCancelled);
        dialog.saveSettings(SettingsGroup);
        const QVariantHash parameters = dialog.parameters();
        m_connectFailure.lineSettings = lineSettingsText(parameters, SettingsGroup);
        opened = comm->open(portName, parameters);
    }
    if (!opened) {
        m_connectFailure.openError = comm->openError();
        m_connectFailure.openFailure = comm->openFailureText();
        return connectFailed(ConnectFailure::PortNotOpened);
    }
    return true;
}

bool TagvaneConfig::connectFailed(ConnectFailure::Reason reason)
{
    m_connectFailure.reason = reason;
    // Closing also gives up the port's lock, so another program may have the port at once.
    if (comm->isOpen())
        comm->close();
    return false;
}
