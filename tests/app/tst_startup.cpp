/*
 * Tests the program's start-up. The command line and display checks run in a separate process,
 * failure texts and port choice texts are checked on their own, and whole runs of runStartup() go
 * against a ReaderBus that holds one reader at 0x5F. Inside each run, handlers set with
 * TestSupport::onNextModal() or answerNextModal() answer the dialogs, and timers poll the main
 * window until the first read is done or a deadline passes. cleanup() then spins one short event
 * loop, so a pending quit cannot end the next test's loops, and it resets the port lister.
 */
#include "connectfailuretext.h"
#include "display.h"
#include "modalwatch.h"
#include "networkportchoice.h"
#include "portdiagnosis.h"
#include "readerbus.h"
#include "startup.h"
#include "tagvaneconfig.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QApplication>
#include <QDockWidget>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Returns null once the main window is gone, and tests use that to check it was closed.
TagvaneConfig *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto window = qobject_cast<TagvaneConfig *>(widget))
            return window;
    }
    return nullptr;
}

// Quits the event loop once the main window reports the first read done; gives up after a
// while so a broken read fails the test instead of hanging it.
void quitWhenConfigRead(bool *read)
{
    // Polls every 20 ms for up to 15 seconds. The timer is parented to the application and the
    // deadline is on the heap, because the lambda outlives this function; the timer deletes both
    // itself and the deadline when it stops.
    auto poll = new QTimer(qApp);
    auto deadline = new QElapsedTimer;
    deadline->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, read] {
        TagvaneConfig *window = mainWindow();
        // The read counts as done only when the status bar shows exactly "Config read".
        const bool done = window && window->statusBar()->currentMessage() == "Config read";
        if (done || deadline->elapsed() > 15000) {
            *read = done;
            poll->deleteLater();
            delete deadline;
            // Any code but 0 marks a read that never finished.
            QCoreApplication::exit(done ? 0 : 42);
        }
    });
    poll->start(20);
}

// Puts a program name first, in the same way as argv.
QStringList commandLine(const QStringList &options)
{
    return QStringList {"tagvanecfg"} + options;
}

// What a start-up box showed, and whether any of it could have been read as markup.
struct SeenBox
{
    QString text;
    QString reason;
    bool plain = false;
};

// text joins the title and the message as "title: message". plain holds only when both the box and
// its informative label use plain text. A null box gives an empty record with plain false.
SeenBox seenBox(QMessageBox *box)
{
    SeenBox seen;
    if (!box)
        return seen;
    seen.text = box->windowTitle() + ": " + box->text();
    seen.reason = box->informativeText();
    seen.plain = box->textFormat() == Qt::PlainText;
    // The informative label is found by Qt's object name for it; without one, the box's own format
    // decides.
    if (auto label = box->findChild<QLabel *>("qt_msgbox_informativelabel"))
        seen.plain = seen.plain && label->textFormat() == Qt::PlainText;
    return seen;
}

// Notes every message box that is shown, however briefly: one that opens while the program is
// quitting closes again before a poll could see it.
class BoxSpy : public QObject
{
public:
    // As an application-wide event filter, it sees the Show event of every widget, and returning
    // false lets each event go on as usual.
    BoxSpy() { qApp->installEventFilter(this); }
    ~BoxSpy() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto box = qobject_cast<QMessageBox *>(watched))
                texts.append(box->text());
        }
        return false;
    }
};

// The environment of a console: no display of any kind, and a home of the test's own.
QProcessEnvironment consoleEnvironment(const QString &home)
{
    // Removes every variable that could name a display. HOME and XDG_CONFIG_HOME are pointed into
    // the test's own directory, so any settings file the program writes lands there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    return environment;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLineHandledByQt_data();
    void commandLineHandledByQt();
    void displayFound_data();
    void displayFound();
    void connectFailureExplained_data();
    void connectFailureExplained();
    void failuresEndWithOne_data();
    void failuresEndWithOne();
    void silentBusOffersWindowWithoutReader();
    void connectsWithoutDialog();
    void setupDialogComesFirst();
    void quitWhileConnecting_data();
    void quitWhileConnecting();
    void languageSettled_data();
    void languageSettled();
    void portChoiceText_data();
    void portChoiceText();
    void lastPortPreselected_data();
    void lastPortPreselected();
    void portChosenByName_data();
    void portChosenByName();
    void portsOffered_data();
    void portsOffered();
    void startsOnThePortsAtHand_data();
    void startsOnThePortsAtHand();

private:
    ReaderBus *bus = nullptr;
};

