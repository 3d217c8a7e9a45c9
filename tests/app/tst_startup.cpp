#include "modalwatch.h"
#include "readerbus.h"
#include "startup.h"
#include "tagvaneconfig.h"
#include "testsupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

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
    auto poll = new QTimer(qApp);
    auto deadline = new QElapsedTimer;
    deadline->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, read] {
        TagvaneConfig *window = mainWindow();
        const bool done = window && window->statusBar()->currentMessage() == "Config read";
        if (done || deadline->elapsed() > 15000) {
            *read = done;
            poll->deleteLater();
            delete deadline;
            QCoreApplication::exit(done ? 0 : 42);
        }
    });
    poll->start(20);
}

QStringList commandLine(const QStringList &options)
{
    return QStringList {"tagvanecfg"} + options;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void commandLineHandledByQt_data();
    void commandLineHandledByQt();
    void failuresEndWithOne_data();
    void failuresEndWithOne();
    void connectsWithoutDialog();
    void setupDialogComesFirst();
    void languageSettled_data();
    void languageSettled();

private:
    ReaderBus *bus = nullptr;
};

void TestStartup::initTestCase()
{
    TestSupport::isolateSettings();
    bus = new ReaderBus(this);
    if (!bus->start())
        QSKIP("no pseudo-terminal for the simulated bus");
    bus->addReader(0x5F);
}

void TestStartup::init()
{
    QSettings().clear();
    bus->clearLog();
}

void TestStartup::commandLineHandledByQt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    QTest::newRow("version") << QStringList {"--version"} << 0 << "TagvaneCfg 1.2.2";
    QTest::newRow("help lists the device option")
            << QStringList {"--help"} << 0 << "Serial port name or device path";
    QTest::newRow("unknown option") << QStringList {"--frobnicate"} << 1 << "frobnicate";
    QTest::newRow("missing value") << QStringList {"--address"} << 1 << "address";
}

// Qt's own handling ends the process, so these run the real program.
void TestStartup::commandLineHandledByQt()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(TAGVANECFG_PATH, arguments);
    QVERIFY(program.waitForFinished(15000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString printed = QString::fromLocal8Bit(program.readAllStandardOutput()
                                                   + program.readAllStandardError());
    QVERIFY2(printed.contains(output), qPrintable(printed));
    // It ended before the main window existed: nothing was stored.
    QVERIFY(!QFile::exists(home.path() + "/.config/kestova.com/TagvaneCfg.conf"));
}

void TestStartup::failuresEndWithOne_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("windowShown");
    QTest::addColumn<bool>("busTouched");

    const QString device = bus ? bus->devicePath() : QString();
    QTest::newRow("invalid address option") << QStringList {"--device", device, "--address", "300"}
                                            << "Invalid address 300" << true << false;
    QTest::newRow("no reader answers") << QStringList {"--device", device, "--address", "0x10"}
                                       << "Connection failed" << true << true;
    QTest::newRow("device that does not exist")
            << QStringList {"-d", "/dev/tagvane-none"} << "Serial port /dev/tagvane-none not found"
            << false << false;
    QTest::newRow("relative name not listed")
            << QStringList {"-d", "ttyTAGVANE9"} << "Serial port ttyTAGVANE9 not found" << false
            << false;
    QTest::newRow("a regular file is no port")
            << QStringList {"-d", QCoreApplication::applicationFilePath()}
            << QString("Serial port %1 not found").arg(QCoreApplication::applicationFilePath())
            << false << false;
}

void TestStartup::failuresEndWithOne()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QFETCH(bool, windowShown);
    QFETCH(bool, busTouched);

    QString seen;
    bool shownBehindBox = false;
    TestSupport::onNextModal([&](QWidget *modal) {
        TagvaneConfig *window = mainWindow();
        shownBehindBox = window && window->isVisible();
        auto box = qobject_cast<QMessageBox *>(modal);
        seen = box ? box->windowTitle() + ": " + box->text() : QString();
        modal->close();
    });

    QCOMPARE(runStartup(commandLine(options)), 1);
    QCOMPARE(seen, "Tagvane: " + message);
    QCOMPARE(shownBehindBox, windowShown);
    QCOMPARE(!bus->received().isEmpty(), busTouched);
    QVERIFY(!mainWindow());
}

void TestStartup::connectsWithoutDialog()
{
    bool read = false;
    ModalWatch watch;
    quitWhenConfigRead(&read);

    const int exitCode
            = runStartup(commandLine({"--device", bus->devicePath(), "--address", "0x5F"}));
    QVERIFY(read);
    QCOMPARE(exitCode, 0);
    QVERIFY(!watch.appeared());
    QCOMPARE(bus->commandLog().mid(0, 3), (QStringList {"", "ATI", "AT+[?"}));
    QCOMPARE(QSettings().value("RS485/Address").toInt(), 0x5F);
    QVERIFY(QSettings().contains("UI/Geometry"));
}

void TestStartup::setupDialogComesFirst()
{
    bool read = false;
    QString dialogTitle;
    TestSupport::onNextModal([&](QWidget *modal) {
        dialogTitle = modal->windowTitle();
        quitWhenConfigRead(&read);
        if (auto dialog = qobject_cast<QDialog *>(modal))
            dialog->accept();
    });

    QCOMPARE(runStartup(commandLine({"--device", bus->devicePath()})), 0);
    QCOMPARE(dialogTitle, QString("Serial Port Config"));
    QVERIFY(read);
    QCOMPARE(QSettings().value("RS485/Address").toInt(), 0x5F);
}

void TestStartup::languageSettled_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("message");

    const QString systemName = QLocale::system().name();
    const bool systemRussian = systemName.startsWith("ru");
    QTest::newRow("option wins, same run in Russian")
            << QVariant("en") << QStringList {"--lang", "ru"} << "ru"
            << "Не удалось подключиться";
    QTest::newRow("stored value kept") << QVariant("ru_RU") << QStringList {} << "ru_RU"
                                       << "Не удалось подключиться";
    QTest::newRow("first run takes the system locale")
            << QVariant() << QStringList {} << systemName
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

    if (stored.isValid())
        QSettings().setValue("UI/Language", stored);
    QString seen;
    TestSupport::answerNextModal("OK", &seen);

    const QStringList arguments
            = options + QStringList {"--device", bus->devicePath(), "--address", "0x10"};
    QCOMPARE(runStartup(commandLine(arguments)), 1);
    QCOMPARE(seen, message);
    QCOMPARE(QSettings().value("UI/Language").toString(), storedAfter);
    // The translators are gone again after the run.
    QCOMPARE(QCoreApplication::translate("Main", "Connection failed"),
             QString("Connection failed"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
