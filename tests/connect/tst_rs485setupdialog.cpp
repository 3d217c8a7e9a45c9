/*
 * Checks the RS-485 setup dialog against a settings store that initTestCase isolates and init
 * empties before each test function, so every case starts from nothing stored. Each case builds a
 * dialog, reaches its widgets through DialogView by object name, and drives it in the program's
 * order: setAddressingMode and setScanning, then loadSettings for a group, then reads the widgets,
 * parameters() or what saveSettings wrote. Data-driven cases cover the baud enumeration, how a
 * stored address maps to the spin box and scan box in each addressing mode, parity and stop-bit
 * codes, and typed baud text.
 */
#include "rs485setupdialog.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

using Mode = RS485SetupDialog::AddressingMode;

// Reaches the form's widgets by their object names, as a user of the dialog would see them.
struct DialogView
{
    // findChild yields null when no child has that name and type, so any pointer here may be null.
    explicit DialogView(RS485SetupDialog &dialog)
        : address(dialog.findChild<QSpinBox *>("addressSpin"))
        , scanAll(dialog.findChild<QCheckBox *>("addressScanCheck"))
        , baud(dialog.findChild<QComboBox *>("baudCombo"))
        , parity(dialog.findChild<QComboBox *>("parityCombo"))
        , stopBits(dialog.findChild<QComboBox *>("stopBitsCombo"))
    { }
    // Lets a test stop at QVERIFY when a lookup found nothing, instead of dereferencing a null
    // pointer later.
    bool complete() const { return address && scanAll && baud && parity && stopBits; }

    QSpinBox *address;
    QCheckBox *scanAll;
    QComboBox *baud;
    QComboBox *parity;
    QComboBox *stopBits;
};

class TestRS485SetupDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void emptyStoreShowsDefaults();
    void standardRates_data();
    void standardRates();
    void baudListMatchesStandardRates();

    void storedAddress_data();
    void storedAddress();
    void addressInMap_data();
    void addressInMap();
    void lineCodes_data();
    void lineCodes();
    void typedBaud_data();
    void typedBaud();

    void saveWritesFiveKeys();
    void scanMarkerSurvivesRoundTrip();
    void okAndCancelEndTheDialog();
};

void TestRS485SetupDialog::initTestCase()
{
    // Done once, before the first init() clears the default QSettings store.
    TestSupport::isolateSettings();
}

void TestRS485SetupDialog::init()
{
    // The tests write through a default QSettings and the dialog reads the same store, so clearing
    // it here leaves each test function with nothing stored.
    QSettings().clear();
}

void TestRS485SetupDialog::emptyStoreShowsDefaults()
{
    RS485SetupDialog dialog;
    DialogView view(dialog);
    QVERIFY(view.complete());
    // With nothing stored, loading shows address 0 in hex as "0x0", 115200 baud, no parity and one
    // stop bit.
    dialog.loadSettings("RS485");

    QCOMPARE(view.address->value(), 0);
    QCOMPARE(view.address->text(), QString("0x0"));
    QCOMPARE(view.baud->currentText(), QString("115200"));
    QCOMPARE(view.parity->currentText(), QString("None"));
    QCOMPARE(view.stopBits->currentText(), QString("1"));
    QVERIFY(!view.scanAll->isChecked());
    // scanning() reports whether the scan box is offered, not whether it is checked: true here
    // while the box is unchecked.
    QVERIFY(dialog.scanning());
    QCOMPARE(dialog.windowTitle(), QString("Serial Port Config"));
}

void TestRS485SetupDialog::standardRates_data()
{
    QTest::addColumn<int>("enumerator");
    QTest::addColumn<int>("rate");

    // Enumerators go in as int so that values outside the enumeration can be passed too.
    QTest::newRow("first") << int(RS485SetupDialog::BAUD_300) << 300;
    QTest::newRow("odd one") << int(RS485SetupDialog::BAUD_74880) << 74880;
    QTest::newRow("default") << int(RS485SetupDialog::BAUD_115200) << 115200;
    QTest::newRow("last names the top rate") << int(RS485SetupDialog::BAUD_LAST) << 921600;
    // The list has 17 entries (see baudListMatchesStandardRates), so 17 is the first value past it
    // and gives the default 115200.
    QTest::newRow("one past the end") << 17 << 115200;
    // The largest value the enumeration can hold; a negative one cannot exist without
    // undefined behaviour, so the unsigned comparison is shown from above.
    QTest::newRow("highest the type holds") << 31 << 115200;
}

