/*
 * Tests that opening a serial port through SerialTransport takes two locks: a lock file named
 * after the real device in PortLock::lockDirectory(), holding our id in ten columns, and a flock()
 * on the device itself. Both locks must be given up on close, or when the port is lost. Opens of
 * the same device under another name, from this process or from a child, are refused with text
 * that names the holder; lock files of live programs in any of four forms are respected, and those
 * of ended programs are replaced. The test binary doubles as its own helper: main checks
 * HoldVariable and, if it is set, holds a port instead of running the suite. init gives each test
 * a fresh pseudo-terminal and link, and cleanup kills any children and removes a leftover lock
 * file.
 */
#include "portdiagnosis.h"
#include "portline.h"
#include "portlock.h"
#include "ptypair.h"
#include "serialtransport.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Set in a child started by the suite: the child opens the port named there, reports on its
// standard output and keeps the port until its standard input closes.
const char HoldVariable[] = "TST_PORTLOCK_HOLD";

QString ownProgramName()
{
    return processProgramName(getpid());
}

QString lockPath(const QString &device)
{
    // The lock file path for a device: the lock directory joined with the name from
    // portLockFileName.
    return QDir(PortLock::lockDirectory()).filePath(portLockFileName(device));
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so a missing lock never equals a real
    // one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Succeeds only if the file opened, its old content was truncated and every byte was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(content) == content.size();
}

QByteArray classicForm(qint64 pid)
{
    char text[32];
    // The id right-aligned in ten columns plus a newline: 4242 becomes six spaces, "4242" and
    // "\n", eleven bytes. snprintf returns the length, which sizes the array.
    const int size = std::snprintf(text, sizeof text, "%10d\n", int(pid));
    return QByteArray(text, size);
}

// The forms other programs write their lock files in.
QByteArray lockContent(const QString &form, qint64 pid)
{
    const QByteArray number = QByteArray::number(pid);
    if (form == "ten columns")
        return classicForm(pid);
    if (form == "number and newline")
        return number + '\n';
    if (form == "serial port module")
        return number + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    // Any other form name gives the binary form: four raw bytes of the id in host byte order.
    const qint32 word = qint32(pid);
    return QByteArray(reinterpret_cast<const char *>(&word), sizeof word);
}

// The id of a process that has ended: a short-lived child, waited for.
qint64 endedProcessId()
{
    QProcess child;
    child.start(QStringLiteral("true"), QStringList());
    if (!child.waitForStarted(TestSupport::timeLimit(5000)))
        return 0;
    const qint64 pid = child.processId();
    child.waitForFinished(TestSupport::timeLimit(5000));
    return pid;
}

// Whether some other descriptor holds a flock() on `path`.
bool deviceLockedElsewhere(const QString &path)
{
    // O_NOCTTY keeps the terminal from becoming ours as a controlling terminal, and O_NONBLOCK
    // keeps the open from waiting on the line.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // flock locks belong to an open file description, so this fresh descriptor conflicts even with
    // a lock this same process holds through the transport. If the attempt succeeds, close
    // releases the lock again.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// The child's side: holds the port until its standard input closes.
int holdPort(int argc, char **argv, const QString &port)
{
    QCoreApplication app(argc, argv);
    SerialTransport transport;
    const bool opened = transport.open(port, PortLine());
    // One line reports the outcome, and the flush pushes it through the pipe at once, so the
    // parent's canReadLine sees it.
    std::printf("%s\n", opened ? "held" : qPrintable(transport.failureText()));
    std::fflush(stdout);
    if (!opened)
        return 1;
    // Watches standard input. A read of zero or less means the parent closed its end, and the
    // child then closes the port, which drops its locks, and exits with 0.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            transport.close();
            app.quit();
        }
    });
    return app.exec();
}

} // namespace

class TestPortLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void heldWhileOpenAndGoneAfterClose();
    void otherNameInThisProcessRefused_data();
    void otherNameInThisProcessRefused();
    void otherNameInAnotherProcessRefused_data();
    void otherNameInAnotherProcessRefused();
    void lockFileOfRunningProgramRespected_data();
    void lockFileOfRunningProgramRespected();
    void lockFileOfEndedProgramReplaced_data();
    void lockFileOfEndedProgramReplaced();
    void deviceLockOfAnotherProgramRespected();
    void lostPortGivesUpItsLocks();

private:
    // Names that lead to the pair's slave: a link to it, and a path with "..".
    QString alias(const QString &kind) const;

    // Replaced in init, so each test has its own pair.
    QScopedPointer<PtyPair> m_pty;
    // Holds the symlink named "link" that points at the slave.
    QTemporaryDir m_links;
    // Children that may still be running; cleanup kills and deletes them even if a test failed
    // halfway.
    QList<QProcess *> m_children;
};

