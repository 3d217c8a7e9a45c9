#include "boxwatch.h"
#include "editedreaderstate.h"
#include "linepeer.h"
#include "modalguard.h"
#include "qhexlineedit.h"
#include "readerbus.h"
#include "scriptedprompter.h"
#include "tagvaneconfig.h"
#include "testsupport.h"
#include "uartcommunicator.h"
#include "windowrig.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(ReaderFaults)

namespace {

constexpr uint8_t ReaderAddress = 95;

const QStringList ReadCommands = {"AT+[?", "AT+L?;+Z?;+G?;+T?;+SCAN?", "AT+K?", "AT+F?"};
const QByteArray MalformedConnectivity("+[=1\r\nOK\r\n");
const QString InvalidConfigText = QStringLiteral(
        "The device reported an invalid/unrecognized config. Please update the firmware and/or "
        "this software");
const QString FormatTooLongText
        = QStringLiteral("The format line is too long. Maximum allowed length is 32 characters.");
const QString NoticeText = QStringLiteral(
        "New connectivity values (addres, baudrate, etc) will be applied only after a device "
        "reset");
const QString FirmwareQuestion = QStringLiteral(
        "Are you sure?\nPlease consult the manual and the update repository before applying a "
        "firmware update.");

// What the reader of a scripted line answers to each query of a read.
const QByteArray ScriptedConnectivity("+[=95,10,2,8,19200,25\r\nOK\r\n");
const QByteArray ScriptedDevice("+L1\r\n+Z0\r\n+G=40\r\n+T1234\r\n+SCAN=1\r\nOK\r\n");
const QByteArray ScriptedKeys("+BA0A1A2A3A4A5\r\nOK\r\n");
const QByteArray ScriptedFormat("+F=%u\r\nOK\r\n");

// Every field of the form as "name=value", so a comparison shows which one differs.
QStringList formValues(const QWidget *window)
{
    QStringList values;
    for (QSpinBox *spin : window->findChildren<QSpinBox *>())
        values << QStringLiteral("%1=%2").arg(spin->objectName()).arg(spin->value());
    for (QComboBox *combo : window->findChildren<QComboBox *>())
        values << QStringLiteral("%1=%2").arg(combo->objectName()).arg(combo->currentIndex());
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isCheckable())
            values << QStringLiteral("%1=%2").arg(button->objectName()).arg(button->isChecked());
    }
    for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
        if (!edit->objectName().isEmpty())
            values << QStringLiteral("%1=%2").arg(edit->objectName(), edit->text());
    }
    return values;
}

QByteArray deviceReply(const char *gain)
{
    return QByteArray("+L1\r\n+Z0\r\n") + gain + "\r\n+T1234\r\n+SCAN=1\r\nOK\r\n";
}

void compareStates(const ReaderState &actual, const ReaderState &expected, bool withOptionalKeys)
{
    QCOMPARE(actual.busAddress, expected.busAddress);
    QCOMPARE(actual.stopBitsCode, expected.stopBitsCode);
    QCOMPARE(actual.parity, expected.parity);
    QCOMPARE(actual.baudRate, expected.baudRate);
    QCOMPARE(actual.linkTimeout, expected.linkTimeout);
    QCOMPARE(actual.ledEnabled, expected.ledEnabled);
    QCOMPARE(actual.buzzerEnabled, expected.buzzerEnabled);
    QCOMPARE(actual.gain, expected.gain);
    QCOMPARE(actual.scanOnPowerUp, expected.scanOnPowerUp);
    QCOMPARE(actual.scanInterval, expected.scanInterval);
    QCOMPARE(actual.classicKeyType, expected.classicKeyType);
    QCOMPARE(actual.classicKey, expected.classicKey);
    if (withOptionalKeys) {
        QCOMPARE(actual.ultralightKey, expected.ultralightKey);
        QCOMPARE(actual.plusKey, expected.plusKey);
    }
    QCOMPARE(actual.outputFormat, expected.outputFormat);
}

} // namespace

class TestTagvaneConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initialForm();
    void geometryStoredAndRestored();
    void readFillsEveryWidget_data();
    void readFillsEveryWidget();
    void editedWriteRoundTrips();
    void writeRightAfterReadSkipsConnectivity();
    void connectivityEditBringsNotice_data();
    void connectivityEditBringsNotice();
    void keyGroupsFollowTheReader();
    void formatLineLimit_data();
    void formatLineLimit();
    void formatMadeTooLongDuringWrite();
    void buttonsDoNothingWithPortClosed();
    void errorReplyKeepsSession_data();
    void errorReplyKeepsSession();
    void incompleteReplyMovesOn_data();
    void incompleteReplyMovesOn();
    void formatCheckedBeforeAnyProbe();
    void garbledValuesAreNoValues_data();
    void garbledValuesAreNoValues();
    void silenceKeepsSession_data();
    void silenceKeepsSession();
    void lateReplyAfterTimeoutIsIgnored();
    void chatteringReaderGetsOneBoxAtATime();
    void strayFrameWhileBoxOpen_data();
    void strayFrameWhileBoxOpen();
    void stoppedWriteStaysStopped_data();
    void stoppedWriteStaysStopped();
    void readTakesOnlyTheReadersReply_data();
    void readTakesOnlyTheReadersReply();
    void quitStopsTheTraffic_data();
    void quitStopsTheTraffic();
    void firmwareUpgradeYes();
    void firmwareUpgradeNo();
    void firmwareUpgradeRefused();
    void languageStored_data();
    void languageStored();
    void aboutBox();

private:
    template<typename T>
    T *child(const char *name) const
    {
        return WindowTest::child<T>(m_window.get(), name);
    }
    void openWindow(SimulatedReader::Model model = SimulatedReader::PlusModel);
    void openPeerWindow();
    bool read() { return WindowTest::read(m_window.get()); }
    bool write() { return WindowTest::write(m_window.get(), 8000); }
    ReaderState shownState() const { return WindowTest::shownState(m_window.get()); }
    void showState(const ReaderState &state) { WindowTest::showState(m_window.get(), state); }
    QString status() const { return WindowTest::status(m_window.get()); }
    bool controlsEnabled() const { return WindowTest::controlsEnabled(m_window.get()); }
    // Says Yes to the question for a bit rate off the standard list when `yesToRate` is set.
    void closeEveryModal(bool yesToRate = false);

    std::unique_ptr<ReaderBus> m_bus;
    std::unique_ptr<LinePeer> m_peer;
    SimulatedReader *m_reader = nullptr;
    std::unique_ptr<TagvaneConfig> m_window;
    UARTCommunicator *m_comm = nullptr;
    // Lives for one test only, so no test's boxes are answered by another test's helper.
    std::unique_ptr<QTimer> m_modalWatch;
    QStringList m_modalsSeen;
};

