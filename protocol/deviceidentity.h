#ifndef DEVICEIDENTITY_H
#define DEVICEIDENTITY_H

#include <QByteArray>
#include <QString>

#include <cstdint>

// How the readers found on the bus are named to the user, and how long to wait for each.
namespace DeviceIdentity {

// The reader's "ATI" reply as one line: Latin-1 text up to the first NUL, the closing OK
// line removed, line breaks turned into single blanks, trimmed.
QString identificationText(const QByteArray &payload);

// One entry of the device choice: "0x05: <identification>".
QString itemText(uint8_t address, const QString &identification);

// Milliseconds to wait for one probe reply at this line speed; 640000 / baud, rounded.
int perAddressWait(int baud);

} // namespace DeviceIdentity

#endif // DEVICEIDENTITY_H