void TestStartup::initTestCase()
{
    TestSupport::isolateSettings();
    bus = new ReaderBus(this);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(bus->start());
    // The one reader on the bus, found by runs that connect at 0x5F.
    bus->addReader(0x5F);
}

void TestStartup::init()
{
    QSettings().clear();
    // The emptied log means received() and commandLog() show only the frames of this test.
    bus->clearLog();
}

// A quit ends every event loop, nested ones included, until the next exec() starts; the tests
// that follow need their loops again.
void TestStartup::cleanup()
{
    // Puts back the default port lister, which startsOnThePortsAtHand() replaces.
    setPortLister({});
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

void TestStartup::commandLineHandledByQt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    QTest::newRow("version") << QStringList {"--version"} << true << 0 << "TagvaneCfg 1.2.2";
    QTest::newRow("help lists the device option")
            << QStringList {"--help"} << true << 0 << "Serial port name or device path";
    QTest::newRow("unknown option") << QStringList {"--frobnicate"} << true << 1 << "frobnicate";
    QTest::newRow("missing value") << QStringList {"--address"} << true << 1 << "address";

    // From a console (ssh, a service, a script) there is nothing to show a window on.
    QTest::newRow("help, no display") << QStringList {"--help"} << false << 0 << "Usage:";
    QTest::newRow("version, no display")
            << QStringList {"--version"} << false << 0 << "TagvaneCfg 1.2.2";
    QTest::newRow("help beside a window-system argument, no display")
            << QStringList {"-platform", "xcb", "-h"} << false << 0 << "Usage:";
    const QString refusal = "a graphical display is needed";
    // Starting without a display must fail with exit code 1, even when port options are given.
    QTest::newRow("start, no display") << QStringList {} << false << 1 << refusal;
    QTest::newRow("start with options, no display")
            << QStringList {"--device", "/dev/null", "--address", "5"} << false << 1 << refusal;
}

// These end the process before any window exists, so they run the real program.
void TestStartup::commandLineHandledByQt()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment environment = consoleEnvironment(home.path());
    // The offscreen platform counts as a display, so these rows get as far as the program's own
    // handling of the command line.
    if (display)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(TAGVANECFG_PATH, arguments);
    QVERIFY(program.waitForFinished(15000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString printed = QString::fromLocal8Bit(program.readAllStandardOutput()
                                                   + program.readAllStandardError());
    QVERIFY2(printed.contains(output), qPrintable(printed));
    // A refusal printed on a console must be one single line.
    if (!display && exitCode != 0)
        QCOMPARE(printed.trimmed().count('\n'), 0);
    // It ended before the main window existed: nothing was stored.
    QVERIFY(!QFile::exists(home.path() + "/.config/kestova.com/TagvaneCfg.conf"));
}

void TestStartup::displayFound_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("found");

    // Empty variables count as unset. A -platform argument beats the environment, and the last
    // such argument wins.
    QTest::newRow("nothing set") << QStringList {} << QStringList {} << false;
    QTest::newRow("X display") << QStringList {} << QStringList {"DISPLAY=:0"} << true;
    QTest::newRow("Wayland display")
            << QStringList {} << QStringList {"WAYLAND_DISPLAY=wayland-0"} << true;
    QTest::newRow("empty DISPLAY") << QStringList {} << QStringList {"DISPLAY="} << false;
    QTest::newRow("offscreen") << QStringList {} << QStringList {"QT_QPA_PLATFORM=offscreen"}
                               << true;
    QTest::newRow("platform with options")
            << QStringList {} << QStringList {"QT_QPA_PLATFORM=offscreen:fontengine=freetype"}
            << true;
    QTest::newRow("empty platform is the default")
            << QStringList {} << QStringList {"QT_QPA_PLATFORM="} << false;
    QTest::newRow("argument") << QStringList {"-platform", "offscreen"} << QStringList {} << true;
    QTest::newRow("double-dash argument")
            << QStringList {"--platform", "offscreen"} << QStringList {} << true;
    QTest::newRow("argument beats environment")
            << QStringList {"-platform", "xcb"} << QStringList {"QT_QPA_PLATFORM=offscreen"}
            << false;
    QTest::newRow("last argument wins")
            << QStringList {"-platform", "offscreen", "-platform", "xcb"} << QStringList {}
            << false;
    QTest::newRow("argument without a value")
            << QStringList {"-platform"} << QStringList {} << false;
    // xcb needs an X display, which a Wayland display cannot stand in for. A -display argument
    // does satisfy it.
    QTest::newRow("xcb needs X") << QStringList {}
                                 << QStringList {"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=w"}
                                 << false;
    QTest::newRow("xcb told its display")
            << QStringList {"-display", ":1"} << QStringList {"QT_QPA_PLATFORM=xcb"} << true;
    QTest::newRow("upper-case name")
            << QStringList {} << QStringList {"QT_QPA_PLATFORM=XCB"} << false;
    QTest::newRow("wayland needs Wayland")
            << QStringList {} << QStringList {"QT_QPA_PLATFORM=wayland", "DISPLAY=:0"} << false;
    QTest::newRow("a wayland variant")
            << QStringList {} << QStringList {"QT_QPA_PLATFORM=wayland-egl", "WAYLAND_DISPLAY=w"}
            << true;
    // In a list separated by ";", one entry that needs no display is enough.
    QTest::newRow("a fallback that needs none")
            << QStringList {} << QStringList {"QT_QPA_PLATFORM=wayland;offscreen"} << true;
}

