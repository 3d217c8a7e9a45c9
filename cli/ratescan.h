#ifndef RATESCAN_H
#define RATESCAN_H

#include "busscanner.h"
#include "progressline.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class UARTCommunicator;

// A scan of one bus at each line speed of a list in turn, over a port already open: at each
// speed the port takes, the addresses are probed and every reader heard is asked for its
// identification; a speed the port refuses is skipped, as nothing heard at it would be at that
// speed. The port stays open between speeds, so no other program can take it meanwhile. A stop
// ends the walk at once with what was heard; a port that goes away ends it too.
class RateScan : public QObject
{
    Q_OBJECT

public:
    struct Plan
    {
        QList<int> rates;
        int first = 0;
        int last = 254;
        int waitMs = 50;
        int timeoutMs = 5000;
        // A bar on a terminal; off while frames are traced there.
        bool progress = true;
    };

    RateScan(UARTCommunicator *link, const Plan &plan, QObject *parent = nullptr);

    // From the rate at `rateIndex` on; finished() ends the scan, always after this returned.
    void start(int rateIndex);
    bool isStopped() const { return m_scanner.isStopped(); }
    bool portLost() const { return m_portLost; }

public slots:
    void stop();

signals:
    // The port did not take the rate at `rateIndex`: the link's lineRefusal() says why.
    void rateSkipped(int rateIndex);
    // A reader answered at the rate; `asked` is false when a stop came before its "ATI" went
    // out, and `identification` is empty when it did not answer that.
    void readerFound(int rateIndex, int address, bool asked,
                     const std::optional<QString> &identification);
    void finished();

private:
    void nextRate();
    void rateApplied(bool taken);
    void showProbed(int address, int found);
    void probeFinished();
    void identifyNext();
    void identified(int address);
    void rateDone();
    int span() const { return m_plan.last - m_plan.first + 1; }

    UARTCommunicator *m_link;
    const Plan m_plan;
    BusScanner m_scanner;
    ProgressLine m_progress;
    int m_rateIndex = 0;
    QList<uint8_t> m_heard;
    int m_asking = 0;
    // The readers found at the rates before this one.
    int m_listed = 0;
    bool m_portLost = false;
};

#endif // RATESCAN_H
