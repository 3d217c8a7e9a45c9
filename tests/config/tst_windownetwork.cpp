#include "buslistener.h"
#include "readersdock.h"
#include "readersmodel.h"
#include "scriptedprompter.h"
#include "testsupport.h"
#include "windowrig.h"

#include <QJsonDocument>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

// The window on a bus behind a serial server: the simulator's raw TCP listener in this process.
class TestWindowNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void connectsReadsAndWarnsOfKeys();
    void lostServerIsNoAdapter();
    void readersPanelNamesTheServersLine_data();
    void readersPanelNamesTheServersLine();
};

void TestWindowNetwork::initTestCase()
{
    TestSupport::isolateSettings();
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestWindowNetwork::cleanup()
{
    WindowTest::clearQuitFlag();
}

void TestWindowNetwork::connectsReadsAndWarnsOfKeys()
{
    WindowRig rig;
    QVERIFY(rig.start());
    rig.comm->close();
    BusListener listener;
    QVERIFY(listener.listen(rig.bus.devicePath(), QHostAddress::LocalHost, 0));
    QStringList shown;
    QStatusBar *bar = rig.window->statusBar();
    connect(bar, &QStatusBar::messageChanged, bar, [&shown](const QString &text) {
        if (!text.isEmpty())
            shown.append(text);
    });

    const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(listener.port());
    QVERIFY(WindowTest::connectThrough(rig.window.get(), url, true));
    QVERIFY(QTest::qWaitFor([&rig] { return rig.controlsEnabled(); },
                            TestSupport::timeLimit(5000)));
    QCOMPARE(rig.status(), QStringLiteral("Config read"));
    QCOMPARE(shown.filter(QStringLiteral("line settings cannot be set")).size(), 1);
    // The first read's messages replace that one; the notice stays beside the link, which does
    // not claim a line this program never set.
    auto lineNotice = rig.child<QLabel>("lineNoticeLabel");
    QVERIFY(lineNotice->isVisible());
    QVERIFY(lineNotice->toolTip().contains(QStringLiteral("line settings cannot be set")));
    const QString link = rig.child<QLabel>("linkLabel")->text();
    QVERIFY2(!link.contains(QStringLiteral("8N1")), qPrintable(link));
    QVERIFY2(link.contains(QStringLiteral("server's line")), qPrintable(link));
    // The read's "AT+K?" brought the keys back in the clear: said at once, and it stays.
    QCOMPARE(shown.filter(QStringLiteral("not encrypted")).size(), 1);
    QVERIFY2(shown.filter(QStringLiteral("not encrypted")).first().contains(url),
             qPrintable(shown.join('\n')));
    auto keysLabel = rig.child<QLabel>("keysWarningLabel");
    QVERIFY(keysLabel->isVisible());
    QVERIFY2(keysLabel->toolTip().contains(url), qPrintable(keysLabel->toolTip()));

    QVERIFY(rig.write());
    QCOMPARE(shown.filter(QStringLiteral("not encrypted")).size(), 1);
    QVERIFY(keysLabel->isVisible());
}

// The serial server goes away: the user is told of the server, not of an adapter to plug in.
void TestWindowNetwork::lostServerIsNoAdapter()
{
    WindowRig rig;
    QVERIFY(rig.start());
    rig.comm->close();
    auto listener = std::make_unique<BusListener>();
    QVERIFY(listener->listen(rig.bus.devicePath(), QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(listener->port());
    QVERIFY(WindowTest::connectThrough(rig.window.get(), url, true));
    QVERIFY(QTest::qWaitFor([&rig] { return rig.controlsEnabled(); },
                            TestSupport::timeLimit(5000)));
    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "Exit", "serial server");
    rig.window->setPrompter(&prompter);

    listener.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!prompter.asked().isEmpty(), TestSupport::timeLimit(10000));
    QCOMPARE(prompter.unexpected(), QStringList());
    const QString text = prompter.asked().first().text;
    QVERIFY2(text.contains(url) && !text.contains("adapter"), qPrintable(text));
}

void TestWindowNetwork::readersPanelNamesTheServersLine_data()
{
    QTest::addColumn<bool>("readerAtStartup");
    QTest::newRow("reader found at start-up") << true;
    QTest::newRow("window opened without a reader, then a scan") << false;
}

// The panel's Line column says of a raw TCP port what the link label says: the line is the
// serial server's, not the one this program would have set on a port of its own.
void TestWindowNetwork::readersPanelNamesTheServersLine()
{
    QFETCH(bool, readerAtStartup);
    QSettings().clear();
    WindowRig rig;
    QVERIFY(rig.start());
    rig.comm->close();
    BusListener listener;
    QVERIFY(listener.listen(rig.bus.devicePath(), QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(listener.port());
    auto readers = rig.window->findChild<ReadersDock *>();
    if (readerAtStartup) {
        QSettings().setValue("RS485/Address", WindowRig::ReaderAddress);
        QVERIFY(WindowTest::connectThrough(rig.window.get(), url, true));
        QVERIFY(QTest::qWaitFor([&rig] { return rig.controlsEnabled(); },
                                TestSupport::timeLimit(5000)));
    } else {
        QSettings().setValue("RS485/Address", 0x10);
        QVERIFY(!WindowTest::connectThrough(rig.window.get(), url, true));
        // As a serial server would, the listener turns the window away until it has seen the
        // connection's first client go.
        QVERIFY(QTest::qWaitFor([&listener] { return !listener.hasClient(); },
                                TestSupport::timeLimit(5000)));
        QSignalSpy opened(rig.window.get(), &TagvaneConfig::openedWithoutReader);
        rig.window->openWithoutReader(url);
        QVERIFY(QTest::qWaitFor([&opened] { return !opened.isEmpty(); },
                                TestSupport::timeLimit(10000)));
        QVERIFY(opened.first().first().toBool());
        rig.child<QSpinBox>("scanFromSpin")->setValue(0x5D);
        rig.child<QSpinBox>("scanToSpin")->setValue(0x60);
        // A loaded machine may hold a reply past the wait a quiet one needs.
        rig.child<QSpinBox>("scanWaitSpin")->setValue(TestSupport::timeLimit(500));
        QSignalSpy busy(readers, &ReadersDock::busyChanged);
        rig.child<QPushButton>("scanButton")->click();
        QVERIFY(QTest::qWaitFor([&busy] { return busy.size() == 2; },
                                TestSupport::timeLimit(20000)));
    }
    ReadersModel *model = readers->model();
    const int row = model->rowOf(WindowRig::ReaderAddress);
    QVERIFY(row >= 0);
    const QString line = model->index(row, ReadersModel::LineColumn).data().toString();
    const QString link = rig.child<QLabel>("linkLabel")->text();
    QVERIFY2(link.endsWith(line), qPrintable(link + " / " + line));
    QCOMPARE(line, QStringLiteral("server's line"));
    // The record a site hands over says the same of the bus.
    QTemporaryDir folder;
    const QString report = folder.filePath("report.json");
    QVERIFY(rig.window->saveReport(report, true));
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonDocument record = QJsonDocument::fromJson(file.readAll());
    QCOMPARE(record["bus"]["line"].toString(), line);
    QCOMPARE(record["readers"][0]["line_settings"].toString(), line);
}

QTEST_MAIN(TestWindowNetwork)
#include "tst_windownetwork.moc"