void TestRS485SetupDialog::standardRates()
{
    QFETCH(int, enumerator);
    QFETCH(int, rate);
    // The int is cast back to the enumeration, including the out-of-range rows.
    QCOMPARE(RS485SetupDialog::standardBaudrate(RS485SetupDialog::StandardBaudrates(enumerator)),
             rate);
}

// Entry i of the combo must read standardBaudrate(i) for i 0 to 16, so the enumeration order and
// the list order have to stay the same; the combo is editable so rates off the list can be typed.
void TestRS485SetupDialog::baudListMatchesStandardRates()
{
    RS485SetupDialog dialog;
    DialogView view(dialog);
    QVERIFY(view.baud->isEditable());
    QCOMPARE(view.baud->count(), 17);
    for (int i = 0; i < view.baud->count(); ++i) {
        const auto rate
                = RS485SetupDialog::standardBaudrate(RS485SetupDialog::StandardBaudrates(i));
        QCOMPARE(view.baud->itemText(i), QString::number(rate));
    }
}

void TestRS485SetupDialog::storedAddress_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("scanOffered");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("spinValue");
    QTest::addColumn<QString>("spinText");
    QTest::addColumn<bool>("scanChecked");

    const int rs = RS485SetupDialog::Addressing_RS458;
    const int modbus = RS485SetupDialog::Addressing_MODBUS;
    // In RS mode 255 is the scan marker: it checks the box when the box is offered and leaves the
    // spin at 0. A value of 300 clamps to 254 (0xfe). In Modbus mode 255 clamps to 247 instead,
    // and 0 is the marker, leaving the spin at 1.
    QTest::newRow("default reader") << rs << true << QVariant(95) << 95 << "0x5f" << false;
    QTest::newRow("scan marker checks the box, spin untouched")
            << rs << true << QVariant(255) << 0 << "0x0" << true;
    QTest::newRow("scan marker with the box hidden")
            << rs << false << QVariant(255) << 0 << "0x0" << false;
    QTest::newRow("too high clamps") << rs << true << QVariant(300) << 254 << "0xfe" << false;
    QTest::newRow("modbus: 255 clamps to 247")
            << modbus << true << QVariant(255) << 247 << "0xf7" << false;
    QTest::newRow("modbus: 0 is the scan marker")
            << modbus << true << QVariant(0) << 1 << "0x1" << true;
}

void TestRS485SetupDialog::storedAddress()
{
    QFETCH(int, mode);
    QFETCH(bool, scanOffered);
    QFETCH(QVariant, stored);
    QFETCH(int, spinValue);
    QFETCH(QString, spinText);
    QFETCH(bool, scanChecked);

    // Stored as a QVariant, so each row's value goes in as an int.
    QSettings().setValue("RS485/Address", stored);
    RS485SetupDialog dialog;
    DialogView view(dialog);
    // Mode and scan offering are set before loadSettings, because the expected spin and box values
    // depend on both.
    dialog.setAddressingMode(Mode(mode));
    dialog.setScanning(scanOffered);
    dialog.loadSettings("RS485");

    QCOMPARE(view.address->value(), spinValue);
    QCOMPARE(view.address->text(), spinText);
    QCOMPARE(view.scanAll->isChecked(), scanChecked);
    QCOMPARE(dialog.scanning(), scanOffered);
}

