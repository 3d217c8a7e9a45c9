/*
 * Registers the serial connection options on the command line and parses their values. An address
 * is read digit by digit, in decimal or in hexadecimal after "0x", and saturates so that overflow
 * cannot happen; parseAddress() then limits it to 0–255. An address list expands each range and
 * keeps the first appearance of each address. Parity and stop bits go through LineSettings' text
 * parsing and come out as port values.
 */
#include "connectionoptions.h"

#include "linesettings.h"
#include "uartcommunicator.h"

#include <QCommandLineParser>

namespace {

// Well above any address, so a long run of digits reads as out of range rather than wrapping.
constexpr qint64 SaturatedAddress = 1000000000;

const QString BaudOption = QStringLiteral("baud");
const QString ParityOption = QStringLiteral("parity");
const QString StopOption = QStringLiteral("stop");
const QString AddressOption = QStringLiteral("address");

// Latin digits only: QChar::digitValue() would also take the digits of other scripts.
int digitValue(QChar c)
{
    static const QString digits = QStringLiteral("0123456789abcdef");
    // '0'–'9' and 'a'–'f' in either case map to 0–15. Anything else, non-ASCII included, maps to
    // 16, which is at least any base in use, so the caller rejects it. 'B' gives 11, which is
    // rejected in base 10.
    const int value = c.unicode() < 0x80 ? digits.indexOf(c.toLower()) : -1;
    return value < 0 ? 16 : value;
}

} // namespace

std::optional<qint64> addressValue(const QString &text)
{
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? text.mid(2) : text;
    const int base = hex ? 16 : 10;
    // Empty text, or a bare "0x", is not an address.
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    // Digits only: toInt() would also take a sign, spaces and a "0x" inside the digits.
    for (QChar c : digits) {
        const int digit = digitValue(c);
        if (digit >= base)
            return std::nullopt;
        // "99999999999" climbs to 1000000000 and stays there. Because the value is capped before
        // each multiply, it never exceeds 10^10 + 15, far from qint64's limit.
        value = qMin<qint64>(value * base + digit, SaturatedAddress);
    }
    return value;
}

bool parseAddress(const QString &text, int *address)
{
    const std::optional<qint64> value = addressValue(text);
    // "0x100" is 256, so it is rejected.
    if (!value || *value > 255)
        return false;
    *address = int(*value);
    return true;
}

bool parseAddressList(const QString &text, int highest, QList<int> &addresses, QString &error)
{
    addresses.clear();
    const QStringList items = text.split(QLatin1Char(','));
    for (int i = 0; i < items.size(); ++i) {
        const QString item = items.at(i).trimmed();
        const int dash = item.indexOf(QLatin1Char('-'));
        int first = 0;
        int last = 0;
        // Without a dash the item is parsed into both ends, so "5" is the range 5–5. With a dash
        // the item splits at the first one, so "-3" fails on its empty left side.
        const bool ok = dash < 0 ? parseAddress(item, &first) && parseAddress(item, &last)
                                 : parseAddress(item.left(dash).trimmed(), &first)
                        && parseAddress(item.mid(dash + 1).trimmed(), &last);
        // A stray comma makes an empty item: "1,,2" fails at item 2, and empty text fails at item
        // 1. A falling range such as "10-1" is rejected.
        if (item.isEmpty() || !ok || first > highest || last > highest || first > last) {
            const QString why = item.isEmpty()
                    ? UARTCommunicator::tr("item %1 is empty").arg(i + 1)
                    : UARTCommunicator::tr("item %1, \"%2\", is not an address from 0 to %3 "
                                           "or a rising range such as 1-10")
                              .arg(QString::number(i + 1), item, QString::number(highest));
            error = UARTCommunicator::tr("Invalid address list \"%1\": %2").arg(text, why);
            return false;
        }
        // Addresses already present are skipped, so "1-3,2" gives 1, 2, 3.
        for (int address = first; address <= last; ++address) {
            if (!addresses.contains(address))
                addresses.append(address);
        }
    }
    return true;
}

bool parseParity(const QString &text, int *parity)
{
    const std::optional<LineSettings::Parity> parsed = LineSettings::parityFromText(text);
    // The output is written only on success.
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

void addConnectionOptions(QCommandLineParser &parser)
{
    // Baud, parity and stop bits carry defaults for value(); the address has none, so its value is
    // empty when it is not given.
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

bool hasConnectionOptions(const QCommandLineParser &parser)
{
    // isSet() is true only for options actually passed on the command line; defaults do not count.
    return parser.isSet(BaudOption) || parser.isSet(AddressOption) || parser.isSet(StopOption)
            || parser.isSet(ParityOption);
}
