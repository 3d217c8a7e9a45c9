#ifndef INVENTORY_H
#define INVENTORY_H

#include "busreport.h"
#include "stableportname.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantHash>

class BusScanner;
class UARTCommunicator;

// Every bus of a site in one run: each port opened in turn, its readers found with the fast
// scan, then read. A port that cannot be opened is a result like any other, and the run goes
// on with the next one.
class Inventory : public QObject
{
    Q_OBJECT

public:
    struct Plan
    {
        QStringList ports;
        QVariantHash line; // the port parameters, as UARTCommunicator::open takes them
        int first = 0;
        int last = 254;
        int waitMs = 50;
        int timeoutMs = 5000;
        QString folder; // where each reader's file is kept; none when empty
        bool withKeys = false;
        // A bar on a terminal while a bus is scanned; off while frames are traced there.
        bool progress = true;
        // Where the ports' stable names are looked up.
        QString byIdFolder = QString::fromLatin1(StablePortName::ByIdFolder);
    };

    explicit Inventory(const Plan &plan, QObject *parent = nullptr);

    QList<BusReport> run();
    bool isStopped() const { return m_stopped; }

public slots:
    // Ends the scan or read under way, closes the port and opens no other.
    void stop();

signals:
    void notice(const QString &text);
    // A bus's port is open, before anything is sent on it; it lives until that bus is done.
    void linkOpened(UARTCommunicator *link);
    void busFinished(const BusReport &bus);

private:
    BusReport survey(const QString &port);
    bool open(UARTCommunicator &link, const QString &port, BusReport &bus);
    QList<uint8_t> scan(UARTCommunicator &link);

    Plan m_plan;
    bool m_stopped = false;
    QPointer<UARTCommunicator> m_link;
    QPointer<BusScanner> m_scanner;
};

#endif // INVENTORY_H
