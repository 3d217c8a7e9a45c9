#include "portsettings.h"

#include "linesettings.h"
#include "stableportname.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <sys/stat.h>

namespace {

// Points `port` at the device called `portName`; false, with the port untouched, when there is
// no such device. Listed names carry no folder, so a path is checked on its own and the slow
// listing of every port is skipped.
// The device is opened under its canonical path, so that the serial port module's lock file is
// named after the device and not after the link or the spelling it was reached by.
bool selectPort(const QString &portName, QSerialPort &port)
{
    if (QFileInfo(portName).isAbsolute()) {
        if (!isDevicePath(portName))
            return false;
        port.setPortName(StablePortName::devicePath(portName));
        return true;
    }
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (info.portName() == portName) {
            port.setPortName(StablePortName::devicePath(info.systemLocation()));
            return true;
        }
    }
    return false;
}

void applyBaud(QSerialPort &port, quint32 baud)
{
    port.setBaudRate(qint32(baud), QSerialPort::Input);
    port.setBaudRate(qint32(baud), QSerialPort::Output);
}

} // namespace

const QList<int> &standardBaudrates()
{
    static const QList<int> rates {300,    600,    1200,   2400,   4800,  9600,
                                   14400,  19200,  38400,  57600,  74880, 115200,
                                   128000, 230400, 256000, 460800, 921600};
    return rates;
}

bool isDevicePath(const QString &path)
{
    struct stat info;
    return QFileInfo(path).isAbsolute() && ::stat(QFile::encodeName(path).constData(), &info) == 0
            && S_ISCHR(info.st_mode);
}

bool configurePort(const QString &portName, const PortLine &line, QSerialPort &port)
{
    if (!selectPort(portName, port))
        return false;

    applyBaud(port, line.baud);
    port.setParity(QSerialPort::Parity(LineSettings::portValue(line.parity)));
    port.setDataBits(QSerialPort::DataBits(line.portDataBits()));
    port.setFlowControl(QSerialPort::FlowControl(PortLine::portValue(line.flow)));
    port.setStopBits(QSerialPort::StopBits(LineSettings::portValue(line.stopBits)));

    return port.open(QIODevice::ReadWrite);
}

QVariantHash usablePortParameters(const QVariantHash &parameters, const QString &group)
{
    QVariantHash usableParameters = parameters;
    const QVariantHash line = PortLine::fromParameters(parameters, group).toParameters(group);
    for (auto it = line.cbegin(); it != line.cend(); ++it)
        usableParameters.insert(it.key(), it.value());
    return usableParameters;
}

QString lineSettingsText(const QVariantHash &parameters, const QString &group)
{
    return PortLine::fromParameters(parameters, group).shortForm();
}
