/*
 * Turns the connection options on the parsed command line into stored settings. Each given option
 * is checked by its own parser: parseAddress, parseParity, toUInt for baud and parseStopBits. It
 * is then written through storeIfChanged under a key in the RS485 group, so later starts with the
 * same options leave the settings file untouched.
 */
#include "connectionsettings.h"

#include "connectionoptions.h"
#include "uartcommunicator.h"

#include <QCommandLineParser>
#include <QSettings>

namespace {

// Storing a value the settings already hold would still rewrite the file, flushed to disk, at
// every start that gives the same options.
void storeIfChanged(QSettings &settings, const QString &key, const QVariant &value)
{
    // The values are compared as strings, so an int 5 stored earlier and a 5 given now count as
    // equal; a key that is missing is always written.
    if (!settings.contains(key) || settings.value(key).toString() != value.toString())
        settings.setValue(key, value);
}

} // namespace

bool applyConnectionOptions(const QCommandLineParser &parser, QString &error)
{
    QSettings settings;

    if (parser.isSet(QStringLiteral("address"))) {
        const QString text = parser.value(QStringLiteral("address"));
        int address = 0;
        if (!parseAddress(text, &address)) {
            error = UARTCommunicator::tr("Invalid address %1").arg(text);
            return false;
        }
        storeIfChanged(settings, QStringLiteral("RS485/Address"), address);
    }

    if (parser.isSet(QStringLiteral("parity"))) {
        // The value is lowered before parsing, so the message for a bad value also shows it in
        // lower case.
        const QString text = parser.value(QStringLiteral("parity")).toLower();
        int parity = 0;
        if (!parseParity(text, &parity)) {
            error = UARTCommunicator::tr("Invalid parity value %1").arg(text);
            return false;
        }
        storeIfChanged(settings, QStringLiteral("RS485/Parity"), parity);
    }

    if (parser.isSet(QStringLiteral("baud"))) {
        const QString text = parser.value(QStringLiteral("baud"));
        bool ok = false;
        // Base 10 only, and nothing is checked beyond fitting in a uint: 0 or 1000000 is accepted
        // and stored.
        const uint baud = text.toUInt(&ok, 10);
        if (!ok) {
            error = UARTCommunicator::tr("Invalid baudrate %1").arg(text);
            return false;
        }
        storeIfChanged(settings, QStringLiteral("RS485/Baud"), baud);
    }

    if (parser.isSet(QStringLiteral("stop"))) {
        const QString text = parser.value(QStringLiteral("stop"));
        int stopBits = 0;
        if (!parseStopBits(text, &stopBits)) {
            error = UARTCommunicator::tr("Invalid stop bits value %1").arg(text);
            return false;
        }
        storeIfChanged(settings, QStringLiteral("RS485/StopBits"), stopBits);
    }

    return true;
}
