#include "deviceidentity.h"
#include "modalwatch.h"
#include "readerbus.h"
#include "rs485setupdialog.h"
#include "tagvaneconfig.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

#include <memory>

namespace {

const QString ReaderText = QStringLiteral("Tagvane RFID reader TR-485 FW 2.4.1");

// A bus on a pseudo-terminal and a main window whose link will talk to it.
struct Rig
{
    Rig()
        : window(new TagvaneConfig)
        , comm(window->findChild<UARTCommunicator *>())
    {
        started = bus.start();
    }
    QString port() const { return bus.devicePath(); }
    QLabel *devInfo() const { return window->findChild<QLabel *>("devInfoLabel"); }
    QList<int> probedAddresses() const
    {
        QList<int> addresses;
        for (const UARTMessage &frame : bus.received()) {
            if (frame.data.isEmpty())
                addresses.append(frame.addr);
        }
        return addresses;
    }
    // Presses "Abort" of the scan's progress dialog once the probe of `address` goes out.
    void abortWhenProbed(int address)
    {
        QObject::connect(&bus, &ReaderBus::frameReceived, window.get(),
                         [this, address](const UARTMessage &frame) {
                             if (frame.addr != address || !frame.data.isEmpty())
                                 return;
                             auto progress = window->findChild<QProgressDialog *>();
                             QVERIFY(progress);
                             for (auto button : progress->findChildren<QPushButton *>()) {
                                 if (button->text() == "Abort")
                                     button->click();
                             }
                         });
    }

    ReaderBus bus;
    std::unique_ptr<TagvaneConfig> window;
    UARTCommunicator *comm;
    bool started = false;
};

// Answers the device choice with the item at `index` (-1 cancels) and keeps what it offered.
// A scan may run for a while before the choice shows up.
void chooseDevice(int index, QStringList *offered)
{
    constexpr int ScanTimeMs = 60000;
    TestSupport::onNextModal(
            [index, offered](QWidget *modal) {
                auto dialog = qobject_cast<QInputDialog *>(modal);
                if (!dialog) {
                    modal->close();
                    return;
                }
                *offered = dialog->comboBoxItems();
                if (index < 0 || index >= offered->size()) {
                    dialog->reject();
                    return;
                }
                dialog->setTextValue(offered->at(index));
                dialog->accept();
            },
            ScanTimeMs);
}

} // namespace

#define REQUIRE_BUS(rig) \
    if (!(rig).started) \
    QSKIP("no pseudo-terminal for the simulated bus")

class TestConnectionSequence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void identificationText_data();
    void identificationText();
    void itemText_data();
    void itemText();
    void perAddressWait_data();
    void perAddressWait();

    void firstStartProbesDefaultAddress();
    void dialogCancelledOpensNothing();
    void commandLineSkipsDialog();
    void storedAddressOutOfRange_data();
    void storedAddressOutOfRange();
    void singleAddressWithoutAnswer();
    void scanOffersReadersInReplyOrder();
    void abortKeepsReadersFoundSoFar();
    void readerSilentToIdentification();
    void choiceCancelledClosesPort();
    void replyFromAnotherAddress();
    void identificationShownAsPlainText();
};

void TestConnectionSequence::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestConnectionSequence::init()
{
    QSettings().clear();
}

void TestConnectionSequence::identificationText_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");

    QTest::newRow("one line and OK") << QByteArray("TR-485\r\nOK\r\n") << "TR-485";
    QTest::newRow("two lines joined by one blank")
            << QByteArray("TR-485\r\nFW 2.4.1\r\nOK\r\n") << "TR-485 FW 2.4.1";
    QTest::newRow("empty line between gives one blank")
            << QByteArray("TR-485\r\n\r\nFW 2.4.1\r\nOK\r\n") << "TR-485 FW 2.4.1";
    QTest::newRow("cut at the first NUL") << QByteArray("TR-485\0junk\r\nOK\r\n", 17) << "TR-485";
    QTest::newRow("null payload") << QByteArray() << "";
    QTest::newRow("no-answer text stays")
            << QByteArray("Unknown (no answer)") << "Unknown (no answer)";
    QTest::newRow("Latin-1 bytes") << QByteArray("Caf\xe9\r\nOK\r\n") << QString::fromUtf8("Café");
    QTest::newRow("blanks trimmed") << QByteArray("  TR-485 \r\n") << "TR-485";
}

void TestConnectionSequence::identificationText()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QCOMPARE(DeviceIdentity::identificationText(payload), text);
}

void TestConnectionSequence::itemText_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("identification");
    QTest::addColumn<QString>("item");

    QTest::newRow("zero-padded") << 5 << "TR-485"
                                 << "0x05: TR-485";
    QTest::newRow("lower case") << 200 << "TR-485"
                                << "0xc8: TR-485";
    QTest::newRow("place markers in the text stay") << 0 << "%1 %2"
                                                    << "0x00: %1 %2";
}

void TestConnectionSequence::itemText()
{
    QFETCH(int, address);
    QFETCH(QString, identification);
    QFETCH(QString, item);
    QCOMPARE(DeviceIdentity::itemText(uint8_t(address), identification), item);
}

