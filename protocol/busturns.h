#ifndef BUSTURNS_H
#define BUSTURNS_H

#include <QList>
#include <QVector>

#include <optional>

// Whose turn it is when many buses run side by side: at most `jobs` at once, the others
// waiting in the order given, and their outcomes told in that order, a bus done early waiting
// for those before it. Once stopped, no bus begins any more, and those that never began are
// told as kept from their turn.
class BusTurns
{
public:
    struct Report
    {
        int index = 0;
        bool neverBegun = false;
    };

    // `jobs` of 0 or less lets every bus run at once.
    void reset(int count, int jobs);
    // The buses that may begin now, marked as begun.
    QList<int> begin();
    void end(int index);
    void stop() { m_stopped = true; }
    bool isStopped() const { return m_stopped; }
    // The next bus whose outcome is due, in the order given; none while that bus still runs.
    std::optional<Report> nextReport();
    bool allReported() const { return m_reported == m_ended.size(); }
    int begun() const { return m_begun; }

private:
    QVector<bool> m_ended;
    int m_jobs = 0;
    int m_begun = 0;
    int m_running = 0;
    int m_reported = 0;
    bool m_stopped = false;
};

#endif // BUSTURNS_H
