#include "buslistener.h"
#include "scriptedprompter.h"
#include "testsupport.h"
#include "windowrig.h"

#include <QLabel>
#include <QSettings>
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

QTEST_MAIN(TestWindowNetwork)
#include "tst_windownetwork.moc"
