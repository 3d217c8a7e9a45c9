/*
 * Tests for the port diagnosis helpers: mapping a port name to a device path and lock file name,
 * gathering facts about a path, and turning those facts plus a serial port error into text for the
 * user. Most rows build PortFacts by hand and check only which phrases appear in, or stay out of,
 * the text. The rest create real files, /dev/null, a FIFO or a pseudo-terminal so that
 * gatherPortFacts reads live state. Lock lookups are pointed at temporary directories, except the
 * last test, which finds the lock that a real QSerialPort open leaves behind.
 */
#include "portdiagnosis.h"

#include "ptypair.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Registers PortFacts with the meta-type system, so it can serve as a QTest data column and be
// fetched with QFETCH.
Q_DECLARE_METATYPE(PortFacts)

namespace {

const QString Device = QStringLiteral("/dev/ttyUSB0");

// A device that exists, is a terminal and may be used: the starting point every row spoils.
PortFacts usableDevice()
{
    PortFacts facts;
    facts.path = Device;
    facts.exists = true;
    facts.characterDevice = true;
    facts.accessible = true;
    facts.group = QStringLiteral("dialout");
    facts.groupMayReadWrite = true;
    return facts;
}

// Starts from a usable device and clears accessible, then sets the group facts that decide which
// permission advice the text gives.
PortFacts denied(const QString &group, bool groupMayReadWrite, bool inGroup, bool groupMember)
{
    PortFacts facts = usableDevice();
    facts.accessible = false;
    facts.group = group;
    facts.groupMayReadWrite = groupMayReadWrite;
    facts.inGroup = inGroup;
    facts.groupMember = groupMember;
    return facts;
}

// The device stays accessible, so in rows built from this only the lock facts can explain a
// refusal.
PortFacts locked(qint64 pid, const QString &program)
{
    PortFacts facts = usableDevice();
    facts.lockFile = QStringLiteral("/run/lock/LCK..ttyUSB0");
    facts.lockPid = pid;
    facts.lockProgram = program;
    return facts;
}

// Reads the kernel's name for this process and trims the trailing newline. Returns an empty string
// when /proc cannot be read.
QString ownProgramName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

// The id of a process that has ended: a short-lived child, waited for.
qint64 endedProcessId()
{
    // Returns 0 if the child never starts. The id is read before waiting, because QProcess reports
    // 0 once no process is running.
    QProcess child;
    child.start(QStringLiteral("true"), QStringList());
    if (!child.waitForStarted())
        return 0;
    const qint64 pid = child.processId();
    child.waitForFinished();
    return pid;
}

} // namespace

class TestPortDiagnosis : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void names_data();
    void names();
    void words_data();
    void words();
    void missingPath();
    void regularFileIsNoSerialDevice();
    void unreadableFile();
    void deviceThatIsNoTerminal();
    void pseudoTerminalIsUsable();
    void lockFiles_data();
    void lockFiles();
    void lockThatIsNoFile();
    void lockOfAnOpenPortFound();

private:
    // Created once for the suite. It is passed as the only lock directory, so lock files elsewhere
    // on the machine cannot change the facts.
    QTemporaryDir dir;
};

void TestPortDiagnosis::initTestCase()
{
    TestSupport::isolateSettings();
    // Every file-based test below writes into this directory.
    QVERIFY(dir.isValid());
}

void TestPortDiagnosis::names_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("lockName");

    // A bare name gains the /dev/ prefix, and its lock file name is LCK.. followed by the name.
    QTest::newRow("listed name") << "ttyUSB0"
                                 << "/dev/ttyUSB0"
                                 << "LCK..ttyUSB0";
    QTest::newRow("device path") << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB0"
                                 << "LCK..ttyUSB0";
    // The lock directory is flat: a folder in the name becomes an underscore.
    QTest::newRow("pseudo-terminal") << "/dev/pts/3"
                                     << "/dev/pts/3"
                                     << "LCK..pts_3";
    // Each slash becomes an underscore, including the leading one: /tmp/port gives LCK.._tmp_port.
    QTest::newRow("outside /dev") << "/tmp/port"
                                  << "/tmp/port"
                                  << "LCK.._tmp_port";
    // The dot is kept and only the slash is replaced: ./port gives LCK.. plus ._port, that is
    // LCK..._port.
    QTest::newRow("relative path") << "./port"
                                   << "./port"
                                   << "LCK..._port";
}

