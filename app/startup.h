#ifndef STARTUP_H
#define STARTUP_H

#include <QStringList>

// The whole program: creates the application object, runs the start-up on its command line
// and returns the exit code.
int runTagvane(int &argc, char **argv);

// Everything after the application object exists, for the given command line: options,
// language, theme, translators, main window, port choice and connection; then the event loop.
// Returns 1 for every failure before the event loop runs, else the event loop's result.
int runStartup(const QStringList &arguments);

// The names of the serial ports the system lists, in its order.
QStringList availablePortNames();

#endif // STARTUP_H
