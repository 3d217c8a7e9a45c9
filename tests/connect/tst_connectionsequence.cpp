/*
 * Checks the window's connection sequence and the pieces it is built from: the pure helpers that
 * turn a reply into identification text, an item of the device choice and a per-address wait, then
 * whole runs against a simulated reader bus or a line the test plays itself, both on a
 * pseudo-terminal. A run goes from the optional RS-485 setup dialog through the echo check, a
 * probe of one stored address or a scan, each found reader's "ATI" identification and, when
 * several answer, a choice dialog. Every test starts from cleared settings and registers the
 * answers to its modal dialogs before calling connectThrough, because those dialogs run nested
 * event loops while the sequence waits. Tests that end in a quit clear Qt's quit flag so that
 * later waits are not cut short.
 */
#include "boxwatch.h"
#include "connectionflow.h"
#include "deviceidentity.h"
#include "linepeer.h"
#include "modalwatch.h"
#include "readerbus.h"
#include "rs485setupdialog.h"
#include "tagvaneconfig.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSerialPort>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocumentFragment>
#include <QtTest>

#include <memory>
#include <type_traits>

namespace {

// The identification a default-model simulated reader gives, joined into one line; the Plus model
// adds "Plus" before the firmware, as scanOffersReadersInReplyOrder expects.
const QString ReaderText = QStringLiteral("Tagvane RFID reader TR-485 FW 2.4.1");
// In place of the link's half second: a silent address costs a tenth of that, while the
// simulated readers, answering within a few milliseconds, are still heard.
constexpr int ShortMarginMs = 100;

// Clicks every button labelled "Abort" on the window's progress dialog; a failed QVERIFY here
// records the failure and returns from this helper only, so the calling test carries on.
void pressAbort(TagvaneConfig &window)
{
    // Found by type alone: the scan's progress dialog is the only one these tests expect under the
    // window while a scan runs.
    auto progress = window.findChild<QProgressDialog *>();
    QVERIFY(progress);
    // Matched by text rather than object name, so any button showing "Abort" is clicked.
    for (auto button : progress->findChildren<QPushButton *>()) {
        if (button->text() == "Abort")
            button->click();
    }
}

// A line on a pseudo-terminal (a simulated bus, or one the test plays itself) and a main window
// whose link will talk to it.
template<typename Line>
struct LineRig
{
    // Members are built in declaration order, so the line exists before the window; comm is the
    // link the window owns, found by type and not deleted here.
    LineRig()
        : window(new TagvaneConfig)
        , comm(window->findChild<UARTCommunicator *>())
    {
        // Applied before any connection starts, so every probe and identification in the test
        // waits the short margin, which TestSupport::timeLimit lengthens on slow machines.
        window->setScanWait(-1, TestSupport::timeLimit(ShortMarginMs));
        // Only the branch for the line's own type is instantiated: ReaderBus has to be started to
        // create its pseudo-terminal, while LinePeer is ready once constructed and reports that
        // through isValid.
        if constexpr (std::is_same_v<Line, ReaderBus>)
            started = bus.start();
        else
            started = bus.isValid();
    }
    // The pseudo-terminal path the window opens as its port.
    QString port() const { return bus.devicePath(); }
    QLabel *devInfo() const { return window->findChild<QLabel *>("devInfoLabel"); }
    // A probe is a frame with empty data, so this lists the probed addresses in the order the line
    // received them; a scan aborted at 4 gives {0, 1, 2, 3, 4}.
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
        // The window is the context object, so the handler is dropped with the window; an "ATI"
        // frame to the same address has data and does not trigger it, and the probe that triggers
        // it is still recorded.
        QObject::connect(&bus, &Line::frameReceived, window.get(),
                         [this, address](const UARTMessage &frame) {
                             if (frame.addr == address && frame.data.isEmpty())
                                 pressAbort(*window);
                         });
    }

    // Declared first, so it is destroyed last: the window, and with it its link, goes before the
    // line it talks to.
    Line bus;
    std::unique_ptr<TagvaneConfig> window;
    // Null if the window has no link; owned by the window.
    UARTCommunicator *comm;
    // Set by the constructor and checked by REQUIRE_BUS before a test touches the line.
    bool started = false;
};

using Rig = LineRig<ReaderBus>;
using PeerRig = LineRig<LinePeer>;

// Whether another program could have the port now: the link no longer holds it, nor its lock.
bool portIsFree(const QString &path)
{
    // A second serial port object opened read-write succeeds only when nobody else holds the
    // device.
    QSerialPort other;
    other.setPortName(path);
    const bool opened = other.open(QIODevice::ReadWrite);
    // Closed again at once so that the check does not itself keep the port busy.
    other.close();
    return opened;
}

// A quit inside a test leaves Qt's quit flag set, which ends every later nested loop at once;
// running the application's own loop clears it.
void clearQuitFlag()
{
    // The posted exit runs as soon as exec starts its loop, so exec returns at once after
    // resetting the flag.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
}

// Runs the window's connection sequence to its end, which a scan may take a while to reach: true
// when a reader is connected.
bool connectThrough(TagvaneConfig &window, const QString &port, bool hasConnectionOptions)
{
    // Long enough for a scan over many silent addresses to reach its end before the wait gives up.
    constexpr int SequenceTimeMs = 60000;
    // The spy exists before startConnecting, so a finish emitted while that call is still running
    // is caught too.
    QSignalSpy over(&window, &TagvaneConfig::connectFinished);
    window.startConnecting(port, hasConnectionOptions);
    // The first argument of the first emission tells whether a reader was connected; a timeout
    // reads as false.
    return QTest::qWaitFor([&over] { return !over.isEmpty(); },
                           TestSupport::timeLimit(SequenceTimeMs))
            && over.first().first().toBool();
}

