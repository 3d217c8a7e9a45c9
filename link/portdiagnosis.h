#ifndef PORTDIAGNOSIS_H
#define PORTDIAGNOSIS_H

#include <QSerialPort>
#include <QString>
#include <QStringList>

// What the system says about a serial port that would not open. Gathered once, then turned
// into words by a separate pure function, so each half can be checked on its own.
struct PortFacts
{
    QString path;                   // the device file looked at
    bool exists = false;            // the path leads to something
    bool characterDevice = false;   // ... and that is a character device
    bool accessible = false;        // this process may read and write it
    bool notTerminal = false;       // it opened, but refused the terminal settings
    QString group;                  // the group that owns it, empty when it has no name
    bool groupMayReadWrite = false; // the group's permission bits allow reading and writing
    bool inGroup = false;           // this process runs with that group
    bool groupMember = false;       // the user is listed in that group (from the next login on)
    QString lockFile;               // a lock file naming a running process, else empty
    qint64 lockPid = 0;             // that process
    QString lockProgram;            // its name, when the system tells
};

// Where serial port locks are looked for, in the order the serial port module tries them.
QStringList portLockDirectories();

// The process a lock file's content names: the id as text on the first line, padded or not
// ("%10d\n", "pid\n", or followed by the program and host as Qt writes it), or as a 4-byte
// machine word. 0 when it names none.
qint64 lockContentHolder(const QByteArray &content);
// The same for the lock file at `lockPath`, read only when it is a plain file.
qint64 lockFileHolder(const QString &lockPath);
// Whether process `pid` runs, also when it belongs to another user.
bool isProcessRunning(qint64 pid);
// The name the system gives process `pid`, empty when it does not tell.
QString processProgramName(qint64 pid);
// Who holds device `path`, in plain words for the user; `program` may be empty, and a `pid`
// of 0 stands for a holder the system does not name.
QString describePortHolder(const QString &path, qint64 pid, const QString &program);

// The device file of a port name (ttyUSB0 is /dev/ttyUSB0); a path stays as it is.
QString portDevicePath(const QString &port);

// The name of a port's lock file, the same in every lock directory: LCK..ttyUSB0, LCK..pts_3.
QString portLockFileName(const QString &port);

// Looks at the device file of `port` and for a lock on it in `lockDirectories`. Opens the
// device only to ask for its terminal settings, and only when it may be read and written.
PortFacts gatherPortFacts(const QString &port,
                          const QStringList &lockDirectories = portLockDirectories());

// The facts in plain words for the user; `error` is what the port reported and decides when
// the facts explain nothing.
QString describePortFacts(const PortFacts &facts, QSerialPort::SerialPortError error);

// Why a serial port could not be opened, in plain words for the user: no such device,
// permission denied (with the group that owns the device and how to join it), in use by
// another program (which process, when the lock file tells), or not a serial device.
// `port` is a port name (ttyUSB0) or a device path; `error` is what the port reported.
// Shared by the window and the command-line tool.
QString describePortOpenFailure(const QString &port, QSerialPort::SerialPortError error);

#endif // PORTDIAGNOSIS_H