void TestStartup::displayFound()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, found);

    QProcessEnvironment variables;
    // Splits at the first "=" only, so "QT_QPA_PLATFORM=offscreen:fontengine=freetype" keeps its
    // whole value, and "DISPLAY=" gives an empty value.
    for (const QString &variable : environment)
        variables.insert(variable.section('=', 0, 0), variable.section('=', 1));
    QCOMPARE(hasDisplay(commandLine(arguments), variables), found);
}

void TestStartup::connectFailureExplained_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("lineSettings");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("text");

    // Each text starts with the port line, which shows the line settings when they are known.
    const QString port = "Port: /dev/ttyUSB0, 9600 8E1\n";
    // The address is shown as two upper-case hex digits, so 5 becomes 0x05. An address of -1
    // leaves it out.
    QTest::newRow("no reply") << int(ConnectFailure::NoReply) << "9600 8E1" << 0x5F
                              << port + "No reader answered at address 0x5F.";
    QTest::newRow("no reply, low address") << int(ConnectFailure::NoReply) << "9600 8E1" << 5
                                           << port + "No reader answered at address 0x05.";
    QTest::newRow("no reply, address unknown")
            << int(ConnectFailure::NoReply) << "9600 8E1" << -1 << port + "No reader answered.";
    QTest::newRow("scan found nothing") << int(ConnectFailure::NothingFound) << "9600 8E1" << -1
                                        << port + "A scan of every bus address found no reader.";
    QTest::newRow("scan aborted") << int(ConnectFailure::ScanAborted) << "9600 8E1" << -1
                                  << port + "The scan was aborted before a reader was found.";
    QTest::newRow("choice cancelled") << int(ConnectFailure::ChoiceCancelled) << "9600 8E1" << -1
                                      << port + "The choice of reader was cancelled.";
    // Cancelled before any line settings were chosen.
    QTest::newRow("setup cancelled") << int(ConnectFailure::SetupCancelled) << "" << -1
                                     << "Port: /dev/ttyUSB0\nThe serial port setup was cancelled.";
    // With no reason and no settings, only the port line is left.
    QTest::newRow("nothing known") << int(ConnectFailure::None) << "" << -1 << "Port: /dev/ttyUSB0";
}

void TestStartup::connectFailureExplained()
{
    QFETCH(int, reason);
    QFETCH(QString, lineSettings);
    QFETCH(int, address);
    QFETCH(QString, text);

    ConnectFailure failure;
    failure.reason = ConnectFailure::Reason(reason);
    failure.port = "/dev/ttyUSB0";
    failure.lineSettings = lineSettings;
    failure.address = address;
    QCOMPARE(connectFailureText(failure), text);
}

