/*
 * Runs the simulator program as a child process and checks what scripts depend on. This covers the
 * device path it prints, its link and its two log files, which options it refuses, the commands it
 * applies at start, its power-cycle signal, paced and split replies, echo, garbled reply lines,
 * and the line settings a reader listens on. Each test starts its own process, usually through
 * `startSim`, which returns the first line of output. It then talks frames to the printed device
 * through `SimLine`. A scope guard, or an explicit `terminate`, ends the process so that none
 * outlives its test.
 */
#include "framecodec.h"
#include "simline.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Reads `CLOCK_MONOTONIC` directly in whole microseconds, so the readings can be compared with the
// stamps in the timing log. For example, 2 s and 500000 ns give 2000500.
qint64 monotonicMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Filenames go through the local 8-bit encoding, because the POSIX calls below take byte paths.
QByteArray path(const QString &name)
{
    return QFile::encodeName(name);
}

// Uses `lstat`, so a symbolic link reports its own mode rather than its target's. Only the
// permission, setuid, setgid and sticky bits (07777) are kept, and -1 means the path could not be
// examined.
int modeOf(const QString &name)
{
    struct stat info
    {
    };
    return lstat(path(name).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The mode is set with `chmod` after writing because the mode a new file gets depends on the
// umask. A short write or a failed `chmod` returns false, just as a failed open does.
bool writeFile(const QString &name, const QByteArray &content, int mode)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
            && chmod(path(name).constData(), mode_t(mode)) == 0;
}

// A file that cannot be opened reads as empty, so a removed victim never compares equal to its
// content.
QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts the simulator and returns the device path it printed (empty when it printed none).
QString startSim(QProcess &sim, const QStringList &arguments)
{
    // Allows up to 5 s for the process to start and another 5 s in total for its first line of
    // output.
    sim.start(TAGVANE_SIM_PATH, arguments);
    if (!sim.waitForStarted(5000))
        return QString();
    const QDeadlineTimer deadline(5000);
    // The loop ends on a full line, on the process exiting, or when the deadline passes. The wait
    // is kept at 1 ms or more, so a nearly expired deadline never passes zero.
    while (!sim.canReadLine() && sim.state() != QProcess::NotRunning && !deadline.hasExpired())
        sim.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    // With no line available, this returns an empty string. Callers treat that as "no device",
    // either by checking `startsWith("/dev/")` or by comparing with an empty string.
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

} // namespace

// The simulator as a program: what scripts and the demo rely on.
class TestTagvaneSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answersOnThePrintedDevice();
    void stampsFramesAndRepliesOnTheMonotonicClock();
    void logRefusesWhatIsNotItsOwnFile_data();
    void logRefusesWhatIsNotItsOwnFile();
    void appliedCommandsGiveAReaderItsOwnConfiguration();
    void rejectsBadOptions_data();
    void rejectsBadOptions();
    void powerCycleSignalMovesTheReader_data();
    void powerCycleSignalMovesTheReader();
    void pacedRepliesTakeLatencyAndWireTime();
    void echoingAdapterSendsBackWhatItHears();
    void garbledLinesReplaceTheReaders_data();
    void garbledLinesReplaceTheReaders();
    void splitRepliesComeInTwoParts();
    void readerHearsOnlyItsOwnLine_data();
    void readerHearsOnlyItsOwnLine();
};

