#ifndef STARTUP_H
#define STARTUP_H

#include <QStringList>

class QWidget;

// The whole program: creates the application object, runs the start-up on its command line
// and returns the exit code.
int runTagvane(int &argc, char **argv);

// Everything after the application object exists, for the given command line: options,
// language, theme, translators, main window, port choice and connection; then the event loop.
// Returns 1 for every failure before the event loop runs, else the event loop's result.
int runStartup(const QStringList &arguments);

// The names of the serial ports the system lists, in its order.
QStringList availablePortNames();

// How the port choice lists a port: its name, then what the device says of itself, as in
// "ttyUSB0 — FT232R USB UART (FTDI, A50285BI)". Empty fields are left out; the device's texts
// are shown as text, cut to a readable length, with control characters blanked.
QString portChoiceText(const QString &name, const QString &description, const QString &manufacturer,
                       const QString &serialNumber);

// Asks for one of several ports, each listed by its entry, starting on the port used last.
// False when the user cancels; else `port` holds the chosen port's name.
bool choosePort(QWidget *parent, const QStringList &names, const QStringList &entries,
                QString &port);

// The entry the port choice starts on: the port used last when it is listed, else the first.
int preselectedPort(const QStringList &names, const QString &lastPort);

#endif // STARTUP_H
