#include "connectionoptions.h"

#include "linesettings.h"
#include "uartcommunicator.h"

#include <QCommandLineParser>
#include <QSettings>

namespace {

const QString BaudOption = QStringLiteral("baud");
const QString ParityOption = QStringLiteral("parity");
const QString StopOption = QStringLiteral("stop");
const QString AddressOption = QStringLiteral("address");

} // namespace

bool parseAddress(const QString &text, int *address)
{
    bool ok = false;
    const int value = text.startsWith(QLatin1String("0x")) ? text.mid(2).toInt(&ok, 16)
                                                           : text.toInt(&ok, 10);
    if (!ok || value < 0 || value > 255)
        return false;
    *address = value;
    return true;
}

bool parseParity(const QString &text, int *parity)
{
    const std::optional<LineSettings::Parity> parsed = LineSettings::parityFromText(text);
    if (parsed)
        *parity = LineSettings::portValue(*parsed);
    return parsed.has_value();
}

bool parseStopBits(const QString &text, int *stopBits)
{
    const std::optional<LineSettings::StopBits> parsed = LineSettings::stopBitsFromText(text);
    if (parsed)
        *stopBits = LineSettings::portValue(*parsed);
    return parsed.has_value();
}

namespace {

// Storing a value the settings already hold would still rewrite the file, flushed to disk, at
// every start that gives the same options.
void storeIfChanged(QSettings &settings, const QString &key, const QVariant &value)
{
    if (!settings.contains(key) || settings.value(key).toString() != value.toString())
        settings.setValue(key, value);
}

} // namespace

void addConnectionOptions(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption({QStringLiteral("b"), BaudOption},
                                        QStringLiteral("Baud <rate> (default: 115200)."),
                                        QStringLiteral("baud"), QStringLiteral("115200")));
    parser.addOption(QCommandLineOption({QStringLiteral("p"), ParityOption},
                                        QStringLiteral("Parity (none,odd,even; default: none)"),
                                        QStringLiteral("parity"), QStringLiteral("none")));
    parser.addOption(QCommandLineOption({QStringLiteral("s"), StopOption},
                                        QStringLiteral("Stop bits (1,1.5,2; default: 1)"),
                                        QStringLiteral("stops"), QStringLiteral("1")));
    parser.addOption(
            QCommandLineOption({QStringLiteral("a"), AddressOption},
                               QStringLiteral("Pre-select the device addrss (default: ask)."),
                               QStringLiteral("address")));
}

bool applyConnectionOptions(const QCommandLineParser &parser, QString &error)
{
    QSettings settings;

    if (parser.isSet(AddressOption)) {
        const QString text = parser.value(AddressOption);
        int address = 0;
        if (!parseAddress(text, &address)) {
            error = UARTCommunicator::tr("Invalid address %1").arg(text);
            return false;
        }
        storeIfChanged(settings, QStringLiteral("RS485/Address"), address);
    }

    if (parser.isSet(ParityOption)) {
        const QString text = parser.value(ParityOption).toLower();
        int parity = 0;
        if (!parseParity(text, &parity)) {
            error = UARTCommunicator::tr("Invalid parity value %1").arg(text);
            return false;
        }
        storeIfChanged(settings, QStringLiteral("RS485/Parity"), parity);
    }

    if (parser.isSet(BaudOption)) {
        const QString text = parser.value(BaudOption);
        bool ok = false;
        const uint baud = text.toUInt(&ok, 10);
        if (!ok) {
            error = UARTCommunicator::tr("Invalid baudrate %1").arg(text);
            return false;
        }
        storeIfChanged(settings, QStringLiteral("RS485/Baud"), baud);
    }

    if (parser.isSet(StopOption)) {
        const QString text = parser.value(StopOption);
        int stopBits = 0;
        if (!parseStopBits(text, &stopBits)) {
            error = UARTCommunicator::tr("Invalid stop bits value %1").arg(text);
            return false;
        }
        storeIfChanged(settings, QStringLiteral("RS485/StopBits"), stopBits);
    }

    return true;
}

bool hasConnectionOptions(const QCommandLineParser &parser)
{
    return parser.isSet(BaudOption) || parser.isSet(AddressOption) || parser.isSet(StopOption)
            || parser.isSet(ParityOption);
}
