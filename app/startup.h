#ifndef STARTUP_H
#define STARTUP_H

#include <QList>
#include <QStringList>

#include <functional>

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

// A local serial port: its name, and how the port choice lists it.
struct ListedPort
{
    QString name;
    QString entry;
};

// The ports start-up can go on with: the local ones, then the network ports used before. One
// alone is taken without asking; more are offered for a choice, which ends in a network port
// not yet named (an empty name). Names and entries run in step.
struct PortOffer
{
    QStringList names;
    QStringList entries;
    bool ask = false;
};

PortOffer offerPorts(const QList<ListedPort> &local, const QStringList &recentNetworkPorts);

// Where start-up finds the local ports: the system's list, unless a fixed one is set here (a
// bench with known ports). An empty function gives the system's list back.
void setPortLister(std::function<QList<ListedPort>()> lister);

// The entry the port choice starts on: the port used last when it is listed, else the first.
int preselectedPort(const QStringList &names, const QString &lastPort);

#endif // STARTUP_H