void TestPortDiagnosis::names()
{
    QFETCH(QString, port);
    QFETCH(QString, path);
    QFETCH(QString, lockName);

    QCOMPARE(portDevicePath(port), path);
    QCOMPARE(portLockFileName(port), lockName);
}

void TestPortDiagnosis::words_data()
{
    QTest::addColumn<PortFacts>("facts");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Kept as int because the column is declared int; words() casts it back to SerialPortError.
    const int notFound = QSerialPort::DeviceNotFoundError;
    const int permission = QSerialPort::PermissionError;
    const int unknown = QSerialPort::UnknownError;
    const QString advice = QStringLiteral("sudo usermod -aG");

    PortFacts missing;
    missing.path = Device;
    QTest::newRow("no such device")
            << missing << notFound << QStringList {"There is no device /dev/ttyUSB0"}
            << QStringList {};

    PortFacts file = usableDevice();
    file.characterDevice = false;
    QTest::newRow("regular file") << file << unknown
                                  << QStringList {"/dev/ttyUSB0 is not a serial device"}
                                  << QStringList {};

    PortFacts noTerminal = usableDevice();
    noTerminal.notTerminal = true;
    QTest::newRow("no terminal") << noTerminal << unknown
                                 << QStringList {"/dev/ttyUSB0 is not a serial device"}
                                 << QStringList {};

    // A group that may read and write, with the user in neither the session nor the group list:
    // the text names the group, gives the usermod command on its own line, and asks for a new
    // login.
    QTest::newRow("not in the group")
            << denied("dialout", true, false, false) << permission
            << QStringList {"Permission denied", "\"dialout\"",
                            "\nsudo usermod -aG dialout $USER\n", "log out and in"}
            << QStringList {};
    // The user is a member of the group but the running session does not carry it, so only the new
    // login is advised and the usermod command is left out.
    QTest::newRow("joined, session older")
            << denied("dialout", true, false, true) << permission
            << QStringList {"\"dialout\"", "log out and in"} << QStringList {advice};
    // For root's group, a group without write rights, a group without a name, or a session already
    // in the group, the text gives only the plain refusal and no usermod advice.
    QTest::newRow("root's group") << denied("root", true, false, false) << permission
                                  << QStringList {"you may not read and write /dev/ttyUSB0"}
                                  << QStringList {advice};
    QTest::newRow("group may not write")
            << denied("tty", false, false, false) << permission
            << QStringList {"you may not read and write"} << QStringList {advice};
    QTest::newRow("group without a name")
            << denied("", true, false, false) << permission
            << QStringList {"you may not read and write"} << QStringList {advice};
    QTest::newRow("in the group, still denied")
            << denied("dialout", true, true, true) << permission
            << QStringList {"you may not read and write"} << QStringList {advice};

    QTest::newRow("lock names the program")
            << locked(4242, "minicom") << permission
            << QStringList {"in use by another program: minicom (process 4242)"} << QStringList {};
    QTest::newRow("lock without a name")
            << locked(4242, "") << permission
            << QStringList {"in use by another program (process 4242)"} << QStringList {};
    PortFacts lockedAndDenied = locked(4242, "minicom");
    lockedAndDenied.accessible = false;
    // When the device is both locked and inaccessible, the lock is reported and the permission
    // wording is suppressed.
    QTest::newRow("the lock stopped the open first")
            << lockedAndDenied << permission << QStringList {"in use by another program"}
            << QStringList {"Permission denied"};

    // A permission error on a usable device with no lock file is read as exclusive use by another
    // program.
    QTest::newRow("held exclusively without a lock")
            << usableDevice() << permission
            << QStringList {"/dev/ttyUSB0 is in use by another program."} << QStringList {};
    // DeviceNotFoundError while the path exists is worded differently from a missing path.
    QTest::newRow("not listed by the system")
            << usableDevice() << notFound << QStringList {"The system does not list /dev/ttyUSB0"}
            << QStringList {};
    QTest::newRow("nothing known")
            << usableDevice() << unknown << QStringList {"/dev/ttyUSB0 could not be opened."}
            << QStringList {};
}

