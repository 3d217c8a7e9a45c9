#ifndef BUSSURVEY_H
#define BUSSURVEY_H

#include "busreport.h"
#include "inventory.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class BusScanner;
class BusSession;
class ReaderList;
class UARTCommunicator;

// One bus of an inventory: its port opened in a session of its own, its readers found with the
// fast scan and then read one after the other, the scan and the reads each a job of the bus.
// Whatever becomes of the bus is its report.
class BusSurvey : public QObject
{
    Q_OBJECT

public:
    BusSurvey(const QString &port, const Inventory::Plan &plan, QObject *parent = nullptr);

    // finished() ends it, always after this call returned.
    void start();
    // Ends the open, scan or read under way and closes the port: nothing more goes out.
    void stop();

    const BusReport &report() const { return m_report; }
    bool isFinished() const { return m_finished; }
    // Whether its port was tried at all: a stop may come first.
    bool began() const { return m_began; }

signals:
    void notice(const QString &text);
    void linkOpened(UARTCommunicator *link);
    // `position` of the scan's addresses are probed; `found` of them answered.
    void probed(int position, int found);
    // The scan is over, or it never began.
    void scanned();
    void finished();
    // One reader of the bus is done with, as its report will hold it.
    void readerFinished(const ReaderReport &report);

private:
    void opened();
    void openFailed();
    void scan();
    void scanOver();
    void readReaders(const QList<uint8_t> &found);
    void readersRead();
    void fail(int code, const QString &word, const ToolText &text);
    void finish();

    const Inventory::Plan m_plan;
    const PortLine m_line;
    BusSession *m_session;
    UARTCommunicator *m_link;
    QPointer<BusScanner> m_scanner;
    QPointer<ReaderList> m_readers;
    BusReport m_report;
    bool m_began = false;
    bool m_stopped = false;
    bool m_finished = false;
};

#endif // BUSSURVEY_H
