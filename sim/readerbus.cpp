#include "readerbus.h"

#include "framecodec.h"

#include <QMetaType>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Gap between the pieces of a reply that is written in pieces: long enough for the reading
// side to see separate reads, short enough to stay well inside any reply time-out.
constexpr int PieceGapMs = 5;
constexpr int ReadRoundsPerWakeUp = 16;

bool makeRaw(int fd)
{
    termios settings {};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

bool setFlags(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0
            && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

ReaderBus::ReaderBus(QObject *parent)
    : QObject(parent)
{
    // Lets a QSignalSpy watch frameReceived; the type is known here by name only.
    qRegisterMetaType<UARTMessage>("UARTMessage");
    m_pacer.setSingleShot(true);
    // A coarse timer may fire a little early; a delayed answer must never come too soon.
    m_pacer.setTimerType(Qt::PreciseTimer);
    connect(&m_pacer, &QTimer::timeout, this, &ReaderBus::sendDelayedTransmission);
}

ReaderBus::~ReaderBus()
{
    closeDevice();
}

bool ReaderBus::start()
{
    if (m_master >= 0)
        return true;
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return false;
    }
    // The slave stays open here for the bus's whole life: when the program closes its port,
    // the master then never sees a hang-up and its notifier never fires without data.
    if (!makeRaw(m_master) || !makeRaw(m_slave) || !setFlags(m_master)
        || fcntl(m_slave, F_SETFD, FD_CLOEXEC) != 0) {
        closeDevice();
        return false;
    }
    m_devicePath = QString::fromLocal8Bit(name);
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ReaderBus::readMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ReaderBus::flushOutput);
    return true;
}

QString ReaderBus::devicePath() const
{
    return m_devicePath;
}

SimulatedReader *ReaderBus::addReader(uint8_t address, SimulatedReader::Model model)
{
    if (SimulatedReader *existing = reader(address))
        return existing;
    auto added = new SimulatedReader(address, model, this);
    m_readers.insert(address, added);
    return added;
}

SimulatedReader *ReaderBus::reader(uint8_t address) const
{
    return m_readers.value(address, nullptr);
}

QList<UARTMessage> ReaderBus::received() const
{
    return m_received;
}

QStringList ReaderBus::commandLog() const
{
    QStringList log;
    for (const UARTMessage &frame : m_received)
        log.append(QString::fromLatin1(frame.data));
    return log;
}

void ReaderBus::clearLog()
{
    m_received.clear();
}

int ReaderBus::pendingBytes() const
{
    return m_outboxBytes + m_txBuffer.size();
}