void TestPortLock::initTestCase()
{
    const QFileInfo directory(PortLock::lockDirectory());
    // Without root or a writable lock directory no lock file can be made, so the suite is skipped.
    // Root, however, must find it writable.
    if (getuid() != 0 && !(directory.isDir() && directory.isWritable()))
        QSKIP("not root, and the lock directory /run/lock is not writable for this user");
    QVERIFY2(directory.isDir() && directory.isWritable(),
             "/run/lock is not writable, even for root");
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_links.isValid());
}

void TestPortLock::init()
{
    m_pty.reset(new PtyPair);
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->errorString()));
    // QFile::link does not overwrite an existing entry, so the previous test's link is removed
    // first.
    QFile::remove(m_links.filePath("link"));
    QVERIFY(QFile::link(m_pty->slavePath(), m_links.filePath("link")));
    // Every test starts with no lock file for its device.
    QVERIFY(!QFile::exists(lockPath(m_pty->slavePath())));
}

void TestPortLock::cleanup()
{
    for (QProcess *child : qAsConst(m_children)) {
        child->kill();
        child->waitForFinished(TestSupport::timeLimit(5000));
        delete child;
    }
    m_children.clear();
    if (m_pty)
        QFile::remove(lockPath(m_pty->slavePath()));
    m_pty.reset();
}

QString TestPortLock::alias(const QString &kind) const
{
    if (kind == "link")
        return m_links.filePath("link");
    // /dev/pts/3 becomes /dev/../dev/pts/3, another spelling of the same device path.
    if (kind == "dot-dot")
        return QStringLiteral("/dev/../dev/") + m_pty->slavePath().mid(int(qstrlen("/dev/")));
    // "device", or any other kind, is the slave path itself.
    return m_pty->slavePath();
}

void TestPortLock::heldWhileOpenAndGoneAfterClose()
{
    SerialTransport transport;
    QVERIFY2(transport.open(alias("link"), PortLine()), qPrintable(transport.failureText()));
    // Named after the device, not the link, and in the form every serial program reads.
    QCOMPARE(fileContent(lockPath(m_pty->slavePath())), classicForm(getpid()));
    // The device itself is also locked, not only the lock file written.
    QVERIFY(deviceLockedElsewhere(m_pty->slavePath()));

    transport.close();
    QVERIFY(!QFile::exists(lockPath(m_pty->slavePath())));
    QVERIFY(!deviceLockedElsewhere(m_pty->slavePath()));
}

void TestPortLock::otherNameInThisProcessRefused_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("device, then a link") << "device"
                                         << "link";
    QTest::newRow("link, then a path with ..") << "link"
                                               << "dot-dot";
    QTest::newRow("path with .., then the device") << "dot-dot"
                                                   << "device";
}

void TestPortLock::otherNameInThisProcessRefused()
{
    QFETCH(QString, first);
    QFETCH(QString, second);

    SerialTransport holder;
    QVERIFY2(holder.open(alias(first), PortLine()), qPrintable(holder.failureText()));
    SerialTransport other;
    QVERIFY(!other.open(alias(second), PortLine()));
    QVERIFY(!other.isOpen());
    const QString refusal = other.failureText();
    QVERIFY2(refusal.contains(QString::number(getpid())), qPrintable(refusal));
    QVERIFY2(refusal.contains(ownProgramName()), qPrintable(refusal));
    // The refused open takes nothing from the holder.
    QCOMPARE(fileContent(lockPath(m_pty->slavePath())), classicForm(getpid()));
    QVERIFY(holder.isOpen());

    holder.close();
    // Once the holder has closed, the same name that was refused now opens.
    QVERIFY2(other.open(alias(second), PortLine()), qPrintable(other.failureText()));
    other.close();
    QVERIFY(!QFile::exists(lockPath(m_pty->slavePath())));
}

void TestPortLock::otherNameInAnotherProcessRefused_data()
{
    // The same pairs of names are used, this time with the first open held in a child process.
    otherNameInThisProcessRefused_data();
}

void TestPortLock::otherNameInAnotherProcessRefused()
{
    QFETCH(QString, first);
    QFETCH(QString, second);

    auto *child = new QProcess;
    m_children << child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child is this same binary with HoldVariable set, so main sends it to holdPort.
    environment.insert(QLatin1String(HoldVariable), alias(first));
    child->setProcessEnvironment(environment);
    child->start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child->waitForStarted(TestSupport::timeLimit(5000)));
    // Waits for the child's line or its exit. If it exited, the comparison below fails and shows
    // what it printed.
    QTRY_VERIFY_WITH_TIMEOUT(child->canReadLine() || child->state() != QProcess::Running,
                             TestSupport::timeLimit(10000));
    QCOMPARE(child->readLine().trimmed(), QByteArray("held"));
    // The lock file holds the child's id, not ours.
    QCOMPARE(fileContent(lockPath(m_pty->slavePath())), classicForm(child->processId()));

    SerialTransport other;
    QVERIFY(!other.open(alias(second), PortLine()));
    const QString refusal = other.failureText();
    QVERIFY2(refusal.contains(QString::number(child->processId())), qPrintable(refusal));
    // The child runs this executable, so the program named is our own.
    QVERIFY2(refusal.contains(ownProgramName()), qPrintable(refusal));
    QVERIFY2(refusal.contains("another program"), qPrintable(refusal));

    // Closing gives up the lock file as well.
    child->closeWriteChannel();
    QVERIFY(child->waitForFinished(TestSupport::timeLimit(10000)));
    QCOMPARE(child->exitCode(), 0);
    QVERIFY(!QFile::exists(lockPath(m_pty->slavePath())));
    QVERIFY2(other.open(alias(second), PortLine()), qPrintable(other.failureText()));
}

