/*
 * Runs the built tool as a child process against a simulated serial bus and checks its exit codes,
 * standard output, standard error, JSON documents and the lines the simulator logs. The helpers in
 * the anonymous namespace run the tool and gather a ToolRun, send it SIGINT, parse its JSON and
 * count log lines. One simulator, m_sim with a reader at 0x5F, is started in initTestCase and
 * shared by the slots, which QtTest runs in declaration order. A test that changes m_sim either
 * puts it back or writes a gain other than the one it holds, and a test that needs other readers
 * starts a SimProcess of its own. Tests that must act while the tool runs start a QProcess
 * directly, and they wait for a given line in the simulator's log before they interrupt the tool
 * or unplug the port.
 */
#include "simprocess.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

// Upper bound for one run in runTool, for the wait after an interrupt, and for the QProcess waits
// in the tests that start the tool themselves: 30 s.
constexpr int RunTimeoutMs = 30000;

// Everything a test looks at once the tool has gone: its exit code and both streams as text.
struct ToolRun
{
    // -1 when the tool did not start or did not end, -2 after a crash, otherwise the tool's own
    // code.
    int exitCode = -1;
    QString out;
    QString err;
};

// What a tool started by the test left behind once it ended; a crash reads as exit code -2.
ToolRun finishedRun(QProcess &tool)
{
    // Reads only the output still buffered. In runTool part of standard error has already been
    // taken by the readyRead handler, which is why runTool puts that text in front.
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2,
            QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

// Runs the built tool to its end; a run that does not end counts as a failure of its own.
// `heard` sees standard error so far each time it grows, for a test that acts on what the tool
// says.
ToolRun runTool(const QStringList &arguments,
                const std::function<void(const QString &)> &heard = nullptr)
{
    // The process and every connection below live in this stack frame and end with it.
    QProcess process;
    QString err;
    // Standard error is drained as it arrives so that `heard` can react while the tool still runs.
    // The text is cumulative, so each callback sees every earlier line again.
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        err += QString::fromUtf8(process.readAllStandardError());
        if (heard)
            heard(err);
    });
    // A local event loop is used instead of waitForFinished so that the readyRead handler, and
    // with it `heard`, runs while the test waits.
    QEventLoop loop;
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The loop quits on the end of the process, on an error, or after 30 s, whichever comes first;
    // the checks below tell which one it was.
    QTimer::singleShot(RunTimeoutMs, &loop, &QEventLoop::quit);
    process.start(QStringLiteral(TAGVANECTL_PATH), arguments);
    loop.exec();
    // A tool that never started has no output, so the run gets -1 and a message that describe()
    // will show.
    if (process.error() == QProcess::FailedToStart)
        return {-1, QString(), QStringLiteral("did not start")};
    // A process still running means the timer quit the loop. The tool is killed and reaped so that
    // no child outlives the test.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {-1, QString(), err + QStringLiteral("did not end")};
    }
    ToolRun run = finishedRun(process);
    // finishedRun gives only what arrived after the last readyRead, so the earlier text goes in
    // front and the order the tool wrote stays intact.
    run.err.prepend(err);
    return run;
}

// Cuts the simulator's power each time the tool asks for it, as the person at the bus would.
ToolRun runPowerCycling(const SimProcess &sim, const QStringList &arguments)
{
    // Captured by reference and kept across callbacks, so each prompt leads to exactly one
    // SIGUSR1. With two prompts in the text and cycles at 1, one signal is sent and cycles becomes
    // 2.
    int cycles = 0;
    return runTool(arguments, [&](const QString &err) {
        for (; cycles < err.count(QStringLiteral("Power-cycle it now")); ++cycles)
            ::kill(pid_t(sim.processId()), SIGUSR1);
    });
}

// Ctrl+C to a tool the test started; `endedMs` tells how long it took to end after it.
ToolRun interrupt(QProcess &tool, qint64 *endedMs)
{
    // The clock starts before the signal, so endedMs covers delivery, the tool's clean-up and its
    // exit.
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(tool.processId()), SIGINT);
    // A tool still alive after RunTimeoutMs gives -1, and endedMs keeps the value the caller set.
    if (!tool.waitForFinished(RunTimeoutMs))
        return {-1, QString(), QStringLiteral("did not end")};
    *endedMs = clock.elapsed();
    return finishedRun(tool);
}

// Whether the process catches SIGINT by now: the tool does once its command has begun.
bool catchesInterrupt(qint64 pid)
{
    // The status file of a live process on Linux lists, among other fields, the signals that
    // process has handlers for.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that is gone or unreadable counts as not catching, so a QTRY loop around this call
    // simply tries again.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:"))
            continue;
        bool ok = false;
        // SigCgt is a hexadecimal mask with bit n-1 for signal n. SIGINT is 2, so bit 1 (value
        // 0x2) must be set.
        const qulonglong caught = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (caught & (1ULL << (SIGINT - 1))) != 0;
    }
    // A status file without a SigCgt line also reads as not catching.
    return false;
}

// Parses the tool's standard output. On any parse error an empty object comes back, so the later
// value() lookups give empty values and the comparisons fail with them.
QJsonObject jsonObject(const ToolRun &run)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

// Text for QVERIFY2 failure messages: the exit code, then both streams in full.
QString describe(const ToolRun &run)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
            .arg(run.exitCode)
            .arg(run.out, run.err);
}

} // namespace

class TestTagvaneCtl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitCodes_data();
    void exitCodes();
    void readTableHidesKeys();
    void readWithKeysMakesPrivateFile();
    void readBackAcceptedUnchanged();
    void writeReportsChanges();
    void connectivityPendingUntilReset();
    void firmwareSendsUpgrade();
    void portsAsJson();
    void busyPort();
    void scanFindsReaders();
    void scanEachRate_data();
    void scanEachRate();
    void scanStopsOnInterrupt();
    void scanEndsWhenPortGoes();
    void backupBeforeWrite();
    void batchWrite();
    void batchWriteAsJson();
    void commissionThreeReaders();
    void commissionRefusesTakenAddress();
    void commissionTimeLimit_data();
    void commissionTimeLimit();
    void commissionStopsOnInterrupt();
    void commissionEndsWhenPortGoes();
    void standardStreams();
    void outputLostAfterAWrite_data();
    void outputLostAfterAWrite();
    void interruptWhileReadingInput();

private:
    // Writes content into the temporary folder under name, replacing any older file of that name.
    // Returns the path, or an empty string if the file could not be opened or written; callers
    // check for that.
    QString writeFile(const QString &name, const QByteArray &content);

    // The simulator shared by every test that does not start its own. It has one reader at 0x5F
    // and is started once, in initTestCase.
    SimProcess m_sim;
    // Holds every file that writeFile makes. QTemporaryDir removes its folder on destruction by
    // default.
    QTemporaryDir m_dir;
};