void ReaderBus::readMaster()
{
    // Decoded chunk by chunk, so a flood never piles up undecoded; and a bounded share per
    // wake-up, so a writer that never pauses cannot keep the event loop (and our replies) away.
    char chunk[4096];
    for (int round = 0; round < ReadRoundsPerWakeUp && m_master >= 0; ++round) {
        const ssize_t got = ::read(m_master, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return; // EAGAIN: drained
        m_rxBuffer.append(chunk, int(got));
        const QList<UARTMessage> frames = FrameCodec::decode(m_rxBuffer);
        for (const UARTMessage &frame : frames)
            handleFrame(frame);
    }
}

void ReaderBus::handleFrame(const UARTMessage &frame)
{
    logFrame(frame);
    emit frameReceived(frame);
    SimulatedReader *addressed = reader(frame.addr);
    if (!addressed)
        return;
    const std::optional<QByteArray> reply = addressed->handle(frame.data);
    if (reply)
        answer(addressed, frame.data, *reply);
}

void ReaderBus::logFrame(const UARTMessage &frame)
{
    m_received.append(frame);
    while (m_received.size() > MaxLoggedFrames)
        m_received.removeFirst();
}

void ReaderBus::answer(SimulatedReader *reader, const QByteArray &command,
                       const QByteArray &payload)
{
    const ReaderFaults faults = reader->faults();
    const int copies = command.isEmpty() ? qMax(1, faults.probeAnswers) : 1;
    for (int copy = 0; copy < copies; ++copy) {
        // Once the line is full, the remaining copies would be lost the same way.
        if (!transmit(*reader, payload, copy == 0 ? faults.delayMs : 0))
            break;
    }
    if (faults.repeatEveryMs > 0)
        armRepeat(reader, payload);
}

bool ReaderBus::transmit(const SimulatedReader &reader, const QByteArray &payload, int delayMs)
{
    const QByteArray bytes = replyBytes(reader, payload);
    // Nobody takes the replies off the line: a real reader's would be lost there too, and
    // keeping them would let the queue grow without end. A reply is dropped whole, so what
    // does reach the line is still made of whole frames.
    if (bytes.size() > MaxPendingBytes - pendingBytes())
        return false;
    const int pieceSize = reader.faults().pieceSize;
    if (pieceSize <= 0) {
        schedule(bytes, delayMs);
        return true;
    }
    for (int at = 0; at < bytes.size(); at += pieceSize)
        schedule(bytes.mid(at, pieceSize), at == 0 ? delayMs : PieceGapMs);
    return true;
}

QByteArray ReaderBus::replyBytes(const SimulatedReader &reader, const QByteArray &payload) const
{
    const ReaderFaults faults = reader.faults();
    const uint8_t from = faults.replyFromAddress >= 0 && faults.replyFromAddress <= 255
            ? uint8_t(faults.replyFromAddress)
            : reader.address();
    // A transceiver that switches direction can put a lone start byte before each frame.
    const QByteArray lead
            = faults.strayStartByte ? QByteArray(1, FrameCodec::StartByte) : QByteArray();
    const QByteArray frame = lead + FrameCodec::encode(from, payload);
    QByteArray bytes = faults.junkBefore;
    if (faults.badSumFirst) {
        QByteArray broken = frame;
        broken[broken.size() - 1] = char(broken.at(broken.size() - 1) + 1);
        bytes += broken;
    }
    bytes += frame;
    if (faults.answerTwice)
        bytes += frame;
    return bytes;
}

void ReaderBus::armRepeat(SimulatedReader *reader, const QByteArray &payload)
{
    Repeat &repeat = m_repeats[reader->address()];
    if (!repeat.timer) {
        repeat.timer = new QTimer(this);
        repeat.timer->setTimerType(Qt::PreciseTimer);
        connect(repeat.timer, &QTimer::timeout, this, [this, reader] { repeatLastReply(reader); });
    }
    repeat.payload = payload;
    repeat.timer->start(reader->faults().repeatEveryMs);
}

void ReaderBus::repeatLastReply(SimulatedReader *reader)
{
    Repeat &repeat = m_repeats[reader->address()];
    const ReaderFaults faults = reader->faults();
    // The faults were changed back since the reply: the repetition ends without another frame.
    if (faults.repeatEveryMs <= 0 || faults.silent || reader->inBootLoader()) {
        repeat.timer->stop();
        return;
    }
    if (repeat.timer->interval() != faults.repeatEveryMs)
        repeat.timer->start(faults.repeatEveryMs);
    transmit(*reader, repeat.payload, 0);
}

void ReaderBus::schedule(const QByteArray &bytes, int delayMs)
{
    // One queue for the whole bus keeps replies in order and never interleaves their pieces,
    // as on a real half-duplex line.
    m_outbox.append({bytes, delayMs});
    m_outboxBytes += bytes.size();
    if (!m_pacer.isActive())
        sendDueTransmissions();
}

QByteArray ReaderBus::takeTransmission()
{
    const QByteArray bytes = m_outbox.takeFirst().bytes;
    m_outboxBytes -= bytes.size();
    return bytes;
}

void ReaderBus::sendDueTransmissions()
{
    while (!m_outbox.isEmpty()) {
        if (m_outbox.first().delayMs > 0) {
            m_pacer.start(m_outbox.first().delayMs);
            return;
        }
        writeOut(takeTransmission());
    }
}

void ReaderBus::sendDelayedTransmission()
{
    if (!m_outbox.isEmpty())
        writeOut(takeTransmission());
    sendDueTransmissions();
}

void ReaderBus::writeOut(const QByteArray &bytes)
{
    m_txBuffer.append(bytes);
    flushOutput();
}

void ReaderBus::flushOutput()
{
    bool wrote = false;
    while (!m_txBuffer.isEmpty() && m_master >= 0) {
        const ssize_t written
                = ::write(m_master, m_txBuffer.constData(), size_t(m_txBuffer.size()));
        if (written > 0) {
            m_txBuffer.remove(0, int(written));
            wrote = true;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            break; // nobody reads the slave now; the notifier says when there is room
        } else {
            m_txBuffer.clear(); // the line is gone: waiting for room would spin
        }
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_txBuffer.isEmpty());
    if (wrote && m_txBuffer.isEmpty())
        emit transmitted();
}

void ReaderBus::closeDevice()
{
    m_pacer.stop();
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}
