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

    QList<UARTMessage> received() const; // every checked frame received, in order
    QStringList commandLog() const;      // payload text of every frame received, in order
    void clearLog();

signals:
    void frameReceived(const UARTMessage &frame); // after it was logged, before any reply
    void transmitted(); // the last byte waiting for the line has just been written to it

private:
    struct Transmission
    {
        QByteArray bytes;
        int delayMs = 0;
    };

    void readMaster();
    void handleFrame(const UARTMessage &frame);
    void sendReply(const SimulatedReader &reader, const QByteArray &payload);
    QByteArray replyBytes(const SimulatedReader &reader, const QByteArray &payload) const;
    void schedule(const QByteArray &bytes, int delayMs);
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
    QTimer m_pacer;
    QMap<uint8_t, SimulatedReader *> m_readers;
    QList<UARTMessage> m_received;
};

#endif // READERBUS_H