void TestStartup::failuresEndWithOne_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("reason");
    QTest::addColumn<bool>("windowShown");
    QTest::addColumn<bool>("busTouched");

    const QString device = bus ? bus->devicePath() : QString();
    const QString self = QCoreApplication::applicationFilePath();
    // The window already stands behind the box, yet the bad address stops the run before any frame
    // is sent.
    QTest::newRow("invalid address option")
            << QStringList {"--device", device, "--address", "300"} << "Invalid address 300"
            << QStringList {} << true << false;
    // 0x10 has no reader on the bus, so the probe is sent and gets no answer.
    QTest::newRow("no reader answers")
            << QStringList {"--device", device, "--address", "0x10"} << "Connection failed"
            << QStringList {"Port: " + device + ", 115200 8N1",
                            "No reader answered at address 0x10."}
            << true << true;
    QTest::newRow("device that does not exist")
            << QStringList {"-d", "/dev/tagvane-none"} << "Serial port /dev/tagvane-none not found"
            << QStringList {"There is no device /dev/tagvane-none"} << false << false;
    // A name that is not a path is looked up under /dev.
    QTest::newRow("relative name not listed")
            << QStringList {"-d", "ttyTAGVANE9"} << "Serial port ttyTAGVANE9 not found"
            << QStringList {"There is no device /dev/ttyTAGVANE9"} << false << false;
    // The test's own binary serves as a regular file.
    QTest::newRow("a regular file is no port")
            << QStringList {"-d", self} << QString("Serial port %1 not found").arg(self)
            << QStringList {self + " is not a serial device."} << false << false;
    QTest::newRow("a device that is no serial port")
            << QStringList {"-d", "/dev/null", "--address", "5"} << "Connection failed"
            << QStringList {"Port: /dev/null", "/dev/null is not a serial device."} << true
            << false;
    // Options are shown as typed: as text, never as a heading and a link to a local file.
    const QString markup = "<h1>BIG</h1><a href=file:///etc/passwd>x</a>";
    QTest::newRow("markup in an option")
            << QStringList {"--device", device, "--address", markup} << "Invalid address " + markup
            << QStringList {} << true << false;
    QTest::newRow("markup in a port name")
            << QStringList {"-d", "<b>tty</b>"} << "Serial port <b>tty</b> not found"
            << QStringList {"There is no device /dev/<b>tty</b>"} << false << false;
}

void TestStartup::failuresEndWithOne()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QFETCH(QStringList, reason);
    QFETCH(bool, windowShown);
    QFETCH(bool, busTouched);

    SeenBox seen;
    bool shownBehindBox = false;
    // The handler notes whether the main window was visible behind the box, records the box and
    // closes it, which lets runStartup() return.
    TestSupport::onNextModal<QMessageBox>([&](QMessageBox *box) {
        TagvaneConfig *window = mainWindow();
        shownBehindBox = window && window->isVisible();
        seen = seenBox(box);
        box->close();
    });

    QCOMPARE(runStartup(commandLine(options)), 1);
    QCOMPARE(seen.text, "Tagvane: " + message);
    QVERIFY(seen.plain);
    for (const QString &part : reason)
        QVERIFY2(seen.reason.contains(part), qPrintable(seen.reason));
    // When the data names no reason, the box must carry no informative text at all.
    if (reason.isEmpty())
        QVERIFY2(seen.reason.isEmpty(), qPrintable(seen.reason));
    QCOMPARE(shownBehindBox, windowShown);
    // Whether any frame at all reached the bus.
    QCOMPARE(!bus->received().isEmpty(), busTouched);
    QVERIFY(!mainWindow());
    // Only a port that connected is offered first next time.
    QVERIFY(!QSettings().contains("Connection/LastPort"));
}

// Nothing answers: the window may still open, with its readers panel to look for the reader,
// and the program ends only when the user quits it.
void TestStartup::silentBusOffersWindowWithoutReader()
{
    const QString reason = QStringLiteral("No reader answered at address 0x10.");
    // Points the probe at an address with no reader on the bus.
    QSettings().setValue("RS485/Address", 0x10);
    SeenBox seen;
    QStringList choices;
    // Button texts are compared with their "&" mnemonics removed. The handler clicks "Open Without
    // a Reader" and records every choice offered.
    TestSupport::onNextModal<QMessageBox>(
            [&](QMessageBox *box) {
                seen = seenBox(box);
                for (QAbstractButton *button : box->buttons())
                    choices << button->text().remove('&');
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text().remove('&') == "Open Without a Reader")
                        button->click();
                }
            },
            TestSupport::timeLimit(30000));
    bool portOpen = false;
    bool scanAtHand = false;
    bool findAtHand = false;
    // Polls until the readers dock is visible with its scan button enabled and the port open. It
    // then asks the window to quit, which ends the run with 0. Without a window it exits with
    // another code.
    auto poll = new QTimer(qApp);
    QElapsedTimer deadline;
    deadline.start();
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        TagvaneConfig *window = mainWindow();
        auto dock = window ? window->findChild<QDockWidget *>("readersDock") : nullptr;
        auto scan = dock ? dock->findChild<QPushButton *>("scanButton") : nullptr;
        auto find = dock ? dock->findChild<QPushButton *>("findLostButton") : nullptr;
        auto comm = window ? window->findChild<UARTCommunicator *>() : nullptr;
        const bool ready
                = dock && dock->isVisible() && scan && scan->isEnabled() && comm && comm->isOpen();
        if (ready || deadline.elapsed() > TestSupport::timeLimit(15000)) {
            portOpen = comm && comm->isOpen();
            scanAtHand = scan && scan->isEnabled();
            findAtHand = find && find->isEnabled();
            poll->deleteLater();
            if (window)
                window->requestQuit();
            else
                QCoreApplication::exit(42);
        }
    });
    poll->start(20);

    const int code = runStartup(commandLine({"--device", bus->devicePath(), "--baud", "115200"}));
    QCOMPARE(seen.text, QStringLiteral("Tagvane: Connection failed"));
    QVERIFY2(seen.reason.contains(reason), qPrintable(seen.reason));
    QCOMPARE(choices, QStringList({"Open Without a Reader", "Exit"}));
    QVERIFY(portOpen);
    QVERIFY(scanAtHand);
    QVERIFY(findAtHand);
    // Ended by the user, not by a failure.
    QCOMPARE(code, 0);
}

