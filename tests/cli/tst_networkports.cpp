/*
 * Runs the command-line tool as a child process against network ports and checks its exit code,
 * output and warnings. The ports are a simulator listening on raw TCP, a serial server bridging a
 * simulator's pseudo-terminal, a closed port, a host that cannot resolve, and servers whose client
 * place is already taken. tool() starts the binary at TAGVANECTL_PATH and waits for it to end, and
 * describe() turns the result into the failure message of each check. Every test starts its own
 * SimProcess and, where needed, a Ser2NetProcess as locals, so no test shares a process with
 * another.
 */
#include "ser2netprocess.h"
#include "simprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One bound for each run of the tool; a run still going after 30 s is killed and reported as not
// ending.
constexpr int RunTimeoutMs = 30000;
// Exit codes the tests expect: NoReaderExit when no reader answers on the line used,
// PortFailedExit when the port cannot be opened.
constexpr int NoReaderExit = 3;
constexpr int PortFailedExit = 2;

// exitCode holds the tool's own code, -1 when the run timed out, or -2 when the child did not exit
// normally (for example a crash).
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run tool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TAGVANECTL_PATH), arguments);
    // On timeout the child is killed and waited for again, so it does not outlive the test; the
    // result carries "did not end" in err.
    if (!process.waitForFinished(RunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, QString(), QStringLiteral("did not end")};
    }
    // A crashed child has no meaningful exitCode(), so exitStatus() is checked first and -2 is
    // returned instead.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QString describe(const Run &run)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
            .arg(run.exitCode)
            .arg(run.out, run.err);
}

// A port on which nothing listens: taken from the system, then given back.
quint16 closedPort()
{
    // Port 0 lets the system choose a free port; the probe is destroyed on return, so nothing
    // listens there when the tool connects.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Holds the only client place of a serial server, as a colleague's program would.
bool holdClientPlace(QTcpSocket &socket, const QString &url)
{
    const QUrl parsed(url);
    // Only the host and port of the URL are used; the scheme is ignored.
    socket.connectToHost(parsed.host(), quint16(parsed.port()));
    if (!socket.waitForConnected(5000))
        return false;
    // Let the server settle the client before the next one comes.
    QTest::qWait(200);
    // Returns false if the server dropped the connection during the wait, so a test fails here
    // rather than later in the tool run.
    return socket.state() == QAbstractSocket::ConnectedState;
}

} // namespace

class TestNetworkPorts : public QObject
{
    Q_OBJECT

private slots:
    void readOverRawTcp();
    void lineSetThroughSerialServer_data();
    void lineSetThroughSerialServer();
    void sweepSetsEachRateOnServer();
    void keysOverNetworkWarned();
    void openFailures_data();
    void openFailures();
};

// A raw TCP listener cannot carry rate or parity, so the read must succeed with exit 0 while
// warning about line settings.
void TestNetworkPorts::readOverRawTcp()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "5", "--listen", "127.0.0.1:0"}),
             qPrintable(sim.errorString()));
    const QString url = sim.listenUrl();
    QVERIFY2(url.startsWith(QLatin1String("tcp://127.0.0.1:")), qPrintable(url));
    const Run run = tool({"read", "-d", url, "-a", "5"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.out.contains(QLatin1String("connectivity.address        0x05")),
             qPrintable(describe(run)));
    // Said once, and the read goes on.
    QCOMPARE(run.err.count(QLatin1String("line settings cannot be set")), 1);
}

// Only the row that passes both 19200 and odd parity reaches the reader; the default line and
// 19200 without parity both end in NoReaderExit.
void TestNetworkPorts::lineSetThroughSerialServer_data()
{
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("the reader's line") << QStringList {"-b", "19200", "-p", "odd"} << 0;
    QTest::newRow("the default line") << QStringList {} << NoReaderExit;
    QTest::newRow("the right rate, no parity") << QStringList {"-b", "19200"} << NoReaderExit;
}

// The rate and parity go through the server to the simulator's pseudo-terminal, where the
// reader hears only its own line.
void TestNetworkPorts::lineSetThroughSerialServer()
{
    QFETCH(QStringList, line);
    QFETCH(int, exitCode);

    SimProcess sim;
    // Same simulator setup as the sweep test; the rows expect the reader to answer only at 19200
    // with odd parity.
    QVERIFY2(sim.start({"--address", "5", "--apply", "5:AT+[=5,10,1,8, 19200,10"}),
             qPrintable(sim.errorString()));
    Ser2NetProcess server;
    QVERIFY2(server.start(sim.devicePath()), qPrintable(server.errorString()));
    // The row's line options go after the fixed ones; --timeout 1000 bounds the wait in the rows
    // where no reply comes.
    const Run run
            = tool(QStringList {"read", "-d", server.url(), "-a", "5", "--timeout", "1000"} + line);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    if (exitCode == 0)
        QVERIFY2(run.out.contains(QLatin1String("connectivity.baud           19200")),
                 qPrintable(describe(run)));
    // Through the serial server the line can be set, so no row, passing or failing, may print the
    // raw TCP warning.
    QVERIFY2(!run.err.contains(QLatin1String("line settings cannot be set")),
             qPrintable(describe(run)));
}

