/*
 * Carries the reader's bus address, or a scan of the whole bus, and the line parameters between
 * the dialog's widgets and a parameter map keyed under "RS485/". setParameters() fills the widgets
 * through showAddress() and showBaud(), and parameters() reads them back. loadSettings() builds
 * such a map from a settings group and hands it to setParameters(); saveSettings() writes
 * parameters() back to the group. The addressing mode fixes the spin box range and which address
 * means "scan", so it should be set before parameters are shown.
 */
#include "rs485setupdialog.h"
#include "ui_rs485setupdialog.h"

#include "accessiblenames.h"
#include "linesettings.h"
#include "portsettings.h"

#include <QSerialPort>
#include <QSettings>

namespace {

// The map always uses this prefix, whatever settings group the dialog reads or writes.
const QString MapGroup = QStringLiteral("RS485");
const QString AddressKey = QStringLiteral("RS485/Address");
const QString BaudKey = QStringLiteral("RS485/Baud");
const QString ParityKey = QStringLiteral("RS485/Parity");
const QString StopBitsKey = QStringLiteral("RS485/StopBits");
const QString FlowCtrlKey = QStringLiteral("RS485/FlowCtrl");

// Used when the baud text is not a number, when the settings group holds no rate, and for an index
// outside the standard list.
constexpr uint DefaultBaud = 115200;

} // namespace

RS485SetupDialog::RS485SetupDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::RS485SetupDialog)
{
    ui->setupUi(this);
    AccessibleNames::nameInputs(this);
    // Relies on the enum running without gaps from BAUD_300 = 0 to BAUD_LAST.
    for (int rate = BAUD_300; rate <= BAUD_LAST; ++rate)
        ui->baudCombo->addItem(QString::number(standardBaudrate(StandardBaudrates(rate))));
    // Last, so that a rate outside the list can be typed.
    ui->baudCombo->setEditable(true);
    // While every address is scanned the one in the field is not used: typing one would look
    // as if it were.
    connect(ui->addressScanCheck, &QCheckBox::toggled, this, [this] { updateAddressField(); });
}

void RS485SetupDialog::updateAddressField()
{
    // Disabled only when the scan box is both offered and checked; a checked box that is hidden
    // leaves the field enabled.
    ui->addressSpin->setEnabled(!(scanning() && ui->addressScanCheck->isChecked()));
}

RS485SetupDialog::~RS485SetupDialog()
{
    delete ui;
}

int RS485SetupDialog::standardBaudrate(StandardBaudrates rate)
{
    const QList<int> &rates = standardBaudrates();
    // One list entry per enum value, so an enum value is also a list index.
    Q_ASSERT(rates.size() == BAUD_LAST + 1);
    const auto index = quint16(rate);
    // A negative rate converts to a large quint16, so it falls back as well: -1 becomes 65535,
    // which is past the list, and gives 115200.
    return index >= rates.size() ? int(DefaultBaud) : rates.at(index);
}

void RS485SetupDialog::setAddressingMode(AddressingMode mode)
{
    addressingMode = mode;
    // Each range leaves out its mode's scan marker (0 for MODBUS, 255 otherwise), so the spin box
    // can never show a marker as a real address.
    if (mode == Addressing_MODBUS)
        ui->addressSpin->setRange(1, 247);
    else
        ui->addressSpin->setRange(0, 254);
}

bool RS485SetupDialog::scanning() const
{
    // Not isVisible(): the answer must not depend on whether the dialog is on screen yet.
    return !ui->addressScanCheck->isHidden();
}

void RS485SetupDialog::setScanning(bool scanning)
{
    // The field is re-evaluated because hiding the box changes whether a checked box counts.
    ui->addressScanCheck->setHidden(!scanning);
    updateAddressField();
}

