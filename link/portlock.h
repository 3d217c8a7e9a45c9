#ifndef PORTLOCK_H
#define PORTLOCK_H

#include <QString>

// One program at a time on a serial device, whatever name each opens it by. Two locks, as
// programs look for either: flock() on the open descriptor, which the system drops with the
// descriptor, and the lock file in /run/lock that serial programs have looked for since UUCP
// (LCK..ttyUSB0, the holder's process id as ten characters and a newline).
//
// The serial port module keeps a lock file of its own under the same name, written in a form
// other programs do not read and that takes theirs for stale. So the lock files are looked at
// before the port opens, and once it is open the file is left in the classic form; the
// module's own lock on that file keeps it from being swept away as stale meanwhile.
class PortLock
{
public:
    PortLock() = default;
    ~PortLock();
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    // The device file `port` stands for, links and ".." resolved: the one name every lock is
    // taken under. A name that leads nowhere stays as given.
    static QString devicePath(const QString &port);
    // Where the classic lock file is kept.
    static QString lockDirectory();

    // Before the port opens: false when a lock file names a running process (refusal() says
    // which). Lock files of processes that have ended are removed.
    bool checkLockFiles(const QString &device);
    // Once the port is open on `descriptor`: locks the descriptor and leaves the lock file in the
    // classic form. False, with nothing held, when another descriptor of the device is locked or
    // the lock file went to someone else meanwhile.
    bool take(const QString &device, int descriptor);
    // Gives up the lock file if it is ours; the descriptor's lock ends with its close.
    void release();

    // Why the last check or take refused, naming the holder; empty after a success.
    QString refusal() const { return m_refusal; }

private:
    bool refuse(const QString &device, qint64 pid);
    bool keepLockFile(const QString &device);
    bool createLockFile(const QString &device, const QString &path);

    QString m_refusal;
    // The lock file this object created and must remove, with its descriptor held open so that
    // flock() keeps others from taking it for stale.
    QString m_ownFile;
    int m_ownDescriptor = -1;
};

#endif // PORTLOCK_H