// Runs once before any test function.
void TestTagvaneSim::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestTagvaneSim::answersOnThePrintedDevice()
{
    // Both paths hold something left over at the start: a dangling link where the link goes, and a
    // readable log with old content. The simulator must replace the first and reset the second.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("reader");
    const QString log = dir.filePath("frames.log");
    QVERIFY(QFile::link("/nonexistent", link));                 // left by an earlier run: replaced
    QVERIFY(writeFile(log, "an earlier run's frames\n", 0644)); // ours: emptied, made private

    QProcess sim;
    // Address 95 is given in decimal and 0x21 in hex, and reader 33 (0x21) is given the plus
    // model.
    sim.start(TAGVANE_SIM_PATH,
              {"--address", "95", "--address", "0x21", "--model", "33:plus", "--link", link,
               "--log", log});
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine() || sim.state() == QProcess::NotRunning,
                             TestSupport::timeLimit(5000));
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(device.startsWith("/dev/"), qPrintable(device));
    // The link must point at exactly the device that was printed.
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);

    SimLine line;
    QVERIFY(line.open(link));
    // An empty payload is the probe, and each reader must answer it with an empty frame that
    // carries its own address.
    for (uint8_t address : {uint8_t(95), uint8_t(0x21)}) {
        QVERIFY(line.send(address, QByteArray()));
        const QList<UARTMessage> replies = line.frames(1);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().addr, address);
        QVERIFY(replies.first().data.isEmpty());
    }
    QCOMPARE(line.ask(95, "ATI"), QByteArray("Tagvane RFID reader TR-485\r\nFW 2.4.1\r\nOK\r\n"));
    // 33 is the reader started as the plus model, and its key reply must contain a `+U` line.
    QVERIFY(line.ask(33, "AT+K?").contains("\r\n+U"));
    line.close();

    QFile frames(log);
    QVERIFY(frames.open(QIODevice::ReadOnly));
    // The log must be readable by neither group nor others, even though it was written 0644
    // beforehand.
    QCOMPARE(frames.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QList<QByteArray> lines = frames.readAll().split('\n');
    // Each log line holds the frame's bytes in hex, a tab, and then the payload text. A probe's
    // line therefore ends at the tab.
    QCOMPARE(lines.size(), 5); // four frames and the end of the last line
    QCOMPARE(lines.at(0), QByteArray("7E 00 5F DD\t"));
    QCOMPARE(lines.at(2), QByteArray("7E 03 5F 41 54 49 BE\tATI"));
    QVERIFY(lines.at(3).endsWith("\tAT+K?"));

    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // A normal exit on `terminate` removes the link it created.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(sim.readAllStandardOutput().trimmed().isEmpty()); // nothing after the path
}

// A benchmark sets these stamps against its own clock readings, so they must share that clock
// and a reply's stamp must come after the frame it answers.
void TestTagvaneSim::stampsFramesAndRepliesOnTheMonotonicClock()
{
    // Three events are expected: the frame for 95 arriving, its reply leaving, and a probe to 40
    // arriving. Address 40 has no reader, so that probe leaves no TX line.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString timingPath = dir.filePath("timing.log");
    QProcess sim;
    sim.start(TAGVANE_SIM_PATH, {"--timing", timingPath});
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine() || sim.state() == QProcess::NotRunning,
                             TestSupport::timeLimit(5000));
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    SimLine line;
    QVERIFY(line.open(device));

    // The clock is read around the whole exchange, so the first stamp must not precede `before`,
    // and the third, taken after the reply came back, must not precede `after`.
    const qint64 before = monotonicMicroseconds();
    QVERIFY(!line.ask(95, "ATI").isNull());
    const qint64 after = monotonicMicroseconds();
    QVERIFY(line.send(40, QByteArray())); // nobody there: arrives, nothing leaves
    const auto eventCount = [&timingPath] {
        QFile file(timingPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    // The probe to 40 is sent only after the reply has arrived, so waiting for its line proves the
    // earlier two are already written.
    QTRY_COMPARE_WITH_TIMEOUT(eventCount(), 3, TestSupport::timeLimit(5000));
    line.close();
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));

    QFile timing(timingPath);
    QVERIFY(timing.open(QIODevice::ReadOnly));
    // The timing log is held to the same privacy rule as the frame log.
    QCOMPARE(timing.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QList<QByteArray> lines = timing.readAll().split('\n');
    QCOMPARE(lines.size(), 4); // three events and the end of the last line
    QList<qint64> stamps;
    QList<QByteArray> events;
    for (int i = 0; i < 3; ++i) {
        const int tab = lines.at(i).indexOf('\t');
        bool ok = false;
        stamps.append(lines.at(i).left(tab).toLongLong(&ok));
        QVERIFY2(ok, lines.at(i).constData());
        events.append(lines.at(i).mid(tab + 1));
    }
    // A TX event records the number of bytes written. That count is worked out here by encoding
    // the exact text that ATI returns.
    const QByteArray replySize = QByteArray::number(
            FrameCodec::encode(95, "Tagvane RFID reader TR-485\r\nFW 2.4.1\r\nOK\r\n").size());
    QCOMPARE(events, QList<QByteArray>({"RX\tATI", "TX\t" + replySize, "RX\t"}));
    QVERIFY(before <= stamps.at(0));
    QVERIFY(stamps.at(0) <= stamps.at(1));
    // Stamped just after the write: the reply may be read before the stamp is taken, but
    // never after the next frame has arrived.
    QVERIFY(stamps.at(1) <= stamps.at(2));
    // The probe to 40 was sent after `after` was read, so its arrival stamp must come later.
    QVERIFY(after <= stamps.at(2));
}

