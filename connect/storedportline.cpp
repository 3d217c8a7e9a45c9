#include "storedportline.h"

#include "portsettings.h"

#include <QSerialPort>
#include <QSettings>

namespace {

const char *const ParameterNames[] = {"Baud", "Parity", "Bits", "FlowCtrl", "StopBits"};
// The rate stands on its own: a stored rate is used as it is.
const char *const RepairedNames[] = {"Parity", "Bits", "FlowCtrl", "StopBits"};

QString key(const QString &group, const char *name)
{
    return group + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

StoredPortLine StoredPortLine::load(const QSettings &settings, const QString &group)
{
    StoredPortLine stored;
    stored.m_group = group;
    if (settings.value(key(group, "Baud"), QString()).toString().isEmpty()) {
        stored.m_defaults = true;
        return stored;
    }
    const QVariantHash parameters = storedPortParameters(settings, group);
    stored.m_line = PortLine::fromParameters(parameters, group);
    const QVariantHash usable = stored.m_line.toParameters(group);
    // A value that is missing is not filled in; only one a port cannot take is replaced.
    for (const char *name : RepairedNames) {
        const QString storedKey = key(group, name);
        if (parameters.contains(storedKey)
            && parameters.value(storedKey).toString() != usable.value(storedKey).toString())
            stored.m_replaced.insert(storedKey, usable.value(storedKey));
    }
    return stored;
}

void StoredPortLine::keep(QSettings &settings) const
{
    if (m_defaults) {
        writeDefaultPortSettings(settings, m_group);
        return;
    }
    for (auto it = m_replaced.cbegin(); it != m_replaced.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

QVariantHash storedPortParameters(const QSettings &settings, const QString &group)
{
    QVariantHash parameters;
    for (const char *name : ParameterNames) {
        const QString stored = key(group, name);
        if (settings.contains(stored))
            parameters.insert(stored, settings.value(stored));
    }
    return parameters;
}

PortLine storedPortLine(const QSettings &settings, const QString &group)
{
    return PortLine::fromParameters(storedPortParameters(settings, group), group);
}

void writeDefaultPortSettings(QSettings &settings, const QString &group)
{
    settings.setValue(key(group, "Baud"), 115200);
    settings.setValue(key(group, "Parity"), int(QSerialPort::NoParity));
    settings.setValue(key(group, "Bits"), int(QSerialPort::Data8));
    settings.setValue(key(group, "FlowCtrl"), int(QSerialPort::NoFlowControl));
    settings.setValue(key(group, "StopBits"), int(QSerialPort::OneStop));
}

bool configurePort(const QString &portName, QSettings &settings, const QString &group,
                   QSerialPort &port)
{
    const StoredPortLine stored = StoredPortLine::load(settings, group);
    if (!configurePort(portName, stored.line(), port))
        return false;
    stored.keep(settings);
    return true;
}
