#ifndef CONNECTIONSETTINGS_H
#define CONNECTIONSETTINGS_H

#include <QString>

class QCommandLineParser;

// Checks the connection options that were given, in the order address, parity, baud, stop,
// and stores each valid one in the window's "RS485" settings group. The first invalid one ends
// the work with false and its message in `error`; options before it stay stored. True also
// when none was given; `error` is then left alone.
bool applyConnectionOptions(const QCommandLineParser &parser, QString &error);

#endif // CONNECTIONSETTINGS_H