void TestRS485SetupDialog::addressInMap_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("scanOffered");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("address");

    const int rs = RS485SetupDialog::Addressing_RS458;
    const int modbus = RS485SetupDialog::Addressing_MODBUS;
    // parameters() gives 255 for a checked, offered box in RS mode and 0 in Modbus mode. Otherwise
    // it gives the spin value, 0x21 (33), even when the box is checked but not offered.
    QTest::newRow("spin value") << rs << true << false << 0x21;
    QTest::newRow("scan checked") << rs << true << true << 255;
    QTest::newRow("checked but hidden: spin value") << rs << false << true << 0x21;
    QTest::newRow("modbus scan marker") << modbus << true << true << 0;
}

void TestRS485SetupDialog::addressInMap()
{
    QFETCH(int, mode);
    QFETCH(bool, scanOffered);
    QFETCH(bool, checked);
    QFETCH(int, address);

    RS485SetupDialog dialog;
    DialogView view(dialog);
    dialog.setAddressingMode(Mode(mode));
    // A nonzero spin value tells the spin-value rows apart from the scan markers.
    view.address->setValue(0x21);
    view.scanAll->setChecked(checked);
    // Offering is set after checking: a checked box that is then hidden no longer counts.
    dialog.setScanning(scanOffered);

    const QVariantHash map = dialog.parameters();
    QCOMPARE(map.value("RS485/Address").toInt(), address);
    // Only five keys come out, Bits is not among them, and FlowCtrl is 0 in every row.
    QCOMPARE(map.size(), 5);
    QVERIFY(!map.contains("RS485/Bits"));
    QCOMPARE(map.value("RS485/FlowCtrl").toInt(), 0);
    // An address that is not used is not offered for editing either.
    QCOMPARE(view.address->isEnabled(), !(scanOffered && checked));
    // Unchecking enables the spin again in every row, whether the box is offered or not.
    view.scanAll->setChecked(false);
    QVERIFY(view.address->isEnabled());
}

void TestRS485SetupDialog::lineCodes_data()
{
    QTest::addColumn<int>("storedParity");
    QTest::addColumn<QString>("parityText");
    QTest::addColumn<int>("parityOut");
    QTest::addColumn<int>("storedStop");
    QTest::addColumn<QString>("stopText");
    QTest::addColumn<int>("stopOut");

    // Parity codes 0, 2 and 3 show None, Even and Odd and come back unchanged; 4 and 5 fall back
    // to None and 0. Stop codes 1, 2 and 3 show "1", "2" and "1.5"; 0 and 7 fall back to "1" and
    // 1.
    QTest::newRow("none, one") << 0 << "None" << 0 << 1 << "1" << 1;
    QTest::newRow("even, two") << 2 << "Even" << 2 << 2 << "2" << 2;
    QTest::newRow("odd, one and a half") << 3 << "Odd" << 3 << 3 << "1.5" << 3;
    QTest::newRow("space and zero stop fall back") << 4 << "None" << 0 << 0 << "1" << 1;
    QTest::newRow("mark and unknown stop fall back") << 5 << "None" << 0 << 7 << "1" << 1;
}

void TestRS485SetupDialog::lineCodes()
{
    QFETCH(int, storedParity);
    QFETCH(QString, parityText);
    QFETCH(int, parityOut);
    QFETCH(int, storedStop);
    QFETCH(QString, stopText);
    QFETCH(int, stopOut);

    QSettings settings;
    settings.setValue("RS485/Parity", storedParity);
    settings.setValue("RS485/StopBits", storedStop);
    settings.sync();

    RS485SetupDialog dialog;
    DialogView view(dialog);
    dialog.loadSettings("RS485");
    QCOMPARE(view.parity->currentText(), parityText);
    QCOMPARE(view.stopBits->currentText(), stopText);

    // parameters() gives back the code of what is shown, so an unknown stored code is replaced by
    // its fallback.
    const QVariantHash map = dialog.parameters();
    QCOMPARE(map.value("RS485/Parity").toInt(), parityOut);
    QCOMPARE(map.value("RS485/StopBits").toInt(), stopOut);
}

