// The main window's connection sequence: setup dialog or stored settings, probe or scan of
// the bus, identification of every reader that answered, and the user's choice among them.
// A quit request ends every nested loop at once; each step that ran one looks at the request
// before it sends anything more.

#include "busscanner.h"
#include "deviceidentity.h"
#include "portsettings.h"
#include "rs485setupdialog.h"
#include "storedportline.h"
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
const QString NoAnswerText = QStringLiteral("Unknown (no answer)");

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

// The bus as the sequence walks it, and what stops the walk.
struct BusWalk
{
    UARTCommunicator &comm;
    QProgressDialog &progress;
    const TagvaneConfig &window;
    int wait;
    // What each "ATI" may take: the reader's full wait, never the scan's shortened one, since a
    // reader that has answered its probe is there and a slow answer is still its name.
    int identifyWait;
    // The progress dialog has been on screen; identification brings it back after an Abort.
    bool progressShown = false;

    bool stopped() const { return progress.wasCanceled() || window.quitRequested(); }
};

// A quit that ended the check whether the adapter echoes leaves the probes unsent.
void stopOnQuit(BusWalk &walk, BusScanner &scanner)
{
    QObject::connect(&scanner, &BusScanner::echoChecked, &scanner, [&] {
        if (walk.stopped())
            scanner.stop();
    });
}

// Every address in turn; the count shown is the count of readers, and a late reply is still
// taken with the next address.
QList<uint8_t> scanBus(BusWalk &walk)
{
    BusScanner scanner(&walk.comm);
    scanner.setWait(walk.wait);
    QObject::connect(&walk.progress, &QProgressDialog::canceled, &scanner, &BusScanner::stop);
    stopOnQuit(walk, scanner);
    QObject::connect(&scanner, &BusScanner::probed, &walk.progress, [&](int address, int found) {
        walk.progress.setLabelText(TagvaneConfig::tr("Scanning (found %1)").arg(found));
        walk.progress.setValue(address + 1);
        walk.progressShown = walk.progressShown || walk.progress.isVisible();
        // A quit has ended the wait already; nothing more may go out.
        if (walk.stopped())
            scanner.stop();
    });
    const QList<uint8_t> found
            = walk.stopped() ? QList<uint8_t>() : scanner.probe(0, ScanMarker - 1);
    if (!walk.window.quitRequested())
        walk.progress.setValue(ScanMarker);
    return found;
}

QList<uint8_t> probeAddress(BusWalk &walk, int address)
{
    BusScanner scanner(&walk.comm);
    scanner.setWait(walk.wait);
    stopOnQuit(walk, scanner);
    const QList<uint8_t> found = scanner.probe(address, address);
    walk.progress.setValue(1);
    return found;
}

// The reader's own words for each address found, in the same order. "Abort" stops the asking:
// the readers not asked yet stay in the list without a name.
QStringList identify(BusWalk &walk, const QList<uint8_t> &found)
{
    QStringList names;
    if (found.isEmpty())
        return names;
    // A fresh start for "Abort", which may have ended the scan.
    walk.progress.reset();
    walk.progress.setRange(0, found.size());
    if (walk.progressShown)
        walk.progress.show();
    BusScanner scanner(&walk.comm);
    scanner.setTimeout(walk.identifyWait);
    QObject::connect(&walk.progress, &QProgressDialog::canceled, &scanner, &BusScanner::stop);
    for (int i = 0; i < found.size(); ++i) {
        if (walk.stopped()) {
            names.append(NoAnswerText);
            continue;
        }
        names.append(scanner.identification(found.at(i)).value_or(NoAnswerText));
        walk.progress.setValue(i + 1);
    }
    return names;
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
    // Over a network port the scanner adds the link's round trip to each wait.
    BusWalk walk {*comm, progress, *this, scanWait(), identifyWait()};

    const QList<uint8_t> found = scan ? scanBus(walk) : probeAddress(walk, address);
    if (m_quitRequested)
        return connectFailed(ConnectFailure::QuitRequested);
    const bool scanAborted = progress.wasCanceled();

    const QStringList names = identify(walk, found);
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
        for (int i = 0; i < found.size(); ++i)
            items.append(DeviceIdentity::itemText(found.at(i), names.at(i)));
        bool ok = false;
        const QString choice = QInputDialog::getItem(this, tr("Device Selection"), tr("Device:"),
                                                     items, 0, false, &ok);
        if (m_quitRequested)
            return connectFailed(ConnectFailure::QuitRequested);
        if (!ok || choice.isEmpty())
            return connectFailed(ConnectFailure::ChoiceCancelled);
        chosen = items.indexOf(choice);
    }

    showDeviceInfo(names.at(chosen));
    comm->setTarget(found.at(chosen));
    linkEstablished(portName);
    showFoundReaders(found, names, chosen);
    on_readButton_clicked();
    return true;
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

bool TagvaneConfig::openPort(const QString &portName, bool hasConnectionOptions)
{
    bool opened = false;
    if (hasConnectionOptions) {
        // The stored line, repaired in the store once the port has opened with it.
        const StoredPortLine stored = StoredPortLine::load(QSettings(), SettingsGroup);
        opened = comm->open(portName, stored.line());
        if (opened) {
            QSettings settings;
            stored.keep(settings);
        }
        // Say what was really used.
        m_connectFailure.lineSettings = lineSettingsText(stored.line(), SettingsGroup);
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
