#ifndef PORTLINE_H
#define PORTLINE_H

#include "linesettings.h"

#include <QMetaType>
#include <QString>
#include <QVariantHash>

// The line a port is opened at, typed: speed, data bits, parity, stop bits and flow control.
// What the command line, the settings store and the setup dialog hand down to the transports.
// The parameter map keyed "RS485/Baud", ... stays the form the setup dialog and the settings
// store exchange; a missing or unusable value in it reads as what opening a port puts in its
// place.
struct PortLine
{
    enum class Flow { None, Hardware, Software };

    quint32 baud = 115200;
    int dataBits = 8;
    LineSettings::Parity parity = LineSettings::Parity::None;
    LineSettings::StopBits stopBits = LineSettings::StopBits::One;
    Flow flow = Flow::None;

    static QString defaultGroup() { return QStringLiteral("RS485"); }
    static PortLine fromParameters(const QVariantHash &parameters,
                                   const QString &group = defaultGroup());
    QVariantHash toParameters(const QString &group = defaultGroup()) const;
    // The serial port's flow control values (QSerialPort::FlowControl), as parameter maps hold
    // them; one that names nothing reads as no flow control.
    static Flow flowFromPortValue(int value);
    static int portValue(Flow flow);

    // The data bits a port takes: eight in place of a number it cannot take, as a parameter
    // map's unusable value reads.
    int portDataBits() const;
    LineSettings settings() const;
    // "115200 8N1".
    QString shortForm() const { return settings().shortForm(); }
    // Whether the two differ at most in speed: a speed changes on the open port, while data
    // bits, parity, stop bits and flow control change only by opening it anew.
    bool sameFraming(const PortLine &other) const;
    bool operator==(const PortLine &other) const;
    bool operator!=(const PortLine &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(PortLine)

#endif // PORTLINE_H