void TestTagvaneConfig::initTestCase()
{
    TestSupport::isolateSettings();
    // Windows come and go between tests; only the window's own quit may end the loop.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestTagvaneConfig::init()
{
    QSettings().clear();
}

void TestTagvaneConfig::cleanup()
{
    m_modalWatch.reset();
    m_modalsSeen.clear();
    m_window.reset();
    m_comm = nullptr;
    m_reader = nullptr;
    m_bus.reset();
    m_peer.reset();
    WindowTest::clearQuitFlag();
}

// Records the text of every modal box that opens and closes it at once.
void TestTagvaneConfig::closeEveryModal(bool yesToRate)
{
    m_modalWatch = std::make_unique<QTimer>();
    m_modalWatch->setInterval(5);
    // It answers every box itself, so the guard leaves them to it while it runs.
    ModalGuard::instance()->watchStarted();
    connect(m_modalWatch.get(), &QObject::destroyed, [] { ModalGuard::instance()->watchEnded(); });
    connect(m_modalWatch.get(), &QTimer::timeout, this, [this, yesToRate] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        auto box = qobject_cast<QMessageBox *>(modal);
        m_modalsSeen << (box ? box->text() : modal->windowTitle());
        if (box && yesToRate && box->text().contains("outside the standard list")) {
            box->button(QMessageBox::Yes)->click();
            return;
        }
        modal->close();
    });
    m_modalWatch->start();
}

void TestTagvaneConfig::openWindow(SimulatedReader::Model model)
{
    m_bus = std::make_unique<ReaderBus>();
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_bus->start());
    m_reader = m_bus->addReader(ReaderAddress, model);
    m_window = std::make_unique<TagvaneConfig>();
    m_comm = WindowTest::openPort(m_window.get(), m_bus->devicePath(), ReaderAddress);
    QVERIFY(m_comm);
}

// A line the test plays itself, with one simulated reader answering the ordinary traffic.
void TestTagvaneConfig::openPeerWindow()
{
    m_peer = std::make_unique<LinePeer>();
    if (!m_peer->isValid())
        QSKIP(qPrintable(m_peer->errorString()));
    m_reader = m_peer->addReader(ReaderAddress, SimulatedReader::PlusModel);
    m_window = std::make_unique<TagvaneConfig>();
    m_comm = WindowTest::openPort(m_window.get(), m_peer->devicePath(), ReaderAddress);
    QVERIFY(m_comm);
}

void TestTagvaneConfig::initialForm()
{
    m_window = std::make_unique<TagvaneConfig>();
    QCOMPARE(m_window->objectName(), QStringLiteral("TagvaneConfig"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("TagvaneCfg v1.2.2"));
    // As high as built and at least as wide, wider where the screen has room for the readers
    // beside the form; never beyond the screen.
    const QSize screen = m_window->screen()->availableGeometry().size();
    QCOMPARE(m_window->height(), qMin(638, screen.height()));
    QVERIFY2(m_window->width() >= qMin(658, screen.width()) && m_window->width() <= screen.width(),
             qPrintable(QString::number(m_window->width())));
    QVERIFY(child<QToolBar>("mainToolBar")->isHidden());

    for (const char *name :
         {"addressSpin", "baudSpin", "timeoutSpin", "gainSpin", "intervalSpin"}) {
        auto spin = child<QSpinBox>(name);
        QCOMPARE(spin->value(), spin->minimum());
    }
    QCOMPARE(child<QSpinBox>("baudSpin")->minimum(), 1200);
    QCOMPARE(child<QSpinBox>("gainSpin")->minimum(), 18);
    QCOMPARE(child<QComboBox>("stopCombo")->currentIndex(), 0);
    QCOMPARE(child<QComboBox>("parityCombo")->currentText(), QStringLiteral("None"));
    QVERIFY(!child<QCheckBox>("ledCheck")->isChecked());
    QVERIFY(child<QRadioButton>("keyARadio")->isChecked());
    QCOMPARE(child<QHexLineEdit>("keyEdit")->text().size(), 12);
    QCOMPARE(child<QHexLineEdit>("ulevEdit")->text().size(), 8);
    QCOMPARE(child<QHexLineEdit>("keyplusEdit")->text().size(), 32);
    QVERIFY(!child<QGroupBox>("ulevGroup")->isEnabled());
    QVERIFY(!child<QGroupBox>("plusBox")->isEnabled());
    QVERIFY(!child<QToolButton>("fwTool")->icon().isNull());
    // Identification text comes from the reader and must never be read as markup.
    QCOMPARE(child<QLabel>("devInfoLabel")->textFormat(), Qt::PlainText);

    auto address = child<QSpinBox>("addressSpin");
    address->setValue(254);
    QCOMPARE(address->text(), QStringLiteral("0xfe"));
    address->setValue(300);
    QCOMPARE(address->value(), 254);
}

void TestTagvaneConfig::geometryStoredAndRestored()
{
    // Never shown, deleted at once: the keys are written all the same.
    m_window = std::make_unique<TagvaneConfig>();
    m_window.reset();
    QVERIFY(QSettings().contains("UI/Geometry"));
    QVERIFY(QSettings().contains("UI/State"));

    m_window = std::make_unique<TagvaneConfig>();
    m_window->resize(700, 520);
    m_window.reset();
    m_window = std::make_unique<TagvaneConfig>();
    QCOMPARE(m_window->size(), QSize(700, 520));
    QVERIFY(child<QToolBar>("mainToolBar")->isHidden());
}

void TestTagvaneConfig::readFillsEveryWidget_data()
{
    QTest::addColumn<ReaderFaults>("faults");
    QTest::newRow("whole frames") << ReaderFaults();
    ReaderFaults pieces;
    pieces.pieceSize = 3;
    pieces.junkBefore = QByteArray("\x01\x02\x03");
    QTest::newRow("frames in pieces, junk before") << pieces;
    // The copy answers nothing: it must not move the read on before the next reply is in.
    ReaderFaults twice;
    twice.answerTwice = true;
    twice.delayMs = 30;
    QTest::newRow("every reply twice, a little late") << twice;
    ReaderFaults echo;
    echo.copyAfterMs = 1;
    QTest::newRow("every reply again 1 ms later") << echo;
    // A reader with scanning on reports cards whatever it is asked.
    ReaderFaults scanning;
    scanning.pushLine = "+CARD=04A1B2C3D4";
    scanning.pushEveryMs = 7;
    QTest::newRow("card lines pushed every 7 ms") << scanning;
}

void TestTagvaneConfig::readFillsEveryWidget()
{
    QFETCH(ReaderFaults, faults);
    openWindow();
    const ReaderState state = TestSupport::editedReaderState();
    m_reader->setState(state);
    m_reader->setFaults(faults);

    QVERIFY(read());
    compareStates(shownState(), state, true);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_bus->commandLog(), ReadCommands);
    // What the form shows is what a Write sends back: the reader's own format line.
    m_bus->clearLog();
    QVERIFY(write());
    QCOMPARE(m_bus->commandLog().value(2), "AT+F=" + state.outputFormat);
    QCOMPARE(m_reader->state().outputFormat, state.outputFormat);
}

