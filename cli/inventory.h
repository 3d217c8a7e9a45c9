#ifndef INVENTORY_H
#define INVENTORY_H

#include "busreport.h"
#include "busturns.h"
#include "portline.h"
#include "progressline.h"
#include "stableportname.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVector>

class BusSurvey;
class UARTCommunicator;

// Every bus of a site in one run, all at the same time: each port opened in a session of its
// own, its readers found with the fast scan, then read one after the other on that bus. A port
// that cannot be opened is a result like any other, and the other buses run on. The buses are
// reported in the order they were given, each as soon as it and those before it are done.
class Inventory : public QObject
{
    Q_OBJECT

public:
    struct Plan
    {
        QStringList ports;
        PortLine line;
        int first = 0;
        int last = 254;
        int waitMs = 50;
        int timeoutMs = 5000;
        QString folder; // where each reader's file is kept; none when empty
        bool withKeys = false;
        // A bar on a terminal while the buses are scanned; off while frames are traced there.
        bool progress = true;
        // Buses at once; 0 for all of them.
        int jobs = 0;
        // A site's buses: each port at its own line, and its readers read without a scan.
        QHash<QString, PortLine> lines;
        QHash<QString, QList<uint8_t>> readers;
        // Where the ports' stable names are looked up.
        QString byIdFolder = QString::fromLatin1(StablePortName::ByIdFolder);
    };

    explicit Inventory(const Plan &plan, QObject *parent = nullptr);

    // Begins every bus at once; finished() ends the run, always after this call returned, and
    // buses() then holds each bus looked at.
    void start();
    const QList<BusReport> &buses() const { return m_buses; }
    bool isStopped() const { return m_stopped; }

public slots:
    // Ends every scan and read under way, closes the ports and opens no other.
    void stop();

signals:
    void notice(const QString &text);
    // A bus's port is open, before anything is sent on it; it lives until the run is over.
    void linkOpened(UARTCommunicator *link);
    void busFinished(const BusReport &bus);
    // A reader of any bus is done with, as soon as it is, before its bus is reported.
    void readerFinished(const ReaderReport &report);
    void finished();

private:
    static QStringList distinctPorts(const QStringList &ports);
    void addSurvey(const QString &port);
    void startDue();
    void tell(const QString &text);
    void showProbed(int bus, int position, int found);
    void scanned();
    void reportFinished(int bus);

    Plan m_plan;
    const QStringList m_ports;
    bool m_stopped = false;
    QList<BusSurvey *> m_surveys;
    // Each bus's place in its scan and the readers it found there, for the one bar of them all.
    QVector<int> m_positions;
    QVector<int> m_found;
    int m_scanning = 0;
    ProgressLine m_progress;
    BusTurns m_turns;
    QList<BusReport> m_buses;
};

#endif // INVENTORY_H