// Answers the device choice with the item at `index` (-1 cancels) and keeps what it offered.
// A scan may run for a while before the choice shows up.
void chooseDevice(int index, QStringList *offered)
{
    // How long the registered handler waits for the choice dialog to appear, since a scan comes
    // first.
    constexpr int ScanTimeMs = 60000;
    // Registered ahead of time, because the dialog runs its own nested loop while the sequence
    // waits on it.
    TestSupport::onNextModal<QInputDialog>(
            [index, offered](QInputDialog *dialog) {
                *offered = dialog->comboBoxItems();
                // Any index outside the list, -1 included, rejects the dialog, which is how a
                // cancelled choice is played; offered is filled before this, so a cancel still
                // records the list.
                if (index < 0 || index >= offered->size()) {
                    dialog->reject();
                    return;
                }
                // Selects the combo item by its text, which is the "0xNN: identification" entry
                // itself.
                dialog->setTextValue(offered->at(index));
                dialog->accept();
            },
            ScanTimeMs);
}

} // namespace

// Two plain statements, not a single statement, so it belongs at the top of a test body: first the
// pseudo-terminal requirement from TestSupport, then a hard failure if the rig's line did not
// start.
#define REQUIRE_BUS(rig) \
    REQUIRE_PSEUDO_TERMINAL(); \
    QVERIFY((rig).started)

// Qt Test runs the private slots in declaration order, calling init before each and feeding every
// *_data row to its test.
class TestConnectionSequence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // The flow without a window, and the pure helpers the sequence uses.
    void flowWithoutWindow_data();
    void flowWithoutWindow();
    void identificationText_data();
    void identificationText();
    void itemText_data();
    void itemText();
    void perAddressWait_data();
    void perAddressWait();
    void scanWaitAtLinkSpeed_data();
    void scanWaitAtLinkSpeed();

    // The sequence through the window on a simulated bus.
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
    void replyFromAnotherAddress_data();
    void replyFromAnotherAddress();
    void identificationShownAsPlainText();
    void echoingAdapterIsNoReader_data();
    void echoingAdapterIsNoReader();

    // Quits, failures and stray or repeated traffic, mostly on a peer line that records what the
    // window sends.
    void quitWhileConnecting_data();
    void quitWhileConnecting();
    void failureSaysWhy_data();
    void failureSaysWhy();
    void strayFramesDuringChoice();
    void probeAnsweredManyTimes_data();
    void probeAnsweredManyTimes();
    void abortDuringIdentification();
    void longIdentificationKeepsWindowSize();
    void networkOpenThatHangs_data();
    void networkOpenThatHangs();
};

void TestConnectionSequence::initTestCase()
{
    // Settings go to a test-only location, so these runs never read or change a user's stored
    // address or line.
    TestSupport::isolateSettings();
    // Only the window's own requests may end the loop; a closed window must not quit it behind
    // the test's back.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestConnectionSequence::init()
{
    // Clears the stored address and line before each test; every test stores only what it needs.
    QSettings().clear();
}

void TestConnectionSequence::flowWithoutWindow_data()
{
    QTest::addColumn<bool>("readerThere");
    QTest::newRow("a reader answers") << true;
    QTest::newRow("nothing answers") << false;
}

// The flow needs no window: it ends with the port, the line, the reader and its identification
// for whoever takes them, or with why there is none and the port given up.
void TestConnectionSequence::flowWithoutWindow()
{
    // With no reader the flow probes the stored address 0x21 and gets no answer.
    QFETCH(bool, readerThere);
    ReaderBus bus;
    QVERIFY(bus.start());
    if (readerThere)
        bus.addReader(0x21);
    QSettings().setValue("RS485/Address", 0x21);
    UARTCommunicator link;
    QWidget parent;
    // The flow works with a link and a bare parent widget; no TagvaneConfig exists in this test.
    ConnectionFlow flow(&link, &parent);
    // Both waits are shortened and then lengthened by timeLimit, so a silent address costs little
    // here.
    flow.setWaits(TestSupport::timeLimit(ShortMarginMs), TestSupport::timeLimit(500));
    QSignalSpy finished(&flow, &ConnectionFlow::finished);
    flow.start(bus.devicePath(), true);
    // Nothing finishes inside start: the flow's work runs from the event loop, reached through the
    // spy's wait.
    QVERIFY(finished.isEmpty());
    QVERIFY(finished.wait(TestSupport::timeLimit(10000)));
    const ConnectionResult &result = flow.result();
    QCOMPARE(finished.first().first().toBool(), readerThere);
    QCOMPARE(result.connected, readerThere);
    QCOMPARE(result.port, bus.devicePath());
    // With cleared settings and no dialog the line keeps its defaults.
    QCOMPARE(result.line.shortForm(), QStringLiteral("115200 8N1"));
    // The link stays open only when a reader was found; on failure the port is given up, which
    // portIsFree confirms.
    QCOMPARE(link.isOpen(), readerThere);
    if (readerThere) {
        QCOMPARE(result.address(), uint8_t(0x21));
        QVERIFY(!result.identification().isEmpty());
        QCOMPARE(result.failure.reason, ConnectFailure::None);
    } else {
        QCOMPARE(result.failure.reason, ConnectFailure::NoReply);
        // The failure names the address that went unanswered, the one stored above.
        QCOMPARE(result.failure.address, 0x21);
        QVERIFY(portIsFree(bus.devicePath()));
    }
}

void TestConnectionSequence::identificationText_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");

    // Lines are joined with single blanks and the closing OK is dropped.
    QTest::newRow("one line and OK") << QByteArray("TR-485\r\nOK\r\n") << "TR-485";
    QTest::newRow("two lines joined by one blank")
            << QByteArray("TR-485\r\nFW 2.4.1\r\nOK\r\n") << "TR-485 FW 2.4.1";
    QTest::newRow("empty line between gives one blank")
            << QByteArray("TR-485\r\n\r\nFW 2.4.1\r\nOK\r\n") << "TR-485 FW 2.4.1";
    // The explicit length of 17 keeps the NUL and the bytes after it in the array; the text stops
    // at the NUL.
    QTest::newRow("cut at the first NUL") << QByteArray("TR-485\0junk\r\nOK\r\n", 17) << "TR-485";
    // A null payload gives an empty string rather than an error.
    QTest::newRow("null payload") << QByteArray() << "";
    QTest::newRow("no-answer text stays")
            << QByteArray("Unknown (no answer)") << "Unknown (no answer)";
    // The byte 0xE9 is read as Latin-1, giving é, not decoded as UTF-8.
    QTest::newRow("Latin-1 bytes") << QByteArray("Caf\xe9\r\nOK\r\n") << QString::fromUtf8("Café");
    QTest::newRow("blanks trimmed") << QByteArray("  TR-485 \r\n") << "TR-485";
}

