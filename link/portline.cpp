/*
 * Converts a PortLine to and from a parameter map keyed "group/Name" and between its Flow and
 * QSerialPort's flow control values. LineSettings reads speed, data bits, parity and stop bits,
 * and this file adds flow control on top; settings() hands the line back to LineSettings for its
 * short form.
 */
#include "portline.h"

#include <QSerialPort>

namespace {

// Joins group and name with a slash: "RS485" and "Baud" give "RS485/Baud".
QString key(const QString &group, const char *name)
{
    return group + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

PortLine::Flow PortLine::flowFromPortValue(int value)
{
    switch (value) {
    case QSerialPort::HardwareControl:
        return PortLine::Flow::Hardware;
    case QSerialPort::SoftwareControl:
        return PortLine::Flow::Software;
    default:
        return PortLine::Flow::None;
    }
}

int PortLine::portValue(Flow flow)
{
    switch (flow) {
    case PortLine::Flow::Hardware:
        return QSerialPort::HardwareControl;
    case PortLine::Flow::Software:
        return QSerialPort::SoftwareControl;
    case PortLine::Flow::None:
        break;
    }
    // Reached for None and for any value outside the enum.
    return QSerialPort::NoFlowControl;
}

PortLine PortLine::fromParameters(const QVariantHash &parameters, const QString &group)
{
    const LineSettings settings = LineSettings::fromParameters(parameters, group);
    PortLine line;
    line.baud = settings.baud;
    line.dataBits = settings.dataBits;
    line.parity = settings.parity;
    line.stopBits = settings.stopBits;
    // A missing key converts to 0, which reads as no flow control.
    line.flow = flowFromPortValue(parameters.value(key(group, "FlowCtrl")).toInt());
    return line;
}

QVariantHash PortLine::toParameters(const QString &group) const
{
    return {{key(group, "Baud"), baud},
            {key(group, "Bits"), portDataBits()},
            {key(group, "Parity"), LineSettings::portValue(parity)},
            {key(group, "StopBits"), LineSettings::portValue(stopBits)},
            {key(group, "FlowCtrl"), portValue(flow)}};
}

int PortLine::portDataBits() const
{
    // Falls back to a default PortLine's dataBits, so a value the port cannot take writes and
    // opens as 8.
    return LineSettings::isPortDataBits(dataBits) ? dataBits : PortLine().dataBits;
}

LineSettings PortLine::settings() const
{
    LineSettings settings;
    settings.baud = baud;
    settings.dataBits = portDataBits();
    settings.parity = parity;
    settings.stopBits = stopBits;
    return settings;
}

bool PortLine::sameFraming(const PortLine &other) const
{
    return parity == other.parity && stopBits == other.stopBits && dataBits == other.dataBits
            && flow == other.flow;
}

bool PortLine::operator==(const PortLine &other) const
{
    // Equal only when speed and framing both match.
    return baud == other.baud && sameFraming(other);
}
