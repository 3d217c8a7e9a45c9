#ifndef STABLEPORTNAME_H
#define STABLEPORTNAME_H

#include <QString>

// A serial port under the name that survives replugging: an adapter that comes back as
// ttyUSB1 instead of ttyUSB0 keeps its /dev/serial/by-id/ link, which names its maker, model
// and serial number.
namespace StablePortName {

constexpr char ByIdFolder[] = "/dev/serial/by-id";

// The device a port name stands for: "ttyUSB0" as the system's path, a link as the file it
// leads to. A network port, or one that is not there, stays as given.
QString devicePath(const QString &port);
// The link in `folder` that leads to `devicePath` (a canonical path); empty when none does.
QString byIdLink(const QString &devicePath,
                 const QString &folder = QString::fromLatin1(ByIdFolder));
// The port's by-id link where it has one, else the port as given.
QString of(const QString &port, const QString &folder = QString::fromLatin1(ByIdFolder));

} // namespace StablePortName

#endif // STABLEPORTNAME_H