void TestConnectionSequence::identificationText()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    // Static helper, checked without any line or window.
    QCOMPARE(DeviceIdentity::identificationText(payload), text);
}

void TestConnectionSequence::itemText_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("identification");
    QTest::addColumn<QString>("item");

    // The address is written as two lower-case hex digits after "0x", then a colon and the
    // identification.
    QTest::newRow("zero-padded") << 5 << "TR-485"
                                 << "0x05: TR-485";
    QTest::newRow("lower case") << 200 << "TR-485"
                                << "0xc8: TR-485";
    // The identification is taken literally: place markers in it are not filled in by later
    // argument substitution.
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

    // The wait is in milliseconds; every row fits 640000 divided by the baud rate, rounded half
    // up: 640000 / 9600 is 66.7, giving 67, and 640000 / 300 is 2133.3, giving 2133.
    QTest::newRow("default speed") << 115200 << 6;
    QTest::newRow("9600") << 9600 << 67;
    QTest::newRow("300") << 300 << 2133;
    QTest::newRow("921600") << 921600 << 1;
    QTest::newRow("half rounds up") << 256000 << 3; // 2.5
    // A zero or negative speed falls back to 115200, giving its 6.
    QTest::newRow("zero uses the default speed") << 0 << 6;
    QTest::newRow("negative uses the default speed") << -9600 << 6;
    // 640000 divided by the largest int is far below a half, so 0, with no overflow from a
    // product.
    QTest::newRow("largest int does not overflow") << std::numeric_limits<int>::max() << 0;
}

void TestConnectionSequence::perAddressWait()
{
    QFETCH(int, baud);
    QFETCH(int, wait);
    QCOMPARE(DeviceIdentity::perAddressWait(baud), wait);
}

void TestConnectionSequence::scanWaitAtLinkSpeed_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("wait");

    // A full scan of 255 silent addresses thus takes some 129 s.
    QTest::newRow("default speed") << 115200 << 506;
    // 67 from the 9600 row above plus the same 500 ms margin.
    QTest::newRow("9600") << 9600 << 567;
}

// What each probe and each identification may take when nothing shortens it: the per-address
// wait at the link's speed and the link's own margin.
void TestConnectionSequence::scanWaitAtLinkSpeed()
{
    QFETCH(int, baud);
    QFETCH(int, wait);

    TagvaneConfig window;
    auto comm = window.findChild<UARTCommunicator *>();
    QVERIFY(comm);
    // Only the link's speed changes; the window's scanWait follows it, since setScanWait is never
    // called here.
    comm->setBaud(baud);
    QCOMPARE(window.scanWait(), wait);
}

void TestConnectionSequence::firstStartProbesDefaultAddress()
{
    Rig rig;
    REQUIRE_BUS(rig);
    // 95 is 0x5f, the address the setup dialog offers when nothing is stored.
    rig.bus.addReader(95);
    QVERIFY(rig.comm);

    QString address, baud, parity, stopBits;
    bool scanChecked = true;
    // The handler records the dialog's starting values and accepts them unchanged, so the run uses
    // its defaults.
    TestSupport::onNextModal<RS485SetupDialog>([&](RS485SetupDialog *dialog) {
        address = dialog->findChild<QSpinBox *>("addressSpin")->text();
        baud = dialog->findChild<QComboBox *>("baudCombo")->currentText();
        parity = dialog->findChild<QComboBox *>("parityCombo")->currentText();
        stopBits = dialog->findChild<QComboBox *>("stopBitsCombo")->currentText();
        scanChecked = dialog->findChild<QCheckBox *>("addressScanCheck")->isChecked();
        dialog->accept();
    });

    // false for hasConnectionOptions makes the sequence show the setup dialog.
    QVERIFY(connectThrough(*rig.window, rig.port(), false));
    // With nothing stored the dialog offers 0x5f at 115200, no parity, one stop bit, and no scan.
    QCOMPARE(address, QString("0x5f"));
    QCOMPARE(baud, QString("115200"));
    QCOMPARE(parity, QString("None"));
    QCOMPARE(stopBits, QString("1"));
    QVERIFY(!scanChecked);

    QCOMPARE(rig.probedAddresses(), QList<int> {95});
    // Whether the adapter echoes, then the probe and the identification.
    QCOMPARE(rig.bus.commandLog().mid(0, 3), (QStringList {"ATI", "", "ATI"}));
    QCOMPARE(rig.comm->target(), uint8_t(95));
    QCOMPARE(rig.devInfo()->text(), ReaderText);
    // Accepting the dialog stores the address and speed it held.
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

    // Presses Cancel on the setup dialog as soon as it opens.
    TestSupport::answerNextModal("Cancel");
    QVERIFY(!connectThrough(*rig.window, rig.port(), false));
    QVERIFY(!rig.comm->isOpen());
    // A cancelled dialog leaves the line untouched: no frame at all went out.
    QVERIFY(rig.bus.received().isEmpty());
    QSettings settings;
    // 95 is stored after the cancel while no speed is; a missing key would read as 0 here.
    QCOMPARE(settings.value("RS485/Address").toInt(), 95);
    QVERIFY(!settings.contains("RS485/Baud"));
}

void TestConnectionSequence::commandLineSkipsDialog()
{
    Rig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(0x21);
    QSettings().setValue("RS485/Address", 0x21);

    // Records whether any modal dialog opens during the run.
    ModalWatch watch;
    // true for hasConnectionOptions skips the setup dialog and probes the stored address.
    QVERIFY(connectThrough(*rig.window, rig.port(), true));
    QVERIFY(!watch.appeared());
    QCOMPARE(rig.probedAddresses(), QList<int> {0x21});
    QCOMPARE(rig.comm->target(), uint8_t(0x21));
    QCOMPARE(rig.devInfo()->text(), ReaderText);
}