// Two options times five kinds gives ten rows, and each log option is tried against every way of
// reaching a file that is not its own.
void TestTagvaneSim::logRefusesWhatIsNotItsOwnFile_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("kind"); // how the given path reaches a file that is not the log's
    for (const char *option : {"--log", "--timing"}) {
        for (const char *kind :
             {"symbolic link", "dangling symbolic link", "hard link", "other owner", "fifo"})
            QTest::addRow("%s, %s", option, kind) << QString(option) << QString(kind);
    }
}

// The log's folder may be one that others can write to: what they left at the path must stay
// as it was, and the simulator must not start without the log it was asked for.
void TestTagvaneSim::logRefusesWhatIsNotItsOwnFile()
{
    // Only the "other owner" kind puts the victim at the log path itself, as a file owned by uid
    // 65534. Every other kind makes the log path a symbolic link, a dangling link to "made", a
    // hard link to the victim, or a fifo.
    QFETCH(QString, option);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath("frames.log");
    QString victim = dir.filePath("victim"); // the file that must stay as it is
    const QByteArray content("someone's data\n");

    if (kind == "other owner") {
        if (geteuid() != 0)
            QSKIP("only root can give a file to another user");
        victim = logPath;
        QVERIFY(writeFile(victim, content, 0644));
        QCOMPARE(chown(path(victim).constData(), 65534, 65534), 0);
    } else {
        QVERIFY(writeFile(victim, content, 0644));
    }
    if (kind == "symbolic link")
        QVERIFY(QFile::link(victim, logPath));
    else if (kind == "dangling symbolic link")
        QVERIFY(QFile::link(dir.filePath("made"), logPath));
    else if (kind == "hard link")
        QCOMPARE(::link(path(victim).constData(), path(logPath).constData()), 0);
    else if (kind == "fifo")
        QCOMPARE(mkfifo(path(logPath).constData(), 0644), 0);

    QProcess sim;
    // `kill` in the guard stops a simulator that blocks, for example on opening the fifo, so that
    // a hang fails the test instead of stalling it.
    const auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(5000);
    });
    // The simulator must not print a device path.
    QCOMPARE(startSim(sim, {option, logPath}), QString());
    // A process still running must exit on its own within 5 s, and then must exit with code 1 and
    // a message on stderr.
    QVERIFY2(sim.state() == QProcess::NotRunning || sim.waitForFinished(5000),
             "the simulator hangs");
    QCOMPARE(sim.exitCode(), 1);
    QVERIFY(!sim.readAllStandardError().isEmpty());
    QCOMPARE(readFile(victim), content);
    // The mode must stay at 0644, so no `chmod` reached the victim through the link.
    QCOMPARE(modeOf(victim), 0644);
    // Nothing may be created through the dangling link.
    QVERIFY(!QFileInfo::exists(dir.filePath("made")));
}

void TestTagvaneSim::appliedCommandsGiveAReaderItsOwnConfiguration()
{
    QProcess sim;
    const auto stop = qScopeGuard([&sim] {
        sim.terminate();
        sim.waitForFinished(5000);
    });
    // Each `--apply` is "address:command" and is run on that reader before the device is printed.
    // Several `--apply` options may target the same reader, and a single one may chain settings
    // with `;`.
    const QString device = startSim(sim,
                                    {"--address", "95", "--address", "0x21", "--apply",
                                     "0x21:AT+L0;+Z0;+G=40;+T250;+SCAN0", "--apply",
                                     "0x21:AT+KB0123456789AB", "--apply", "0x21:AT+F=UID:%u"});
    QVERIFY2(device.startsWith("/dev/"), qPrintable(sim.readAllStandardError()));
    SimLine line;
    QVERIFY(line.open(device));

    const QByteArray readDevice("AT+L?;+Z?;+G?;+T?;+SCAN?");
    // The values set as `+SCAN0` are read back in query form as `+SCAN=0`.
    QCOMPARE(line.ask(0x21, readDevice),
             QByteArray("+L0\r\n+Z0\r\n+G=40\r\n+T250\r\n+SCAN=0\r\nOK\r\n"));
    QCOMPARE(line.ask(0x21, "AT+K?"), QByteArray("+B0123456789AB\r\nOK\r\n"));
    QCOMPARE(line.ask(0x21, "AT+F?"), QByteArray("+F=UID:%u\r\nOK\r\n"));
    // The other reader keeps the configuration every reader starts with.
    QCOMPARE(line.ask(95, readDevice),
             QByteArray("+L1\r\n+Z1\r\n+G=33\r\n+T500\r\n+SCAN=2\r\nOK\r\n"));
    QCOMPARE(line.ask(95, "AT+F?"), QByteArray("+F=%u\r\nOK\r\n"));
}

