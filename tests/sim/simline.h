#ifndef SIMLINE_H
#define SIMLINE_H

#include "uartmessage.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSerialPort>

// The program's end of a simulated bus, for tests: a serial port on the simulator's device that
// sends framed commands and waits for replies on the event loop, so an in-process simulator
// can answer meanwhile.
class SimLine : public QObject
{
    Q_OBJECT
public:
    explicit SimLine(QObject *parent = nullptr);

    bool open(const QString &devicePath);
    void close();
    // The port's line settings, as a program sets them (the port opens at 115200, 8N1).
    bool setLine(qint32 baudRate, QSerialPort::Parity parity, QSerialPort::StopBits stopBits);
    bool send(uint8_t addr, const QByteArray &payload);
    bool sendRaw(const QByteArray &bytes);

    // Decoded frames, once `count` have arrived or the time is up.
    QList<UARTMessage> frames(int count, int timeoutMs = 3000);
    // Raw bytes, once `size` have arrived or the time is up; `reads` counts the reads it took.
    QByteArray rawBytes(int size, int timeoutMs = 3000, int *reads = nullptr);
    // True when nothing at all arrives within `ms`.
    bool staysQuiet(int ms);
    // One command and its single reply payload; a null array when no frame came back.
    QByteArray ask(uint8_t addr, const QByteArray &payload);

private:
    QSerialPort m_port;
    QByteArray m_buffer;
};

#endif // SIMLINE_H