void TestConnectionSequence::storedAddressOutOfRange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("probed");

    // Values outside 0 to 255 fall back to the default 95; 255 itself means a scan.
    QTest::newRow("above the scan marker") << QVariant(300) << 95;
    QTest::newRow("negative") << QVariant(-1) << 95;
    // A string that is not a number reads as 0 through toInt, and 0 is a valid address, so 0 is
    // probed.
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

    QVERIFY(connectThrough(*rig.window, rig.port(), true));
    QCOMPARE(rig.probedAddresses(), QList<int> {probed});
    QCOMPARE(rig.comm->target(), uint8_t(probed));
}

void TestConnectionSequence::singleAddressWithoutAnswer()
{
    Rig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(95);
    // The reader sits at 95, but the sequence probes only the stored 0x10.
    QSettings().setValue("RS485/Address", 0x10);

    QVERIFY(!connectThrough(*rig.window, rig.port(), true));
    QVERIFY(!rig.comm->isOpen());
    // The echo check and the one unanswered probe: with no reply nobody is asked to identify
    // itself.
    QCOMPARE(rig.bus.commandLog(), (QStringList {"ATI", ""}));
    QCOMPARE(rig.probedAddresses(), QList<int> {0x10});
    // The form's controls stay disabled when no reader is connected.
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
    // Caught when the probe of address 1 goes out, after address 0 stayed silent, so the label
    // still counts none found.
    QObject::connect(
            &rig.bus, &ReaderBus::frameReceived, rig.window.get(), [&](const UARTMessage &frame) {
                if (frame.addr == 1 && frame.data.isEmpty())
                    labelAfterFirstProbe = rig.window->findChild<QProgressDialog *>()->labelText();
            });

    QStringList offered;
    TestSupport::onNextModal<RS485SetupDialog>([&](RS485SetupDialog *dialog) {
        // The scan box is ticked before accepting, and the choice handler is registered only then,
        // so it answers the dialog that follows the setup dialog.
        dialog->findChild<QCheckBox *>("addressScanCheck")->setChecked(true);
        dialog->accept();
        // Index 1 picks the second reader found, the Plus model at 0x21.
        chooseDevice(1, &offered);
    });

    QVERIFY(connectThrough(*rig.window, rig.port(), false));
    QCOMPARE(labelAfterFirstProbe, QString("Scanning (found 0)"));
    QList<int> ascending;
    // Every address from 0 to 0x22 inclusive: the abort comes with the probe of 0x22, which is
    // already on the line.
    for (int a = 0; a <= 0x22; ++a)
        ascending.append(a);
    QCOMPARE(rig.probedAddresses(), ascending);

    QCOMPARE(offered.size(), 2);
    // Readers are offered in the order they answered, here ascending address, each with its own
    // identification.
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
    // The scan stops at 4, before 0x40 is ever probed, so only 0x02 is found.
    rig.abortWhenProbed(0x04);
    QSettings().setValue("RS485/Address", 255);

    ModalWatch watch;
    QVERIFY(connectThrough(*rig.window, rig.port(), true));
    QCOMPARE(rig.probedAddresses(), (QList<int> {0, 1, 2, 3, 4}));
    // A single reader found is connected without the choice dialog.
    QVERIFY(!watch.appeared());
    QCOMPARE(rig.comm->target(), uint8_t(0x02));
    QCOMPARE(rig.devInfo()->text(), ReaderText);
}

void TestConnectionSequence::readerSilentToIdentification()
{
    Rig rig;
    REQUIRE_BUS(rig);
    ReaderFaults mute;
    // This reader answers probes but not "ATI", so its identification falls back to "Unknown (no
    // answer)".
    mute.silentTo = "ATI";
    rig.bus.addReader(0x01)->setFaults(mute);
    rig.bus.addReader(0x02);
    rig.abortWhenProbed(0x03);
    QSettings().setValue("RS485/Address", 255);

    QStringList offered;
    // Index 0 chooses the silent reader at 0x01, whose fallback text then shows in the label.
    chooseDevice(0, &offered);
    QVERIFY(connectThrough(*rig.window, rig.port(), true));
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
    // -1 rejects the choice dialog.
    chooseDevice(-1, &offered);
    QVERIFY(!connectThrough(*rig.window, rig.port(), true));
    QCOMPARE(offered.size(), 2);
    QVERIFY(!rig.comm->isOpen());
    // After a cancelled choice the port is closed and no identification is shown.
    QVERIFY(rig.devInfo()->text().isEmpty());
}

void TestConnectionSequence::replyFromAnotherAddress_data()
{
    QTest::addColumn<int>("replyFrom");

    QTest::newRow("another reader's address") << 0x31;
    // Asking the broadcast address who it is would reach every reader on the bus.
    QTest::newRow("the broadcast address") << 0xFF;
}

// Every reply frame, sent twice, names another address than the one probed: that is no answer
// to the probe, so nobody is found and nobody is asked for a name.
void TestConnectionSequence::replyFromAnotherAddress()
{
    QFETCH(int, replyFrom);

    Rig rig;
    REQUIRE_BUS(rig);
    ReaderFaults odd;
    odd.replyFromAddress = replyFrom;
    odd.answerTwice = true;
    // The reader answers every frame twice, each time under the given address rather than 0x30.
    rig.bus.addReader(0x30)->setFaults(odd);
    QSettings().setValue("RS485/Address", 0x30);

    ModalWatch watch;
    QVERIFY(!connectThrough(*rig.window, rig.port(), true));
    QVERIFY(!watch.appeared());
    // The echo check alone.
    QCOMPARE(rig.bus.commandLog().count("ATI"), 1);
    // A reply under a different address counts as no answer to the probe.
    QCOMPARE(rig.window->connectFailure().reason, ConnectFailure::NoReply);
}

void TestConnectionSequence::echoingAdapterIsNoReader_data()
{
    QTest::addColumn<bool>("readerThere");

    QTest::newRow("a reader at the address") << true;
    QTest::newRow("nobody at the address") << false;
}

