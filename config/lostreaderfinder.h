#ifndef LOSTREADERFINDER_H
#define LOSTREADERFINDER_H

#include "linesettings.h"
#include "lineswitch.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <optional>

class BusScanner;
class UARTCommunicator;

// Looks for a reader that was moved to a line nobody noted: probes at every standard bit rate a
// reader takes, with each parity, until something answers. The rates readers are most often
// given come first, without parity and then with; the slow ones, whose probes take longest,
// last. The port stays open throughout, so no
// other program can take it meanwhile. Started with start(), ended by finished(), always after
// start() returned.
class LostReaderFinder : public QObject
{
    Q_OBJECT

public:
    struct Found
    {
        PortLine line;
        int baud = 0;
        LineSettings::Parity parity = LineSettings::Parity::None;
        QList<uint8_t> addresses;
    };

    LostReaderFinder(UARTCommunicator *link, const QString &port, const PortLine &line,
                     QObject *parent = nullptr);

    // How many lines a search tries at most.
    static int attempts();
    // The lines in the order they are tried.
    static QList<PortLine> lines(const PortLine &base);
    // How long the probes of a whole search over `first`..`last` wait, all told.
    static qint64 plannedMs(int first, int last);
    // How much of that the search has gone through, and how long the rest will take at the pace
    // it has kept so far (none before it has a pace).
    qint64 doneMs() const;
    std::optional<qint64> estimatedMsLeft() const;
    bool wasStopped() const { return m_stopped; }
    // The lines tried, or skipped as refused, so far.
    int triedCount() const { return m_attempt; }
    // Probes `first`..`last` at each line in turn, until something answers at one. The link is
    // back at the line it had before when finished() comes, either way.
    void start(int first, int last);
    // The first line something answered at, once finished.
    const std::optional<Found> &found() const { return m_found; }
    bool portLost() const { return m_portLost; }
    // The lines the port or its serial server did not take, each in its own words; none of
    // them was tried.
    QStringList refusals() const { return m_refusals; }

public slots:
    void stop();

signals:
    void tried(int attempt);
    // doneMs() moved on: after each address probed.
    void progressed();
    void finished();

private:
    struct Attempt
    {
        int baud;
        LineSettings::Parity parity;
    };
    static QList<Attempt> order();
    static int waitAt(int baud);
    static qint64 attemptMs(int attempt, int count);
    static int rateOf(int attempt);
    static LineSettings::Parity parityOf(int attempt);
    PortLine lineOf(int attempt) const;
    void tryNext();
    void lineSwitched(bool open);
    void probed();
    void attemptOver();
    void restore();
    void restored(bool open);

    UARTCommunicator *m_link;
    const PortLine m_base;
    LineSwitch m_lineSwitch;
    QPointer<BusScanner> m_scanner;
    int m_first = 0;
    int m_last = 0;
    int m_attempt = 0;
    // What the finished attempts waited, as planned, and how far the one under way is.
    qint64 m_doneMs = 0;
    int m_probedInAttempt = 0;
    QElapsedTimer m_clock;
    bool m_restoring = false;
    bool m_stopped = false;
    bool m_portLost = false;
    std::optional<Found> m_found;
    QStringList m_refusals;
};

#endif // LOSTREADERFINDER_H