void TestStartup::connectsWithoutDialog()
{
    bool read = false;
    // Records whether any modal dialog appears at all during the run.
    ModalWatch watch;
    quitWhenConfigRead(&read);
    // Writing the settings file while the first read runs would hold up the reader's replies.
    bool storedDuringRead = false;
    QObject context;
    // At the moment "AT+F?" reaches the bus, notes whether the last port has already been stored.
    connect(bus, &ReaderBus::frameReceived, &context, [&](const UARTMessage &frame) {
        if (frame.data == "AT+F?")
            storedDuringRead = QSettings().contains("Connection/LastPort");
    });

    const int exitCode
            = runStartup(commandLine({"--device", bus->devicePath(), "--address", "0x5F"}));
    QVERIFY(read);
    QCOMPARE(exitCode, 0);
    QVERIFY(!watch.appeared());
    // The start sends "ATI", the empty probe, "ATI" again and then the connectivity query.
    QCOMPARE(bus->commandLog().mid(0, 4), (QStringList {"ATI", "", "ATI", "AT+[?"}));
    QCOMPARE(QSettings().value("RS485/Address").toInt(), 0x5F);
    QVERIFY(QSettings().contains("UI/Geometry"));
    QVERIFY(!storedDuringRead);
    // The port is remembered once the read is over.
    QCOMPARE(QSettings().value("Connection/LastPort").toString(), bus->devicePath());
}

void TestStartup::setupDialogComesFirst()
{
    bool read = false;
    QString dialogTitle;
    // The read poll is armed only once the dialog is up, so its deadline counts from there.
    // Accepting the dialog as it opens finds the reader at 0x5F.
    TestSupport::onNextModal<QDialog>([&](QDialog *dialog) {
        dialogTitle = dialog->windowTitle();
        quitWhenConfigRead(&read);
        dialog->accept();
    });

    QCOMPARE(runStartup(commandLine({"--device", bus->devicePath()})), 0);
    QCOMPARE(dialogTitle, QString("Serial Port Config"));
    QVERIFY(read);
    QCOMPARE(QSettings().value("RS485/Address").toInt(), 0x5F);
}

void TestStartup::quitWhileConnecting_data()
{
    QTest::addColumn<QStringList>("options");
    // How many frames the bus must have received before the quit is sent.
    QTest::addColumn<int>("framesBeforeQuit");

    const QString device = bus ? bus->devicePath() : QString();
    // No frames: the quit comes while the setup dialog is open.
    QTest::newRow("setup dialog") << QStringList {"--device", device} << 0;
    QTest::newRow("probe") << QStringList {"--device", device, "--address", "0x10"} << 1;
    // The row named scan gives 255 and quits after the third frame.
    QTest::newRow("scan") << QStringList {"--device", device, "--address", "255"} << 3;
}

