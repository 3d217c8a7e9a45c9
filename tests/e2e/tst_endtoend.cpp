#include "framecodec.h"
#include "portdiagnosis.h"
#include "ser2netprocess.h"
#include "simprocess.h"
#include "startup.h"
#include "tagvaneprocess.h"
#include "testsupport.h"

#include <QFile>
#include <QSerialPort>
#include <QtTest>

#include <csignal>

namespace {

constexpr uint8_t ReaderAddress = 0x5F;

// What the program puts on the wire from start to a read configuration: a probe, the
// identification, then the read sequence, all to the one reader.
QStringList connectAndReadTraffic(uint8_t address)
{
    QStringList lines;
    // The first "ATI" asks whether the adapter echoes what it sends.
    for (const char *payload :
         {"ATI", "", "ATI", "AT+[?", "AT+L?;+Z?;+G?;+T?;+SCAN?", "AT+K?", "AT+F?"})
        lines.append(SimProcess::expectedLine(address, payload));
    return lines;
}

QString settingsText(const TagvaneProcess &program)
{
    QFile settings(program.settingsFile());
    return settings.open(QIODevice::ReadOnly) ? QString::fromUtf8(settings.readAll()) : QString();
}

// Whether a lock file for the port is left anywhere the serial port module puts one.
bool lockLeft(const QString &device)
{
    for (const QString &directory : portLockDirectories()) {
        if (QFile::exists(QDir(directory).filePath(portLockFileName(device))))
            return true;
    }
    return false;
}

// Once the program has gone, a frame of the test's own goes out on its port: when the
// simulator has logged it, everything the program wrote before is in the log as well.
bool sendMarker(const QString &device, QString *markerLine)
{
    const uint8_t address = 0x01;
    const QByteArray payload("MARK");
    *markerLine = SimProcess::expectedLine(address, payload);
    QSerialPort port(device);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.write(FrameCodec::encode(address, payload));
    return port.waitForBytesWritten(5000);
}

} // namespace

// The built program against the built simulator: the pieces are wired together.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void connectsIdentifiesAndReads();
    void connectsOverNetworkPorts_data();
    void connectsOverNetworkPorts();
    void terminatedWhileConnecting_data();
    void terminatedWhileConnecting();
    void unknownOptionEndsTheProcess();
    void rejectedStartTouchesNoReader_data();
    void rejectedStartTouchesNoReader();
};

void TestEndToEnd::initTestCase()
{
    // The rejected starts run in this process and must not reach the user's settings.
    TestSupport::isolateSettings();
}

void TestEndToEnd::connectsIdentifiesAndReads()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0x5F", "--model", "0x5F:plus"}),
             qPrintable(sim.errorString()));

    TagvaneProcess program;
    program.start({"--device", sim.devicePath(), "--address", "0x5F"});

    const QStringList expected = connectAndReadTraffic(ReaderAddress);
    QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().size() >= expected.size(),
                             TestSupport::timeLimit(20000));
    QCOMPARE(program.process().state(), QProcess::Running);
    QVERIFY(program.terminate());

    // A termination signal ends the program as File > Exit does: the window is torn down,
    // closing the port and storing its geometry, and the exit code is that of a normal end.
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    QVERIFY(!lockLeft(sim.devicePath()));
    QCOMPARE(sim.logLines(), expected);
    const QString settings = settingsText(program);
    QVERIFY2(settings.contains("Geometry="), qPrintable(settings));
    // The address given on the command line went to the program's own settings store.
    QVERIFY2(settings.contains("Address=95"), qPrintable(settings));
}

void TestEndToEnd::connectsOverNetworkPorts_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QStringList>("line");

    QTest::newRow("simulator's raw listener") << false << QStringList();
    QTest::newRow("ser2net, line set over RFC 2217")
            << true << QStringList {"--baud", "19200", "--parity", "odd"};
}

// The reader is reached through a serial server, and the port is offered again next time.
void TestEndToEnd::connectsOverNetworkPorts()
{
    QFETCH(bool, rfc2217);
    QFETCH(QStringList, line);

    SimProcess sim;
    QStringList readers {"--address", "0x5F", "--model", "0x5F:plus"};
    if (rfc2217)
        readers += QStringList {"--apply", "0x5F:AT+[=95,10,1,8, 19200,10"};
    else
        readers += QStringList {"--listen", "127.0.0.1:0"};
    QVERIFY2(sim.start(readers), qPrintable(sim.errorString()));
    Ser2NetProcess server;
    QString url = sim.listenUrl();
    if (rfc2217) {
        QVERIFY2(server.start(sim.devicePath()), qPrintable(server.errorString()));
        url = server.url();
    }

    TagvaneProcess program;
    program.start(QStringList {"--device", url, "--address", "0x5F"} + line);
    const QStringList expected = connectAndReadTraffic(ReaderAddress);
    QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().size() >= expected.size(),
                             TestSupport::timeLimit(20000));
    QCOMPARE(program.process().state(), QProcess::Running);
    QVERIFY(program.terminate());
    QCOMPARE(program.process().exitCode(), 0);
    QCOMPARE(sim.logLines(), expected);
    const QString settings = settingsText(program);
    QVERIFY2(settings.contains("RecentNetworkPorts=" + url), qPrintable(settings));
}