void TestPortLock::lockFileOfRunningProgramRespected_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("ten columns") << "ten columns";
    QTest::newRow("number and newline") << "number and newline";
    QTest::newRow("serial port module") << "serial port module";
    QTest::newRow("machine word") << "machine word";
}

void TestPortLock::lockFileOfRunningProgramRespected()
{
    QFETCH(QString, form);

    // A live process whose id the lock files name. It is killed in cleanup.
    auto *sleeper = new QProcess;
    m_children << sleeper;
    sleeper->start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(sleeper->waitForStarted(TestSupport::timeLimit(5000)));
    const QString path = lockPath(m_pty->slavePath());
    const QByteArray content = lockContent(form, sleeper->processId());
    QVERIFY(writeFile(path, content));

    // The lock is found whether the device is opened by its own path or through the link.
    for (const QString &name : {alias("device"), alias("link")}) {
        SerialTransport transport;
        QVERIFY(!transport.open(name, PortLine()));
        const QString refusal = transport.failureText();
        QVERIFY2(refusal.contains(QString::number(sleeper->processId())), qPrintable(refusal));
        // The program is named from the running process; the content of the file is not used for
        // it.
        QVERIFY2(refusal.contains("sleep"), qPrintable(refusal));
        // The other program's file is left as it wrote it.
        QCOMPARE(fileContent(path), content);
    }
}

void TestPortLock::lockFileOfEndedProgramReplaced_data()
{
    lockFileOfRunningProgramRespected_data();
}

void TestPortLock::lockFileOfEndedProgramReplaced()
{
    QFETCH(QString, form);

    const qint64 ended = endedProcessId();
    QVERIFY(ended > 0);
    const QString path = lockPath(m_pty->slavePath());
    // A lock file naming an ended process, written in the form of this row.
    QVERIFY(writeFile(path, lockContent(form, ended)));

    SerialTransport transport;
    QVERIFY2(transport.open(alias("link"), PortLine()), qPrintable(transport.failureText()));
    // The stale lock is replaced with our own, in the ten-column form.
    QCOMPARE(fileContent(path), classicForm(getpid()));
    transport.close();
    QVERIFY(!QFile::exists(path));
}

// A program that only locks the device, and writes no lock file, keeps it all the same.
void TestPortLock::deviceLockOfAnotherProgramRespected()
{
    if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
        QSKIP("no flock command to hold the device with");
    auto *locker = new QProcess;
    m_children << locker;
    // The flock command holds a lock on the slave while it runs sleep 60. No lock file is written.
    locker->start(QStringLiteral("flock"),
                  {m_pty->slavePath(), QStringLiteral("sleep"), QStringLiteral("60")});
    QVERIFY(locker->waitForStarted(TestSupport::timeLimit(5000)));
    // Waits until the lock is really taken, because the command starts asynchronously.
    QTRY_VERIFY_WITH_TIMEOUT(deviceLockedElsewhere(m_pty->slavePath()),
                             TestSupport::timeLimit(10000));

    SerialTransport transport;
    QVERIFY(!transport.open(alias("dot-dot"), PortLine()));
    const QString refusal = transport.failureText();
    QVERIFY2(refusal.contains(QString::number(locker->processId())), qPrintable(refusal));
    // The refusal names the flock process and its id.
    QVERIFY2(refusal.contains("flock"), qPrintable(refusal));
    // Nothing of ours is left behind by the refused open.
    QVERIFY(!QFile::exists(lockPath(m_pty->slavePath())));
}

void TestPortLock::lostPortGivesUpItsLocks()
{
    SerialTransport transport;
    QSignalSpy lost(&transport, &LinkTransport::lost);
    QVERIFY2(transport.open(alias("link"), PortLine()), qPrintable(transport.failureText()));
    QVERIFY(QFile::exists(lockPath(m_pty->slavePath())));

    // Closing the master hangs up the slave; the transport notices, closes itself and signals lost
    // exactly once.
    m_pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!transport.isOpen(), TestSupport::timeLimit(5000));
    QCOMPARE(lost.count(), 1);
    QVERIFY(!QFile::exists(lockPath(m_pty->slavePath())));
}

int main(int argc, char **argv)
{
    // In helper mode holdPort makes its own QCoreApplication, so the check comes before the
    // suite's application is created.
    const QString hold = QString::fromLocal8Bit(qgetenv(HoldVariable));
    if (!hold.isEmpty())
        return holdPort(argc, argv, hold);
    QCoreApplication app(argc, argv);
    TestPortLock suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_portlock.moc"
