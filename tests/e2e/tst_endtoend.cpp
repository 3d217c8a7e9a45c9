#include "simprocess.h"
#include "startup.h"
#include "tagvaneprocess.h"
#include "testsupport.h"

#include <QFile>
#include <QtTest>

namespace {

constexpr uint8_t ReaderAddress = 0x5F;

// What the program puts on the wire from start to a read configuration: a probe, the
// identification, then the read sequence, all to the one reader.
QStringList connectAndReadTraffic(uint8_t address)
{
    QStringList lines;
    for (const char *payload : {"", "ATI", "AT+[?", "AT+L?;+Z?;+G?;+T?;+SCAN?", "AT+K?", "AT+F?"})
        lines.append(SimProcess::expectedLine(address, payload));
    return lines;
}

} // namespace

// The built program against the built simulator: the pieces are wired together.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void connectsIdentifiesAndReads();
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
    QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().size() >= expected.size(), 20000);
    QCOMPARE(program.process().state(), QProcess::Running);
    QVERIFY(program.terminate());

    QCOMPARE(sim.logLines(), expected);
    // The address given on the command line went to the program's own settings store.
    QFile settings(program.settingsFile());
    QVERIFY2(settings.open(QIODevice::ReadOnly), qPrintable(settings.fileName()));
    QVERIFY(settings.readAll().contains("Address=95"));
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
