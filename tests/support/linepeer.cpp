/*
 * Plays the readers' end of a pseudo-terminal line. A socket notifier on the master triggers
 * `readNow`, which decodes the frames from the accumulated bytes. Each frame is logged, announced,
 * and then answered. An override for the payload takes the place of the reader's own answer, and
 * an address with no reader gets nothing.
 */
#include "linepeer.h"

#include "framecodec.h"

#include <QSocketNotifier>

LinePeer::LinePeer(QObject *parent)
    : QObject(parent)
    , m_pty(this)
{
    // With an invalid pty no notifier is made and nothing is ever read, and `isValid` reports
    // this.
    if (!m_pty.isValid())
        return;
    m_notifier = new QSocketNotifier(m_pty.masterFd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LinePeer::readNow);
}

SimulatedReader *LinePeer::addReader(uint8_t address, SimulatedReader::Model model)
{
    // For an address that already has a reader, that reader is returned and the new model is
    // ignored.
    if (SimulatedReader *existing = m_readers.value(address, nullptr))
        return existing;
    auto reader = new SimulatedReader(address, model, this);
    m_readers.insert(address, reader);
    return reader;
}

void LinePeer::overrideReply(const QByteArray &command, const QByteArray &reply)
{
    m_overrides.insert(command, reply);
}

bool LinePeer::send(uint8_t address, const QByteArray &payload)
{
    return m_pty.write(FrameCodec::encode(address, payload));
}

QStringList LinePeer::commandLog() const
{
    QStringList log;
    for (const UARTMessage &frame : m_received)
        log.append(QString::fromLatin1(frame.data));
    return log;
}

int LinePeer::count(const QByteArray &payload) const
{
    int matches = 0;
    for (const UARTMessage &frame : m_received) {
        if (frame.data == payload)
            ++matches;
    }
    return matches;
}

void LinePeer::readNow()
{
    m_rxBuffer.append(m_pty.readAvailable());
    const QList<UARTMessage> frames = FrameCodec::decode(m_rxBuffer);
    for (const UARTMessage &frame : frames) {
        // The order is logging, then the signal, then the answer, so a slot on `frameReceived`
        // runs before any reply is on the line.
        m_received.append(frame);
        emit frameReceived(frame);
        answer(frame);
    }
}

void LinePeer::answer(const UARTMessage &frame)
{
    SimulatedReader *reader = m_readers.value(frame.addr, nullptr);
    // Overrides apply only to addresses that have a reader.
    if (!reader)
        return;
    // `contains` is checked rather than the value, so an override with an empty reply still sends
    // an empty frame.
    if (m_overrides.contains(frame.data)) {
        send(frame.addr, m_overrides.value(frame.data));
        return;
    }
    if (const std::optional<QByteArray> reply = reader->handle(frame.data))
        send(frame.addr, *reply);
}