void TestTagvaneConfig::editedWriteRoundTrips()
{
    openWindow();
    QVERIFY(read());
    m_bus->clearLog();

    const ReaderState edited = TestSupport::editedReaderState();
    showState(edited);
    ScriptedPrompter notice;
    notice.expect("Connectivity Parameters", "OK", "applied only after a device reset");
    m_window->setPrompter(&notice);
    QVERIFY(write());
    QCOMPARE(notice.pending(), 0);
    QCOMPARE(notice.unexpected(), QStringList());

    // The new address is probed first: the empty message of the connection sequence.
    const QStringList expected = {
            "",
            "AT+[=33,15,2,8, 9600,25",
            "AT+L0;+Z0;+G=40;+T1234;+SCAN0",
            "AT+KBA0A1A2A3A4A5;+KU0011AABB;+KX00112233445566778899AABBCCDDEEFF",
            "AT+F=%1 test",
            "AT+P",
    };
    QCOMPARE(m_bus->commandLog(), expected);
    compareStates(m_reader->state(), edited, true);
    if (QTest::currentTestFailed())
        return;

    // Clear the form so the second read has to bring every value back.
    showState(ReaderState());
    m_bus->clearLog();
    // The cleared fields are edits the reader does not have: Read asks first.
    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "Discard and Read");
    m_window->setPrompter(&prompter);
    QVERIFY(read());
    QCOMPARE(prompter.unexpected(), QStringList());
    compareStates(shownState(), edited, true);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_bus->commandLog(), ReadCommands);
}

void TestTagvaneConfig::writeRightAfterReadSkipsConnectivity()
{
    openWindow();
    QVERIFY(read());
    m_bus->clearLog();
    closeEveryModal();

    child<QPushButton>("writeButton")->click();
    QCOMPARE(status(), QStringLiteral("Writing config..."));
    QVERIFY(QTest::qWaitFor([this] { return controlsEnabled(); }, TestSupport::timeLimit(8000)));
    QCOMPARE(status(), QStringLiteral("Config written"));
    QCOMPARE(m_modalsSeen, QStringList());
    QCOMPARE(m_bus->commandLog().value(0), QStringLiteral("AT+L1;+Z1;+G=33;+T500;+SCAN2"));
    QCOMPARE(m_bus->commandLog().size(), 4);
}

void TestTagvaneConfig::connectivityEditBringsNotice_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("rateAnswer"); // to the question for a rate off the list; "" none
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("firstWrite"); // "": nothing goes out
    QTest::newRow("address") << "addressSpin"
                             << "" << true << "AT+[=96,10,0,8, 115200,10";
    QTest::newRow("baud off the list") << "baudSpin"
                                       << "Yes" << true << "AT+[=95,10,0,8, 115201,10";
    QTest::newRow("baud off the list, declined") << "baudSpin"
                                                 << "Cancel" << false << "";
    QTest::newRow("timeout") << "timeoutSpin"
                             << "" << true << "AT+[=95,10,0,8, 115200,11";
    QTest::newRow("stop bits") << "stopCombo"
                               << "" << true << "AT+[=95,15,0,8, 115200,10";
    QTest::newRow("parity") << "parityCombo"
                            << "" << true << "AT+[=95,10,1,8, 115200,10";
    QTest::newRow("gain is no connectivity") << "gainSpin"
                                             << "" << false << "AT+L1;+Z1;+G=34;+T500;+SCAN2";
}

void TestTagvaneConfig::connectivityEditBringsNotice()
{
    QFETCH(QString, widget);
    QFETCH(QString, rateAnswer);
    QFETCH(bool, notice);
    QFETCH(QString, firstWrite);
    openWindow();
    QVERIFY(read());
    m_bus->clearLog();

    if (auto spin = m_window->findChild<QSpinBox *>(widget))
        spin->stepUp();
    else
        m_window->findChild<QComboBox *>(widget)->setCurrentIndex(1);

    closeEveryModal(rateAnswer == "Yes");
    if (firstWrite.isEmpty()) {
        child<QPushButton>("writeButton")->click();
        QVERIFY(QTest::qWaitFor([this] { return !m_modalsSeen.isEmpty(); },
                                TestSupport::timeLimit(5000)));
        QTest::qWait(100);
        QVERIFY(controlsEnabled());
        QCOMPARE(m_modalsSeen.size(), 1);
        QVERIFY2(m_modalsSeen.first().contains("0x5F to 115201 bit/s"),
                 qPrintable(m_modalsSeen.first()));
        QCOMPARE(m_bus->received().size(), 0);
        return;
    }
    QVERIFY(write());
    QCOMPARE(m_modalsSeen.size(), int(notice) + int(!rateAnswer.isEmpty()));
    if (!rateAnswer.isEmpty())
        QVERIFY(m_modalsSeen.first().contains("outside the standard list"));
    if (notice)
        QVERIFY(m_modalsSeen.last().contains("applied only after a device reset"));
    QStringList log = m_bus->commandLog();
    // A new address is probed before the line goes out.
    if (widget == "addressSpin")
        QCOMPARE(log.takeFirst(), QString());
    QCOMPARE(log.value(0), firstWrite);
    QCOMPARE(log.size(), notice ? 5 : 4);
    QCOMPARE(log.last(), QStringLiteral("AT+P"));

    // The flag was cleared when the connectivity write went out: the next write skips it.
    m_bus->clearLog();
    QVERIFY(write());
    QVERIFY(m_bus->commandLog().value(0).startsWith("AT+L"));
}

void TestTagvaneConfig::keyGroupsFollowTheReader()
{
    openWindow(SimulatedReader::PlusModel);
    QVERIFY(read());
    QVERIFY(child<QGroupBox>("ulevGroup")->isEnabled());
    QVERIFY(child<QGroupBox>("plusBox")->isEnabled());

    // A reader without those keys: the next read disables both groups again, and the keys
    // write leaves them out.
    m_reader->setModel(SimulatedReader::Classic);
    QVERIFY(read());
    QVERIFY(!child<QGroupBox>("ulevGroup")->isEnabled());
    QVERIFY(!child<QGroupBox>("plusBox")->isEnabled());
    m_bus->clearLog();
    QVERIFY(write());
    QCOMPARE(m_bus->commandLog().value(1), QStringLiteral("AT+KAFFFFFFFFFFFF"));
}

void TestTagvaneConfig::formatLineLimit_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("sent");
    QTest::newRow("32") << QString(32, 'x') << true << "AT+F=" + QString(32, 'x');
    // Ends in a plain letter: a format line ending in "?" would read as a query to the reader.
    QTest::newRow("32 outside latin-1")
            << QString(31, QChar(0x0434)) + 'x' << true << "AT+F=" + QString(31, '?') + 'x';
    QTest::newRow("33") << QString(33, 'x') << false << QString();
}

void TestTagvaneConfig::formatLineLimit()
{
    QFETCH(QString, format);
    QFETCH(bool, accepted);
    QFETCH(QString, sent);
    openWindow();
    QVERIFY(read());
    m_bus->clearLog();
    child<QLineEdit>("fmtEdit")->setText(format);

    if (accepted) {
        QVERIFY(write());
        QCOMPARE(m_bus->commandLog().value(2), sent);
        return;
    }
    ScriptedPrompter prompter;
    prompter.expect("Output Format", "OK");
    m_window->setPrompter(&prompter);
    child<QPushButton>("writeButton")->click();
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(prompter.asked().first().text,
             QStringLiteral(
                     "The format line is too long. Maximum allowed length is 32 characters."));
    QVERIFY(controlsEnabled());
    QCOMPARE(status(), QStringLiteral("Config read"));
    // Long enough for a stray reply timer to have fired if the refused write had started one.
    QTest::qWait(200);
    QVERIFY(m_bus->commandLog().isEmpty());
}

