#include "deviceidentity.h"

namespace DeviceIdentity {

namespace {
constexpr int WaitNumerator = 640000;
constexpr int FallbackBaud = 115200;
} // namespace

QString identificationText(const QByteArray &payload)
{
    const int end = payload.indexOf('\0');
    QString text = QString::fromLatin1(end < 0 ? payload : payload.left(end));
    text.replace(QStringLiteral("\r\nOK\r\n"), QString());
    text.replace(QStringLiteral("\r\n\r\n"), QStringLiteral(" "));
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return text.trimmed();
}

QString itemText(uint8_t address, const QString &identification)
{
    return QStringLiteral("0x%1: %2")
            .arg(QString::number(address, 16).rightJustified(2, QLatin1Char('0')), identification);
}

int perAddressWait(int baud)
{
    // Nothing writes a speed of zero today, but a division by it would end the program.
    const qint64 speed = baud > 0 ? baud : FallbackBaud;
    return int((2 * WaitNumerator + speed) / (2 * speed));
}

} // namespace DeviceIdentity