void TestTagvaneCtl::initTestCase()
{
    TestSupport::isolateSettings();
    QVERIFY(m_dir.isValid());
    // If the simulator cannot start, initTestCase fails and QtTest runs none of the other slots.
    QVERIFY2(m_sim.start({"--address", "0x5F"}), qPrintable(m_sim.errorString()));
}

QString TestTagvaneCtl::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) < 0)
        return QString();
    return path;
}

void TestTagvaneCtl::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // part of standard error

    // The opening of a configuration document, left unclosed. Each file appends its section and
    // the braces that close it: the final `}}` ends both the last section and the document.
    const QByteArray header = R"({"kind": "tagvane-reader-configuration", "version": 1, )";
    const QString ultralight = writeFile(
            "ultralight.json",
            header
                    + R"("keys": {"classicKeyType": "A", "classicKey": "FFFFFFFFFFFF", )"
                      R"("ultralightKey": "12345678"}})");
    const QString withAddress = writeFile(
            "address.json",
            header
                    + R"("connectivity": {"address": "0x5F", "baud": 115200, "parity": "none", )"
                      R"("stopBits": "1", "linkTimeoutMs": 10}})");
    const QString badGain
            = writeFile("gain.json",
                        header
                                + R"("device": {"led": true, "buzzer": true, "gain": 99, )"
                                  R"("scanOnPowerUp": true, "scanIntervalMs": 500}})");
    QVERIFY(!ultralight.isEmpty() && !withAddress.isEmpty() && !badGain.isEmpty());

    // A placeholder for m_sim's device path; exitCodes puts the real path in with replaceInStrings
    // before each run.
    const QString sim = QStringLiteral("@sim"); // replaced by the simulator's device
    // The message is empty, and every standard error contains the empty string, so for this row
    // only the exit code is checked.
    QTest::newRow("read") << QStringList {"read", "-d", sim, "-a", "0x5F"} << 0 << QString();
    // m_sim has no reader at 0x21. --timeout 300 keeps the wait short and also appears in the
    // message. Exit 3 is the code a missing reader gives, as in batchWriteAsJson.
    QTest::newRow("no reader at the address")
            << QStringList {"read", "-d", sim, "-a", "0x21", "--timeout", "300"} << 3
            << "0x21: no reply to AT+[? within 300 ms";
    // A Classic reader has no Ultralight key to set: the rest is written, and the user told.
    // (An ERROR reply's code is in tst_hostilebus, whose readers can be told to refuse.)
    QTest::newRow("key the reader lacks")
            << QStringList {"write", "-d", sim, "-a", "95", ultralight} << 0
            << "0x5F: the reader reports no keys.ultralightKey, so none is written to it.";
    // Exit 2 is for a port that cannot be opened, the same code that busyPort and the unplug tests
    // expect.
    QTest::newRow("missing port") << QStringList {"read", "-d", "/dev/tagvane-none"} << 2
                                  << "/dev/tagvane-none";
    QTest::newRow("unknown option") << QStringList {"read", "-d", sim, "--frob"} << 1 << "frob";
    QTest::newRow("unknown command") << QStringList {"frob", "-d", sim} << 1 << "frob";
    QTest::newRow("no command") << QStringList {} << 1 << "No command given.";
    QTest::newRow("no port") << QStringList {"read"} << 1 << "-d PORT";
    // 0xFF is past 0xFE, the last address named elsewhere in this table. It is the only item in
    // the list.
    QTest::newRow("address out of range") << QStringList {"read", "-d", sim, "-a", "0xFF"} << 1
                                          << "Invalid address list \"0xFF\": item 1";
    QTest::newRow("bad parity") << QStringList {"read", "-d", sim, "-p", "mark"} << 1
                                << "Invalid parity value mark";
    QTest::newRow("zero baud") << QStringList {"read", "-d", sim, "-b", "0"} << 1
                               << "Invalid baudrate 0";
    QTest::newRow("bad timeout") << QStringList {"read", "-d", sim, "--timeout", "-5"} << 1
                                 << "Invalid timeout -5";
    QTest::newRow("file with a bad value")
            << QStringList {"write", "-d", sim, badGain} << 1 << "device.gain";
    QTest::newRow("address in a file for several readers")
            << QStringList {"write", "-d", sim, "-a", "0x5F,0x21", withAddress} << 1
            << "connectivity.address";
    QTest::newRow("commission without --first")
            << QStringList {"commission", "-d", sim, withAddress} << 1 << "--first ADDR";
    QTest::newRow("commission without a file")
            << QStringList {"commission", "-d", sim, "--first", "1"} << 1
            << "commission takes one configuration file.";
    // 250 is 0xFA, so six readers would take 0xFA to 0xFF, one past 0xFE.
    QTest::newRow("commission past the last address")
            << QStringList {"commission", "-d", sim, withAddress, "--first", "250", "--count", "6"}
            << 1 << "6 readers from 0xFA run past the last address 0xFE.";
    // 2147483647 is the largest int value; such a count must still end in the range error and not
    // in some other failure.
    QTest::newRow("commission a huge count")
            << QStringList {"commission", "-d", sim,       withAddress,
                            "--first",    "2",  "--count", "2147483647"}
            << 1 << "run past the last address 0xFE.";
    // Count 2 from 0x5E covers 0x5E and 0x5F, and 0x5F is the factory address that the message
    // names.
    QTest::newRow("commission onto the factory address")
            << QStringList {"commission", "-d", sim, withAddress, "--first", "0x5E", "--count", "2"}
            << 1 << "include the factory address 0x5F";
    // --factory moves the factory address to 0x01, which is exactly the address --first 1 would
    // take.
    QTest::newRow("commission onto another factory address")
            << QStringList {"commission", "-d", sim, withAddress, "--first", "1", "--factory", "1"}
            << 1 << "include the factory address 0x01";
    QTest::newRow("commission no reader")
            << QStringList {"commission", "-d", sim, withAddress, "--first", "1", "--count", "0"}
            << 1 << "Invalid count 0";
    QTest::newRow("commission without a time limit")
            << QStringList {"commission",     "-d", sim, withAddress, "--first", "1",
                            "--wait-timeout", "0"}
            << 1 << "Invalid wait timeout 0";
    QTest::newRow("firmware without --yes") << QStringList {"firmware", "-d", sim} << 1 << "--yes";
    // m_sim has no reader at addresses 0 to 3. --wait 20 keeps each probe short, and the run exits
    // 3 as for other missing readers.
    QTest::newRow("scan finds nobody")
            << QStringList {"scan", "-d", sim, "--from", "0", "--to", "3", "--wait", "20"} << 3
            << "No reader answered.";
    QTest::newRow("scan past the last address")
            << QStringList {"scan", "-d", sim, "--to", "255"} << 1 << "Invalid address 255";
    QTest::newRow("scan from a negative address")
            << QStringList {"scan", "-d", sim, "--from", "-1"} << 1 << "Invalid address -1";
    QTest::newRow("scan range backwards")
            << QStringList {"scan", "-d", sim, "--from", "0x10", "--to", "0x0F"} << 1
            << "--from 0x10 comes after --to 0x0F.";
    QTest::newRow("scan without a wait")
            << QStringList {"scan", "-d", sim, "--wait", "0"} << 1 << "Invalid wait 0";
    // An empty item between two commas is refused, not skipped.
    QTest::newRow("scan rate list with a gap")
            << QStringList {"scan", "-d", sim, "-b", "9600,,19200"} << 1
            << "An empty item in the baud rate list 9600,,19200";
    QTest::newRow("scan rate list with a word")
            << QStringList {"scan", "-d", sim, "-b", "9600,fast"} << 1 << "Invalid baudrate fast";
    QTest::newRow("scan rate of zero")
            << QStringList {"scan", "-d", sim, "-b", "0"} << 1 << "Invalid baudrate 0";
}

