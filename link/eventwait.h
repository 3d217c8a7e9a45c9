#ifndef EVENTWAIT_H
#define EVENTWAIT_H

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

class UARTCommunicator;

// A wait that keeps the program responsive: a local event loop that ends when a condition
// holds (asked each time one of the watched signals fires), when a stop signal fires, when the
// link goes away, or at a deadline. The link's receive handler, and whatever else the loop runs,
// may start waits of their own meanwhile; a condition met is never asked again, so what it took
// is taken once.
class EventWait : public QObject
{
    Q_OBJECT

public:
    // Ends with the link's disconnected(); none is needed for a plain pause.
    explicit EventWait(UARTCommunicator *link, QObject *parent = nullptr);

    // Without a condition only a stop, the link or the deadline end the wait.
    void setCondition(std::function<bool()> done) { m_done = std::move(done); }

    template<typename Sender, typename Signal>
    void checkOn(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &EventWait::check);
    }

    template<typename Sender, typename Signal>
    void stopOn(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &EventWait::stop);
    }

    // Waits up to `ms` milliseconds, or without a deadline when `ms` is negative; true when
    // the condition held. The condition is first asked when a watched signal fires, so a
    // caller that may already have what it waits for looks before it waits.
    bool wait(int ms);

public slots:
    // Ends the wait under way; a stopped wait does not begin again.
    void stop();

private slots:
    void check();

private:
    UARTCommunicator *m_link;
    QEventLoop m_loop;
    QTimer m_deadline;
    std::function<bool()> m_done;
    bool m_running = false;
    bool m_met = false;
    bool m_stopped = false;
};

#endif // EVENTWAIT_H