// Each rate of the sweep reaches the simulator's line through the server: the reader answers
// only at its own.
void TestNetworkPorts::sweepSetsEachRateOnServer()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "5", "--apply", "5:AT+[=5,10,1,8, 19200,10"}),
             qPrintable(sim.errorString()));
    Ser2NetProcess server;
    QVERIFY2(server.start(sim.devicePath()), qPrintable(server.errorString()));
    // Scans addresses 4 to 6 at three rates with odd parity and JSON output, so each rate has to
    // be set on the server in turn.
    const Run run = tool({"scan", "-d", server.url(), "--from", "4", "--to", "6", "-b",
                          "9600,19200,38400", "-p", "odd", "--json"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QJsonArray readers
            = QJsonDocument::fromJson(run.out.toUtf8()).object().value("readers").toArray();
    // Exactly one reader: 0x05 at 19200; the other two rates and addresses find nothing.
    QCOMPARE(readers.size(), 1);
    QCOMPARE(readers.at(0).toObject().value("baud").toInt(), 19200);
    QCOMPARE(readers.at(0).toObject().value("address").toString(), QStringLiteral("0x05"));
}

void TestNetworkPorts::keysOverNetworkWarned()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "5"}), qPrintable(sim.errorString()));
    Ser2NetProcess server;
    QVERIFY2(server.start(sim.devicePath()), qPrintable(server.errorString()));
    QTemporaryDir dir;
    const QString file = dir.filePath("reader.json");
    const Run read = tool({"read", "-d", server.url(), "-a", "5", "--keys", "-o", file});
    // A read brings the keys back as plainly as a write sends them: each run says so once.
    QVERIFY2(read.exitCode == 0, qPrintable(describe(read)));
    // --keys makes the read return key material, so the warning about an unencrypted link appears
    // once, and again once for write and for check of the same file.
    QCOMPARE(read.err.count(QLatin1String("not encrypted")), 1);
    const Run write = tool({"write", file, "-d", server.url(), "-a", "5"});
    QVERIFY2(write.exitCode == 0, qPrintable(describe(write)));
    QCOMPARE(write.err.count(QLatin1String("not encrypted")), 1);
    const Run check = tool({"check", file, "-d", server.url(), "-a", "5"});
    QVERIFY2(check.exitCode == 0, qPrintable(describe(check)));
    QCOMPARE(check.err.count(QLatin1String("not encrypted")), 1);
}

void TestNetworkPorts::openFailures_data()
{
    QTest::addColumn<QString>("server"); // who is at the far end
    QTest::addColumn<QString>("words");

    // Each row picks who is at the far end; openFailures maps these names onto URLs or held
    // connections.
    QTest::newRow("refused") << "nobody"
                             << "refused the connection";
    QTest::newRow("unknown host") << "unknown host"
                                  << "not found";
    QTest::newRow("serial server has a client") << "ser2net held"
                                                << "Another client may hold";
    QTest::newRow("simulator has a client") << "listener held"
                                            << "Another client may hold";
}

void TestNetworkPorts::openFailures()
{
    QFETCH(QString, server);
    QFETCH(QString, words);

    SimProcess sim;
    QVERIFY2(sim.start({"--address", "5", "--listen", "127.0.0.1:0"}),
             qPrintable(sim.errorString()));
    // The simulator's listener; only the "listener held" row connects the tool to this URL.
    QString url = sim.listenUrl();
    // ser2net and the listener would share the pseudo-terminal: ser2net gets a bus of its own.
    SimProcess ser2netBus;
    // The second bus, the server and the holding socket are declared outside the branches so they
    // stay alive until the tool has run; declared inside a branch they would be gone before the
    // tool connects.
    Ser2NetProcess ser2net;
    QTcpSocket holder;
    if (server == QLatin1String("nobody")) {
        // rfc2217 scheme on a port nothing listens on, so the connection is refused.
        url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(closedPort());
    } else if (server == QLatin1String("unknown host")) {
        // Names under .invalid never resolve, so the host lookup fails.
        url = QStringLiteral("tcp://no-such-host.invalid:4001");
    } else if (server == QLatin1String("ser2net held")) {
        QVERIFY2(ser2netBus.start({"--address", "5"}), qPrintable(ser2netBus.errorString()));
        QVERIFY2(ser2net.start(ser2netBus.devicePath()), qPrintable(ser2net.errorString()));
        url = ser2net.url();
        // The holder takes the serial server's only client place before the tool tries to connect.
        QVERIFY(holdClientPlace(holder, url));
    } else {
        // The "listener held" row: the holder occupies the simulator's own listener.
        QVERIFY(holdClientPlace(holder, url));
    }
    // Every row must end with PortFailedExit and the row's words in stderr.
    const Run run = tool({"read", "-d", url, "-a", "5"});
    QVERIFY2(run.exitCode == PortFailedExit, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(words), qPrintable(describe(run)));
}

// Runs the test class without a GUI application; the moc include below is needed because Q_OBJECT
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNetworkPorts)
#include "tst_networkports.moc"