// Every frame the window writes comes back once before any reply: the probe's copy is no reader,
// and the window says once what the adapter does.
void TestConnectionSequence::echoingAdapterIsNoReader()
{
    QFETCH(bool, readerThere);
    Rig rig;
    REQUIRE_BUS(rig);
    // Every frame the window writes comes back once before the reply.
    rig.bus.setEchoing(true);
    // When no reader is wanted, the one reader sits at 0x11, which is never probed.
    rig.bus.addReader(readerThere ? 0x10 : 0x11);
    QSettings().setValue("RS485/Address", 0x10);
    QStringList said;
    // Every status message is kept, so a repeated notice would be counted.
    QObject::connect(rig.window->findChild<QStatusBar *>(), &QStatusBar::messageChanged,
                     rig.window.get(), [&said](const QString &text) { said << text; });

    QCOMPARE(connectThrough(*rig.window, rig.port(), true), readerThere);
    // Said once for the whole run, though every frame of the run is echoed.
    QCOMPARE(said.count("the adapter echoes what it sends"), 1);
    if (readerThere) {
        QCOMPARE(rig.devInfo()->text(), ReaderText);
        QCOMPARE(rig.comm->target(), uint8_t(0x10));
    } else {
        QCOMPARE(rig.window->connectFailure().reason, ConnectFailure::NoReply);
    }
}

void TestConnectionSequence::identificationShownAsPlainText()
{
    Rig rig;
    REQUIRE_BUS(rig);
    QLabel *label = rig.devInfo();
    QVERIFY(label);
    // Rich text is allowed first, so the plain text format after the run must have been set by the
    // sequence itself.
    label->setTextFormat(Qt::AutoText);
    rig.bus.addReader(95);
    QSettings().setValue("RS485/Address", 95);

    QVERIFY(connectThrough(*rig.window, rig.port(), true));
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestConnectionSequence::quitWhileConnecting_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("way");
    // Four stages times three ways gives twelve rows, each named "stage, way".
    for (const char *stage : {"setup dialog", "probes", "identification", "choice"}) {
        for (const char *way : {"close the window", "File > Exit", "quit request"})
            QTest::addRow("%s, %s", stage, way) << QString(stage) << QString(way);
    }
}

// Whatever the sequence is doing when the user (or the system) asks the program to end, it ends
// there: nothing more goes on the line and the port is given up at once.
void TestConnectionSequence::quitWhileConnecting()
{
    QFETCH(QString, stage);
    QFETCH(QString, way);
    PeerRig rig;
    REQUIRE_BUS(rig);
    // Shown so that closing the window has an effect like a user's close.
    rig.window->show();
    rig.bus.addReader(0x01);
    rig.bus.addReader(0x02);
    QSettings().setValue("RS485/Address", 255);
    // Aborting at 0x03 ends the scan with readers 1 and 2, so the sequence goes on to identify
    // them and then to offer the choice.
    if (stage == "identification" || stage == "choice")
        rig.abortWhenProbed(0x03);

    // -1 until the request is made; the guard in request makes sure it happens once, whichever
    // trigger fires first.
    int framesAtRequest = -1;
    QElapsedTimer sinceRequest;
    // Notes how many frames the line had at the moment of the request and starts the clock the
    // return is measured against.
    auto request = [&] {
        if (framesAtRequest >= 0)
            return;
        framesAtRequest = rig.bus.received().size();
        sinceRequest.start();
        if (way == "close the window")
            rig.window->close();
        else if (way == "File > Exit")
            rig.window->findChild<QAction *>("actionExit")->trigger();
        else
            rig.window->requestQuit();
    };
    QObject::connect(&rig.bus, &LinePeer::frameReceived, rig.window.get(),
                     [&](const UARTMessage &frame) {
                         // In the probes stage the request comes with the probe of 0x03; in the
                         // identification stage with the first "ATI" frame the peer receives.
                         if ((stage == "probes" && frame.data.isEmpty() && frame.addr == 0x03)
                             || (stage == "identification" && frame.data == "ATI"))
                             request();
                     });
    BoxWatch boxes;
    // Any box that opens, the setup dialog or the choice, triggers the request, which covers those
    // two stages.
    boxes.setOnOpen([&](QWidget *) { request(); });
    // A sequence that missed the request would wait for the box for ever.
    boxes.setCloseWhen([] { return false; });

    qint64 returnedAfter = -1;
    QObject::connect(rig.window.get(), &TagvaneConfig::connectFinished, rig.window.get(),
                     [&] { returnedAfter = sinceRequest.elapsed(); });
    // Only the setup dialog stage leaves hasConnectionOptions false, so that stage is the only one
    // where the dialog shows.
    const bool connected = connectThrough(*rig.window, rig.port(), stage != "setup dialog");
    // The quit left Qt's quit flag set; it is cleared before the checks so later nested waits
    // still run.
    clearQuitFlag();
    QVERIFY(framesAtRequest >= 0);
    QVERIFY(!connected);
    QCOMPARE(rig.window->connectFailure().reason, ConnectFailure::QuitRequested);
    QVERIFY(rig.window->quitRequested());
    // The sequence must return within one second (stretched by timeLimit) of the request, not
    // after its waits run out.
    QVERIFY2(returnedAfter < TestSupport::timeLimit(1000),
             qPrintable(QString::number(returnedAfter)));
    // Frames still in transit are read first, so anything sent after the request is counted.
    rig.bus.readNow();
    QCOMPARE(rig.bus.received().size(), framesAtRequest);
    QVERIFY(!rig.comm->isOpen());
    // The lock is released as well: another program could open the port now.
    QVERIFY(portIsFree(rig.port()));
}

