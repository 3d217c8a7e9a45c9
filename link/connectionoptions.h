#ifndef CONNECTIONOPTIONS_H
#define CONNECTIONOPTIONS_H

#include <QString>

class QCommandLineParser;

// Adds "baud", "parity", "stop" and "address", each with its one-letter form.
void addConnectionOptions(QCommandLineParser &parser);

// Checks the connection options that were given, in the order address, parity, baud, stop,
// and stores each valid one in the "RS485" settings group. The first invalid one ends the work
// with false and its message in `error`; options before it stay stored. True also when none
// was given; `error` is then left alone.
bool applyConnectionOptions(const QCommandLineParser &parser, QString &error);

// The options' value syntax, shared with the command-line tool: an address in decimal or after
// "0x" in hexadecimal, 0 to 255; parity "none", "odd" or "even"; stop bits "1", "1.5" or "2".
// Parity and stop bits come out as the serial port's own values.
bool parseAddress(const QString &text, int *address);
bool parseParity(const QString &text, int *parity);
bool parseStopBits(const QString &text, int *stopBits);

// Whether any connection option was given on the command line.
bool hasConnectionOptions(const QCommandLineParser &parser);

#endif // CONNECTIONOPTIONS_H
