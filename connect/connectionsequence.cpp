// The main window's connection sequence: setup dialog or stored settings, probe or scan of
// the bus, identification of every reader that answered, and the user's choice among them.

#include "deviceidentity.h"
#include "rs485setupdialog.h"
#include "tagvaneconfig.h"
#include "uartcommunicator.h"
#include "ui_tagvaneconfig.h"

#include <QInputDialog>
#include <QProgressDialog>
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

// Every address in turn; replies are left in the queue and counted as they arrive.
void scanBus(UARTCommunicator &comm, QProgressDialog &progress, int wait)
{
    for (int address = 0; address < ScanMarker && !progress.wasCanceled(); ++address) {
        comm.sendto(uint8_t(address), ProbePayload);
        comm.waitMessageReady(wait);
        progress.setLabelText(TagvaneConfig::tr("Scanning (found %1)").arg(comm.queue()));
        progress.setValue(address + 1);
    }
    progress.setValue(ScanMarker);
}

bool probeAddress(UARTCommunicator &comm, QProgressDialog &progress, int address, int wait)
{
    comm.sendto(uint8_t(address), ProbePayload);
    const bool answered = comm.pending() || comm.waitMessageReady(wait);
    progress.setValue(1);
    return answered;
}

QList<UARTMessage> takeQueued(UARTCommunicator &comm)
{
    QList<UARTMessage> messages;
    while (comm.pending())
        messages.append(comm.get());
    return messages;
}

// Replaces each entry's payload by the reader's "ATI" reply; the entry keeps its address.
void identify(UARTCommunicator &comm, QList<UARTMessage> &found, int wait)
{
    for (UARTMessage &entry : found) {
        comm.drop();
        comm.sendto(entry.addr, IdentifyCommand);
        if (comm.pending() || comm.waitMessageReady(wait))
            entry.data = comm.get().data;
        else
            entry.data = NoAnswerText;
    }
}

} // namespace

bool TagvaneConfig::connectDevice(const QString &portName, bool hasConnectionOptions)
{
    ui->controlWidget->setEnabled(false);

    if (hasConnectionOptions) {
        if (!comm->open(portName))
            return false;
    } else {
        storeDefaultAddressOnce();
        RS485SetupDialog dialog(this);
        dialog.setAddressingMode(RS485SetupDialog::Addressing_RS458);
        dialog.setScanning(true);
        dialog.loadSettings(SettingsGroup);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        dialog.saveSettings(SettingsGroup);
        if (!comm->open(portName, dialog.parameters()))
            return false;
    }

    ui->statusBar->showMessage(tr("Connecting"));
    const int address = storedAddress();
    // Until a reader is chosen the replies belong to this sequence, not to the read handler.
    disconnect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);

    const bool scan = address == ScanMarker;
    QProgressDialog progress(tr("Scanning"), tr("Abort"), 0, scan ? ScanMarker : 1, this);
    progress.setModal(false);
    const int wait = DeviceIdentity::perAddressWait(comm->baud());

    if (scan) {
        scanBus(*comm, progress, wait);
    } else if (!probeAddress(*comm, progress, address, wait)) {
        comm->close();
        return false;
    }

    QList<UARTMessage> found = takeQueued(*comm);
    identify(*comm, found, wait);
    connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);

    if (found.isEmpty()) {
        comm->close();
        return false;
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
        if (!ok || choice.isEmpty()) {
            comm->close();
            return false;
        }
        chosen = items.indexOf(choice);
    }

    // The reader writes this text; it must never be taken for markup.
    ui->devInfoLabel->setTextFormat(Qt::PlainText);
    ui->devInfoLabel->setText(DeviceIdentity::identificationText(found.at(chosen).data));
    comm->setTarget(found.at(chosen).addr);
    on_readButton_clicked();
    return true;
}