void TestConnectionSequence::failureSaysWhy_data()
{
    QTest::addColumn<bool>("dialog");
    // The column comments describe each row; -1 in address means the failure names no address, and
    // lineSettings is the short form the failure records.
    QTest::addColumn<QString>("dialogParity"); // chosen in the dialog; empty: the dialog is left
    QTest::addColumn<QVariantHash>("stored");
    QTest::addColumn<bool>("portExists");
    QTest::addColumn<QList<int>>("readers");
    QTest::addColumn<int>("abortAt");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("lineSettings");

    // Stored as 19200 baud, odd parity and 1.5 stop bits, with the default 8 data bits, which
    // gives "19200 8O1.5".
    const QVariantHash oddLine = {{"RS485/Baud", 19200},
                                  {"RS485/Parity", int(QSerialPort::OddParity)},
                                  {"RS485/StopBits", int(QSerialPort::OneAndHalfStop)}};
    const QVariantHash scan = {{"RS485/Address", 255}};
    QVariantHash silentAddress = oddLine;
    silentAddress.insert("RS485/Address", 0x10);
    // Seven data bits, even parity and two stop bits at 9600 give "9600 7E2".
    QVariantHash sevenBits = {{"RS485/Baud", 9600},
                              {"RS485/Bits", 7},
                              {"RS485/Parity", int(QSerialPort::EvenParity)},
                              {"RS485/StopBits", int(QSerialPort::TwoStop)}};

    QTest::newRow("setup dialog cancelled")
            << true << QString() << oddLine << true << QList<int> {} << -1
            << int(ConnectFailure::SetupCancelled) << -1 << "19200 8O1.5";
    // Even parity chosen in the dialog on top of the defaults gives "115200 8E1", and the dialog's
    // default address 95 is the one that stays silent.
    QTest::newRow("setup dialog accepted, nothing at the address")
            << true << "Even" << QVariantHash() << true << QList<int> {} << -1
            << int(ConnectFailure::NoReply) << 95 << "115200 8E1";
    QTest::newRow("port not there") << false << QString() << sevenBits << false << QList<int> {}
                                    << -1 << int(ConnectFailure::PortNotOpened) << -1 << "9600 7E2";
    QTest::newRow("nothing at the stored address")
            << false << QString() << silentAddress << true << QList<int> {0x11} << -1
            << int(ConnectFailure::NoReply) << 0x10 << "19200 8O1.5";
    // Aborted at address 2, long before the reader at 0x40, so the scan ends with nobody found.
    QTest::newRow("scan aborted before any reader")
            << false << QString() << scan << true << QList<int> {0x40} << 2
            << int(ConnectFailure::ScanAborted) << -1 << "115200 8N1";
    // Readers 1 and 2 found, then the choice dialog is closed, which counts as a cancel.
    QTest::newRow("choice cancelled")
            << false << QString() << scan << true << QList<int> {1, 2} << 3
            << int(ConnectFailure::ChoiceCancelled) << -1 << "115200 8N1";
    // One reader found before the abort at 2 connects without any choice.
    QTest::newRow("connected") << false << QString() << scan << true << QList<int> {1} << 2
                               << int(ConnectFailure::None) << -1 << "115200 8N1";
}