void TestRS485SetupDialog::typedBaud_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<uint>("baud");

    // The edit text is read as an unsigned number: 57601, though not listed, is kept, while a
    // trailing letter, a sign or empty text gives 115200.
    QTest::newRow("listed rate") << "9600" << 9600u;
    QTest::newRow("rate outside the list") << "57601" << 57601u;
    QTest::newRow("trailing letter") << "57601a" << 115200u;
    QTest::newRow("negative") << "-9600" << 115200u;
    QTest::newRow("empty") << "" << 115200u;
}

void TestRS485SetupDialog::typedBaud()
{
    QFETCH(QString, typed);
    QFETCH(uint, baud);

    RS485SetupDialog dialog;
    DialogView view(dialog);
    // setEditText changes only the edit field; no list item is picked.
    view.baud->setEditText(typed);
    QCOMPARE(dialog.parameters().value("RS485/Baud").toUInt(), baud);

    // saveSettings writes the same baud value that parameters() reported.
    dialog.saveSettings("RS485");
    QCOMPARE(QSettings().value("RS485/Baud").toUInt(), baud);
}

// FlowCtrl 2 and Bits 7 are stored beforehand; saving overwrites FlowCtrl with 0 but leaves Bits,
// since saveSettings writes only its five keys.
void TestRS485SetupDialog::saveWritesFiveKeys()
{
    QSettings before;
    before.setValue("RS485/FlowCtrl", 2);
    before.setValue("RS485/Bits", 7);
    before.setValue("RS485/Baud", 57601);
    before.sync();

    RS485SetupDialog dialog;
    DialogView view(dialog);
    dialog.loadSettings("RS485");
    QCOMPARE(view.baud->currentText(), QString("57601"));
    view.address->setValue(0x21);
    // Parity index 1 is stored as code 3 and stop-bits index 2 as code 2, so the stored codes are
    // not the combo indices.
    view.parity->setCurrentIndex(1);
    view.stopBits->setCurrentIndex(2);
    // Saving under "Other" first shows that the group name only prefixes the keys and does not
    // change what the RS485 group gets.
    dialog.saveSettings("Other");
    dialog.saveSettings("RS485");

    QSettings after;
    QCOMPARE(after.value("RS485/Address").toInt(), 0x21);
    QCOMPARE(after.value("RS485/Baud").toUInt(), 57601u);
    QCOMPARE(after.value("RS485/Parity").toInt(), 3);
    QCOMPARE(after.value("RS485/StopBits").toInt(), 2);
    QCOMPARE(after.value("RS485/FlowCtrl").toInt(), 0);
    QCOMPARE(after.value("RS485/Bits").toInt(), 7);
    // Another group gets the same values under its own name.
    after.beginGroup("Other");
    QCOMPARE(after.childKeys().size(), 5);
    QCOMPARE(after.value("Address").toInt(), 0x21);
}

// A stored 255 survives load and save while the scan box is offered. With the box not offered, it
// loads as an unchecked box and a spin of 0, and saving writes 0, so the marker is lost.
void TestRS485SetupDialog::scanMarkerSurvivesRoundTrip()
{
    QSettings().setValue("RS485/Address", 255);
    {
        RS485SetupDialog dialog;
        dialog.loadSettings("RS485");
        dialog.saveSettings("RS485");
    }
    QCOMPARE(QSettings().value("RS485/Address").toInt(), 255);
    {
        RS485SetupDialog dialog;
        dialog.setScanning(false);
        dialog.loadSettings("RS485");
        dialog.saveSettings("RS485");
    }
    QCOMPARE(QSettings().value("RS485/Address").toInt(), 0);
}

void TestRS485SetupDialog::okAndCancelEndTheDialog()
{
    RS485SetupDialog dialog;
    // The answer is arranged before exec() because exec() blocks until the dialog closes; OK gives
    // Accepted and Cancel gives Rejected.
    TestSupport::answerNextModal("OK");
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    TestSupport::answerNextModal("Cancel");
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

QTEST_MAIN(TestRS485SetupDialog)
#include "tst_rs485setupdialog.moc"