void TestEndToEnd::terminatedWhileConnecting_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("framesFirst");
    QTest::addColumn<int>("signalNumber");

    // "SIM" stands for the simulator's device. No frames first: the setup dialog is open.
    QTest::newRow("setup dialog") << QStringList {"--device", "SIM"} << 0 << SIGTERM;
    QTest::newRow("probe") << QStringList {"--device", "SIM", "--address", "0x10"} << 1 << SIGINT;
    QTest::newRow("scan") << QStringList {"--device", "SIM", "--address", "255"} << 3 << SIGTERM;
}

// Stopping the program while it connects: it ends at once and in order, sends nothing more,
// tells nobody that the connection failed and leaves the port free.
void TestEndToEnd::terminatedWhileConnecting()
{
    QFETCH(QStringList, options);
    QFETCH(int, framesFirst);
    QFETCH(int, signalNumber);

    // The reader sits high on the bus, so the scan is still on its way when the signal comes.
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0xF0"}), qPrintable(sim.errorString()));
    options.replaceInStrings(QRegularExpression("^SIM$"), sim.devicePath());
    TagvaneProcess program;
    program.start(options);

    if (framesFirst == 0) {
        // The default address is stored just before the dialog opens.
        QTRY_VERIFY_WITH_TIMEOUT(settingsText(program).contains("Address=95"),
                                 TestSupport::timeLimit(15000));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().size() >= framesFirst,
                                 TestSupport::timeLimit(15000));
    }
    const int framesBefore = sim.logLines().size();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(program.sendSignal(signalNumber));
    QVERIFY(program.process().waitForFinished(5000));
    QVERIFY2(clock.elapsed() < TestSupport::timeLimit(1000),
             qPrintable(QString("%1 ms").arg(clock.elapsed())));

    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    QVERIFY(!lockLeft(sim.devicePath()));
    QString marker;
    QVERIFY(sendMarker(sim.devicePath(), &marker));
    QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().contains(marker), TestSupport::timeLimit(5000));
    // One frame may have been on its way as the signal came.
    const int framesAfter = sim.logLines().indexOf(marker);
    QVERIFY2(framesAfter <= framesBefore + 1,
             qPrintable(QString("%1 frames before the signal, %2 after it")
                                .arg(framesBefore)
                                .arg(framesAfter - framesBefore)));
}

// Qt's parser ends the process before anything is opened.
void TestEndToEnd::unknownOptionEndsTheProcess()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0x5F"}), qPrintable(sim.errorString()));

    TagvaneProcess program;
    program.start({"--device", sim.devicePath(), "--address", "0x5F", "--frobnicate"});
    QVERIFY(program.process().waitForFinished(15000));

    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 1);
    QVERIFY(program.process().readAllStandardError().contains("frobnicate"));
    QVERIFY(sim.logLines().isEmpty());
}

void TestEndToEnd::rejectedStartTouchesNoReader_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");

    // "SIM" stands for the simulator's device, known only once it runs.
    QTest::newRow("address out of range")
            << QStringList {"--device", "SIM", "--address", "300"} << "Invalid address 300";
    QTest::newRow("device that does not exist")
            << QStringList {"--device", "/dev/tagvane-e2e-none", "--address", "0x5F"}
            << "Serial port /dev/tagvane-e2e-none not found";
    QTest::newRow("network port without a TCP port")
            << QStringList {"--device", "rfc2217://cabinet-3", "--address", "0x5F"}
            << "Serial port rfc2217://cabinet-3 not found";
}

// A child process could not answer the warning box, so the start-up runs here; the reader is
// still the real simulator process.
void TestEndToEnd::rejectedStartTouchesNoReader()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);

    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0x5F"}), qPrintable(sim.errorString()));
    options.replaceInStrings(QRegularExpression("^SIM$"), sim.devicePath());

    QString seen;
    TestSupport::answerNextModal("OK", &seen);
    QCOMPARE(runStartup(QStringList {"tagvanecfg"} + options), 1);

    QCOMPARE(seen, message);
    QVERIFY(sim.logLines().isEmpty());
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