// Closing the window, File > Exit or a termination signal while connecting: the program ends
// without telling the user that the connection they gave up on failed.
void TestStartup::quitWhileConnecting()
{
    QFETCH(QStringList, options);
    QFETCH(int, framesBeforeQuit);

    const auto quit = [] {
        if (TagvaneConfig *window = mainWindow())
            window->requestQuit();
    };
    QObject context;
    // With no frames to wait for, the quit comes from inside the setup dialog.
    if (framesBeforeQuit == 0) {
        TestSupport::onNextModal<QDialog>([quit](QDialog *) { quit(); });
    } else {
        connect(bus, &ReaderBus::frameReceived, &context, [this, quit, framesBeforeQuit] {
            // Fires exactly when the count is reached, and later frames do not quit again.
            if (bus->received().size() == framesBeforeQuit)
                quit();
        });
    }
    // Catches boxes that are open only for a moment while the program quits.
    BoxSpy boxes;

    QCOMPARE(runStartup(commandLine(options)), 0);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(", ")));
    QVERIFY(!mainWindow());
    // Frames may still arrive after the quit, so at least the awaited count is required.
    QCOMPARE(bus->received().size() >= framesBeforeQuit, true);
    // The port is closed again: no lock of ours is left on it.
    QCOMPARE(gatherPortFacts(bus->devicePath()).lockPid, 0);
}

void TestStartup::languageSettled_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("message");

    const QString systemName = QLocale::system().name();
    // The first-run row expects whichever language the system locale gives.
    const bool systemRussian = systemName.startsWith("ru");
    QTest::newRow("option wins, same run in Russian")
            << QVariant("en") << QStringList {"--lang", "ru"} << "ru"
            << "Не удалось подключиться";
    QTest::newRow("stored value kept") << QVariant("ru_RU") << QStringList {} << "ru_RU"
                                       << "Не удалось подключиться";
    // Nothing is stored unless chosen: the system's locale decides at every start.
    QTest::newRow("first run follows the system locale")
            << QVariant() << QStringList {} << QString()
            << (systemRussian ? "Не удалось подключиться" : "Connection failed");
    QTest::newRow("English") << QVariant() << QStringList {"-l", "en"} << "en"
                             << "Connection failed";
}

void TestStartup::languageSettled()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, options);
    QFETCH(QString, storedAfter);
    QFETCH(QString, message);

    // An invalid QVariant stands for nothing stored.
    if (stored.isValid())
        QSettings().setValue("UI/Language", stored);
    QString seen;
    // A silent bus offers the window without a reader; Exit ends the program as before.
    const bool english = message == QLatin1String("Connection failed");
    // The button is named in the language the run should use, and seen receives the text of the
    // box.
    TestSupport::answerNextModal(english ? QStringLiteral("Exit") : QStringLiteral("Выход"), &seen);

    const QStringList arguments
            = options + QStringList {"--device", bus->devicePath(), "--address", "0x10"};
    // Exit on the failure box ends the run with 1.
    QCOMPARE(runStartup(commandLine(arguments)), 1);
    QCOMPARE(seen, message);
    QCOMPARE(QSettings().value("UI/Language").toString(), storedAfter);
    // The key must be stored only when a language was chosen.
    QCOMPARE(QSettings().contains("UI/Language"), !storedAfter.isEmpty());
    // The translators are gone again after the run.
    QCOMPARE(QCoreApplication::translate("Main", "Connection failed"),
             QString("Connection failed"));
}

void TestStartup::portChoiceText_data()
{
    QTest::addColumn<QStringList>("info"); // name, description, manufacturer, serial number
    QTest::addColumn<QString>("text");

    // The text runs as name, then description, then manufacturer and serial number in brackets.
    // Empty or blank parts are left out together with their separators.
    QTest::newRow("everything known")
            << QStringList {"ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI"}
            << QString::fromUtf8("ttyUSB0 — FT232R USB UART (FTDI, A50285BI)");
    QTest::newRow("name only") << QStringList {"ttyS0", "", "", ""} << "ttyS0";
    QTest::newRow("no serial number") << QStringList {"ttyACM0", "Reader", "Kestova", ""}
                                      << QString::fromUtf8("ttyACM0 — Reader (Kestova)");
    QTest::newRow("no description")
            << QStringList {"ttyUSB1", "", "", "0001"} << QString("ttyUSB1 (0001)");
    QTest::newRow("blank fields") << QStringList {"ttyUSB2", "  ", "\t", " "} << "ttyUSB2";
    // The device writes these texts: shown as they are, never as markup.
    QTest::newRow("markup") << QStringList {"ttyUSB3", "<b>big</b>", "<a href=x>y</a>", "&amp;"}
                            << QString::fromUtf8("ttyUSB3 — <b>big</b> (<a href=x>y</a>, &amp;)");
    // Line breaks and control characters become spaces, and a run of them becomes one, so "\r\x1b"
    // turns into a single space.
    QTest::newRow("line breaks and controls")
            << QStringList {"ttyUSB4", "two\nlines\r\x1b[31m", "a\u0007b", ""}
            << QString::fromUtf8("ttyUSB4 — two lines [31m (a b)");
    // A long description is cut to 59 characters followed by an ellipsis.
    QTest::newRow("endless description")
            << QStringList {"ttyUSB5", QString(500, 'x'), "", ""}
            << QString::fromUtf8("ttyUSB5 — ") + QString(59, 'x') + QChar(0x2026);
}

