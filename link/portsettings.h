#ifndef PORTSETTINGS_H
#define PORTSETTINGS_H

#include "portline.h"

#include <QList>
#include <QString>
#include <QVariantHash>

class QSerialPort;

// Finds the serial port `portName`, gives it `line` and opens it read-write. Data bits the port
// cannot take fall back to eight, as a parameter map's unusable values do (PortLine). A name
// the system does not list fails without touching the port, unless it is the absolute path of
// an existing character device (pseudo-terminals are never listed).
bool configurePort(const QString &portName, const PortLine &line, QSerialPort &port);

// Whether `path` is the absolute path of an existing character device: how virtual ports such
// as pseudo-terminals, which the system's port list never shows, are named.
bool isDevicePath(const QString &path);

// The parameter map (keys group + "/Baud", ...) with every missing value, or one a port cannot
// take, replaced by what opening a port puts in its place.
QVariantHash usablePortParameters(const QVariantHash &parameters, const QString &group);

// The line a parameter map (keys as above) opens the port with, in the short form printed on
// devices: "115200 8N1". Values the port cannot take read as what opening replaces them by.
QString lineSettingsText(const QVariantHash &parameters, const QString &group);

// The line speeds offered wherever one is chosen or tried in turn, slowest first.
const QList<int> &standardBaudrates();

#endif // PORTSETTINGS_H
