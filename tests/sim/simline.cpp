/*
 * Test-side end of a serial line: opens a QSerialPort on a device path, sends frames encoded by
 * FrameCodec and collects replies by waiting on readyRead up to a deadline. m_buffer carries
 * received bytes between calls: frames decodes from it, rawBytes starts from it, and opening or
 * reopening the port clears it.
 */
#include "simline.h"

#include "framecodec.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

SimLine::SimLine(QObject *parent)
    : QObject(parent)
    , m_port(this)
{
    // A reader's factory line, as the program's defaults: where a reader hears the port.
    m_port.setBaudRate(115200);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
}

bool SimLine::open(const QString &devicePath)
{
    // Leftover bytes from an earlier port are cleared so they are not read as replies on this one.
    m_port.setPortName(devicePath);
    m_buffer.clear();
    return m_port.open(QIODevice::ReadWrite);
}

void SimLine::close()
{
    m_port.close();
}

// Set on a closed port and opened again, as a program does: some settings cannot be changed on
// an open pseudo-terminal.
bool SimLine::setLine(qint32 baudRate, QSerialPort::Parity parity, QSerialPort::StopBits stopBits)
{
    // If a setting fails or the port was closed beforehand, the setters' result is returned
    // without reopening; only a port that was open is opened again, its buffer dropped first.
    const bool wasOpen = m_port.isOpen();
    m_port.close();
    const bool set = m_port.setBaudRate(baudRate) && m_port.setParity(parity)
            && m_port.setStopBits(stopBits);
    if (!set || !wasOpen)
        return set;
    m_buffer.clear();
    return m_port.open(QIODevice::ReadWrite);
}

bool SimLine::send(uint8_t addr, const QByteArray &payload)
{
    return sendRaw(FrameCodec::encode(addr, payload));
}

bool SimLine::sendRaw(const QByteArray &bytes)
{
    // Succeeds only if every byte was accepted and the flush went through.
    return m_port.write(bytes) == bytes.size() && m_port.flush();
}

QList<UARTMessage> SimLine::frames(int count, int timeoutMs)
{
    QList<UARTMessage> found;
    const QDeadlineTimer deadline(timeoutMs);
    // Loops until at least count frames are decoded or the deadline passes, so the result can hold
    // more than count, or fewer on timeout.
    for (;;) {
        m_buffer += m_port.readAll();
        found += FrameCodec::decode(m_buffer);
        if (found.size() >= count || deadline.hasExpired())
            return found;
        QSignalSpy arrived(&m_port, &QIODevice::readyRead);
        // At least 1 ms, so a deadline on its last millisecond still waits instead of passing 0.
        arrived.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

// Returns the leftovers plus whatever arrives until size bytes are in or the deadline passes, so
// the result can exceed size; reads, if given, counts the readAll calls that returned data.
QByteArray SimLine::rawBytes(int size, int timeoutMs, int *reads)
{
    QByteArray bytes = m_buffer;
    m_buffer.clear();
    int readCount = 0;
    const QDeadlineTimer deadline(timeoutMs);
    while (bytes.size() < size && !deadline.hasExpired()) {
        if (m_port.bytesAvailable() == 0) {
            QSignalSpy arrived(&m_port, &QIODevice::readyRead);
            arrived.wait(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        const QByteArray got = m_port.readAll();
        if (!got.isEmpty()) {
            bytes += got;
            ++readCount;
        }
    }
    if (reads)
        *reads = readCount;
    return bytes;
}

bool SimLine::staysQuiet(int ms)
{
    // Anything already buffered or waiting means the line was not quiet, without waiting.
    if (!m_buffer.isEmpty() || m_port.bytesAvailable() > 0)
        return false;
    QSignalSpy arrived(&m_port, &QIODevice::readyRead);
    return !arrived.wait(ms) && m_port.bytesAvailable() == 0;
}

QByteArray SimLine::ask(uint8_t addr, const QByteArray &payload)
{
    if (!send(addr, payload))
        return QByteArray();
    // Only the first reply frame's data is returned; the result is empty if sending fails or no
    // frame arrives.
    const QList<UARTMessage> replies = frames(1);
    return replies.isEmpty() ? QByteArray() : replies.first().data;
}