void TestStartup::portChoiceText()
{
    QFETCH(QStringList, info);
    QFETCH(QString, text);

    QCOMPARE(::portChoiceText(info.at(0), info.at(1), info.at(2), info.at(3)), text);
}

void TestStartup::lastPortPreselected_data()
{
    QTest::addColumn<QString>("lastPort");
    QTest::addColumn<int>("index");

    // A port matches by its name or by its path under /dev. With no match, index 0 is chosen.
    QTest::newRow("never connected") << "" << 0;
    QTest::newRow("listed") << "ttyUSB1" << 2;
    QTest::newRow("given by its path") << "/dev/ttyUSB1" << 2;
    QTest::newRow("gone since") << "ttyUSB7" << 0;
    QTest::newRow("a path elsewhere") << "/tmp/ttyUSB1" << 0;
}

void TestStartup::lastPortPreselected()
{
    QFETCH(QString, lastPort);
    QFETCH(int, index);

    QCOMPARE(preselectedPort({"ttyS0", "ttyUSB0", "ttyUSB1"}, lastPort), index);
}

void TestStartup::portChosenByName_data()
{
    QTest::addColumn<QString>("lastPort");
    QTest::addColumn<QString>("shownFirst");
    QTest::addColumn<QString>("pick"); // empty: cancel
    QTest::addColumn<QString>("port");

    const QString usb0 = QString::fromUtf8("ttyUSB0 — FT232R USB UART (FTDI, A50285BI)");
    const QString usb1 = QString::fromUtf8("ttyUSB1 — <b>Reader</b>");
    // The dialog starts on the entry of the last port, or on the first entry when there is none.
    QTest::newRow("first port") << ""
                                << "ttyS0"
                                << "ttyS0"
                                << "ttyS0";
    QTest::newRow("last port offered") << "ttyUSB1" << usb1 << usb1 << "ttyUSB1";
    QTest::newRow("another one picked") << "ttyUSB1" << usb1 << usb0 << "ttyUSB0";
    QTest::newRow("cancelled") << "ttyUSB0" << usb0 << ""
                               << "";
}