void TestTagvaneSim::rejectsBadOptions_data()
{
    // Each row must make the simulator refuse to start. Without `--address`, the readers used
    // elsewhere sit at 95, so 5 names a reader that is not there. "95" and "0x5f" are the same
    // address written twice. A garble needs three fields: address, the key of the line, and the
    // replacement line.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("address 255") << QStringList({"--address", "255"});
    QTest::newRow("address not a number") << QStringList({"--address", "five"});
    QTest::newRow("address with a sign") << QStringList({"--address", "+5"});
    QTest::newRow("repeated address") << QStringList({"--address", "95", "--address", "0x5f"});
    QTest::newRow("model of a missing reader") << QStringList({"--model", "5:plus"});
    QTest::newRow("unknown model") << QStringList({"--model", "95:gold"});
    QTest::newRow("command without address") << QStringList({"--apply", "AT+G=40"});
    QTest::newRow("command for a missing reader") << QStringList({"--apply", "5:AT+G=40"});
    QTest::newRow("command the reader refuses") << QStringList({"--apply", "95:AT+G=99"});
    QTest::newRow("negative latency") << QStringList({"--latency", "-1"});
    QTest::newRow("latency not a number") << QStringList({"--latency", "2ms"});
    QTest::newRow("any line and strict line") << QStringList({"--any-line", "--strict-line"});
    QTest::newRow("a reader at the factory readers' address")
            << QStringList({"--factory-readers", "2", "--address", "0x5F"});
    QTest::newRow("more factory readers than addresses")
            << QStringList({"--factory-readers", "255"});
    QTest::newRow("garbled line without its key") << QStringList({"--garble", "95:+G=abc"});
    QTest::newRow("garbled line of a missing reader") << QStringList({"--garble", "5:+G:+G=abc"});
    QTest::newRow("negative pause") << QStringList({"--split-pause", "-5"});
}

void TestTagvaneSim::rejectsBadOptions()
{
    // The simulator must exit by itself within 5 s, with code 1 and nothing on stdout.
    QFETCH(QStringList, arguments);
    QProcess sim;
    sim.start(TAGVANE_SIM_PATH, arguments);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 1);
    QVERIFY(sim.readAllStandardOutput().isEmpty()); // no device path printed
}

void TestTagvaneSim::powerCycleSignalMovesTheReader_data()
{
    // `factoryAddressAnswersAfter` is whether anything answers at 95 once the reader has moved. A
    // second factory reader powers up there, while a single reader leaves 95 empty.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("factoryAddressAnswersAfter");
    QTest::newRow("one reader") << QStringList() << false;
    QTest::newRow("factory readers: the next one powers up")
            << QStringList({"--factory-readers", "2"}) << true;
}

// A connectivity write waits for the power cut the signal stands for; "AT+P" does not apply it.
void TestTagvaneSim::powerCycleSignalMovesTheReader()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, factoryAddressAnswersAfter);
    QProcess sim;
    const auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(5000);
    });
    const QString device = startSim(sim, arguments);
    QVERIFY2(device.startsWith("/dev/"), qPrintable(device));
    SimLine line;
    QVERIFY(line.open(device));
    QVERIFY(line.setLine(115200, QSerialPort::NoParity, QSerialPort::OneStop));
    // This writes address 7 and speed 57600 for after the power cycle. Because `AT+P` does not
    // apply the change, a probe to 7 must still get nothing for 200 ms.
    QCOMPARE(line.ask(95, "AT+[=7,10,0,8, 57600,10"), QByteArray("OK\r\n"));
    QCOMPARE(line.ask(95, "AT+P"), QByteArray("OK\r\n"));
    QVERIFY(line.send(7, QByteArray()));
    QVERIFY(line.staysQuiet(200));

    // `SIGUSR1` is the power cut, and only after it does the reader move to 7 at 57600.
    QCOMPARE(::kill(pid_t(sim.processId()), SIGUSR1), 0);
    QVERIFY(line.setLine(57600, QSerialPort::NoParity, QSerialPort::OneStop));
    // The signal is handled on the simulator's own time: ask until it has been.
    QTRY_VERIFY_WITH_TIMEOUT(line.ask(7, "AT+P") == "OK\r\n", TestSupport::timeLimit(5000));
    QVERIFY(line.setLine(115200, QSerialPort::NoParity, QSerialPort::OneStop));
    // A non-null reply to a probe at 95 counts as an answer.
    QCOMPARE(!line.ask(95, QByteArray()).isNull(), factoryAddressAnswersAfter);
    // The signal must not end the process.
    QCOMPARE(sim.state(), QProcess::Running);
}

