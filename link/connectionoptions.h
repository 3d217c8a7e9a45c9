#ifndef CONNECTIONOPTIONS_H
#define CONNECTIONOPTIONS_H

#include <QList>
#include <QString>

#include <optional>

class QCommandLineParser;

// Adds "baud", "parity", "stop" and "address", each with its one-letter form.
void addConnectionOptions(QCommandLineParser &parser);

// The options' value syntax, shared with the command-line tool: an address in decimal or after
// "0x" in hexadecimal, 0 to 255; parity "none", "odd" or "even"; stop bits "1", "1.5" or "2".
// Parity and stop bits come out as the serial port's own values.
bool parseAddress(const QString &text, int *address);
// The address syntax's value, digits only ("0x" or "0X" before hexadecimal ones), saturating
// well above 255 so a long number reads as out of range; nothing when it is not an address.
std::optional<qint64> addressValue(const QString &text);
// A comma list of addresses and ranges ("1-10,0x20"), each at most `highest`, in the order
// given and each once. An invalid item ends it with false and a message naming the list and
// the item's position.
bool parseAddressList(const QString &text, int highest, QList<int> &addresses, QString &error);
bool parseParity(const QString &text, int *parity);
bool parseStopBits(const QString &text, int *stopBits);

// Whether any connection option was given on the command line.
bool hasConnectionOptions(const QCommandLineParser &parser);

#endif // CONNECTIONOPTIONS_H
