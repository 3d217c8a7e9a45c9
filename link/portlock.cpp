#include "portlock.h"

#include "portdiagnosis.h"
#include "stableportname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The form every serial program reads: the process id right-aligned in ten columns.
QByteArray classicContent()
{
    char text[32];
    const int size = std::snprintf(text, sizeof text, "%10d\n", int(getpid()));
    return QByteArray(text, size);
}

// A lock file holds a line or two; only that much is read.
QByteArray readDescriptor(int descriptor)
{
    char buffer[256];
    const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, 0);
    return got > 0 ? QByteArray(buffer, int(got)) : QByteArray();
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Lock directories are writable by everyone: only a plain file is taken for a lock file, and a
// link is never followed.
int openLockFile(const QByteArray &path, int flags)
{
    const int descriptor = ::open(path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    struct stat info
    {
    };
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Overwritten, then cut, so the first line names us all along. A file left in the module's form
// names us as well: a failure here is no reason to give up the port.
bool rewriteInClassicForm(int descriptor)
{
    const QByteArray content = classicContent();
    if (::pwrite(descriptor, content.constData(), size_t(content.size()), 0) != content.size())
        return false;
    return ftruncate(descriptor, content.size()) == 0;
}

// Removes the file at `name` only while it is still the one open on `descriptor`: another
// program may have swept it away and put its own in its place meanwhile.
void removeIfStillThere(const QByteArray &name, int descriptor)
{
    struct stat open
    {
    };
    struct stat now
    {
    };
    if (fstat(descriptor, &open) == 0 && lstat(name.constData(), &now) == 0 && sameFile(open, now))
        ::unlink(name.constData());
}

enum : qint64 { NoHolder = 0, UnnamedHolder = -1 };

// The running process the lock file at `path` names. A file whose process has ended is removed
// and counts as none; one that another descriptor keeps locked is held, whatever it says.
qint64 liveHolderOrSweep(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = openLockFile(name, O_RDONLY);
    if (descriptor < 0)
        return NoHolder;
    qint64 holder = lockContentHolder(readDescriptor(descriptor));
    if (!isProcessRunning(holder)) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            removeIfStillThere(name, descriptor);
            holder = NoHolder;
        } else {
            holder = UnnamedHolder;
        }
    }
    ::close(descriptor);
    return holder;
}

// Who holds the flock() on the device `descriptor` is open on, as the system lists it.
qint64 descriptorLockHolder(int descriptor)
{
    struct stat info
    {
    };
    if (fstat(descriptor, &info) != 0)
        return UnnamedHolder;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return UnnamedHolder;
    // "1: FLOCK  ADVISORY  WRITE 2716 00:1b:3 0 EOF": device numbers in hex, inode in decimal.
    const QByteArray file = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') + ':'
            + QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') + ':'
            + QByteArray::number(qulonglong(info.st_ino));
    // Read whole: the file reports a size of 0, so QFile would take it as ended at once.
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(5) == file) {
            bool ok = false;
            const qint64 pid = fields.at(4).toLongLong(&ok);
            return ok && pid > 0 ? pid : UnnamedHolder;
        }
    }
    return UnnamedHolder;
}

} // namespace

PortLock::~PortLock()
{
    release();
}

QString PortLock::devicePath(const QString &port)
{
    return StablePortName::devicePath(port);
}

QString PortLock::lockDirectory()
{
    return QStringLiteral("/run/lock");
}

bool PortLock::checkLockFiles(const QString &device)
{
    m_refusal.clear();
    const QString name = portLockFileName(device);
    QStringList directories = portLockDirectories();
    directories.prepend(lockDirectory());
    // /var/lock is mostly /run/lock under another name.
    QSet<QString> seen;
    for (const QString &directory : directories) {
        const QString canonical = QFileInfo(directory).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        const qint64 holder = liveHolderOrSweep(QDir(canonical).filePath(name));
        if (holder != NoHolder)
            return refuse(device, holder);
    }
    return true;
}

bool PortLock::take(const QString &device, int descriptor)
{
    m_refusal.clear();
    // Only another descriptor's lock stops the open; a system without flock() still has the
    // lock file.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return refuse(device, descriptorLockHolder(descriptor));
    if (keepLockFile(device))
        return true;
    flock(descriptor, LOCK_UN);
    return false;
}

void PortLock::release()
{
    if (m_ownDescriptor < 0)
        return;
    removeIfStillThere(QFile::encodeName(m_ownFile), m_ownDescriptor);
    ::close(m_ownDescriptor);
    m_ownDescriptor = -1;
    m_ownFile.clear();
}

bool PortLock::refuse(const QString &device, qint64 pid)
{
    const qint64 holder = pid > 0 ? pid : 0;
    m_refusal = describePortHolder(device, holder, holder ? processProgramName(holder) : QString());
    return false;
}

// The serial port module has just written its own lock file under this name when the folder
// lets it: that file, found holding our process id, is rewritten in place, and the module
// removes it when the port closes. Otherwise the file is made here.
bool PortLock::keepLockFile(const QString &device)
{
    const QFileInfo directory(lockDirectory());
    if (!directory.isDir() || !directory.isWritable())
        return true;
    const QString path = QDir(lockDirectory()).filePath(portLockFileName(device));
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = openLockFile(name, O_RDWR);
    if (descriptor >= 0) {
        const bool ours = lockContentHolder(readDescriptor(descriptor)) == qint64(getpid());
        if (ours)
            rewriteInClassicForm(descriptor);
        ::close(descriptor);
        if (ours)
            return true;
    }
    const qint64 holder = liveHolderOrSweep(path);
    if (holder != NoHolder)
        return refuse(device, holder);
    return createLockFile(device, path);
}

bool PortLock::createLockFile(const QString &device, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = ::open(name.constData(), flags, 0644);
    if (descriptor < 0 && errno == EEXIST) {
        // Made by someone else just now: theirs if they run, else swept and made once more.
        const qint64 holder = liveHolderOrSweep(path);
        if (holder != NoHolder)
            return refuse(device, holder);
        descriptor = ::open(name.constData(), flags, 0644);
    }
    // Any other failure leaves the device lock alone.
    if (descriptor < 0)
        return true;
    const QByteArray content = classicContent();
    if (::write(descriptor, content.constData(), size_t(content.size())) != content.size()) {
        ::unlink(name.constData());
        ::close(descriptor);
        return true;
    }
    // Readable by every program that looks for locks, whatever our umask.
    fchmod(descriptor, 0644);
    flock(descriptor, LOCK_EX | LOCK_NB);
    m_ownFile = path;
    m_ownDescriptor = descriptor;
    return true;
}
