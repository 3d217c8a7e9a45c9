#ifndef READERBUS_H
#define READERBUS_H

#include "simulatedreader.h"
#include "uartmessage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

// The RS-485 bus on a pseudo-terminal: the program opens the slave side as its serial port and
// every reader added here answers the frames addressed to it. Runs on the caller's event loop.
class ReaderBus : public QObject
{
    Q_OBJECT
public:
    explicit ReaderBus(QObject *parent = nullptr);
    ~ReaderBus() override;

    bool start();               // opens the pty pair (raw), false on failure
    QString devicePath() const; // slave path, e.g. /dev/pts/7 (open it with QSerialPort)

    // Adds a reader, or returns the one already at that address unchanged.
    SimulatedReader *addReader(uint8_t address,
                               SimulatedReader::Model model = SimulatedReader::Classic);
    // The powered reader at that address, else an unpowered one; nullptr if none.
    SimulatedReader *reader(uint8_t address) const;
    QList<SimulatedReader *> readers() const;

    // Readers fresh from the factory, all at its address, for commissioning: only the first of
    // them is powered; each power cycle powers the next one instead. One that was given another
    // address meanwhile stays powered at it.
    static constexpr uint8_t FactoryAddress = 95;
    QList<SimulatedReader *>
    addFactoryReaders(int count, SimulatedReader::Model model = SimulatedReader::Classic);
    // Every reader takes up the address and line of its configuration, as after a power cut.
    void powerCycle();

    // Off (the default): replies go out at once, whole, after their reader's latency. On: each
    // byte also takes its time on the wire at the reader's line speed.
    void setPaced(bool paced);
    bool isPaced() const;
    // On: a reader hears the program only while the port is set to the reader's line speed,
    // parity and stop bits. Off (the default): any port settings reach every reader.
    void setLineChecked(bool checked);
    bool isLineChecked() const;
    // On: the bus plays an RS-485 adapter that echoes what it sends, as many do: every byte the
    // program writes comes back to it once, before any reply. Off (the default): none does.
    void setEchoing(bool echoing);
    bool isEchoing() const;

    // What the bus keeps for a test is bounded, so a program that floods it or never reads its
    // replies cannot make it grow: the log holds the last frames received, and replies wait for
    // the line only up to a number of bytes; later ones are lost, as on a line nobody listens to.
    static constexpr int MaxLoggedFrames = 4096;
    static constexpr int MaxPendingBytes = 64 * 1024;

    QList<UARTMessage> received() const; // the last checked frames received, oldest first
    QStringList commandLog() const;      // their payload texts, in the same order
    void clearLog();
    int pendingBytes() const; // reply bytes that have not gone out to the line yet

signals:
    void frameReceived(const UARTMessage &frame); // after it was logged, before any reply
    // The last byte waiting for the line has just been written to it; `bytes` went out since
    // the signal was last sent.
    void transmitted(int bytes);

private:
    struct Transmission
    {
        QByteArray bytes;
        qint64 delayNs = 0;
        bool chained = false; // the delay counts from when the piece before was due, not sent
        qint64 dueNs = -1;    // set once it is first in line
    };
    // A reader's repetition of its last reply, made when it first has one to repeat.
    struct Repeat
    {
        QTimer *timer = nullptr;
        QByteArray payload;
    };

    void readMaster();
    void handleFrame(const UARTMessage &frame);
    void logFrame(const UARTMessage &frame);
    void answer(SimulatedReader *reader, const QByteArray &command, const QByteArray &payload);
    bool hearsPort(const SimulatedReader &reader) const;
    bool transmit(const SimulatedReader &reader, const QByteArray &payload, int delayMs);
    void schedulePaced(const SimulatedReader &reader, const QByteArray &bytes, int delayMs);
    QByteArray replyBytes(const SimulatedReader &reader, const QByteArray &payload) const;
    void armRepeat(SimulatedReader *reader, const QByteArray &payload);
    void repeatLastReply(SimulatedReader *reader);
    void armPush(SimulatedReader *reader);
    void pushLine(SimulatedReader *reader);
    void schedule(const QByteArray &bytes, qint64 delayNs, bool chained = false);
    QByteArray takeTransmission();
    void sendDueTransmissions();
    void sendDelayedTransmission();
    void writeOut(const QByteArray &bytes);
    void flushOutput();
    void closeDevice();

    int m_master = -1;
    int m_slave = -1;
    QString m_devicePath;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_rxBuffer;
    QByteArray m_txBuffer;
    int m_bytesSinceTransmitted = 0;
    QList<Transmission> m_outbox;
    int m_outboxBytes = 0;
    QTimer m_pacer;
    QElapsedTimer m_clock;
    qint64 m_lastDueNs = -1;
    bool m_paced = false;
    bool m_lineChecked = false;
    bool m_echoing = false;
    QList<SimulatedReader *> m_readers;
    QList<SimulatedReader *> m_factoryReaders;
    int m_poweredFactoryReader = 0;
    QMap<SimulatedReader *, Repeat> m_repeats;
    QMap<SimulatedReader *, QTimer *> m_pushes;
    QList<UARTMessage> m_received;
};

#endif // READERBUS_H
