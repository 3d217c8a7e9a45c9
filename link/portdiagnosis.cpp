#include "portdiagnosis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstring>
#include <limits>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString DeviceFolder = QStringLiteral("/dev/");

QString tr(const char *text)
{
    return QCoreApplication::translate("PortDiagnosis", text);
}

// Lock and process files are a line or two; anything longer is not what we look for. Lock
// directories are writable by everyone, so whatever sits there under the lock's name is read
// only if it is a plain file: a pipe would make a blocking read wait for ever. Checked again on
// what was opened, in case it was swapped in between.
QByteArray readSmallFile(const QString &path)
{
    constexpr int Limit = 256;
    const QByteArray name = QFile::encodeName(path);
    struct stat before
    {
    };
    // Not even opened otherwise: opening a device can have effects of its own.
    if (::stat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return {};
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray content;
    struct stat info
    {
    };
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[Limit];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            content = QByteArray(buffer, int(got));
    }
    ::close(fd);
    return content;
}

void gatherLock(const QString &port, const QStringList &lockDirectories, PortFacts &facts)
{
    const QString name = portLockFileName(port);
    for (const QString &directory : lockDirectories) {
        const QString lockPath = QDir(directory).filePath(name);
        const qint64 pid = lockFileHolder(lockPath);
        // A lock left by a process that has gone is taken over on the next open; it is no
        // reason for anything.
        if (!isProcessRunning(pid))
            continue;
        facts.lockFile = lockPath;
        facts.lockPid = pid;
        facts.lockProgram = processProgramName(pid);
        return;
    }
}

bool processHasGroup(gid_t group)
{
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int filled = getgroups(count, groups.data());
    for (int i = 0; i < filled; ++i) {
        if (groups[size_t(i)] == group)
            return true;
    }
    return false;
}

// Membership as the group database has it, which a session only picks up at the next login.
bool userListedInGroup(gid_t group)
{
    const passwd *user = getpwuid(getuid());
    if (!user)
        return false;
    const QByteArray userName(user->pw_name);
    const gid_t primary = user->pw_gid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(userName.constData(), primary, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (getgrouplist(userName.constData(), primary, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i) {
        if (groups[size_t(i)] == group)
            return true;
    }
    return false;
}

void gatherOwnership(const struct stat &info, PortFacts &facts)
{
    if (const group *owner = getgrgid(info.st_gid))
        facts.group = QString::fromLocal8Bit(owner->gr_name);
    facts.groupMayReadWrite = (info.st_mode & S_IRGRP) && (info.st_mode & S_IWGRP);
    facts.inGroup = processHasGroup(info.st_gid);
    facts.groupMember = facts.inGroup || userListedInGroup(info.st_gid);
}

// Non-blocking, and without becoming the controlling terminal, so the look costs nothing
// but an open and a close.
bool refusesTerminalSettings(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios settings {};
    const bool refused = tcgetattr(fd, &settings) != 0 && (errno == ENOTTY || errno == EINVAL);
    ::close(fd);
    return refused;
}

QString permissionWords(const PortFacts &facts)
{
    // Joining root's group is no advice to give, nor is joining a group that may not write.
    const bool joiningHelps = !facts.group.isEmpty() && facts.group != QLatin1String("root")
            && facts.groupMayReadWrite && !facts.inGroup;
    if (!joiningHelps)
        return tr("Permission denied: you may not read and write %1.").arg(facts.path);
    if (facts.groupMember)
        return tr("Permission denied: %1 belongs to the group \"%2\". You are a member, but this "
                  "session started before you joined: log out and in again.")
                .arg(facts.path, facts.group);
    // The command on a line of its own, to be copied as it stands.
    return tr("Permission denied: %1 belongs to the group \"%2\", which you are not in. Join it "
              "with:\nsudo usermod -aG %2 $USER\nthen log out and in again.")
            .arg(facts.path, facts.group);
}

QString lockWords(const PortFacts &facts)
{
    return describePortHolder(facts.path, facts.lockPid, facts.lockProgram);
}

QString errorWords(const PortFacts &facts, QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return tr("The system does not list %1 as a serial port.").arg(facts.path);
    case QSerialPort::PermissionError:
        // Readable, writable and unlocked, yet refused: another program holds it exclusively.
        return tr("%1 is in use by another program.").arg(facts.path);
    case QSerialPort::UnsupportedOperationError:
        return tr("%1 does not accept these line settings.").arg(facts.path);
    default:
        return tr("%1 could not be opened.").arg(facts.path);
    }
}

} // namespace