void TestTagvaneCtl::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // replaceInStrings also replaces the placeholder inside longer arguments, not only whole ones.
    arguments.replaceInStrings(QStringLiteral("@sim"), m_sim.devicePath());
    // m_sim is shared and its log keeps growing across tests, so the size before the run is
    // compared, not whether the log is empty.
    const int sentBefore = m_sim.logLines().size();
    const ToolRun run = runTool(arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(message), qPrintable(describe(run)));
    // A refused command line or file never reaches the bus.
    if (exitCode == 1)
        QCOMPARE(m_sim.logLines().size(), sentBefore);
}

void TestTagvaneCtl::readTableHidesKeys()
{
    // --keys is passed, yet the table must not show the key value that
    // readWithKeysMakesPrivateFile finds in its file.
    const ToolRun run = runTool({"read", "-d", m_sim.devicePath(), "--keys"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // Gain 33 is m_sim's value; writeReportsChanges changes it and writes it back afterwards.
    QVERIFY(run.out.contains(QRegularExpression("device.gain +33\n")));
    QVERIFY(run.out.contains(QRegularExpression("connectivity.address +0x5F\n")));
    QVERIFY2(run.out.contains(QRegularExpression("identification +Tagvane RFID reader [^\n]+\n")),
             qPrintable(run.out));
    QVERIFY2(!run.out.contains("FFFFFFFFFFFF"), qPrintable(run.out));
}

void TestTagvaneCtl::readWithKeysMakesPrivateFile()
{
    const QString path = m_dir.filePath("withkeys.json");
    const ToolRun run = runTool({"read", "-d", m_sim.devicePath(), "--keys", "-o", path});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // With -o given a path, the document goes to that file and nothing is printed.
    QVERIFY(run.out.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\"classicKey\": \"FFFFFFFFFFFF\""));
    // Neither group nor others may read a file holding keys; the owner's bits are not checked.
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// What read prints with -o - is a file write takes back, and writing it changes nothing: the
// reader holds every value already, so nothing at all is sent to it.
void TestTagvaneCtl::readBackAcceptedUnchanged()
{
    // -o - sends the document to standard output, and the test takes it from there to write back.
    const ToolRun read = runTool({"read", "-d", m_sim.devicePath(), "-a", "0x5F", "-o", "-"});
    QVERIFY2(read.exitCode == 0, qPrintable(describe(read)));
    QJsonParseError error;
    QJsonDocument::fromJson(read.out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Without --keys the keys section is left out, so the write below carries no keys either.
    QVERIFY(!read.out.contains("classicKey"));
    const QString path = writeFile("read.json", read.out.toUtf8());

    // Counting starts here, so the lines from the read above are not part of `sent`.
    const int sentBefore = m_sim.logLines().size();
    const ToolRun write = runTool({"write", "-d", m_sim.devicePath(), "-a", "0x5F", path});
    QVERIFY2(write.exitCode == 0, qPrintable(describe(write)));
    QCOMPARE(write.out, QStringLiteral("0x5F: no changes, nothing sent\n"));
    const QStringList sent = m_sim.logLines().mid(sentBefore);
    // An empty list here would mean the tool did not even read the reader before deciding.
    QVERIFY2(!sent.isEmpty(), "the reader is read first");
    // Neither this device line nor AT+P may appear. AT+P is the line batchWrite expects at every
    // reader it writes.
    QVERIFY2(!sent.contains(m_sim.expectedLine(0x5F, "AT+L1;+Z1;+G=33;+T500;+SCAN2")),
             qPrintable(sent.join('\n')));
    QVERIFY(!sent.contains(m_sim.expectedLine(0x5F, "AT+P")));
}

void TestTagvaneCtl::writeReportsChanges()
{
    // led false and gain 40 differ from m_sim's led true and gain 33, so two changes are expected.
    const QString path = writeFile(
            "gain.json",
            R"({"kind": "tagvane-reader-configuration", "version": 1, "device": {"led": false, )"
            R"("buzzer": true, "gain": 40, "scanOnPowerUp": true, "scanIntervalMs": 500}})");
    // A dry run sends no changes. Exit 6 tells a script that the write would change something.
    const ToolRun dryRun = runTool({"write", "-d", m_sim.devicePath(), path, "--dry-run"});
    // Something would change: a script's `if` can tell.
    QVERIFY2(dryRun.exitCode == 6, qPrintable(describe(dryRun)));
    // Only the gain line is checked here, with contains; the led change may be listed too.
    QVERIFY2(dryRun.out.contains("0x5F: would change device.gain: 33 → 40\n"),
             qPrintable(dryRun.out));

    const ToolRun write = runTool({"write", "-d", m_sim.devicePath(), path});
    QVERIFY2(write.exitCode == 0, qPrintable(describe(write)));
    // QCOMPARE on the whole output fixes the order: led first, then gain.
    QCOMPARE(write.out,
             QStringLiteral("0x5F: device.led: true → false\n0x5F: device.gain: 33 → 40\n"));

    const ToolRun read = runTool({"read", "-d", m_sim.devicePath()});
    QVERIFY(read.out.contains(QRegularExpression("device.gain +40\n")));

    // Put the reader back for the other tests.
    const QString back = writeFile(
            "back.json",
            R"({"kind": "tagvane-reader-configuration", "version": 1, "device": {"led": true, )"
            R"("buzzer": true, "gain": 33, "scanOnPowerUp": true, "scanIntervalMs": 500}})");
    // Only the exit code of the restore is checked.
    QCOMPARE(runTool({"write", "-d", m_sim.devicePath(), back, "--no-verify"}).exitCode, 0);
}

// The reader takes new line settings at its next reset; until then it may report either, and
// neither is a failed write.
void TestTagvaneCtl::connectivityPendingUntilReset()
{
    // A simulator of its own, so the new line settings never reach m_sim, which the other tests
    // keep using.
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0x21"}), qPrintable(sim.errorString()));
    const QString path = writeFile(
            "speed.json",
            R"({"kind": "tagvane-reader-configuration", "version": 1, "connectivity": )"
            R"({"baud": 9600, "parity": "even", "stopBits": "1", "linkTimeoutMs": 10}})");
    const ToolRun run = runTool({"write", "-d", sim.devicePath(), "-a", "0x21", path});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // Exit 0 and "(after a reset)" on both changed fields: the write counts as done although the
    // reader still reports the old values.
    QCOMPARE(run.out,
             QStringLiteral("0x21: connectivity.baud: 115200 → 9600 (after a reset)\n"
                            "0x21: connectivity.parity: none → even (after a reset)\n"));
    // The literal line the simulator logged for 0x21 is compared as a whole.
    QVERIFY(sim.logLines().contains(SimProcess::expectedLine(0x21, "AT+[=33,10,2,8, 9600,10")));
}

void TestTagvaneCtl::firmwareSendsUpgrade()
{
    // A simulator of its own, so the exact log compared below holds only the lines from this run.
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0x21"}), qPrintable(sim.errorString()));
    const ToolRun run = runTool({"firmware", "-d", sim.devicePath(), "-a", "0x21", "--yes"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // Whether the adapter echoes, the probe that the reader is there, then the hand-off.
    QCOMPARE(sim.logLines(),
             (QStringList {SimProcess::expectedLine(0x21, "ATI"),
                           SimProcess::expectedLine(0x21, QByteArray()),
                           SimProcess::expectedLine(0x21, "AT+X")}));
}

void TestTagvaneCtl::portsAsJson()
{
    // No port argument: the listing covers whatever serial ports the machine has.
    const ToolRun run = runTool({"ports", "--json"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.object().value("command").toString(), QStringLiteral("ports"));
    // With no ports the array is empty and the loop checks nothing; the "command" field must still
    // read "ports".
    for (const QJsonValue port : document.object().value("ports").toArray())
        QVERIFY(port.toObject().contains("path"));
}

// Another program holding the port is named, so the user knows what to close.
void TestTagvaneCtl::busyPort()
{
    // The test process itself holds the port, so the PID the tool names must be this process's.
    QSerialPort holder(m_sim.devicePath());
    QVERIFY(holder.open(QIODevice::ReadWrite));
    const ToolRun run = runTool({"read", "-d", m_sim.devicePath()});
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    // holder closes when it leaves scope, which frees m_sim's port for the tests after this one.
    QVERIFY2(run.err.contains(QString::number(QCoreApplication::applicationPid())),
             qPrintable(run.err));
}

namespace {

// Returns an empty array on a parse error or when the document belongs to another command, so
// addressesAt yields an empty list and the comparison fails.
QJsonArray scanDocument(const ToolRun &run)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError
        || document.object().value("command").toString() != QLatin1String("scan"))
        return QJsonArray();
    return document.object().value("readers").toArray();
}

// Keeps document order. A reader listed twice appears twice, which is how the equality checks
// catch duplicates.
QStringList addressesAt(const QJsonArray &readers, int baud)
{
    QStringList addresses;
    for (const QJsonValue reader : readers) {
        if (reader[QLatin1String("baud")].toInt() == baud)
            addresses << reader[QLatin1String("address")].toString();
    }
    return addresses;
}

// The same unclosed opening as in exitCodes_data. DeviceGain40 closes its own object, so
// FileHeader + DeviceGain40 + '}' is a whole document.
const QByteArray FileHeader = R"({"kind": "tagvane-reader-configuration", "version": 1, )";
const QByteArray DeviceGain40
        = R"("device": {"led": true, "buzzer": true, "gain": 40, "scanOnPowerUp": true, )"
          R"("scanIntervalMs": 500})";

// Collects the address of every reader entry in document order, whatever its rate.
QStringList readerAddresses(const QJsonObject &document)
{
    QStringList addresses;
    for (const QJsonValue reader : document[QLatin1String("readers")].toArray())
        addresses << reader[QLatin1String("address")].toString();
    return addresses;
}

// Counts lines that contain part, not occurrences: a line holding the text twice counts once.
int countLines(const QStringList &lines, const QString &part)
{
    int count = 0;
    for (const QString &line : lines)
        count += line.contains(part) ? 1 : 0;
    return count;
}

} // namespace

// A reader answers a probe more than once here and there; each is still listed once.
void TestTagvaneCtl::scanFindsReaders()
{
    SimProcess sim;
    // 0x22 is made a Classic model, and both readers are still expected in the same form.
    QVERIFY2(sim.start({"--address", "0x21", "--address", "0x22", "--model", "0x22:classic"}),
             qPrintable(sim.errorString()));
    // The range 0x1E to 0x24 spans both readers, with empty addresses on each side.
    const ToolRun run
            = runTool({"scan", "-d", sim.devicePath(), "--from", "0x1E", "--to", "0x24", "--json"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QJsonArray readers = scanDocument(run);
    // Equality rather than contains, so each reader must be listed exactly once.
    QCOMPARE(addressesAt(readers, 115200), (QStringList {"0x21", "0x22"}));
    for (const QJsonValue reader : readers) {
        QVERIFY2(reader["identification"].toString().startsWith("Tagvane RFID reader"),
                 qPrintable(run.out));
        QCOMPARE(reader["parity"].toString(), QStringLiteral("none"));
        QCOMPARE(reader["stopBits"].toString(), QStringLiteral("1"));
    }
    // Not a terminal: no bar, no carriage returns or escape sequences in a log.
    QVERIFY2(!run.err.contains(QLatin1Char('\r')) && !run.err.contains(QLatin1Char('\033')),
             qPrintable(run.err));
    // The identification request also went to the Classic reader at 0x22.
    QVERIFY(sim.logLines().contains(SimProcess::expectedLine(0x22, "ATI")));

    const ToolRun text
            = runTool({"scan", "-d", sim.devicePath(), "--from", "0x21", "--to", "0x21"});
    QVERIFY2(text.exitCode == 0, qPrintable(describe(text)));
    // The text form gives address, rate, 8N1 line settings, then the identification.
    QVERIFY2(text.out.startsWith("0x21  115200 8N1  Tagvane RFID reader"), qPrintable(text.out));
}

// Each rate is a scan of its own, and a reader answers only at its own line settings: that is
// how a reader with a forgotten speed is found. The pseudo-terminal cannot carry even parity,
// so the reader is told apart by its speed alone; the parity asked for is the one reported.
void TestTagvaneCtl::scanEachRate_data()
{
    QTest::addColumn<QString>("rates");
    // Spaces after the commas are accepted.
    QTest::newRow("a list") << "9600, 19200,115200";
    QTest::newRow("every rate") << "all";
}

void TestTagvaneCtl::scanEachRate()
{
    QFETCH(QString, rates);
    SimProcess sim;
    // --apply moves 0x02 to 19200 before the scan begins; only the rate is checked from that line.
    QVERIFY2(sim.start({"--address", "0x02", "--apply", "0x02:AT+[=2,10,2,8, 19200,10"}),
             qPrintable(sim.errorString()));
    // Even parity is asked for and is what the document reports, since the pseudo-terminal cannot
    // carry it.
    const ToolRun run = runTool({"scan", "-d", sim.devicePath(), "--from", "0", "--to", "3",
                                 "--wait", "20", "-b", rates, "-p", "even", "--json"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QJsonArray readers = scanDocument(run);
    // Exactly one entry: 0x02 is found only at 19200, not also at 9600 or 115200.
    QVERIFY2(readers.size() == 1, qPrintable(run.out));
    QCOMPARE(addressesAt(readers, 19200), QStringList {"0x02"});
    QCOMPARE(readers.first()["parity"].toString(), QStringLiteral("even"));
    // Every address was probed at every rate, not only until the reader was found.
    const QStringList sent = sim.logLines();
    // "all" has no count fixed here, while the list names 3 rates.
    const int rateCount = rates == QLatin1String("all") ? 0 : 3;
    // Lines with a tab, less the ATI lines, count the probes. Four addresses (0 to 3) at three
    // rates give 4 × 3 = 12.
    const int probes = countLines(sent, QStringLiteral("\t")) - countLines(sent, "ATI");
    if (rateCount > 0)
        QCOMPARE(probes, 4 * rateCount);
    else
        QVERIFY2(probes > 4 * 3, qPrintable(QString::number(probes)));
}

// Ctrl+C ends the walk at once: what was found is reported, nothing more goes out.
void TestTagvaneCtl::scanStopsOnInterrupt()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0x03"}), qPrintable(sim.errorString()));
    // Started directly rather than through runTool, so the test can signal the tool in the middle
    // of its run.
    QProcess tool;
    tool.start(QStringLiteral(TAGVANECTL_PATH),
               {"scan", "-d", sim.devicePath(), "--wait", "40", "--json"});
    // A probe at 0x10 shows the walk is past the reader at 0x03 and still going.
    const QString laterProbe = SimProcess::expectedLine(0x10, QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().contains(laterProbe), TestSupport::timeLimit(20000));
    qint64 endedMs = 0;
    const ToolRun run = interrupt(tool, &endedMs);
    QVERIFY2(endedMs < TestSupport::timeLimit(2000), qPrintable(describe(run)));
    // Taken right after the tool ended; the later check compares against it to show that nothing
    // more arrived.
    const int sentAtEnd = sim.logLines().size();
    // Found, never asked: not the same as a reader that did not answer "ATI".
    QVERIFY2(run.exitCode == 130, qPrintable(describe(run)));
    QVERIFY(jsonObject(run).value("interrupted").toBool());
    QCOMPARE(jsonObject(run).value("error").toObject().value("kind").toString(),
             QStringLiteral("interrupted"));
    const QJsonArray readers = scanDocument(run);
    QCOMPARE(addressesAt(readers, 115200), QStringList {"0x03"});
    // With toBool(true) as the default, a missing key reads true and fails, so the field must be
    // present and false.
    QCOMPARE(readers.first()["identified"].toBool(true), false);
    const QStringList sent = sim.logLines();
    // Only the echo check, at the first address.
    QCOMPARE(countLines(sent, "ATI"), 1);
    QVERIFY(sent.contains(SimProcess::expectedLine(0x00, "ATI")));
    // Far from the end of the walk, and nothing after the tool ended.
    QVERIFY2(!sent.contains(SimProcess::expectedLine(0x80, QByteArray())), qPrintable(run.err));
    // Leaves 200 ms for any line sent late to show up in the log.
    QTest::qWait(200);
    QCOMPARE(sim.logLines().size(), sentAtEnd);
}

// The adapter unplugged mid-scan: the readers found are shown, the scan is no success.
void TestTagvaneCtl::scanEndsWhenPortGoes()
{
    // Created on the heap with this as parent so it can be deleted in the middle of the run;
    // deleting it takes its port away.
    auto *sim = new SimProcess(this);
    QVERIFY2(sim->start({"--address", "0x03"}), qPrintable(sim->errorString()));
    QProcess tool;
    tool.start(QStringLiteral(TAGVANECTL_PATH),
               {"scan", "-d", sim->devicePath(), "--wait", "40", "--json"});
    const QString laterProbe = SimProcess::expectedLine(0x10, QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(sim->logLines().contains(laterProbe), TestSupport::timeLimit(20000));
    delete sim;
    QVERIFY(tool.waitForFinished(RunTimeoutMs));
    const ToolRun run = finishedRun(tool);
    // Exit 2, the port code, even though a reader was found before the port went.
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    QVERIFY2(run.err.contains("went away during the scan"), qPrintable(run.err));
    QCOMPARE(addressesAt(scanDocument(run), 115200), QStringList {"0x03"});
}

// No backup, no write: the reader keeps its configuration until a copy of it is safe.
void TestTagvaneCtl::backupBeforeWrite()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0x21"}), qPrintable(sim.errorString()));
    const QString path = writeFile(
            "backup-gain.json",
            R"({"kind": "tagvane-reader-configuration", "version": 1, "device": {"led": true, )"
            R"("buzzer": true, "gain": 40, "scanOnPowerUp": true, "scanIntervalMs": 500}})");

    // A folder inside a plain file cannot exist, whoever runs the test.
    const ToolRun refused = runTool({"write", "-d", sim.devicePath(), "-a", "0x21", path,
                                     "--backup", path + QStringLiteral("/backups")});
    // Exit 1 and the message; the lines below show the reader was read but not changed.
    QVERIFY2(refused.exitCode == 1, qPrintable(describe(refused)));
    QVERIFY2(refused.err.contains("0x21: no backup, so nothing was written"),
             qPrintable(refused.err));
    const QStringList read = sim.logLines();
    QVERIFY2(!read.isEmpty(), "the reader is read first");
    // The device line of this file's write would carry +G=40, as outputLostAfterAWrite's "+G=%1"
    // check shows; neither that line nor AT+P was sent.
    QCOMPARE(countLines(read, "+G=40"), 0);
    QCOMPARE(countLines(read, "AT+P"), 0);

    // A folder two levels down that does not exist yet, so the tool must create it.
    const QString folder = m_dir.filePath("backups/new");
    const ToolRun run = runTool(
            {"write", "-d", sim.devicePath(), "-a", "0x21", path, "--backup", folder, "--keys"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QFileInfoList saved = QDir(folder).entryInfoList(QDir::Files);
    QCOMPARE(saved.size(), 1);
    // The file name is the device path without its first five characters ("/dev/") and with
    // slashes turned into underscores, then the address, then eight digits, T, six digits and Z.
    // For example /dev/pts/3 becomes pts_3-0x21-…Z.json.
    QVERIFY2(QRegularExpression(
                     "^" + QRegularExpression::escape(sim.devicePath().mid(5).replace('/', '_'))
                     + "-0x21-\\d{8}T\\d{6}Z\\.json$")
                     .match(saved.first().fileName())
                     .hasMatch(),
             qPrintable(saved.first().fileName()));
    // Only the owner may read the backup, as with the file written by -o with --keys.
    QCOMPARE(saved.first().permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    QFile file(saved.first().absoluteFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // What the reader held before the write, keys included as asked.
    QVERIFY2(content.contains("\"gain\": 33")
                     && content.contains("\"classicKey\": \"FFFFFFFFFFFF\""),
             content.constData());
    // Closed so it can be opened again below and read from the start.
    file.close();

    // Run again at once with another gain: the copy of the first state stays, the second gets a
    // name of its own.
    const QString other = writeFile(
            "backup-gain-41.json",
            R"({"kind": "tagvane-reader-configuration", "version": 1, "device": {"led": true, )"
            R"("buzzer": true, "gain": 41, "scanOnPowerUp": true, "scanIntervalMs": 500}})");
    const ToolRun again = runTool(
            {"write", "-d", sim.devicePath(), "-a", "0x21", other, "--backup", folder, "--keys"});
    QVERIFY2(again.exitCode == 0, qPrintable(describe(again)));
    // Two files: the second run's copy did not replace the first one.
    QCOMPARE(QDir(folder).entryInfoList(QDir::Files).size(), 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first copy is still byte for byte what it was.
    QCOMPARE(file.readAll(), content);
}

// One file to several readers: each is written and named in the report with what changed.
void TestTagvaneCtl::batchWrite()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0x21", "--address", "0x22", "--address", "0x23"}),
             qPrintable(sim.errorString()));
    const QString path = writeFile("batch.json", FileHeader + DeviceGain40 + '}');
    // The addresses go as one comma-separated list to -a.
    const ToolRun run = runTool({"write", "-d", sim.devicePath(), "-a", "0x21,0x22,0x23", path});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // One line per reader, in the order given to -a.
    QCOMPARE(run.out,
             QStringLiteral("0x21: device.gain: 33 → 40\n0x22: device.gain: 33 → 40\n"
                            "0x23: device.gain: 33 → 40\n"));
    const QStringList sent = sim.logLines();
    // Every address received AT+P.
    for (uint8_t address : {0x21, 0x22, 0x23})
        QVERIFY(sent.contains(SimProcess::expectedLine(address, "AT+P")));
}

// The document names every reader with its own result; the worst code is the run's. A key
// that changed is named without its value.
void TestTagvaneCtl::batchWriteAsJson()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0x21", "--address", "0x22"}), qPrintable(sim.errorString()));
    const QString path = writeFile(
            "batch-keys.json",
            FileHeader + DeviceGain40
                    + R"(, "keys": {"classicKeyType": "A", "classicKey": "0123456789AB"}})");
    // 0x30 has no reader. --timeout 300 keeps its wait short, and 0x22, listed after it, must
    // still be written.
    const ToolRun run = runTool({"write", "-d", sim.devicePath(), "-a", "0x21,0x30,0x22", path,
                                 "--timeout", "300", "--json"});
    // 0x30's code 3 is the worst, so the run exits 3 even though two readers are done.
    QVERIFY2(run.exitCode == 3, qPrintable(describe(run)));
    const QJsonObject document = jsonObject(run);
    QCOMPARE(document["command"].toString(), QStringLiteral("write"));
    QCOMPARE(document["exitCode"].toInt(), 3);
    // The order is as given on the command line, with the missing reader in its place.
    QCOMPARE(readerAddresses(document), (QStringList {"0x21", "0x30", "0x22"}));
    const QJsonArray readers = document["readers"].toArray();
    // Indexes 0 and 2 are 0x21 and 0x22, the readers that exist.
    for (int i : {0, 2}) {
        const QJsonObject reader = readers.at(i).toObject();
        QCOMPARE(reader["result"].toString(), QStringLiteral("done"));
        QCOMPARE(reader["exitCode"].toInt(), 0);
        const QJsonArray changes = reader["changes"].toArray();
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).toObject(),
                 (QJsonObject {{"field", "device.gain"}, {"old", 33}, {"new", 40}}));
        // The key change carries only the field name, with no old or new value.
        QCOMPARE(changes.at(1).toObject(), (QJsonObject {{"field", "keys.classicKey"}}));
    }
    const QJsonObject missing = readers.at(1).toObject();
    QCOMPARE(missing["result"].toString(), QStringLiteral("no-reply"));
    QCOMPARE(missing["exitCode"].toInt(), 3);
    // Neither the new key value nor the old one appears anywhere in the output.
    QVERIFY2(!run.out.contains("0123456789AB") && !run.out.contains("FFFFFFFFFFFF"),
             qPrintable(run.out));
}

// Three new readers, all at the factory address, end at the first address and the two after
// it with the file's line settings; each answers there, and only there.
void TestTagvaneCtl::commissionThreeReaders()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--factory-readers", "3"}), qPrintable(sim.errorString()));
    const QString path = writeFile(
            "commission.json",
            FileHeader
                    + R"("connectivity": {"address": "0x5F", "baud": 19200, "parity": "even", )"
                      R"("stopBits": "1", "linkTimeoutMs": 10}, )"
                    + DeviceGain40 + '}');
    // runPowerCycling answers each prompt with a signal to this simulator.
    const ToolRun run = runPowerCycling(sim,
                                        {"commission", "-d", sim.devicePath(), path, "--first",
                                         "0x10", "--count", "3", "--json"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // One prompt per reader, so three prompts.
    QCOMPARE(run.err.count("Power-cycle it now"), 3);
    const QJsonObject document = jsonObject(run);
    QCOMPARE(readerAddresses(document), (QStringList {"0x10", "0x11", "0x12"}));
    for (const QJsonValue reader : document["readers"].toArray()) {
        QCOMPARE(reader["result"].toString(), QStringLiteral("done"));
        const QJsonArray changes = reader["changes"].toArray();
        // The old address is the factory 0x5F; the new one is the address string taken from the
        // same entry.
        QVERIFY(changes.contains(QJsonObject {
                {"field", "connectivity.address"}, {"old", "0x5F"}, {"new", reader["address"]}}));
        QVERIFY(changes.contains(
                QJsonObject {{"field", "connectivity.baud"}, {"old", 115200}, {"new", 19200}}));
        QVERIFY(changes.contains(QJsonObject {{"field", "device.gain"}, {"old", 33}, {"new", 40}}));
    }

    // Scans 0x0F to 0x5F at both rates with even parity, so a reader left at the factory address
    // or the old rate would also be found.
    const ToolRun scan = runTool({"scan", "-d", sim.devicePath(), "--from", "0x0F", "--to", "0x5F",
                                  "--wait", "20", "-b", "19200,115200", "-p", "even", "--json"});
    const QJsonArray readers = scanDocument(scan);
    QCOMPARE(addressesAt(readers, 19200), (QStringList {"0x10", "0x11", "0x12"}));
    // A count of 3 also shows that no reader still answers at 0x5F or at 115200.
    QVERIFY2(readers.size() == 3, qPrintable(scan.out));
}

// A reader already at the new address would clash with the new one: nothing is written.
void TestTagvaneCtl::commissionRefusesTakenAddress()
{
    SimProcess sim;
    // A reader already at 0x10, plus one new reader at the factory address.
    QVERIFY2(sim.start({"--address", "0x10", "--factory-readers", "1"}),
             qPrintable(sim.errorString()));
    // Without line settings in the file the new reader keeps the line it came with, where the
    // reader at 0x10 listens.
    const QString path = writeFile("device-only.json", FileHeader + DeviceGain40 + '}');
    // Plain runTool, so no power-cycle signal is sent during this run.
    const ToolRun run = runTool({"commission", "-d", sim.devicePath(), path, "--first", "0x10"});
    QVERIFY2(run.exitCode == 1, qPrintable(describe(run)));
    QVERIFY2(run.err.contains("0x10 already answers"), qPrintable(run.err));
    // The standard-output summary names the result kind and the exit code.
    QCOMPARE(run.out, QStringLiteral("0x10: failed (address-taken), exit code 1\n"));
    // Not one AT+ command reached the simulator.
    for (const QString &line : sim.logLines())
        QVERIFY2(!line.contains("AT+"), qPrintable(line));
}

// A reader that never comes, or never comes back at its new address, ends the run with code 3.
void TestTagvaneCtl::commissionTimeLimit_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QString>("message");
    // Only 0x21 exists, so nothing ever answers at the factory address 0x5F.
    QTest::newRow("no new reader")
            << QStringList {"--address", "0x21"} << "0x10: no reader answered at 0x5F within 1 s.";
    QTest::newRow("never power-cycled")
            << QStringList {"--factory-readers", "1"}
            << "0x10: the reader did not answer at its new address within 1 s.";
}

void TestTagvaneCtl::commissionTimeLimit()
{
    QFETCH(QStringList, simulator);
    QFETCH(QString, message);
    SimProcess sim;
    QVERIFY2(sim.start(simulator), qPrintable(sim.errorString()));
    const QString path = writeFile("limit.json", FileHeader + DeviceGain40 + '}');
    QElapsedTimer clock;
    clock.start();
    // --count 2, yet the document lists only 0x10: the run ends after the first reader's time
    // limit of 1 s.
    const ToolRun run = runTool({"commission", "-d", sim.devicePath(), path, "--first", "0x10",
                                 "--count", "2", "--wait-timeout", "1", "--json"});
    QVERIFY2(run.exitCode == 3, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // The whole run, time limit included, must stay under timeLimit(5000).
    QVERIFY2(clock.elapsed() < TestSupport::timeLimit(5000),
             qPrintable(QString::number(clock.elapsed())));
    const QJsonObject document = jsonObject(run);
    QCOMPARE(readerAddresses(document), QStringList {"0x10"});
    QCOMPARE(document["readers"].toArray().first()["result"].toString(),
             QStringLiteral("timed-out"));
}

// Ctrl+C during the wait ends the run at once with the port closed; nothing more goes out.
void TestTagvaneCtl::commissionStopsOnInterrupt()
{
    SimProcess sim;
    // There is no factory reader, so the tool keeps polling 0x5F until it is interrupted.
    QVERIFY2(sim.start({"--address", "0x21"}), qPrintable(sim.errorString()));
    const QString path = writeFile("interrupt.json", FileHeader + DeviceGain40 + '}');
    QProcess tool;
    tool.start(QStringLiteral(TAGVANECTL_PATH),
               {"commission", "-d", sim.devicePath(), path, "--first", "0x10"});
    // The empty-payload line at 0x5F shows that the wait for a new reader has begun.
    const QString poll = SimProcess::expectedLine(0x5F, QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().contains(poll), TestSupport::timeLimit(20000));
    qint64 endedMs = 0;
    const ToolRun run = interrupt(tool, &endedMs);
    QVERIFY2(endedMs < TestSupport::timeLimit(2000), qPrintable(describe(run)));
    const int sentAtEnd = sim.logLines().size();
    QVERIFY2(run.exitCode == 130, qPrintable(describe(run)));
    QVERIFY2(run.err.contains("0x10: stopped before the reader was commissioned."),
             qPrintable(run.err));
    // No --count was given, so the run was for one reader, hence "0 of 1".
    QVERIFY2(run.err.contains("0 of 1 readers commissioned."), qPrintable(run.err));
    // Leaves 300 ms for any line sent late; the log must not grow.
    QTest::qWait(300);
    QCOMPARE(sim.logLines().size(), sentAtEnd);
}

// The adapter unplugged while a reader is awaited: the run ends at once, not at the time limit.
void TestTagvaneCtl::commissionEndsWhenPortGoes()
{
    // Created on the heap with this as parent and deleted while the tool waits, which unplugs the
    // port.
    auto *sim = new SimProcess(this);
    QVERIFY2(sim->start({"--address", "0x21"}), qPrintable(sim->errorString()));
    const QString path = writeFile("unplugged.json", FileHeader + DeviceGain40 + '}');
    QProcess tool;
    tool.start(QStringLiteral(TAGVANECTL_PATH),
               {"commission", "-d", sim->devicePath(), path, "--first", "0x10", "--json"});
    const QString poll = SimProcess::expectedLine(0x5F, QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(sim->logLines().contains(poll), TestSupport::timeLimit(20000));
    delete sim;
    // timeLimit(5000) is well below RunTimeoutMs, so an end only at the time limit would fail
    // here.
    QVERIFY(tool.waitForFinished(TestSupport::timeLimit(5000)));
    const ToolRun run = finishedRun(tool);
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    // The reader's result names the lost port.
    QCOMPARE(jsonObject(run)["readers"].toArray().first()["result"].toString(),
             QStringLiteral("port-lost"));
}

// FILE "-" is standard input; a standard output that cannot take the result fails the run, as
// a script would otherwise read nothing and take it for done.
void TestTagvaneCtl::standardStreams()
{
    QProcess write;
    write.start(QStringLiteral(TAGVANECTL_PATH),
                {"write", "-d", m_sim.devicePath(), "-a", "0x5F", "--no-verify", "-"});
    // Waits until the tool has started, so the bytes go to a running process.
    QVERIFY(write.waitForStarted());
    write.write(FileHeader + DeviceGain40 + '}');
    // Closing the channel gives the tool the end of its input.
    write.closeWriteChannel();
    QVERIFY(write.waitForFinished(RunTimeoutMs));
    QVERIFY2(write.exitCode() == 0, write.readAllStandardError().constData());
    // A +G=40 line shows the write went out; m_sim now holds gain 40.
    QVERIFY(countLines(m_sim.logLines(), "+G=40") > 0);

    QProcess read;
    // Every write to /dev/full fails with ENOSPC, so the document can never be written.
    read.setStandardOutputFile(QStringLiteral("/dev/full"));
    read.start(QStringLiteral(TAGVANECTL_PATH), {"read", "-d", m_sim.devicePath(), "--json"});
    QVERIFY(read.waitForFinished(RunTimeoutMs));
    // Exit 1 here, because the read changed nothing; compare exit 7 in outputLostAfterAWrite,
    // where readers were written first.
    QCOMPARE(read.exitCode(), 1);
    QVERIFY(read.readAllStandardError().contains("Cannot write to standard output."));
}

void TestTagvaneCtl::outputLostAfterAWrite_data()
{
    QTest::addColumn<bool>("closedPipe");
    QTest::addColumn<int>("gain"); // another than the reader holds before the row

    // 37 and 38 differ from the 40 left by standardStreams and from each other, so each row
    // changes the gain and sends a new device line.
    QTest::newRow("/dev/full") << false << 37;
    QTest::newRow("a pipe closed by its reader") << true << 38;
}

// The reader was written: a lost report is not "nothing sent", and the process lives to say so.
void TestTagvaneCtl::outputLostAfterAWrite()
{
    QFETCH(bool, closedPipe);
    QFETCH(int, gain);
    const QString path = writeFile(
            "lost.json",
            FileHeader
                    + QStringLiteral(R"("device": {"led": true, "buzzer": true, "gain": %1, )"
                                     R"("scanOnPowerUp": true, "scanIntervalMs": 500}})")
                              .arg(gain)
                              .toUtf8());
    // --json makes the tool write a document at the end, which is the output that gets lost.
    const QStringList arguments {"write", "-d", m_sim.devicePath(), "-a", "0x5F", path, "--json"};
    QProcess write;
    if (closedPipe) {
        // The reader of the pipe is gone long before the tool writes its document.
        write.start(QStringLiteral("bash"),
                    QStringList {"-c", R"("$0" "$@" | true; exit "${PIPESTATUS[0]}")",
                                 QStringLiteral(TAGVANECTL_PATH)}
                            + arguments);
    } else {
        // Every write the tool makes to standard output fails.
        write.setStandardOutputFile(QStringLiteral("/dev/full"));
        write.start(QStringLiteral(TAGVANECTL_PATH), arguments);
    }
    QVERIFY(write.waitForStarted());
    QVERIFY(write.waitForFinished(RunTimeoutMs));
    const QByteArray err = write.readAllStandardError();
    // The started process, bash or the tool itself, must have exited on its own and not crashed.
    QCOMPARE(write.exitStatus(), QProcess::NormalExit);
    // Exit 7 is the code for a report lost after the readers were written.
    QVERIFY2(write.exitCode() == 7, err.constData());
    QVERIFY2(err.contains("the readers were written"), err.constData());
    // m_sim did receive a device line with this row's gain.
    QVERIFY(countLines(m_sim.logLines(), QStringLiteral("+G=%1").arg(gain)) > 0);
}

// Ctrl+C while the file is still coming on standard input: the run ends with its document, and
// nothing reaches the bus.
void TestTagvaneCtl::interruptWhileReadingInput()
{
    QProcess write;
    write.start(QStringLiteral(TAGVANECTL_PATH),
                {"write", "-d", m_sim.devicePath(), "-a", "0x5F", "--json", "-"});
    QVERIFY(write.waitForStarted());
    // Sends only the unclosed opening and keeps the channel open, so the tool is left waiting for
    // the rest of the file.
    write.write(FileHeader);
    // Baseline taken before the tool could send anything to the bus.
    const int sentBefore = m_sim.logLines().size();
    // The signal is sent only once the tool has a SIGINT handler; before that, the default action
    // would end the process without a document.
    QTRY_VERIFY_WITH_TIMEOUT(catchesInterrupt(write.processId()), TestSupport::timeLimit(10000));
    qint64 endedMs = 0;
    const ToolRun run = interrupt(write, &endedMs);
    // 130 as in the other interrupt tests, together with a document that names the command and the
    // interruption.
    QVERIFY2(run.exitCode == 130, qPrintable(describe(run)));
    const QJsonObject document = jsonObject(run);
    QCOMPARE(document.value("command").toString(), QStringLiteral("write"));
    QVERIFY(document.value("interrupted").toBool());
    // The log did not grow: the configuration was never complete, so nothing was sent.
    QCOMPARE(m_sim.logLines().size(), sentBefore);
}

QTEST_GUILESS_MAIN(TestTagvaneCtl)
#include "tst_tagvanectl.moc"
