#ifndef BUSSCANNER_H
#define BUSSCANNER_H

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class UARTCommunicator;

// Walks a range of bus addresses with empty frames and names the readers that answered. Waits
// run a local event loop, so a stop request arriving meanwhile ends them at once.
class BusScanner : public QObject
{
    Q_OBJECT

public:
    explicit BusScanner(UARTCommunicator *link, QObject *parent = nullptr);

    void setWait(int ms) { m_waitMs = ms; }
    void setTimeout(int ms) { m_timeoutMs = ms; }
    bool isStopped() const { return m_stopped; }

    // Probes `first`..`last` in turn; each address that answered, once, in the order heard.
    // Emits probed() after each address. A stop ends the walk with what was heard so far.
    QList<uint8_t> probe(int first, int last);

    // What the reader says about itself, or the same words as the window when it says nothing.
    QString identify(uint8_t address);

public slots:
    void stop();

signals:
    void probed(int address, int foundCount);
    void stopRequested();

private:
    void waitForFrame();
    void collectReplies(QList<uint8_t> &found);

    UARTCommunicator *m_link;
    int m_waitMs = 50;
    int m_timeoutMs = 5000;
    bool m_stopped = false;
};

#endif // BUSSCANNER_H
