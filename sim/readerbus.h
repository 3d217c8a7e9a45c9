#ifndef READERBUS_H
#define READERBUS_H

#include "simulatedreader.h"
#include "uartmessage.h"

#include <QByteArray>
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
    SimulatedReader *reader(uint8_t address) const; // nullptr if none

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
    void transmitted(); // the last byte waiting for the line has just been written to it

private:
    struct Transmission
    {
        QByteArray bytes;
        int delayMs = 0;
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
    bool transmit(const SimulatedReader &reader, const QByteArray &payload, int delayMs);
    QByteArray replyBytes(const SimulatedReader &reader, const QByteArray &payload) const;
    void armRepeat(SimulatedReader *reader, const QByteArray &payload);
    void repeatLastReply(SimulatedReader *reader);
    void schedule(const QByteArray &bytes, int delayMs);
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
    QList<Transmission> m_outbox;
    int m_outboxBytes = 0;
    QTimer m_pacer;
    QMap<uint8_t, SimulatedReader *> m_readers;
    QMap<uint8_t, Repeat> m_repeats;
    QList<UARTMessage> m_received;
};

#endif // READERBUS_H
