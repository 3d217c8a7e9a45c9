#ifndef BUSSCANNER_H
#define BUSSCANNER_H

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class UARTCommunicator;
struct UARTMessage;

// Walks a range of bus addresses with empty frames and names the readers that answered. Waits
// run a local event loop, so a stop request arriving meanwhile ends them at once.
class BusScanner : public QObject
{
    Q_OBJECT

public:
    explicit BusScanner(UARTCommunicator *link, QObject *parent = nullptr);

    // How long each probe waits for an answer, and each identification, at the reader; the
    // link's round trip is added to every wait.
    void setWait(int ms) { m_waitMs = ms; }
    void setTimeout(int ms) { m_timeoutMs = ms; }
    bool isStopped() const { return m_stopped; }

    // Probes `first`..`last` in turn; each address that answered, once, in the order heard.
    // Only a reply to a probe of this walk counts: an empty frame from an address already
    // probed. Every other frame is set aside. When nothing has shown yet whether the adapter
    // echoes what it sends, "ATI" to `first` tells first. Emits probed() after each address. A stop
    // ends the walk with what was heard so far.
    QList<uint8_t> probe(int first, int last);
    // Whether something answers at `address`: before a reader is given it, say.
    bool answers(uint8_t address);

    // The reader's "ATI" reply as one line; nothing when it did not answer or a stop came.
    std::optional<QString> identification(uint8_t address);
    // The same, with words of the tool's own for a reader that says nothing.
    QString identify(uint8_t address);
    // Those words.
    static QString unansweredText();

public slots:
    void stop();

signals:
    // The check whether the adapter echoes is over, before the first probe goes out.
    void echoChecked();
    void probed(int address, int foundCount);
    // Something answered at `address` for the first time in this walk.
    void answered(int address);
    void stopRequested();

private:
    void checkEcho(uint8_t address);
    void awaitReply(int first, int address, QList<uint8_t> &found);
    static bool isProbeReply(const UARTMessage &message, int first, int lastProbed);
    void collectReplies(int first, int lastProbed, QList<uint8_t> &found);

    UARTCommunicator *m_link;
    int m_waitMs = 50;
    int m_timeoutMs = 5000;
    bool m_stopped = false;
};

#endif // BUSSCANNER_H
