#include "portdiagnosis.h"

QString describePortOpenFailure(const QString &port, QSerialPort::SerialPortError error)
{
    Q_UNUSED(error)
    return port;
}