void TestTagvaneConfig::formatMadeTooLongDuringWrite()
{
    openWindow();
    QVERIFY(read());
    m_bus->clearLog();
    child<QSpinBox>("baudSpin")->setValue(9600);
    // The user lengthens the line while the reader works on the connectivity write.
    connect(m_bus.get(), &ReaderBus::frameReceived, this, [this](const UARTMessage &frame) {
        if (frame.data.startsWith("AT+[="))
            child<QLineEdit>("fmtEdit")->setText(QString(40, 'y'));
    });
    ScriptedPrompter prompter;
    prompter.expect("Connectivity Parameters", "OK");
    prompter.expect("Output Format", "OK");
    m_window->setPrompter(&prompter);
    child<QPushButton>("writeButton")->click();

    QVERIFY(QTest::qWaitFor([this] { return controlsEnabled(); }, TestSupport::timeLimit(5000)));
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    QVERIFY(prompter.asked().last().text.startsWith("The format line is too long."));
    QCOMPARE(m_bus->commandLog(), QStringList {"AT+[=95,10,0,8, 9600,10"});
    // Buttons are back and a second write can start.
    child<QLineEdit>("fmtEdit")->setText("%u");
    m_bus->clearLog();
    QVERIFY(write());
    QCOMPARE(m_bus->commandLog().value(0), QStringLiteral("AT+L1;+Z1;+G=33;+T500;+SCAN2"));
}

void TestTagvaneConfig::buttonsDoNothingWithPortClosed()
{
    openWindow();
    m_comm->close();
    closeEveryModal();
    for (const char *name : {"readButton", "writeButton"})
        child<QPushButton>(name)->click();
    child<QToolButton>("fwTool")->click();
    QTest::qWait(100);
    QCOMPARE(m_modalsSeen, QStringList());
    QVERIFY(controlsEnabled());
    QVERIFY(status().isEmpty());
    QVERIFY(m_bus->commandLog().isEmpty());
}

void TestTagvaneConfig::errorReplyKeepsSession_data()
{
    QTest::addColumn<QByteArray>("errorTo");
    QTest::addColumn<bool>("duringWrite");
    QTest::newRow("keys query") << QByteArray("AT+K?") << false;
    QTest::newRow("apply") << QByteArray("AT+P") << true;
}

void TestTagvaneConfig::errorReplyKeepsSession()
{
    QFETCH(QByteArray, errorTo);
    QFETCH(bool, duringWrite);
    openWindow();
    m_reader->setState(TestSupport::editedReaderState());
    if (duringWrite) {
        QVERIFY(read());
        child<QSpinBox>("gainSpin")->setValue(41);
    }
    ReaderFaults faults;
    faults.errorTo = errorTo;
    m_reader->setFaults(faults);
    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "OK", "Device communication error");
    m_window->setPrompter(&prompter);
    QSignalSpy trouble(m_window.get(), &TagvaneConfig::readerStatusChanged);
    QSignalSpy quits(qApp, &QCoreApplication::aboutToQuit);

    child<QPushButton>(duringWrite ? "writeButton" : "readButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(), TestSupport::timeLimit(10000));
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(m_bus->commandLog().last(), QString::fromLatin1(errorTo));
    QCOMPARE(trouble.size(), 1);
    QCOMPARE(trouble.first().at(0).value<uint8_t>(), ReaderAddress);
    QCOMPARE(trouble.first().at(1).value<TagvaneConfig::ReaderTrouble>(),
             TagvaneConfig::ReaderTrouble::Error);
    QVERIFY(quits.isEmpty());
    QVERIFY(m_window->isVisible());
    // What the earlier replies brought stays, and so do the user's edits and their mark.
    QCOMPARE(child<QSpinBox>("gainSpin")->value(), duringWrite ? 41 : 40);
    QCOMPARE(m_window->hasUnwrittenChanges(), duringWrite);
    // The reader is at hand again once it answers.
    m_reader->setFaults(ReaderFaults());
    if (duringWrite)
        prompter.expect("Tagvane", "Discard and Read");
    QVERIFY(read());
    QCOMPARE(prompter.unexpected(), QStringList());
}

void TestTagvaneConfig::incompleteReplyMovesOn_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("label");   // of the field the reply left out
    QTest::addColumn<QString>("missing"); // its name in the status bar
    QTest::addColumn<QString>("edit");    // the field edited before the write
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("sent");    // what one of the write's commands holds
    QTest::addColumn<QString>("notSent"); // how a command left out begins; empty: none

    const QByteArray format = ReaderCommands::ReadFormat;
    const QByteArray device = ReaderCommands::ReadDevice;
    const QByteArray noGain("+L1\r\n+Z0\r\n+T1234\r\n+SCAN=1\r\nOK\r\n");
    QTest::newRow("format: OK alone, another field edited")
            << format << QByteArray("OK\r\n") << "label_4"
            << "format line"
            << "gainSpin" << QVariant(20) << "+G=20;"
            << "AT+F";
    QTest::newRow("format: OK alone, the format edited")
            << format << QByteArray("OK\r\n") << "label_4"
            << "format line"
            << "fmtEdit" << QVariant("%u x") << "AT+F=%u x" << QString();
    QTest::newRow("device: no gain, another section edited")
            << device << noGain << "label_2"
            << "gain"
            << "fmtEdit" << QVariant("%u x") << "AT+F=%u x"
            << "AT+L";
    QTest::newRow("device: no gain, the gain edited")
            << device << noGain << "label_2"
            << "gain"
            << "gainSpin" << QVariant(20) << "+G=20;" << QString();
}

// "OK" without a line the query returns moves the read on; the field it left out is marked,
// and goes back to the reader only once the user has edited it.
void TestTagvaneConfig::incompleteReplyMovesOn()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);
    QFETCH(QString, label);
    QFETCH(QString, missing);
    QFETCH(QString, edit);
    QFETCH(QVariant, value);
    QFETCH(QString, sent);
    QFETCH(QString, notSent);
    openWindow();
    ReaderFaults faults;
    faults.answerTo = query;
    faults.answerWith = reply;
    m_reader->setFaults(faults);
    ScriptedPrompter prompter;
    m_window->setPrompter(&prompter);

    child<QPushButton>("readButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(), TestSupport::timeLimit(10000));
    QCOMPARE(prompter.asked().size(), 0);
    QCOMPARE(m_bus->commandLog(), ReadCommands);
    QVERIFY2(status().startsWith("Config read") && status().contains(missing),
             qPrintable(status()));
    QVERIFY(child<QLabel>(qPrintable(label))->font().italic());
    QVERIFY(child<QLabel>(qPrintable(label))->toolTip().contains("Not reported"));
    // Nothing is an edit yet: the field's value is no one's.
    QVERIFY(!m_window->hasUnwrittenChanges());

    m_reader->setFaults(ReaderFaults());
    QWidget *field = child<QWidget>(qPrintable(edit));
    if (auto spin = qobject_cast<QSpinBox *>(field))
        spin->setValue(value.toInt());
    else
        qobject_cast<QLineEdit *>(field)->setText(value.toString());
    m_bus->clearLog();
    child<QPushButton>("writeButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled() && status().startsWith("Config written"),
                             TestSupport::timeLimit(10000));
    const QStringList log = m_bus->commandLog();
    QVERIFY2(!log.filter(sent).isEmpty(), qPrintable(log.join(" | ")));
    if (!notSent.isEmpty()) {
        QVERIFY2(
                log.filter(QRegularExpression("^" + QRegularExpression::escape(notSent))).isEmpty(),
                qPrintable(log.join(" | ")));
    }
    QCOMPARE(log.last(), QStringLiteral("AT+P"));
    QCOMPARE(status().contains(missing), edit != (label == "label_4" ? "fmtEdit" : "gainSpin"));
    QCOMPARE(prompter.unexpected(), QStringList());
}