// The list shows what the devices say of themselves; what comes back is the port's name.
void TestStartup::portChosenByName()
{
    QFETCH(QString, lastPort);
    QFETCH(QString, shownFirst);
    QFETCH(QString, pick);
    QFETCH(QString, port);

    const QStringList names {"ttyS0", "ttyUSB0", "ttyUSB1"};
    const QStringList entries {"ttyS0",
                               QString::fromUtf8("ttyUSB0 — FT232R USB UART (FTDI, A50285BI)"),
                               QString::fromUtf8("ttyUSB1 — <b>Reader</b>")};
    if (!lastPort.isEmpty())
        QSettings().setValue("Connection/LastPort", lastPort);
    QStringList listed;
    QString startedOn;
    // Records the items shown and the starting text, then picks the entry or cancels.
    TestSupport::onNextModal<QInputDialog>([&](QInputDialog *dialog) {
        listed = dialog->comboBoxItems();
        startedOn = dialog->textValue();
        if (pick.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(pick);
        dialog->accept();
    });

    QWidget parent;
    QString chosen;
    // A cancel returns false and leaves chosen empty. Otherwise the port's name comes back, not
    // its shown text.
    QCOMPARE(choosePort(&parent, names, entries, chosen), !port.isEmpty());
    QCOMPARE(chosen, port);
    QCOMPARE(listed, entries);
    QCOMPARE(startedOn, shownFirst);
}

void TestStartup::portsOffered_data()
{
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QStringList>("recent");
    QTest::addColumn<QStringList>("names"); // "" a network port not yet named
    QTest::addColumn<bool>("ask");

    const QString server = "rfc2217://10.0.0.7:4001";
    // An empty name after the ports stands for the "Network Port…" entry, which appears only when
    // there is a choice to make.
    QTest::newRow("nothing") << QStringList {} << QStringList {} << QStringList {} << false;
    QTest::newRow("one local port")
            << QStringList {"ttyUSB0"} << QStringList {} << QStringList {"ttyUSB0"} << false;
    QTest::newRow("one network port used before")
            << QStringList {} << QStringList {server} << QStringList {server} << false;
    QTest::newRow("one local port and one used before")
            << QStringList {"ttyUSB0"} << QStringList {server}
            << QStringList {"ttyUSB0", server, ""} << true;
    QTest::newRow("two local ports") << QStringList {"ttyS0", "ttyUSB0"} << QStringList {}
                                     << QStringList {"ttyS0", "ttyUSB0", ""} << true;
}

// Local ports first in the system's order, then the network ports used before; a choice only
// where there is one to make.
void TestStartup::portsOffered()
{
    QFETCH(QStringList, local);
    QFETCH(QStringList, recent);
    QFETCH(QStringList, names);
    QFETCH(bool, ask);

    QList<ListedPort> listed;
    // Each entry gets a marked text, so the test can tell entries from names.
    for (const QString &name : local)
        listed.append({name, name + " (listed)"});
    const PortOffer offer = offerPorts(listed, recent);
    QCOMPARE(offer.names, names);
    QCOMPARE(offer.ask, ask);
    QCOMPARE(offer.entries.size(), names.size());
    for (int i = 0; i < local.size(); ++i)
        QCOMPARE(offer.entries.at(i), local.at(i) + " (listed)");
    // The last entry of a choice is the one that asks for a network port.
    if (ask)
        QCOMPARE(offer.entries.constLast(), QString::fromUtf8("Network Port…"));
}

void TestStartup::startsOnThePortsAtHand_data()
{
    QTest::addColumn<bool>("localPort"); // the bus's port is the one local port
    QTest::addColumn<QStringList>("recent");
    QTest::addColumn<QString>("box");        // empty: none
    QTest::addColumn<QStringList>("choice"); // empty: no choice opens
    QTest::addColumn<int>("exitCode");

    // With no port at all, the run shows a box and ends with 1.
    QTest::newRow("no port at all")
            << false << QStringList {} << "No serial ports detected" << QStringList {} << 1;
    QTest::newRow("the one local port, taken")
            << true << QStringList {} << QString() << QStringList {} << 0;
    // Cancelled, the choice ends the start without a further word.
    QTest::newRow("a network port used before: a choice")
            << true << QStringList {"tcp://127.0.0.1:4001"} << QString()
            << QStringList {"<bus>", "tcp://127.0.0.1:4001", QString::fromUtf8("Network Port…")}
            << 1;
}

void TestStartup::startsOnThePortsAtHand()
{
    QFETCH(bool, localPort);
    QFETCH(QStringList, recent);
    QFETCH(QString, box);
    QFETCH(QStringList, choice);
    QFETCH(int, exitCode);

    const QString device = bus->devicePath();
    // The lister offers either the bus's device as the only local port or nothing.
    setPortLister([localPort, device] {
        return localPort ? QList<ListedPort> {{device, device}} : QList<ListedPort> {};
    });
    for (const QString &port : recent)
        NetworkPortChoice::remember(port);
    // Swaps the placeholder for the real device path.
    choice.replaceInStrings("<bus>", device);

    QStringList listed;
    if (!choice.isEmpty()) {
        TestSupport::onNextModal<QInputDialog>([&](QInputDialog *dialog) {
            listed = dialog->comboBoxItems();
            dialog->reject();
        });
    }
    QString seen;
    if (!box.isEmpty())
        TestSupport::answerNextModal("OK", &seen);
    bool read = false;
    if (exitCode == 0)
        quitWhenConfigRead(&read);
    std::unique_ptr<ModalWatch> nothingAsked;
    // The watch exists only when neither a choice nor a box should appear.
    if (choice.isEmpty() && box.isEmpty())
        nothingAsked = std::make_unique<ModalWatch>();

    // No --device is given, so the port comes from the lister and the recent list.
    QCOMPARE(runStartup(commandLine({"--address", "0x5F"})), exitCode);
    QCOMPARE(listed, choice);
    QCOMPARE(seen, box);
    QCOMPARE(read, exitCode == 0);
    if (nothingAsked)
        QVERIFY(!nothingAsked->appeared());
    QVERIFY(!mainWindow());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
