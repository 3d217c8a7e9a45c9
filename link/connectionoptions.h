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

// Whether any connection option was given on the command line.
bool hasConnectionOptions(const QCommandLineParser &parser);

#endif // CONNECTIONOPTIONS_H
