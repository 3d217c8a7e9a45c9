#include "portsettings.h"

#include "linesettings.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <sys/stat.h>

namespace {

const quint32 DefaultBaud = 115200;

QString key(const QString &group, const char *name)
{
    return group + QLatin1Char('/') + QLatin1String(name);
}

// Points `port` at the device called `portName`; false, with the port untouched, when there is
// no such device. Listed names carry no folder, so a path is checked on its own and the slow
// listing of every port is skipped.
bool selectPort(const QString &portName, QSerialPort &port)
{
    if (QFileInfo(portName).isAbsolute()) {
        if (!isDevicePath(portName))
            return false;
        port.setPortName(portName);
        return true;
    }
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (info.portName() == portName) {
            port.setPort(info);
            return true;
        }
    }
    return false;
}

bool isValidFlowControl(int value)
{
    return value >= QSerialPort::NoFlowControl && value <= QSerialPort::SoftwareControl;
}

void applyBaud(QSerialPort &port, quint32 baud)
{
    port.setBaudRate(qint32(baud), QSerialPort::Input);
    port.setBaudRate(qint32(baud), QSerialPort::Output);
}

// Applies `value` when `isValid` accepts it, else `fallback`; tells whether it fell back.
template<typename Enum>
bool applyOrFallBack(int value, bool (*isValid)(int), Enum fallback, QSerialPort &port,
                     bool (QSerialPort::*setter)(Enum))
{
    if (isValid(value)) {
        (port.*setter)(Enum(value));
        return false;
    }
    (port.*setter)(fallback);
    return true;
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

bool configurePort(const QString &portName, const QVariantHash &map, const QString &group,
                   QSerialPort &port)
{
    if (!selectPort(portName, port))
        return false;

    applyBaud(port, map.value(key(group, "Baud"), DefaultBaud).toUInt());
    applyOrFallBack(map.value(key(group, "Parity"), int(QSerialPort::NoParity)).toInt(),
                    LineSettings::isPortParity, QSerialPort::NoParity, port,
                    &QSerialPort::setParity);
    applyOrFallBack(map.value(key(group, "Bits"), int(QSerialPort::Data8)).toInt(),
                    LineSettings::isPortDataBits, QSerialPort::Data8, port,
                    &QSerialPort::setDataBits);
    applyOrFallBack(map.value(key(group, "FlowCtrl"), int(QSerialPort::NoFlowControl)).toInt(),
                    isValidFlowControl, QSerialPort::NoFlowControl, port,
                    &QSerialPort::setFlowControl);
    applyOrFallBack(map.value(key(group, "StopBits"), int(QSerialPort::OneStop)).toInt(),
                    LineSettings::isPortStopBits, QSerialPort::OneStop, port,
                    &QSerialPort::setStopBits);

    return port.open(QIODevice::ReadWrite);
}

QVariantHash usablePortParameters(const QVariantHash &parameters, const QString &group)
{
    const auto usable = [&](const char *name, bool (*isValid)(int), int fallback) {
        const QVariant value = parameters.value(key(group, name));
        return value.isValid() && isValid(value.toInt()) ? value.toInt() : fallback;
    };
    QVariantHash usableParameters = parameters;
    usableParameters.insert(key(group, "Baud"),
                            parameters.value(key(group, "Baud"), DefaultBaud).toUInt());
    usableParameters.insert(key(group, "Bits"),
                            usable("Bits", LineSettings::isPortDataBits, QSerialPort::Data8));
    usableParameters.insert(key(group, "Parity"),
                            usable("Parity", LineSettings::isPortParity, QSerialPort::NoParity));
    usableParameters.insert(key(group, "FlowCtrl"),
                            usable("FlowCtrl", isValidFlowControl, QSerialPort::NoFlowControl));
    usableParameters.insert(key(group, "StopBits"),
                            usable("StopBits", LineSettings::isPortStopBits, QSerialPort::OneStop));
    return usableParameters;
}

QString lineSettingsText(const QVariantHash &parameters, const QString &group)
{
    return LineSettings::fromParameters(parameters, group).shortForm();
}