void TestConnectionSequence::failureSaysWhy()
{
    QFETCH(bool, dialog);
    QFETCH(QString, dialogParity);
    QFETCH(QVariantHash, stored);
    QFETCH(bool, portExists);
    QFETCH(QList<int>, readers);
    QFETCH(int, abortAt);
    QFETCH(int, reason);
    QFETCH(int, address);
    QFETCH(QString, lineSettings);

    PeerRig rig;
    REQUIRE_BUS(rig);
    for (int reader : readers)
        rig.bus.addReader(uint8_t(reader));
    {
        // The settings object lives only while the row's values are written.
        QSettings settings;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    if (abortAt >= 0)
        rig.abortWhenProbed(abortAt);
    BoxWatch boxes;
    // A setup dialog with a parity to choose gets it and is accepted; every other box, the setup
    // dialog when no parity is given included, is closed, which cancels it.
    boxes.setFinish([dialogParity](QWidget *modal) {
        auto setup = qobject_cast<RS485SetupDialog *>(modal);
        if (setup && !dialogParity.isEmpty()) {
            setup->findChild<QComboBox *>("parityCombo")->setCurrentText(dialogParity);
            setup->accept();
            return;
        }
        modal->close();
    });
    // A path that does not exist makes the open fail with DeviceNotFoundError.
    const QString port = portExists ? rig.port() : QStringLiteral("/dev/tagvane-no-such-port");

    // Rows with a dialog pass false, so the setup dialog shows.
    const bool connected = connectThrough(*rig.window, port, !dialog);
    const ConnectFailure &failure = rig.window->connectFailure();
    QCOMPARE(connected, reason == ConnectFailure::None);
    QCOMPARE(int(failure.reason), reason);
    QCOMPARE(failure.port, port);
    QCOMPARE(failure.address, address);
    QCOMPARE(failure.lineSettings, lineSettings);
    if (reason == ConnectFailure::PortNotOpened)
        QCOMPARE(failure.openError, QSerialPort::DeviceNotFoundError);
    else
        QCOMPARE(failure.openError, QSerialPort::NoError);
    // The link stays open exactly when a reader was connected.
    QCOMPARE(rig.comm->isOpen(), connected);
}

// While the user picks a reader, frames that arrive answer nothing: they must not start a read
// against an address nobody chose, nor fill the form behind the dialog.
void TestConnectionSequence::strayFramesDuringChoice()
{
    PeerRig rig;
    REQUIRE_BUS(rig);
    rig.bus.addReader(0x01);
    rig.bus.addReader(0x02);
    rig.abortWhenProbed(0x03);
    QSettings().setValue("RS485/Address", 255);
    // A reply-shaped payload sent while no request is outstanding.
    const QByteArray stray("+[=1,10,0,8, 9600,10\r\n+G=40\r\n+BA0A1A2A3A4A5\r\nOK\r\n");

    // Counts the link's readyRead signals, so the close below waits until the stray frames have
    // reached the window.
    QSignalSpy frames(rig.comm, &UARTCommunicator::readyRead);
    int framesBeforeChoice = -1;
    int strayTaken = -1;
    int gainBehindDialog = -1;
    bool controlsBehindDialog = true;
    BoxWatch boxes;
    // As the choice opens, the frames sent so far are noted, three more reads are expected, and
    // strays go out from two found readers and from the unfound 0x00.
    boxes.setOnOpen([&](QWidget *) {
        framesBeforeChoice = rig.bus.received().size();
        strayTaken = frames.count() + 3;
        rig.bus.send(0x01, stray);
        rig.bus.send(0x00, stray);
        rig.bus.send(0x02, stray);
    });
    // The box stays up until the link has seen the three strays, so they arrive during the choice.
    boxes.setCloseWhen([&] { return frames.count() >= strayTaken; });
    int framesDuringChoice = -1;
    boxes.setFinish([&](QWidget *modal) {
        // Pending frames are read first, so any reply the window made to a stray would be counted.
        rig.bus.readNow();
        framesDuringChoice = rig.bus.received().size() - framesBeforeChoice;
        gainBehindDialog = rig.window->findChild<QSpinBox *>("gainSpin")->value();
        controlsBehindDialog = rig.window->findChild<QWidget *>("controlWidget")->isEnabled();
        if (auto dialog = qobject_cast<QInputDialog *>(modal)) {
            // Item 1 is the reader at 0x02.
            dialog->setTextValue(dialog->comboBoxItems().value(1));
            dialog->accept();
        } else {
            modal->close();
        }
    });

    QVERIFY(connectThrough(*rig.window, rig.port(), true));
    QCOMPARE(boxes.seen(), QStringList {"Device Selection"});
    QCOMPARE(framesDuringChoice, 0);
    // The form still holds values the strays did not put there, and its controls stay disabled
    // until a read is chosen.
    QCOMPARE(gainBehindDialog, 18);
    QVERIFY(!controlsBehindDialog);
    QCOMPARE(rig.window->findChild<QLineEdit *>("keyEdit")->text(), QString("FFFFFFFFFFFF"));
    // The first read goes out from the event loop, as every job of the window's bus.
    QTRY_VERIFY_WITH_TIMEOUT((rig.bus.readNow(), rig.bus.received().size() > framesBeforeChoice),
                             TestSupport::timeLimit(5000));
    // The first frame after the choice is the read of the chosen reader, not of an address a stray
    // came from.
    const UARTMessage firstRead = rig.bus.received().value(framesBeforeChoice);
    QCOMPARE(firstRead.data, QByteArray("AT+[?"));
    QCOMPARE(firstRead.addr, uint8_t(0x02));
}

void TestConnectionSequence::probeAnsweredManyTimes_data()
{
    QTest::addColumn<int>("storedAddress");
    QTest::addColumn<int>("answers");
    QTest::addColumn<QList<int>>("readers");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("label");

    // A single stored address, so no choice dialog opens and the offered list stays empty.
    QTest::newRow("one address, fifty answers")
            << 0x30 << 50 << QList<int> {0x30} << QStringList() << QString();
    // Two readers, so both are offered, each listed once, although the first answered five times.
    QTest::newRow("scan, one reader answers five times")
            << 255 << 5 << QList<int> {0x01, 0x02}
            << QStringList {"0x01: " + ReaderText, "0x02: " + ReaderText} << "Scanning (found 2)";
}

// A reader, or an echoing adapter, that answers one probe many times is one reader: listed
// once, asked once who it is.
void TestConnectionSequence::probeAnsweredManyTimes()
{
    QFETCH(int, storedAddress);
    QFETCH(int, answers);
    QFETCH(QList<int>, readers);
    QFETCH(QStringList, offered);
    QFETCH(QString, label);

    PeerRig rig;
    REQUIRE_BUS(rig);
    for (int reader : readers)
        rig.bus.addReader(uint8_t(reader));
    QSettings().setValue("RS485/Address", storedAddress);
    // The reader that answers many times is the first in the list.
    const uint8_t chatty = uint8_t(readers.first());
    QString labelAtLastProbe;
    // The address right after the last reader is where the scan is stopped and the label read.
    const int lastProbe = readers.last() + 1;
    QObject::connect(
            &rig.bus, &LinePeer::frameReceived, rig.window.get(), [&](const UARTMessage &frame) {
                if (!frame.data.isEmpty())
                    return;
                // The reader's own answer follows these.
                if (frame.addr == chatty) {
                    // answers - 1 extra empty replies go out; with the reader's own reply that
                    // makes answers in all.
                    for (int i = 1; i < answers; ++i)
                        rig.bus.send(chatty, QByteArray());
                }
                if (frame.addr == lastProbe) {
                    labelAtLastProbe = rig.window->findChild<QProgressDialog *>()->labelText();
                    pressAbort(*rig.window);
                }
            });
    QStringList choice;
    BoxWatch boxes;
    // Only the choice dialog has combo items to record; other boxes leave the list as it was.
    boxes.setOnOpen([&choice](QWidget *modal) {
        if (auto dialog = qobject_cast<QInputDialog *>(modal))
            choice = dialog->comboBoxItems();
    });

    const bool connected = connectThrough(*rig.window, rig.port(), true);
    QCOMPARE(choice, offered);
    if (offered.isEmpty())
        QVERIFY(connected);
    // Each reader found, after the check whether the adapter echoes.
    QCOMPARE(rig.bus.count("ATI"), readers.size() + 1);
    if (!label.isEmpty())
        QCOMPARE(labelAtLastProbe, label);
}

// The progress dialog of a scan that ran long enough to show it stays up while the readers found
// are asked who they are, and its "Abort" stops the asking: nobody else is asked, and the readers
// not asked are still offered.
void TestConnectionSequence::abortDuringIdentification()
{
    PeerRig rig;
    REQUIRE_BUS(rig);
    ReaderFaults mute;
    mute.silentTo = "ATI";
    // All three answer probes but not "ATI", so each identification waits out its margin.
    for (uint8_t address : {0x01, 0x02, 0x03})
        rig.bus.addReader(address)->setFaults(mute);
    // Ten silent addresses: long enough for the dialog to expect the scan to outlast its four
    // seconds, so it shows.
    rig.abortWhenProbed(0x0D);
    bool progressShown = false;
    QObject::connect(&rig.bus, &LinePeer::frameReceived, rig.window.get(),
                     [&rig, &progressShown](const UARTMessage &frame) {
                         // The first is the check whether the adapter echoes, at address 0.
                         if (frame.data != "ATI" || frame.addr == 0)
                             return;
                         // The first identification "ATI" is the moment to check the progress
                         // dialog and press Abort.
                         progressShown = rig.window->findChild<QProgressDialog *>()->isVisible();
                         pressAbort(*rig.window);
                     });
    QSettings().setValue("RS485/Address", 255);

    QStringList offered;
    chooseDevice(2, &offered);
    QVERIFY(connectThrough(*rig.window, rig.port(), true));
    QVERIFY(progressShown);
    // The echo check and the one identification to 0x01; the abort stopped the asking of 0x02 and
    // 0x03.
    QCOMPARE(rig.bus.count("ATI"), 2);
    // Readers never asked still appear, with the same fallback text as a silent one.
    QCOMPARE(offered,
             (QStringList {"0x01: Unknown (no answer)", "0x02: Unknown (no answer)",
                           "0x03: Unknown (no answer)"}));
    // Index 2 chose the third offer, 0x03.
    QCOMPARE(rig.comm->target(), uint8_t(0x03));
}

// A reader's identification of 250 characters without a blank must not widen the window (and
// with it the geometry stored for the next start): the label elides it, the tooltip keeps it.
void TestConnectionSequence::longIdentificationKeepsWindowSize()
{
    PeerRig rig;
    REQUIRE_BUS(rig);
    // Markup around a run of W's, so any rendering as rich text would show in the checks below.
    const QString identification = "<b>" + QString(240, 'W') + "</b>";
    rig.bus.addReader(95);
    // Every reader's "ATI" reply becomes this text followed by the usual line ending and OK.
    rig.bus.overrideReply("ATI", identification.toLatin1() + "\r\nOK\r\n");
    QSettings().setValue("RS485/Address", 95);
    rig.window->show();
    // The width before any identification is shown, the bound the rest of the test holds the
    // window to.
    const int initialWidth = rig.window->width();

    QVERIFY(connectThrough(*rig.window, rig.port(), true));
    QTRY_COMPARE(rig.window->statusBar()->currentMessage(), QString("Config read"));
    QVERIFY2(rig.window->width() <= initialWidth, qPrintable(QString::number(rig.window->width())));
    QVERIFY(rig.window->minimumSizeHint().width() <= initialWidth);
    QLabel *label = rig.devInfo();
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // The tooltip carries the whole text escaped as HTML; converting it back gives the
    // identification exactly.
    QCOMPARE(QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText(), identification);
    // The shown text fits the label's contents, so it was elided rather than allowed to widen the
    // label.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    // The markup is shown as characters, not interpreted.
    QVERIFY(label->text().startsWith("<b>WWW"));

    // Destroying the window lets it store its geometry; a new window built from that store must be
    // no wider.
    rig.window.reset();
    TagvaneConfig next;
    QVERIFY(next.width() <= initialWidth);
}

void TestConnectionSequence::networkOpenThatHangs_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("cancelSaid");

    // Cancel ends the open with a failure message; a quit ends it as a quit, with no such message.
    QTest::newRow("Cancel") << "Cancel" << int(ConnectFailure::PortNotOpened) << true;
    QTest::newRow("quit request") << "quit request" << int(ConnectFailure::QuitRequested) << false;
}