// A format line the reader cannot take stops the write before anything goes out: the probe of
// the new address as well.
void TestTagvaneConfig::formatCheckedBeforeAnyProbe()
{
    openWindow();
    QVERIFY(read());
    m_bus->clearLog();
    child<QSpinBox>("addressSpin")->setValue(0x21);
    child<QLineEdit>("fmtEdit")->setText(QString(40, 'y'));
    ScriptedPrompter prompter;
    prompter.expect("Output Format", "OK", "too long");
    m_window->setPrompter(&prompter);
    child<QPushButton>("writeButton")->click();
    QCOMPARE(prompter.pending(), 0);
    QVERIFY(controlsEnabled());
    QTest::qWait(TestSupport::timeLimit(300));
    QCOMPARE(m_bus->commandLog(), QStringList());
    QCOMPARE(prompter.unexpected(), QStringList());
}

void TestTagvaneConfig::garbledValuesAreNoValues_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("quits");
    QTest::addColumn<int>("gain");

    const QByteArray device = ReaderCommands::ReadDevice;
    auto deviceReply = [](const char *gain, const char *interval) {
        return QByteArray("+L1\r\n+Z0\r\n") + gain + "\r\n" + interval + "\r\n+SCAN=2\r\nOK\r\n";
    };
    const QString lacks = QStringLiteral("The device's reply lacks the values that were asked for");
    // Text where a number belongs is no value the form could show as the reader's.
    QTest::newRow("gain no number")
            << device << deviceReply("+G=abc", "+T500") << lacks << true << 18;
    QTest::newRow("gain empty") << device << deviceReply("+G=", "+T500") << lacks << true << 18;
    // Nothing of such a reply is applied, its good lines neither.
    QTest::newRow("interval no number")
            << device << deviceReply("+G=40", "+Tabc") << lacks << true << 18;
    // A number out of range is no value of the reader's either: brought into the field, the
    // next Write would send the reader a gain nobody asked for.
    QTest::newRow("gain above range")
            << device << deviceReply("+G=60", "+T500") << lacks << true << 18;
    // A connectivity list with an item that is no number is an invalid configuration.
    QTest::newRow("connectivity stop bits no number")
            << QByteArray(ReaderCommands::ReadConnectivity)
            << QByteArray("+[=7,abc,0,8,115200,10\r\nOK\r\n") << InvalidConfigText << false << 33;
}

void TestTagvaneConfig::garbledValuesAreNoValues()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    QFETCH(bool, quits);
    QFETCH(int, gain);
    openWindow();
    ReaderState state = m_reader->state();
    state.gain = 33;
    state.stopBitsCode = 20;
    m_reader->setState(state);
    ReaderFaults faults;
    faults.answerTo = query;
    faults.answerWith = reply;
    m_reader->setFaults(faults);

    ScriptedPrompter prompter;
    const QString title
            = quits ? QStringLiteral("Tagvane") : QStringLiteral("Connectivity Parameters");
    for (int i = 0; i < (quits ? 1 : 2); ++i)
        prompter.expect(title, "OK", box);
    m_window->setPrompter(&prompter);
    if (quits) {
        // The reply is refused and the read ends; the window stays.
        child<QPushButton>("readButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(), TestSupport::timeLimit(10000));
        QVERIFY(m_window->isVisible());
    } else {
        QVERIFY(read());
        // The same reply to the same query again is the reader's answer, not an echo's copy.
        QVERIFY(read());
    }
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(child<QSpinBox>("gainSpin")->value(), gain);
    // The defaults in place of the whole list, its good items too.
    if (query == ReaderCommands::ReadConnectivity)
        QCOMPARE(child<QSpinBox>("addressSpin")->value(), int(ReaderAddress));
}

void TestTagvaneConfig::silenceKeepsSession_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("silentTo");
    QTest::addColumn<int>("replyFromAddress");
    QTest::addColumn<int>("commandsSent");
    QTest::addColumn<int>("replyTimeoutMs");
    // The one row at the real time limit: five seconds is what the user waits.
    QTest::newRow("never answers") << true << QByteArray() << -1 << 1 << 5000;
    // Answered the first command, then nothing: the later commands are guarded too.
    QTest::newRow("silent half-way") << false << QByteArray("AT+K?") << -1 << 3 << 300;
    // 0xFF is what an empty queue returns, so such a frame cannot count as a reply.
    QTest::newRow("replies from 0xFF") << false << QByteArray() << 0xFF << 1 << 300;
    // Another reader's frame answers nothing sent to this one.
    QTest::newRow("replies from another address") << false << QByteArray() << 0x10 << 1 << 300;
}

void TestTagvaneConfig::silenceKeepsSession()
{
    QFETCH(bool, silent);
    QFETCH(QByteArray, silentTo);
    QFETCH(int, replyFromAddress);
    QFETCH(int, commandsSent);
    QFETCH(int, replyTimeoutMs);
    openWindow();
    QCOMPARE(m_window->replyTimeout(), 5000);
    m_window->setReplyTimeout(replyTimeoutMs);
    ReaderFaults faults;
    faults.silent = silent;
    faults.silentTo = silentTo;
    faults.replyFromAddress = replyFromAddress;
    m_reader->setFaults(faults);

    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "OK", "The device is not responding");
    m_window->setPrompter(&prompter);
    QSignalSpy trouble(m_window.get(), &TagvaneConfig::readerStatusChanged);
    QSignalSpy quits(qApp, &QCoreApplication::aboutToQuit);
    QElapsedTimer clock;
    clock.start();
    child<QPushButton>("readButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(prompter.pending() == 0, TestSupport::timeLimit(15000));
    // The whole time limit, less the few percent a coarse Qt timer may fire early.
    QVERIFY(clock.elapsed() >= replyTimeoutMs * 9 / 10);
    QVERIFY(controlsEnabled());
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(m_bus->commandLog().size(), commandsSent);
    QCOMPARE(trouble.size(), 1);
    QCOMPARE(trouble.first().at(1).value<TagvaneConfig::ReaderTrouble>(),
             TagvaneConfig::ReaderTrouble::NoAnswer);
    QVERIFY(quits.isEmpty());
    QVERIFY(status().contains("No answer"));
}

