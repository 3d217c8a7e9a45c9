#include "storedportline.h"

#include "portsettings.h"

#include <QSerialPort>
#include <QSettings>

namespace {

const char *const ParameterNames[] = {"Baud", "Parity", "Bits", "FlowCtrl", "StopBits"};

QString key(const QString &group, const char *name)
{
    return group + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

StoredPortLine StoredPortLine::load(const QSettings &settings, const QString &group)
{
    StoredPortLine stored;
    QVariantHash parameters = storedPortParameters(settings, group);
    bool completed = false;
    const QString baudKey = key(group, "Baud");
    // A store without a rate is completed with the defaults; what the command line stored
    // in it just before (a parity, stop bits) is kept and used.
    if (parameters.value(baudKey).toString().isEmpty()) {
        parameters.remove(baudKey);
        completed = true;
    }
    stored.m_line = PortLine::fromParameters(parameters, group);
    const QVariantHash usable = stored.m_line.toParameters(group);
    for (const char *name : ParameterNames) {
        const QString storedKey = key(group, name);
        // A missing value is filled in only when the store is completed; a stored one is
        // replaced only when no port can take it, and a stored rate is used as it is.
        const bool replaced = parameters.contains(storedKey) ? qstrcmp(name, "Baud") != 0
                        && parameters.value(storedKey).toString()
                                != usable.value(storedKey).toString()
                                                             : completed;
        if (replaced)
            stored.m_replaced.insert(storedKey, usable.value(storedKey));
    }
    return stored;
}

void StoredPortLine::keep(QSettings &settings) const
{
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
