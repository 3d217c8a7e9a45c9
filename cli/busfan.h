#ifndef BUSFAN_H
#define BUSFAN_H

#include "busturns.h"
#include "portline.h"
#include "readerreport.h"
#include "readerrun.h"
#include "uartcommunicator.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>

class BusSession;

// The same list of readers on each of several buses, the buses side by side, each port in a
// session of its own: read, check and write given -d more than once. A port that cannot be
// opened is a result like any other, and the other buses run on. The buses are reported in the
// order given, each as soon as it and those before it are done.
class BusFan : public QObject
{
    Q_OBJECT

public:
    // Begins what is done with the readers of one open bus, and tells its own notices.
    using Runner = std::function<ReaderRun *(UARTCommunicator *link, const QString &port,
                                             const QList<uint8_t> &addresses, QObject *parent)>;

    struct Bus
    {
        QString port;
        QList<ReaderReport> reports;
    };

    BusFan(const QStringList &ports, const PortLine &line, int jobs, const Runner &runner,
           QObject *parent = nullptr);

    // finished() ends it, always after this call returned; buses() then holds every bus.
    void start(const QList<uint8_t> &addresses);
    const QList<Bus> &buses() const { return m_buses; }

public slots:
    // Ends what runs on every bus and closes the ports: nothing more goes out, and no bus begins.
    void stop();

signals:
    void notice(const QString &text);
    void linkOpened(UARTCommunicator *link);
    void readerFinished(const ReaderReport &report);
    void busFinished(const BusFan::Bus &bus);
    void finished();

private:
    void startDue();
    void opened(int index);
    void openFailed(int index);
    void busDone(int index, const QList<ReaderReport> &reports);
    void reportInOrder();

    const QStringList m_ports;
    const PortLine m_line;
    const int m_jobs; // 0 or less: every bus at once
    const Runner m_runner;
    QList<uint8_t> m_addresses;
    QList<BusSession *> m_sessions;
    QList<QPointer<ReaderRun>> m_runs;
    QList<Bus> m_done;
    QList<Bus> m_buses;
    BusTurns m_turns;
    bool m_stopped = false;
};

#endif // BUSFAN_H
