#ifndef STOREDPORTLINE_H
#define STOREDPORTLINE_H

#include "portline.h"

#include <QString>
#include <QVariantHash>

class QSerialPort;
class QSettings;

// The serial line the window keeps in its settings store under a group ("RS485"), read as
// opening a port reads it: a store without a rate gets the defaults where it holds nothing, and a
// stored value no port can take is replaced by what the port gets instead, in the store too, so the
// setup dialog shows what is in use. The link is handed the line and never sees the store.
class StoredPortLine
{
public:
    static StoredPortLine load(const QSettings &settings, const QString &group);

    // What to open the port with.
    const PortLine &line() const { return m_line; }
    // Writes the defaults or the replacements; called once the port has opened, so a port that
    // does not exist leaves the store as it was.
    void keep(QSettings &settings) const;

private:
    PortLine m_line;
    QVariantHash m_replaced;
};

// The line parameters stored under `group` in `settings`, keyed as above; what is not stored is
// left out.
QVariantHash storedPortParameters(const QSettings &settings, const QString &group);

// The line stored under `group` in `settings`, what is not stored read as opening a port reads
// it; the store is left as it is.
PortLine storedPortLine(const QSettings &settings, const QString &group);

// Overwrites the line parameters under `group` with 115200 baud, no parity, 8 data bits,
// no flow control and one stop bit.
void writeDefaultPortSettings(QSettings &settings, const QString &group);

// Finds the serial port `portName`, gives it the line parameters stored under `group` in
// `settings` and opens it read-write, the store completed and repaired as above. A name the
// system does not list fails without touching the port or the store.
bool configurePort(const QString &portName, QSettings &settings, const QString &group,
                   QSerialPort &port);

#endif // STOREDPORTLINE_H