void TestConnectionSequence::perAddressWait_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("wait");

    QTest::newRow("default speed") << 115200 << 6;
    QTest::newRow("9600") << 9600 << 67;
    QTest::newRow("300") << 300 << 2133;
    QTest::newRow("921600") << 921600 << 1;
    QTest::newRow("half rounds up") << 256000 << 3; // 2.5
    QTest::newRow("zero uses the default speed") << 0 << 6;
    QTest::newRow("negative uses the default speed") << -9600 << 6;
    QTest::newRow("largest int does not overflow") << std::numeric_limits<int>::max() << 0;
}

void TestConnectionSequence::perAddressWait()
{
    QFETCH(int, baud);
    QFETCH(int, wait);
    QCOMPARE(DeviceIdentity::perAddressWait(baud), wait);
}

void TestConnectionSequence::firstStartProbesDefaultAddress()
{
    Rig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(95);
    QVERIFY(rig.comm);

    QString address, baud, parity, stopBits;
    bool scanChecked = true;
    TestSupport::onNextModal([&](QWidget *modal) {
        auto dialog = qobject_cast<RS485SetupDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        address = dialog->findChild<QSpinBox *>("addressSpin")->text();
        baud = dialog->findChild<QComboBox *>("baudCombo")->currentText();
        parity = dialog->findChild<QComboBox *>("parityCombo")->currentText();
        stopBits = dialog->findChild<QComboBox *>("stopBitsCombo")->currentText();
        scanChecked = dialog->findChild<QCheckBox *>("addressScanCheck")->isChecked();
        dialog->accept();
    });

    QVERIFY(rig.window->connectDevice(rig.port(), false));
    QCOMPARE(address, QString("0x5f"));
    QCOMPARE(baud, QString("115200"));
    QCOMPARE(parity, QString("None"));
    QCOMPARE(stopBits, QString("1"));
    QVERIFY(!scanChecked);

    QCOMPARE(rig.probedAddresses(), QList<int> {95});
    QCOMPARE(rig.bus.commandLog().mid(0, 2), (QStringList {"", "ATI"}));
    QCOMPARE(rig.comm->target(), uint8_t(95));
    QCOMPARE(rig.devInfo()->text(), ReaderText);
    QCOMPARE(QSettings().value("RS485/Address").toInt(), 95);
    QCOMPARE(QSettings().value("RS485/Baud").toUInt(), 115200u);

    // The read handler is connected again: the first read runs to its end.
    QTRY_COMPARE(rig.window->statusBar()->currentMessage(), QString("Config read"));
}

void TestConnectionSequence::dialogCancelledOpensNothing()
{
    Rig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(95);

    TestSupport::answerNextModal("Cancel");
    QVERIFY(!rig.window->connectDevice(rig.port(), false));
    QVERIFY(!rig.comm->isOpen());
    QVERIFY(rig.bus.received().isEmpty());
    QSettings settings;
    QCOMPARE(settings.value("RS485/Address").toInt(), 95);
    QVERIFY(!settings.contains("RS485/Baud"));
}

void TestConnectionSequence::commandLineSkipsDialog()
{
    Rig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(0x21);
    QSettings().setValue("RS485/Address", 0x21);

    ModalWatch watch;
    QVERIFY(rig.window->connectDevice(rig.port(), true));
    QVERIFY(!watch.appeared());
    QCOMPARE(rig.probedAddresses(), QList<int> {0x21});
    QCOMPARE(rig.comm->target(), uint8_t(0x21));
    QCOMPARE(rig.devInfo()->text(), ReaderText);
}

void TestConnectionSequence::storedAddressOutOfRange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("probed");

    QTest::newRow("above the scan marker") << QVariant(300) << 95;
    QTest::newRow("negative") << QVariant(-1) << 95;
    QTest::newRow("not a number reads as 0") << QVariant("abc") << 0;
}

void TestConnectionSequence::storedAddressOutOfRange()
{
    QFETCH(QVariant, stored);
    QFETCH(int, probed);

    Rig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(uint8_t(probed));
    QSettings().setValue("RS485/Address", stored);

    QVERIFY(rig.window->connectDevice(rig.port(), true));
    QCOMPARE(rig.probedAddresses(), QList<int> {probed});
    QCOMPARE(rig.comm->target(), uint8_t(probed));
}

void TestConnectionSequence::singleAddressWithoutAnswer()
{
    Rig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(95);
    QSettings().setValue("RS485/Address", 0x10);

    QVERIFY(!rig.window->connectDevice(rig.port(), true));
    QVERIFY(!rig.comm->isOpen());
    QCOMPARE(rig.bus.commandLog(), QStringList {""});
    QCOMPARE(rig.probedAddresses(), QList<int> {0x10});
    QVERIFY(!rig.window->findChild<QWidget *>("controlWidget")->isEnabled());
}

