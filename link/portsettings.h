#ifndef PORTSETTINGS_H
#define PORTSETTINGS_H

#include <QList>
#include <QString>
#include <QVariantHash>

class QSerialPort;
class QSettings;

// Finds the serial port `portName`, gives it the line parameters stored under `group` in
// `settings` and opens it read-write. Missing settings are written with their defaults first,
// values the port cannot take are replaced and the replacement is stored. A name the system
// does not list fails without touching the port or the store, unless it is the absolute path
// of an existing character device (pseudo-terminals are never listed).
bool configurePort(const QString &portName, QSettings &settings, const QString &group,
                   QSerialPort &port);

// The same from a parameter map keyed by the full settings keys (group + "/Baud", ...).
// Missing or unusable values fall back to the defaults; nothing is stored anywhere.
bool configurePort(const QString &portName, const QVariantHash &map, const QString &group,
                   QSerialPort &port);

// Whether `path` is the absolute path of an existing character device: how virtual ports such
// as pseudo-terminals, which the system's port list never shows, are named.
bool isDevicePath(const QString &path);

// The parameter map (keys as above) with every missing value, or one a port cannot take,
// replaced by what opening a port puts in its place.
QVariantHash usablePortParameters(const QVariantHash &parameters, const QString &group);

// The line a parameter map (keys as above) opens the port with, in the short form printed on
// devices: "115200 8N1". Values the port cannot take read as what opening replaces them by.
QString lineSettingsText(const QVariantHash &parameters, const QString &group);

// The line parameters stored under `group` in `settings`, keyed as above; what is not stored is
// left out.
QVariantHash storedPortParameters(const QSettings &settings, const QString &group);

// The line speeds offered wherever one is chosen or tried in turn, slowest first.
const QList<int> &standardBaudrates();

// Overwrites the line parameters under `group` with 115200 baud, no parity, 8 data bits,
// no flow control and one stop bit.
void writeDefaultPortSettings(QSettings &settings, const QString &group);

#endif // PORTSETTINGS_H