// Lower bounds only: a loaded machine may always be slower, never faster than the wire.
void TestTagvaneSim::pacedRepliesTakeLatencyAndWireTime()
{
    QProcess sim;
    const auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(5000);
    });
    // The applied speed is the one the reader was switched on with.
    const QString device = startSim(
            sim, {"--pace", "--latency", "100", "--apply", "95:AT+[=95,10,0,8, 9600,10"});
    QVERIFY2(device.startsWith("/dev/"), qPrintable(device));
    SimLine line;
    QVERIFY(line.open(device));
    QVERIFY(line.setLine(9600, QSerialPort::NoParity, QSerialPort::OneStop));

    const QByteArray reply
            = FrameCodec::encode(95, "Tagvane RFID reader TR-485\r\nFW 2.4.1\r\nOK\r\n");
    // Wire time counts 10 bits per byte at 9600 baud, rounded down. A 48-byte reply, for example,
    // gives 480000 / 9600 = 50 ms, so the reply must take at least 150 ms in total.
    const qint64 wireMs = qint64(reply.size()) * 10 * 1000 / 9600;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(line.send(95, "ATI"));
    // The whole encoded reply is read as raw bytes within 10 s before the elapsed time is checked.
    QCOMPARE(line.rawBytes(reply.size(), 10000), reply);
    QVERIFY2(clock.elapsed() >= 100 + wireMs, qPrintable(QString::number(clock.elapsed())));
}

// Each frame written comes back whole before the reply, a probe's copy and a command's alike.
void TestTagvaneSim::echoingAdapterSendsBackWhatItHears()
{
    QProcess sim;
    const auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(5000);
    });
    const QString device = startSim(sim, {"--echo"});
    QVERIFY2(device.startsWith("/dev/"), qPrintable(device));
    SimLine line;
    QVERIFY(line.open(device));

    QVERIFY(line.send(95, "ATI"));
    // The first frame is the echo of ATI and the second is the reader's reply.
    const QList<UARTMessage> asked = line.frames(2);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0).data, QByteArray("ATI"));
    QVERIFY2(asked.at(1).data.endsWith("OK\r\n"), asked.at(1).data.constData());
    // No reader answers 0x10, so waiting 500 ms for a second frame must yield only the echo.
    QVERIFY(line.send(0x10, QByteArray()));
    const QList<UARTMessage> probed = line.frames(2, 500);
    QCOMPARE(probed.size(), 1);
    QCOMPARE(int(probed.at(0).addr), 0x10);
}

void TestTagvaneSim::garbledLinesReplaceTheReaders_data()
{
    QTest::addColumn<QStringList>("garbles");
    QTest::addColumn<QByteArray>("reply");
    // Each garble is "address:key:line". The reply line that starts with the key is replaced as a
    // whole, and the new line need not keep the `=`.
    QTest::newRow("a gain that is no number")
            << QStringList {"95:+G:+G=abc"}
            << QByteArray("+L1\r\n+Z1\r\n+G=abc\r\n+T500\r\n+SCAN=2\r\nOK\r\n");
    QTest::newRow("two lines, one without its sign")
            << QStringList {"95:+G:+G=999", "95:+T:+Tabc"}
            << QByteArray("+L1\r\n+Z1\r\n+G=999\r\n+Tabc\r\n+SCAN=2\r\nOK\r\n");
}

void TestTagvaneSim::garbledLinesReplaceTheReaders()
{
    QFETCH(QStringList, garbles);
    QFETCH(QByteArray, reply);
    QStringList arguments;
    // Each entry becomes its own `--garble` option, so a row can replace several lines of the same
    // reader.
    for (const QString &garble : garbles)
        arguments << "--garble" << garble;
    QProcess sim;
    const auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(5000);
    });
    const QString device = startSim(sim, arguments);
    QVERIFY2(device.startsWith("/dev/"), qPrintable(sim.readAllStandardError()));
    SimLine line;
    QVERIFY(line.open(device));
    QCOMPARE(line.ask(95, "AT+L?;+Z?;+G?;+T?;+SCAN?"), reply);
    // The reader itself keeps its true values.
    QCOMPARE(line.ask(95, "AT+F?"), QByteArray("+F=%u\r\nOK\r\n"));
}

