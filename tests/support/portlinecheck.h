#ifndef PORTLINECHECK_H
#define PORTLINECHECK_H

// What the port-setting suites compare: the settings store as text, and a port's line.

#include <QMap>
#include <QSerialPort>
#include <QSettings>
#include <QString>
#include <QVariantMap>

namespace PortLineCheck {

const QString Group = QStringLiteral("RS485");

// The store's content as text, the form an INI store gives back whatever was written.
inline QMap<QString, QString> texts(const QVariantMap &values)
{
    QMap<QString, QString> result;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        result.insert(it.key(), it.value().toString());
    return result;
}

inline QMap<QString, QString> storedTexts()
{
    QSettings settings;
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return texts(values);
}

inline void store(const QVariantMap &values)
{
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// The port's line parameters in one comparable value: baud/bits/parity/stop/flow.
inline QString lineOf(const QSerialPort &port)
{
    return QStringLiteral("%1/%2/%3/%4/%5")
            .arg(port.baudRate())
            .arg(port.dataBits())
            .arg(port.parity())
            .arg(port.stopBits())
            .arg(port.flowControl());
}

const QString DefaultLine = QStringLiteral("115200/8/0/1/0");

inline QVariantMap defaults()
{
    return {{"RS485/Baud", 115200},
            {"RS485/Parity", 0},
            {"RS485/Bits", 8},
            {"RS485/FlowCtrl", 0},
            {"RS485/StopBits", 1}};
}

} // namespace PortLineCheck

#endif // PORTLINECHECK_H