qint64 lockContentHolder(const QByteArray &content)
{
    // Some programs store the id as a machine word instead of text; no process id fills all four
    // bytes, so such a word holds a NUL, which text never does.
    if (content.size() == int(sizeof(qint32)) && content.contains('\0')) {
        qint32 binary = 0;
        memcpy(&binary, content.constData(), sizeof binary);
        return binary;
    }
    bool ok = false;
    const qint64 pid = content.left(content.indexOf('\n')).trimmed().toLongLong(&ok);
    return ok ? pid : 0;
}

qint64 lockFileHolder(const QString &lockPath)
{
    return lockContentHolder(readSmallFile(lockPath));
}

bool isProcessRunning(qint64 pid)
{
    // EPERM: the process exists but belongs to someone else, which is just the case to report.
    return pid > 0 && pid <= qint64(std::numeric_limits<pid_t>::max())
            && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString processProgramName(qint64 pid)
{
    const QByteArray comm = readSmallFile(QStringLiteral("/proc/%1/comm").arg(pid));
    return QString::fromLocal8Bit(comm).trimmed();
}

QString describePortHolder(const QString &path, qint64 pid, const QString &program)
{
    if (pid <= 0)
        return tr("%1 is in use by another program.").arg(path);
    const QString number = QString::number(pid);
    if (pid == qint64(getpid()))
        return program.isEmpty()
                ? tr("%1 is already open in this program (process %2).").arg(path, number)
                : tr("%1 is already open in this program: %2 (process %3).")
                          .arg(path, program, number);
    if (program.isEmpty())
        return tr("%1 is in use by another program (process %2).").arg(path, number);
    return tr("%1 is in use by another program: %2 (process %3).").arg(path, program, number);
}

QStringList portLockDirectories()
{
    return {QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock")};
}

QString portDevicePath(const QString &port)
{
    const bool isPath = port.startsWith(QLatin1Char('/')) || port.startsWith(QLatin1String("./"))
            || port.startsWith(QLatin1String("../"));
    return isPath ? port : DeviceFolder + port;
}

QString portLockFileName(const QString &port)
{
    QString name = portDevicePath(port);
    if (name.startsWith(DeviceFolder))
        name.remove(0, DeviceFolder.size());
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

PortFacts gatherPortFacts(const QString &port, const QStringList &lockDirectories)
{
    PortFacts facts;
    facts.path = portDevicePath(port);
    gatherLock(port, lockDirectories, facts);

    const QByteArray path = QFile::encodeName(facts.path);
    struct stat info
    {
    };
    facts.exists = ::stat(path.constData(), &info) == 0;
    if (!facts.exists)
        return facts;
    facts.characterDevice = S_ISCHR(info.st_mode);
    facts.accessible = ::access(path.constData(), R_OK | W_OK) == 0;
    gatherOwnership(info, facts);
    if (facts.characterDevice && facts.accessible)
        facts.notTerminal = refusesTerminalSettings(path);
    return facts;
}

QString describePortFacts(const PortFacts &facts, QSerialPort::SerialPortError error)
{
    if (!facts.exists)
        return tr("There is no device %1: check that the adapter is plugged in and that the "
                  "name is right.")
                .arg(facts.path);
    if (!facts.characterDevice)
        return tr("%1 is not a serial device.").arg(facts.path);
    // The lock is looked at before the device is opened, so it is what stopped the open.
    if (facts.lockPid > 0)
        return lockWords(facts);
    if (!facts.accessible)
        return permissionWords(facts);
    if (facts.notTerminal)
        return tr("%1 is not a serial device.").arg(facts.path);
    return errorWords(facts, error);
}

QString describePortOpenFailure(const QString &port, QSerialPort::SerialPortError error)
{
    return describePortFacts(gatherPortFacts(port), error);
}