void TestConnectionSequence::scanOffersReadersInReplyOrder()
{
    Rig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(0x05);
    rig.bus.addReader(0x21, SimulatedReader::PlusModel);
    // Waiting out all 255 addresses of a silent bus takes two minutes; stop after 0x22.
    rig.abortWhenProbed(0x22);

    QString labelAfterFirstProbe;
    QObject::connect(
            &rig.bus, &ReaderBus::frameReceived, rig.window.get(), [&](const UARTMessage &frame) {
                if (frame.addr == 1 && frame.data.isEmpty())
                    labelAfterFirstProbe = rig.window->findChild<QProgressDialog *>()->labelText();
            });

    QStringList offered;
    TestSupport::onNextModal([&](QWidget *modal) {
        auto dialog = qobject_cast<RS485SetupDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->findChild<QCheckBox *>("addressScanCheck")->setChecked(true);
        dialog->accept();
        chooseDevice(1, &offered);
    });

    QVERIFY(rig.window->connectDevice(rig.port(), false));
    QCOMPARE(labelAfterFirstProbe, QString("Scanning (found 0)"));
    QList<int> ascending;
    for (int a = 0; a <= 0x22; ++a)
        ascending.append(a);
    QCOMPARE(rig.probedAddresses(), ascending);

    QCOMPARE(offered.size(), 2);
    QCOMPARE(offered.at(0), "0x05: " + ReaderText);
    QCOMPARE(offered.at(1), QString("0x21: Tagvane RFID reader TR-485 Plus FW 2.4.1"));
    QCOMPARE(rig.comm->target(), uint8_t(0x21));
    QCOMPARE(rig.devInfo()->text(), QString("Tagvane RFID reader TR-485 Plus FW 2.4.1"));
    // The choice is for this run only: the next start scans again.
    QCOMPARE(QSettings().value("RS485/Address").toInt(), 255);
}

void TestConnectionSequence::abortKeepsReadersFoundSoFar()
{
    Rig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(0x02);
    rig.bus.addReader(0x40);
    rig.abortWhenProbed(0x04);
    QSettings().setValue("RS485/Address", 255);

    ModalWatch watch;
    QVERIFY(rig.window->connectDevice(rig.port(), true));
    QCOMPARE(rig.probedAddresses(), (QList<int> {0, 1, 2, 3, 4}));
    QVERIFY(!watch.appeared());
    QCOMPARE(rig.comm->target(), uint8_t(0x02));
    QCOMPARE(rig.devInfo()->text(), ReaderText);
}

void TestConnectionSequence::readerSilentToIdentification()
{
    Rig rig;
    REQUIRE_BUS(rig);
    ReaderFaults mute;
    mute.silentTo = "ATI";
    rig.bus.addReader(0x01)->setFaults(mute);
    rig.bus.addReader(0x02);
    rig.abortWhenProbed(0x03);
    QSettings().setValue("RS485/Address", 255);

    QStringList offered;
    chooseDevice(0, &offered);
    QVERIFY(rig.window->connectDevice(rig.port(), true));
    QCOMPARE(offered, (QStringList {"0x01: Unknown (no answer)", "0x02: " + ReaderText}));
    QCOMPARE(rig.devInfo()->text(), QString("Unknown (no answer)"));
    QCOMPARE(rig.comm->target(), uint8_t(0x01));
}

void TestConnectionSequence::choiceCancelledClosesPort()
{
    Rig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(0x00);
    rig.bus.addReader(0x01);
    rig.abortWhenProbed(0x02);
    QSettings().setValue("RS485/Address", 255);

    QStringList offered;
    chooseDevice(-1, &offered);
    QVERIFY(!rig.window->connectDevice(rig.port(), true));
    QCOMPARE(offered.size(), 2);
    QVERIFY(!rig.comm->isOpen());
    QVERIFY(rig.devInfo()->text().isEmpty());
}

void TestConnectionSequence::replyFromAnotherAddress()
{
    Rig rig;
    REQUIRE_BUS(rig);
    ReaderFaults odd;
    odd.replyFromAddress = 0x31;
    odd.answerTwice = true;
    rig.bus.addReader(0x30)->setFaults(odd);
    QSettings().setValue("RS485/Address", 0x30);

    // Two probe replies, both naming 0x31: listed twice, and 0x31 becomes the target.
    QStringList offered;
    chooseDevice(1, &offered);
    QVERIFY(rig.window->connectDevice(rig.port(), true));
    QCOMPARE(offered.size(), 2);
    QVERIFY(offered.at(0).startsWith("0x31: "));
    QCOMPARE(offered.at(0), offered.at(1));
    QCOMPARE(rig.comm->target(), uint8_t(0x31));
}

void TestConnectionSequence::identificationShownAsPlainText()
{
    Rig rig;
    REQUIRE_BUS(rig);
    QLabel *label = rig.devInfo();
    QVERIFY(label);
    label->setTextFormat(Qt::AutoText);
    rig.bus.addReader(95);
    QSettings().setValue("RS485/Address", 95);

    QVERIFY(rig.window->connectDevice(rig.port(), true));
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

QTEST_MAIN(TestConnectionSequence)
#include "tst_connectionsequence.moc"