void TestTagvaneConfig::lateReplyAfterTimeoutIsIgnored()
{
    openWindow();
    m_window->setReplyTimeout(300);
    ReaderFaults faults;
    faults.delayMs = 600;
    m_reader->setFaults(faults);

    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "OK", "The device is not responding");
    m_window->setPrompter(&prompter);
    child<QPushButton>("readButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(prompter.pending() == 0, TestSupport::timeLimit(15000));
    // The reader's late answer arrives after the box.
    QTest::qWait(TestSupport::timeLimit(700));
    QCOMPARE(prompter.unexpected(), QStringList());
    // The late reply moved nothing on: no second command went out.
    QCOMPARE(m_bus->commandLog(), QStringList {"AT+[?"});
    QCOMPARE(child<QSpinBox>("gainSpin")->value(), 18);
    QVERIFY(controlsEnabled());
}

void TestTagvaneConfig::chatteringReaderGetsOneBoxAtATime()
{
    openPeerWindow();
    m_peer->overrideReply("AT+[?", MalformedConnectivity);
    // Each box stays long enough for several more malformed lines to arrive behind it.
    BoxWatch boxes(50);
    QTimer chatter;
    int chatterSent = 0;
    connect(&chatter, &QTimer::timeout, this, [&] {
        // Boxes stacking on boxes would never end; a second one open is proof enough.
        if (boxes.mostOpen() > 1)
            chatter.stop();
        m_peer->send(ReaderAddress, MalformedConnectivity);
        ++chatterSent;
    });
    chatter.start(10);

    QVERIFY(read());
    QCOMPARE(boxes.mostOpen(), 1);
    QCOMPARE(m_peer->commandLog(), ReadCommands);
    QVERIFY(!boxes.seen().isEmpty());
    QCOMPARE(boxes.seen().first(), InvalidConfigText);

    // With the read done nothing is awaited: the chatter is dropped as it comes.
    const int boxesAfterRead = boxes.seen().size();
    const int sentAfterRead = chatterSent;
    QTRY_VERIFY(chatterSent >= sentAfterRead + 20);
    QTRY_COMPARE(m_comm->queue(), 0);
    QCOMPARE(boxes.seen().size(), boxesAfterRead);
    QCOMPARE(m_peer->commandLog(), ReadCommands);
}

void TestTagvaneConfig::strayFrameWhileBoxOpen_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("boxes");

    const QStringList write = {
            "AT+[=95,10,0,8, 9600,10",
            "AT+L1;+Z1;+G=33;+T500;+SCAN2",
            "AT+KAFFFFFFFFFFFF;+KUFFFFFFFF;+KX" + QString(32, 'F'),
            "AT+F=%u",
            "AT+P",
    };
    QTest::newRow("connectivity notice, a stray reply")
            << "notice" << QByteArray("OK\r\n") << write << QStringList {NoticeText};
    // The error answers nothing that was asked: no fatal box, and the write goes on.
    QTest::newRow("connectivity notice, a stray error")
            << "notice" << QByteArray("ERROR\r\n") << write << QStringList {NoticeText};
    QTest::newRow("invalid connectivity warning")
            << "invalid config" << MalformedConnectivity << ReadCommands
            << QStringList {InvalidConfigText};
    QTest::newRow("output format warning")
            << "format" << QByteArray("OK\r\n") << QStringList(write.mid(1, 2))
            << QStringList {FormatTooLongText};
}

// A box of the handler (or of the write it started) is open and a frame arrives: the frame must
// neither run the sequence a second time nor open a second box.
void TestTagvaneConfig::strayFrameWhileBoxOpen()
{
    QFETCH(QString, box);
    QFETCH(QByteArray, stray);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, boxes);
    openPeerWindow();
    QVERIFY(read());
    m_peer->clearLog();

    if (box == "notice")
        child<QSpinBox>("baudSpin")->setValue(9600);
    if (box == "invalid config")
        m_peer->overrideReply("AT+[?", MalformedConnectivity);
    if (box == "format") {
        connect(m_peer.get(), &LinePeer::frameReceived, this, [this](const UARTMessage &frame) {
            if (frame.data.startsWith("AT+K"))
                child<QLineEdit>("fmtEdit")->setText(QString(40, 'y'));
        });
    }

    QSignalSpy frames(m_comm, &UARTCommunicator::readyRead);
    int strayTaken = -1;
    BoxWatch watch;
    watch.setOnOpen([&](QWidget *) {
        if (strayTaken >= 0)
            return;
        strayTaken = frames.count() + 2;
        m_peer->send(ReaderAddress, stray);
        m_peer->send(0x10, stray);
    });
    // The box stays until the program has taken the stray frames in.
    watch.setCloseWhen([&] { return frames.count() >= strayTaken; });

    child<QPushButton>(box == "invalid config" ? "readButton" : "writeButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(), TestSupport::timeLimit(8000));
    QCOMPARE(watch.seen(), boxes);
    QCOMPARE(watch.mostOpen(), 1);
    m_peer->readNow();
    QCOMPARE(m_peer->commandLog(), commands);
    if (box != "format")
        QVERIFY(status().startsWith("Config "));
}

void TestTagvaneConfig::stoppedWriteStaysStopped_data()
{
    QTest::addColumn<QByteArray>("stopAt");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("after the connectivity write")
            << QByteArray("AT+[=") << QStringList {"AT+[=95,10,0,8, 9600,10"};
    QTest::newRow("after the keys write")
            << QByteArray("AT+K")
            << QStringList {"AT+[=95,10,0,8, 9600,10", "AT+L1;+Z1;+G=33;+T500;+SCAN2",
                            "AT+KAFFFFFFFFFFFF;+KUFFFFFFFF;+KX" + QString(32, 'F')};
}