void TestPortDiagnosis::words()
{
    QFETCH(PortFacts, facts);
    QFETCH(int, error);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    // Every present phrase must occur and no absent phrase may. The full text is printed on
    // failure.
    const QString text = describePortFacts(facts, QSerialPort::SerialPortError(error));
    for (const QString &part : present)
        QVERIFY2(text.contains(part), qPrintable(text));
    for (const QString &part : absent)
        QVERIFY2(!text.contains(part), qPrintable(text));
}

void TestPortDiagnosis::missingPath()
{
    const QString path = dir.filePath("gone");
    // The path is kept in the facts even though nothing exists there.
    const PortFacts facts = gatherPortFacts(path, {dir.path()});
    QCOMPARE(facts.path, path);
    QVERIFY(!facts.exists);
    // describePortOpenFailure takes only the path and error, so it gathers the facts itself. Only
    // the start of the text is checked.
    QVERIFY(describePortOpenFailure(path, QSerialPort::DeviceNotFoundError)
                    .startsWith("There is no device " + path));
}

void TestPortDiagnosis::regularFileIsNoSerialDevice()
{
    // An empty regular file: it exists and opens, but it is not a character device.
    QFile file(dir.filePath("plain"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const PortFacts facts = gatherPortFacts(file.fileName(), {dir.path()});
    QVERIFY(facts.exists);
    QVERIFY(!facts.characterDevice);
    QVERIFY(facts.accessible);
    // Compared whole, including the final full stop, unlike the phrase checks in words().
    QCOMPARE(describePortFacts(facts, QSerialPort::UnknownError),
             file.fileName() + " is not a serial device.");
}

void TestPortDiagnosis::unreadableFile()
{
    // Root is skipped because the permission check always passes for it, so accessible would be
    // true.
    if (geteuid() == 0)
        QSKIP("root passes every permission check");
    QFile file(dir.filePath("closed"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Clears every permission bit, so no one but root can open the file.
    QVERIFY(file.setPermissions(QFileDevice::Permissions()));

    const PortFacts facts = gatherPortFacts(file.fileName(), {dir.path()});
    QVERIFY(facts.exists);
    QVERIFY(!facts.accessible);
    // The file's group is one of ours: it was made with our own.
    QVERIFY(facts.inGroup);
    QVERIFY(!facts.group.isEmpty());
}

// /dev/null is a character device that opens for anyone but has no line settings.
void TestPortDiagnosis::deviceThatIsNoTerminal()
{
    const PortFacts facts = gatherPortFacts(QStringLiteral("/dev/null"), {dir.path()});
    QVERIFY(facts.exists);
    QVERIFY(facts.characterDevice);
    QVERIFY(facts.accessible);
    QVERIFY(facts.notTerminal);
    QCOMPARE(describePortFacts(facts, QSerialPort::UnknownError),
             QString("/dev/null is not a serial device."));
}

void TestPortDiagnosis::pseudoTerminalIsUsable()
{
    // A fresh pseudo-terminal pair. Its slave is a real terminal device that nothing has opened or
    // locked yet.
    PtyPair pty;
    if (!pty.isValid())
        QSKIP(qPrintable(pty.errorString()));

    const PortFacts facts = gatherPortFacts(pty.slavePath(), {dir.path()});
    QVERIFY(facts.exists);
    QVERIFY(facts.characterDevice);
    QVERIFY(facts.accessible);
    QVERIFY(!facts.notTerminal);
    // lockPid 0 means no lock file naming a live process was found.
    QCOMPARE(facts.lockPid, 0);
}

void TestPortDiagnosis::lockFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("held");

    // This test process's own id, so a lock holding it names a process that is certainly alive.
    const QByteArray own = QByteArray::number(qint64(getpid()));
    QTest::newRow("pid, program, host") << own + "\ntst\nhost\n" << true;
    // The id right-justified in ten columns with spaces before it, then a newline.
    QTest::newRow("padded, ten columns") << own.rightJustified(10, ' ') + '\n' << true;
    const qint32 word = qint32(getpid());
    // The raw four bytes of the id in this machine's byte order, with no text at all.
    QTest::newRow("machine word") << QByteArray(reinterpret_cast<const char *>(&word), sizeof word)
                                  << true;
    // The id of a child that has already been waited for, so no process is running under it.
    QTest::newRow("process ended") << QByteArray::number(endedProcessId()) + '\n' << false;
    QTest::newRow("not a number") << QByteArray("<b>who</b>\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("zero is no process") << QByteArray("0\n") << false;
    // kill() with -1 would reach every process we may signal.
    QTest::newRow("negative") << QByteArray("-1\n") << false;
    // Far beyond any process id, so it is not held.
    QTest::newRow("beyond any pid") << QByteArray("99999999999999\n") << false;
}

void TestPortDiagnosis::lockFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, held);

    // A second, empty directory is listed first, so the search has to move on to the one that
    // holds the lock.
    QTemporaryDir empty;
    QTemporaryDir locks;
    QFile lock(locks.filePath("LCK..ttyTEST0"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(content);
    lock.close();

    // Directories without the lock are passed over.
    const PortFacts facts = gatherPortFacts("ttyTEST0", {empty.path(), locks.path()});
    // When held, the facts carry our id and the lock's full path. Otherwise they stay at 0 and
    // empty.
    QCOMPARE(facts.lockPid, held ? qint64(getpid()) : 0);
    QCOMPARE(facts.lockFile, held ? lock.fileName() : QString());
    // The program is this process's name from /proc, not the "tst" written into the first row's
    // file.
    QCOMPARE(facts.lockProgram, held ? ownProgramName() : QString());
}

// Lock directories such as /tmp are open to everyone: a pipe in place of a lock file, with
// nobody writing to it, must not stop the program for good.
void TestPortDiagnosis::lockThatIsNoFile()
{
    QTemporaryDir locks;
    const QByteArray pipe = QFile::encodeName(locks.filePath("LCK..ttyTEST0"));
    // mkfifo returns 0 on success. The FIFO has no writer, so a plain blocking open for reading
    // would never return.
    QCOMPARE(mkfifo(pipe.constData(), 0600), 0);

    // Reaching the checks at all shows the FIFO was not opened in a way that blocks.
    const PortFacts facts = gatherPortFacts("ttyTEST0", {locks.path()});
    QCOMPARE(facts.lockPid, 0);
    QVERIFY(facts.lockFile.isEmpty());
}

// Ties the lock's name and places to what the serial port module really writes.
void TestPortDiagnosis::lockOfAnOpenPortFound()
{
    PtyPair pty;
    if (!pty.isValid())
        QSKIP(qPrintable(pty.errorString()));
    // A real QSerialPort on the slave path writes its lock into one of the default lock
    // directories.
    QSerialPort port(pty.slavePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));

    // With no directory list given, the default lock directories are searched.
    const PortFacts facts = gatherPortFacts(pty.slavePath());
    QCOMPARE(facts.lockPid, qint64(getpid()));
    // Only the file name part is checked, because the directory depends on the system.
    QVERIFY(facts.lockFile.endsWith(portLockFileName(pty.slavePath())));

    QSerialPort second(pty.slavePath());
    // The second open of the same device must fail while the first port is still open.
    QVERIFY(!second.open(QIODevice::ReadWrite));
    const QString words = describePortOpenFailure(pty.slavePath(), second.error());
    // Because the lock's process is this one, the text says the port is already open here and
    // names our program.
    QVERIFY2(words.contains("already open in this program: " + ownProgramName()),
             qPrintable(words));
}

QTEST_GUILESS_MAIN(TestPortDiagnosis)
#include "tst_portdiagnosis.moc"