// A serial server that takes the connection and never answers: while the window waits for it,
// its own timers keep firing, and Cancel, or a quit, ends the open with the port closed and no
// box about a failure.
void TestConnectionSequence::networkOpenThatHangs()
{
    QFETCH(QString, way);
    QFETCH(int, reason);
    QFETCH(bool, cancelSaid);
    // A TCP server that accepts the connection and never sends anything.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> clients;
    // The accepted sockets are kept so they stay open and their state can be checked at the end.
    connect(&server, &QTcpServer::newConnection, &server, [&server, &clients] {
        while (server.hasPendingConnections())
            clients.append(server.nextPendingConnection());
    });
    TagvaneConfig window;
    window.show();
    auto comm = window.findChild<UARTCommunicator *>();
    QVERIFY(comm);
    int ticks = 0;
    // A 10 ms timer proves the window's event loop keeps running while the open waits.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
    ticker.start(10);
    ModalWatch boxes;
    QSignalSpy over(&window, &TagvaneConfig::connectFinished);
    // A rfc2217 URL makes the window open the port over the network.
    const QString port = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());

    window.startConnecting(port, true);
    // Either the server saw the connection, or the sequence already finished; the latter fails
    // just below.
    QTRY_VERIFY_WITH_TIMEOUT(!clients.isEmpty() || !over.isEmpty(), TestSupport::timeLimit(5000));
    const int ticksAtConnection = ticks;
    // Three ticks after the connection show that timers ran during the open.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= ticksAtConnection + 3, TestSupport::timeLimit(5000));
    QVERIFY2(comm->isOpening() && over.isEmpty(), "the open ended by itself");
    // The open has its own progress dialog, named, showing the port it is waiting on.
    auto progress = window.findChild<QProgressDialog *>("openProgress");
    QVERIFY(progress && progress->isVisible());
    QVERIFY2(progress->labelText().contains(port), qPrintable(progress->labelText()));

    if (way == "Cancel") {
        QPushButton *cancel = nullptr;
        // The Cancel button is found by its text.
        for (auto button : progress->findChildren<QPushButton *>()) {
            if (button->text() == "Cancel")
                cancel = button;
        }
        QVERIFY(cancel);
        cancel->click();
    } else {
        window.requestQuit();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!over.isEmpty(), TestSupport::timeLimit(2000));
    // A quit leaves Qt's quit flag set; it is cleared before the checks that follow.
    if (way != "Cancel")
        clearQuitFlag();
    QCOMPARE(over.first().first().toBool(), false);
    const ConnectFailure &failure = window.connectFailure();
    QCOMPARE(int(failure.reason), reason);
    // Only the Cancel row expects the open's failure text to say it was cancelled.
    if (cancelSaid)
        QCOMPARE(failure.openFailure, "Opening " + port + " was cancelled.");
    QVERIFY(!comm->isOpen());
    QVERIFY(!comm->isOpening());
    // The server sees the connection given up.
    QTRY_COMPARE_WITH_TIMEOUT(clients.first()->state(), QAbstractSocket::UnconnectedState,
                              TestSupport::timeLimit(2000));
    // The open's progress dialog is deleted afterwards, so it is polled until it is gone.
    QTRY_VERIFY(!window.findChild<QProgressDialog *>("openProgress"));
    // Neither way ends in a box about the failure.
    QVERIFY(!boxes.appeared());
}

// Creates the QApplication the window and the modal dialogs need, then runs the slots.
QTEST_MAIN(TestConnectionSequence)
#include "tst_connectionsequence.moc"