// The format line is made too long while the reader works on a command, so the write stops
// with the buttons given back. Once the user has mended the line, a stray frame must not
// carry on the write the user was told had stopped.
void TestTagvaneConfig::stoppedWriteStaysStopped()
{
    QFETCH(QByteArray, stopAt);
    QFETCH(QStringList, sent);
    openPeerWindow();
    QVERIFY(read());
    m_peer->clearLog();
    child<QSpinBox>("baudSpin")->setValue(9600);
    connect(m_peer.get(), &LinePeer::frameReceived, this, [this, stopAt](const UARTMessage &frame) {
        if (frame.data.startsWith(stopAt))
            child<QLineEdit>("fmtEdit")->setText(QString(40, 'y'));
    });
    BoxWatch watch;
    child<QPushButton>("writeButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(), TestSupport::timeLimit(8000));
    QCOMPARE(watch.seen(), (QStringList {NoticeText, FormatTooLongText}));

    child<QLineEdit>("fmtEdit")->setText("%u");
    QSignalSpy frames(m_comm, &UARTCommunicator::readyRead);
    m_peer->send(ReaderAddress, "OK\r\n");
    QVERIFY(frames.wait(3000));
    m_peer->readNow();
    QCOMPARE(m_peer->commandLog(), sent);
    QVERIFY(controlsEnabled());
    QCOMPARE(watch.seen().size(), 2);
}

void TestTagvaneConfig::readTakesOnlyTheReadersReply_data()
{
    QTest::addColumn<int>("strayFrom"); // -1: nothing before the reader's reply
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<QByteArray>("reply"); // the reader's to the device query; null: silence
    QTest::addColumn<QString>("box");      // empty: the read ends with "Config read"
    QTest::addColumn<int>("gain");
    QTest::addColumn<bool>("led");

    const QString none;
    const QString lacks = QStringLiteral("The device's reply lacks the values that were asked for");
    QTest::newRow("the reader's reply")
            << -1 << QByteArray() << ScriptedDevice << none << 40 << true;
    // Another reader's answer first: taken, it would fill the form with that reader's values
    // and make the reader's own reply the answer to the keys query.
    QTest::newRow("another address first, then the reader's")
            << 0x10 << QByteArray("+L0\r\n+Z1\r\n+G=20\r\n+T7\r\n+SCAN=0\r\nOK\r\n")
            << ScriptedDevice << none << 40 << true;
    QTest::newRow("the earlier reply again, then the reader's")
            << int(ReaderAddress) << ScriptedConnectivity << ScriptedDevice << none << 40 << true;
    QTest::newRow("a card line pushed unasked, then the reader's")
            << int(ReaderAddress) << QByteArray("+CARD=04A1B2C3D4\r\n") << ScriptedDevice << none
            << 40 << true;
    // The rows below end the read; what the connectivity reply brought stays.
    QTest::newRow("ERROR") << -1 << QByteArray() << QByteArray("ERROR\r\n")
                           << "Device communication error" << 18 << false;
    QTest::newRow("a value that is no number")
            << -1 << QByteArray() << deviceReply("+G=abc") << lacks << 18 << false;
    QTest::newRow("a value out of its range")
            << -1 << QByteArray() << deviceReply("+G=60") << lacks << 18 << false;
    QTest::newRow("silence") << -1 << QByteArray() << QByteArray() << "The device is not responding"
                             << 18 << false;
}

// A line the test plays in full: the reader's replies are the script's, and before the reply
// to the device query the line may carry a frame that answers nothing asked.
void TestTagvaneConfig::readTakesOnlyTheReadersReply()
{
    QFETCH(int, strayFrom);
    QFETCH(QByteArray, stray);
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    QFETCH(int, gain);
    QFETCH(bool, led);
    m_peer = std::make_unique<LinePeer>();
    if (!m_peer->isValid())
        QSKIP(qPrintable(m_peer->errorString()));
    m_window = std::make_unique<TagvaneConfig>();
    m_comm = WindowTest::openPort(m_window.get(), m_peer->devicePath(), ReaderAddress);
    QVERIFY(m_comm);
    m_window->setReplyTimeout(300);
    const QMap<QByteArray, QByteArray> script
            = {{ReaderCommands::ReadConnectivity, ScriptedConnectivity},
               {ReaderCommands::ReadDevice, reply},
               {ReaderCommands::ReadKeys, ScriptedKeys},
               {ReaderCommands::ReadFormat, ScriptedFormat}};
    connect(m_peer.get(), &LinePeer::frameReceived, this, [&](const UARTMessage &frame) {
        if (frame.addr != ReaderAddress)
            return;
        if (frame.data == ReaderCommands::ReadDevice && strayFrom >= 0)
            m_peer->send(uint8_t(strayFrom), stray);
        const QByteArray answer = script.value(frame.data);
        if (!answer.isNull())
            m_peer->send(ReaderAddress, answer);
    });

    ScriptedPrompter prompter;
    if (!box.isEmpty())
        prompter.expect("Tagvane", "OK", box);
    m_window->setPrompter(&prompter);
    if (box.isEmpty()) {
        QVERIFY(read());
        QCOMPARE(m_peer->commandLog(), ReadCommands);
        QCOMPARE(child<QHexLineEdit>("keyEdit")->text(), QStringLiteral("A0A1A2A3A4A5"));
        QVERIFY(child<QRadioButton>("keyBRadio")->isChecked());
        QCOMPARE(child<QLineEdit>("fmtEdit")->text(), QStringLiteral("%u"));
        QCOMPARE(child<QSpinBox>("intervalSpin")->value(), 1234);
    } else {
        child<QPushButton>("readButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(), TestSupport::timeLimit(10000));
        // Nothing after the query that failed.
        m_peer->readNow();
        QCOMPARE(m_peer->commandLog(), ReadCommands.mid(0, 2));
        QCOMPARE(child<QSpinBox>("intervalSpin")->value(), 0);
    }
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(prompter.asked().size(), box.isEmpty() ? 0 : 1);
    QCOMPARE(child<QSpinBox>("baudSpin")->value(), 19200);
    QCOMPARE(child<QComboBox>("parityCombo")->currentIndex(), 2);
    QCOMPARE(child<QSpinBox>("gainSpin")->value(), gain);
    QCOMPARE(child<QCheckBox>("ledCheck")->isChecked(), led);
}

void TestTagvaneConfig::quitStopsTheTraffic_data()
{
    QTest::addColumn<QString>("start");     // what the user does before the quit
    QTest::addColumn<QByteArray>("quitAt"); // the quit comes as this command arrives; null: with
                                            // the last box
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("sent");

    const QByteArray atBox;
    const QString deviceWrite = QStringLiteral("AT+L1;+Z1;+G=20;+T500;+SCAN2");
    const QString keysWrite = "AT+KAFFFFFFFFFFFF;+KUFFFFFFFF;+KX" + QString(32, 'F');
    QTest::newRow("read, a reply awaited") << "read" << QByteArray("AT+L?") << QStringList()
                                           << QStringList(ReadCommands.mid(0, 2));
    QTest::newRow("read, the invalid-config warning open")
            << "read malformed" << atBox << QStringList {InvalidConfigText}
            << QStringList(ReadCommands.mid(0, 1));
    QTest::newRow("write, a reply awaited") << "write" << QByteArray("AT+K") << QStringList()
                                            << QStringList {deviceWrite, keysWrite};
    QTest::newRow("write, the connectivity notice open")
            << "write connectivity" << atBox << QStringList {NoticeText} << QStringList();
    QTest::newRow("write, the format warning open")
            << "write, format made too long" << atBox << QStringList {FormatTooLongText}
            << QStringList {deviceWrite, keysWrite};
    QTest::newRow("firmware hand-off, the answer awaited")
            << "firmware" << QByteArray("AT+X") << QStringList {FirmwareQuestion}
            << QStringList {"AT+X"};
}

// Closing the program in the middle of a sequence: nothing more goes out, nothing that still
// comes in reaches the form, and no box follows the quit.
void TestTagvaneConfig::quitStopsTheTraffic()
{
    QFETCH(QString, start);
    QFETCH(QByteArray, quitAt);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, sent);
    openWindow();
    m_window->setReplyTimeout(300);
    if (start.startsWith("write") || start == "firmware")
        QVERIFY(read());
    ReaderFaults faults;
    if (start == "read malformed") {
        faults.answerTo = ReaderCommands::ReadConnectivity;
        faults.answerWith = MalformedConnectivity;
    }
    if (start == "firmware")
        faults.silentTo = ReaderCommands::FirmwareUpgrade;
    m_reader->setFaults(faults);
    if (start == "write")
        child<QSpinBox>("gainSpin")->setValue(20);
    if (start == "write connectivity")
        child<QSpinBox>("baudSpin")->setValue(9600);
    if (start == "write, format made too long") {
        child<QSpinBox>("gainSpin")->setValue(20);
        connect(m_bus.get(), &ReaderBus::frameReceived, this, [this](const UARTMessage &frame) {
            if (frame.data.startsWith("AT+K"))
                child<QLineEdit>("fmtEdit")->setText(QString(40, 'y'));
        });
    }
    const QStringList formAtStart = formValues(m_window.get());
    m_bus->clearLog();

    int sentAtQuit = -1;
    const auto quit = [&] {
        if (sentAtQuit >= 0)
            return;
        sentAtQuit = m_bus->received().size();
        m_window->requestQuit();
    };
    if (!quitAt.isNull()) {
        connect(m_bus.get(), &ReaderBus::frameReceived, this, [&](const UARTMessage &frame) {
            if (frame.data.startsWith(quitAt))
                quit();
        });
    }
    BoxWatch watch;
    watch.setOnOpen([&](QWidget *modal) {
        auto box = qobject_cast<QMessageBox *>(modal);
        if (box && box->text() == FirmwareQuestion)
            box->button(QMessageBox::Yes)->click();
        else if (quitAt.isNull())
            quit();
    });
    const char *button = start == "firmware" ? "fwTool"
            : start.startsWith("write")      ? "writeButton"
                                             : "readButton";
    const int result = WindowTest::runUntilQuit(
            [this, button] { child<QAbstractButton>(button)->click(); }, 10000);
    QCOMPARE(result, 0);
    QVERIFY(sentAtQuit >= 0);
    // Longer than the reply time-out and the hand-off's wait: a sequence still running would
    // have sent its next command, or shown its box, by then.
    QTest::qWait(TestSupport::timeLimit(1500));
    QCOMPARE(m_bus->received().size(), sentAtQuit);
    QCOMPARE(m_bus->commandLog(), sent);
    QCOMPARE(watch.seen(), boxes);
    // A reply that came after the quit changed nothing: a read had put in only what the
    // replies before it brought, a write nothing at all (the test's own edit of the format
    // line aside).
    if (start == "read") {
        QCOMPARE(child<QSpinBox>("gainSpin")->value(), 18);
    } else if (start != "read malformed") {
        QStringList expected = formAtStart;
        if (start.contains("format"))
            expected.replaceInStrings(QRegularExpression("^fmtEdit=.*"),
                                      "fmtEdit=" + QString(40, 'y'));
        QCOMPARE(formValues(m_window.get()), expected);
    }
}

void TestTagvaneConfig::firmwareUpgradeYes()
{
    openWindow();
    QVERIFY(read());
    m_bus->clearLog();
    m_window->statusBar()->clearMessage();
    ScriptedPrompter prompter;
    prompter.expect("Firmware Upgrade", "Yes");
    m_window->setPrompter(&prompter);
    QElapsedTimer clock;
    clock.start();
    const int result
            = WindowTest::runUntilQuit([this] { child<QToolButton>("fwTool")->click(); }, 5000);
    QCOMPARE(result, 0);
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(prompter.asked().first().text,
             QStringLiteral("Are you sure?\nPlease consult the manual and the update "
                            "repository before applying a firmware update."));
    QCOMPARE(m_bus->commandLog(), QStringList {"AT+X"});
    QVERIFY(m_reader->inBootLoader());
    // The reader's "OK" ends the wait long before its second.
    QVERIFY(clock.elapsed() < 1000);
    // ...and is no configuration reply: it must not report the last read again.
    QVERIFY(status().isEmpty());
}

void TestTagvaneConfig::firmwareUpgradeNo()
{
    openWindow();
    QVERIFY(read());
    m_bus->clearLog();
    ScriptedPrompter prompter;
    prompter.expect("Firmware Upgrade", "No");
    m_window->setPrompter(&prompter);
    // A quit inside the click would end the loop with 0 before the timer's 42.
    const int result = WindowTest::runUntilQuit(
            [this] {
                child<QToolButton>("fwTool")->click();
                QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(42); });
            },
            5000);
    QCOMPARE(result, 42);
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    QVERIFY(m_bus->commandLog().isEmpty());
    QVERIFY(!m_reader->inBootLoader());
    QVERIFY(read());
}