void RS485SetupDialog::setParameters(const QVariantHash &parameters)
{
    // A missing address reads as 0: in MODBUS mode that is the scan marker and checks the scan
    // box; in the other mode it shows address 0.
    showAddress(parameters.value(AddressKey, 0).toUInt());
    const LineSettings line = LineSettings::fromParameters(parameters, MapGroup);
    showBaud(line.baud);
    ui->parityCombo->setCurrentIndex(LineSettings::choiceIndex(line.parity));
    ui->stopBitsCombo->setCurrentIndex(LineSettings::choiceIndex(line.stopBits));
}

QVariantHash RS485SetupDialog::parameters() const
{
    bool ok = false;
    // The combo is editable, so the text may be anything; "fast" or an empty field gives 115200.
    uint baud = ui->baudCombo->currentText().toUInt(&ok, 10);
    if (!ok)
        baud = DefaultBaud;

    QVariantHash map;
    map.insert(AddressKey, addressValue());
    map.insert(BaudKey, baud);
    map.insert(ParityKey, parityCode());
    map.insert(StopBitsKey, stopBitsCode());
    // Flow control is always written as none, whatever was loaded.
    map.insert(FlowCtrlKey, int(QSerialPort::NoFlowControl));
    return map;
}

void RS485SetupDialog::loadSettings(const QString &group)
{
    QSettings settings;
    QVariantHash map;
    // These defaults only fill in values the group does not hold.
    map.insert(AddressKey, settings.value(group + "/Address", 0));
    map.insert(BaudKey, settings.value(group + "/Baud", DefaultBaud));
    map.insert(ParityKey, settings.value(group + "/Parity", 0));
    map.insert(FlowCtrlKey, settings.value(group + "/FlowCtrl", 0));
    map.insert(StopBitsKey, settings.value(group + "/StopBits", 1));
    setParameters(map);
}

void RS485SetupDialog::saveSettings(const QString &group)
{
    // The saved address is the scan marker when a scan is chosen.
    const QVariantHash map = parameters();
    QSettings settings;
    settings.setValue(group + "/Address", map.value(AddressKey));
    settings.setValue(group + "/Baud", map.value(BaudKey));
    settings.setValue(group + "/Parity", map.value(ParityKey));
    settings.setValue(group + "/FlowCtrl", map.value(FlowCtrlKey));
    settings.setValue(group + "/StopBits", map.value(StopBitsKey));
}

int RS485SetupDialog::scanMarker() const
{
    return addressingMode == Addressing_MODBUS ? 0 : 255;
}

bool RS485SetupDialog::isScanMarker(uint address) const
{
    switch (addressingMode) {
    case Addressing_RS458:
        return address == 255;
    case Addressing_MODBUS:
        return address == 0;
    }
    // Reached only for a value outside the enum.
    return false;
}

int RS485SetupDialog::addressValue() const
{
    if (scanning() && ui->addressScanCheck->isChecked())
        return scanMarker();
    return ui->addressSpin->value();
}

int RS485SetupDialog::parityCode() const
{
    return LineSettings::portValue(LineSettings::parityFromChoice(ui->parityCombo->currentIndex()));
}

int RS485SetupDialog::stopBitsCode() const
{
    return LineSettings::portValue(
            LineSettings::stopBitsFromChoice(ui->stopBitsCombo->currentIndex()));
}

void RS485SetupDialog::showAddress(uint address)
{
    if (isScanMarker(address)) {
        // A hidden box keeps its state: the caller asked not to offer the scan.
        if (scanning())
            ui->addressScanCheck->setChecked(true);
        return;
    }
    // Clamp as an unsigned number: a huge stored value must not wrap to a negative int.
    const int clamped = address > uint(ui->addressSpin->maximum()) ? ui->addressSpin->maximum()
                                                                   : int(address);
    ui->addressSpin->setValue(clamped);
}

void RS485SetupDialog::showBaud(uint baud)
{
    const QString text = QString::number(baud);
    const int index = ui->baudCombo->findText(text);
    if (index >= 0)
        ui->baudCombo->setCurrentIndex(index);
    // Sets the edit text even when the rate is not listed, so 31250 is shown as typed text rather
    // than leaving the previous entry.
    ui->baudCombo->setCurrentText(text);
}
