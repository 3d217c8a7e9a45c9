#ifndef PORTDIAGNOSIS_H
#define PORTDIAGNOSIS_H

#include <QSerialPort>
#include <QString>

// Why a serial port could not be opened, in plain words for the user: no such device,
// permission denied (with the group that owns the device and how to join it), in use by
// another program (which process, when the lock file tells), or not a serial device.
// `port` is a port name (ttyUSB0) or a device path; `error` is what the port reported.
// Shared by the window and the command-line tool.
QString describePortOpenFailure(const QString &port, QSerialPort::SerialPortError error);

#endif // PORTDIAGNOSIS_H