// A reader that answers "ERROR" stays in normal operation: the user must be told so.
void TestTagvaneConfig::firmwareUpgradeRefused()
{
    openWindow();
    QVERIFY(read());
    ReaderFaults faults;
    faults.errorTo = ReaderCommands::FirmwareUpgrade;
    m_reader->setFaults(faults);
    m_bus->clearLog();
    ScriptedPrompter prompter;
    prompter.expect("Firmware Upgrade", "Yes", "Are you sure?");
    prompter.expect("Tagvane", "OK", "Device communication error");
    m_window->setPrompter(&prompter);
    QSignalSpy quits(qApp, &QCoreApplication::aboutToQuit);
    child<QToolButton>("fwTool")->click();
    QTRY_VERIFY_WITH_TIMEOUT(prompter.pending() == 0 && controlsEnabled(),
                             TestSupport::timeLimit(5000));
    QCOMPARE(prompter.unexpected(), QStringList());
    // The question names the reader that would leave for its boot loader.
    QVERIFY(prompter.asked().first().informativeText.contains("0x5F"));
    QCOMPARE(m_bus->commandLog(), QStringList {"AT+X"});
    QVERIFY(!m_reader->inBootLoader());
    // The reader stays in normal operation, and so does the window.
    QVERIFY(quits.isEmpty());
    QVERIFY(read());
}

void TestTagvaneConfig::languageStored_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "actionEnglish"
                             << "en";
    QTest::newRow("Russian") << "actionRussian"
                             << "ru";
}

void TestTagvaneConfig::languageStored()
{
    QFETCH(QString, action);
    QFETCH(QString, language);
    m_window = std::make_unique<TagvaneConfig>();
    const QString title = m_window->windowTitle();
    for (int round = 0; round < 2; ++round) {
        QSettings().remove("UI/Language");
        ScriptedPrompter prompter;
        prompter.expect("Tagvane", "OK");
        m_window->setPrompter(&prompter);
        m_window->findChild<QAction *>(action)->trigger();
        QCOMPARE(prompter.pending(), 0);
        QCOMPARE(prompter.asked().first().text,
                 QStringLiteral("Please restart the application to apply the selected language"));
        m_window->setPrompter(nullptr);
        QCOMPARE(QSettings().value("UI/Language").toString(), language);
    }
    QCOMPARE(m_window->windowTitle(), title);
}

void TestTagvaneConfig::aboutBox()
{
    m_window = std::make_unique<TagvaneConfig>();
    ScriptedPrompter prompter;
    prompter.expect("TagvaneCfg", "OK");
    m_window->setPrompter(&prompter);
    child<QAction>("actionAbout")->trigger();
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    const QString text = prompter.asked().first().text;
    QCOMPARE(prompter.asked().first().textFormat, Qt::RichText);
    QVERIFY(text.section("<br>", 0, 0).contains("v1.2.2"));
    QVERIFY(text.contains("Developed by: Kestova LLC"));
    QVERIFY(text.contains(QRegularExpression("<a href=\"https://[^\"]+\">Material Icons</a>")));
}

QTEST_MAIN(TestTagvaneConfig)
#include "tst_tagvaneconfig.moc"