// As a serial server passing a frame on in two network segments: the first half arrives alone.
void TestTagvaneSim::splitRepliesComeInTwoParts()
{
    QProcess sim;
    const auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(5000);
    });
    // A split pause of 1500 ms leaves a wide gap between the two halves of each reply.
    const QString device = startSim(sim, {"--split-pause", "1500"});
    QVERIFY2(device.startsWith("/dev/"), qPrintable(device));
    SimLine line;
    QVERIFY(line.open(device));
    QVERIFY(line.send(95, "AT+F?"));
    const QByteArray whole = FrameCodec::encode(95, "+F=%u\r\nOK\r\n");
    // The first read takes whatever has arrived, at least one byte within 3 s. It must be less
    // than the whole frame, and the rest must complete it byte for byte.
    const QByteArray first = line.rawBytes(1, TestSupport::timeLimit(3000));
    QVERIFY(!first.isEmpty());
    QVERIFY2(first.size() < whole.size(), first.toHex().constData());
    const QByteArray rest
            = line.rawBytes(whole.size() - first.size(), TestSupport::timeLimit(5000));
    QCOMPARE(first + rest, whole);
}

void TestTagvaneSim::readerHearsOnlyItsOwnLine_data()
{
    using P = QSerialPort;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("portBaud");
    QTest::addColumn<int>("portParity");
    QTest::addColumn<int>("portStopBits");
    QTest::addColumn<bool>("answers");
    // This reader is started at 19200 with parity code 2, which the rows below treat as even
    // parity.
    const QStringList evenReader {"--apply", "95:AT+[=95,10,2,8, 19200,10"};
    // The first row shows the line every reader starts on by default: 115200 baud, no parity, one
    // stop bit.
    QTest::newRow("its own line") << QStringList() << 115200 << int(P::NoParity) << int(P::OneStop)
                                  << true;
    QTest::newRow("another speed")
            << QStringList() << 9600 << int(P::NoParity) << int(P::OneStop) << false;
    QTest::newRow("odd parity") << QStringList() << 115200 << int(P::OddParity) << int(P::OneStop)
                                << false;
    QTest::newRow("two stop bits")
            << QStringList() << 115200 << int(P::NoParity) << int(P::TwoStop) << false;
    QTest::newRow("even reader, even port")
            << evenReader << 19200 << int(P::EvenParity) << int(P::OneStop) << true;
    QTest::newRow("even reader, odd port")
            << evenReader << 19200 << int(P::OddParity) << int(P::OneStop) << false;
    // `--strict-line` keeps the default check, so a 9600 port still gets no answer.
    QTest::newRow("strict line, as scripts ask for it")
            << QStringList({"--strict-line"}) << 9600 << int(P::NoParity) << int(P::OneStop)
            << false;
    // `--any-line` answers a port with every setting wrong.
    QTest::newRow("any line") << QStringList({"--any-line"}) << 9600 << int(P::OddParity)
                              << int(P::TwoStop) << true;
}

// Checked by default, as on a real wire, where a wrong speed gets no answer at all.
void TestTagvaneSim::readerHearsOnlyItsOwnLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, portBaud);
    QFETCH(int, portParity);
    QFETCH(int, portStopBits);
    QFETCH(bool, answers);
    QProcess sim;
    const auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(5000);
    });
    const QString device = startSim(sim, arguments);
    QVERIFY2(device.startsWith("/dev/"), qPrintable(device));
    SimLine line;
    // Unlike the other tests, this one sets the port's line before opening the device.
    QVERIFY(line.setLine(portBaud, QSerialPort::Parity(portParity),
                         QSerialPort::StopBits(portStopBits)));
    QVERIFY(line.open(device));

    // A matching line must give exactly one reply to the probe, and any mismatch must give 300 ms
    // of silence.
    QVERIFY(line.send(95, QByteArray()));
    if (answers)
        QCOMPARE(line.frames(1).size(), 1);
    else
        QVERIFY(line.staysQuiet(300));
}

QTEST_GUILESS_MAIN(TestTagvaneSim)
#include "tst_tagvanesim.moc"
