#include "readerbus.h"

#include "framecodec.h"
#include "portline.h"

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
constexpr qint64 NsPerMs = 1000000;
// A paced reply goes out in pieces of about this much wire time: the timers cannot do much
// better, and the reading side still sees the reply trickle in.
constexpr qint64 PacedPieceNs = 2 * NsPerMs;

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
    m_clock.start();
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
    m_readers.append(added);
    return added;
}

SimulatedReader *ReaderBus::reader(uint8_t address) const
{
    SimulatedReader *found = nullptr;
    for (SimulatedReader *candidate : m_readers) {
        if (candidate->address() != address)
            continue;
        if (candidate->isPowered())
            return candidate;
        if (!found)
            found = candidate;
    }
    return found;
}

QList<SimulatedReader *> ReaderBus::readers() const
{
    return m_readers;
}

QList<SimulatedReader *> ReaderBus::addFactoryReaders(int count, SimulatedReader::Model model)
{
    QList<SimulatedReader *> added;
    for (int i = 0; i < count; ++i) {
        auto fresh = new SimulatedReader(FactoryAddress, model, this);
        // A second powered reader at one address would answer over the first.
        fresh->setPowered(i == 0 && !reader(FactoryAddress));
        m_readers.append(fresh);
        added.append(fresh);
    }
    if (m_factoryReaders.isEmpty() && !added.isEmpty())
        m_poweredFactoryReader = 0;
    m_factoryReaders += added;
    return added;
}

void ReaderBus::powerCycle()
{
    for (SimulatedReader *each : qAsConst(m_readers))
        each->powerCycle();
    if (m_factoryReaders.isEmpty())
        return;
    SimulatedReader *previous = m_factoryReaders.at(m_poweredFactoryReader);
    // Unplugged for the next one, unless it was commissioned: then it stays on the bus.
    if (previous->address() == FactoryAddress)
        previous->setPowered(false);
    m_poweredFactoryReader = (m_poweredFactoryReader + 1) % m_factoryReaders.size();
    m_factoryReaders.at(m_poweredFactoryReader)->setPowered(true);
}

void ReaderBus::setPaced(bool paced)
{
    m_paced = paced;
}

bool ReaderBus::isPaced() const
{
    return m_paced;
}

void ReaderBus::setLineChecked(bool checked)
{
    m_lineChecked = checked;
}

bool ReaderBus::isLineChecked() const
{
    return m_lineChecked;
}

void ReaderBus::setEchoing(bool echoing)
{
    m_echoing = echoing;
}

bool ReaderBus::isEchoing() const
{
    return m_echoing;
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
        // The adapter hears itself as its bytes go out, ahead of any reader's answer.
        // What the line cannot hold is lost, as a reply would be.
        if (m_echoing && got <= MaxPendingBytes - pendingBytes())
            schedule(QByteArray(chunk, int(got)), 0);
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
    if (!addressed || !hearsPort(*addressed))
        return;
    armPush(addressed);
    const std::optional<QByteArray> reply = addressed->handle(frame.data);
    if (reply)
        answer(addressed, frame.data, *reply);
}

bool ReaderBus::hearsPort(const SimulatedReader &reader) const
{
    if (!m_lineChecked)
        return true;
    // Both ends of the pty share one set of line settings: the slave shows what the program set.
    const std::optional<ReaderLine> port = portLine(m_slave);
    return port && reader.line().hears(*port);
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
        const int delayMs = copy == 0 ? reader->latencyMs() + faults.delayMs : 0;
        if (!transmit(*reader, payload, delayMs))
            break;
    }
    if (faults.repeatEveryMs > 0)
        armRepeat(reader, payload);
    if (faults.copyAfterMs >= 0) {
        const int delayMs = reader->latencyMs() + faults.delayMs + faults.copyAfterMs;
        transmit(*reader, payload, delayMs);
    }
}

void ReaderBus::armPush(SimulatedReader *reader)
{
    if (reader->faults().pushEveryMs <= 0 || reader->faults().pushLine.isEmpty()
        || m_pushes.contains(reader))
        return;
    auto timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, reader] { pushLine(reader); });
    m_pushes.insert(reader, timer);
    timer->start(reader->faults().pushEveryMs);
}

// A reader with scanning on reports each card it sees, whatever the program is asking it.
void ReaderBus::pushLine(SimulatedReader *reader)
{
    QTimer *timer = m_pushes.value(reader);
    const ReaderFaults faults = reader->faults();
    if (faults.pushEveryMs <= 0 || faults.pushLine.isEmpty()) {
        timer->stop();
        m_pushes.remove(reader);
        timer->deleteLater();
        return;
    }
    if (reader->isPowered() && !reader->inBootLoader())
        transmit(*reader, faults.pushLine + "\r\n", 0);
}

bool ReaderBus::transmit(const SimulatedReader &reader, const QByteArray &payload, int delayMs)
{
    const QByteArray bytes = replyBytes(reader, payload);
    // Nobody takes the replies off the line: a real reader's would be lost there too, and
    // keeping them would let the queue grow without end. A reply is dropped whole, so what
    // does reach the line is still made of whole frames.
    if (bytes.size() > MaxPendingBytes - pendingBytes())
        return false;
    const int splitPauseMs = reader.faults().splitPauseMs;
    if (splitPauseMs > 0) {
        // As a serial server that passes a frame on in two network segments.
        const int half = int(bytes.size() / 2);
        schedule(bytes.left(half), delayMs * NsPerMs);
        schedule(bytes.mid(half), splitPauseMs * NsPerMs);
        return true;
    }
    const int pieceSize = reader.faults().pieceSize;
    if (pieceSize <= 0) {
        if (m_paced)
            schedulePaced(reader, bytes, delayMs);
        else
            schedule(bytes, delayMs * NsPerMs);
        return true;
    }
    for (int at = 0; at < bytes.size(); at += pieceSize) {
        const QByteArray piece = bytes.mid(at, pieceSize);
        const qint64 wireNs = m_paced ? reader.line().wireNanoseconds(piece.size()) : 0;
        schedule(piece, (at == 0 ? delayMs : PieceGapMs) * NsPerMs + wireNs);
    }
    return true;
}

// Each piece leaves when its last byte would have arrived down the wire, counted from when the
// piece before was due, so that late timers do not add up over a long reply.
void ReaderBus::schedulePaced(const SimulatedReader &reader, const QByteArray &bytes, int delayMs)
{
    const ReaderLine line = reader.line();
    const qint64 byteNs = qMax<qint64>(1, line.wireNanoseconds(1));
    const int pieceSize = int(qBound<qint64>(1, PacedPieceNs / byteNs, bytes.size()));
    for (int at = 0; at < bytes.size(); at += pieceSize) {
        const QByteArray piece = bytes.mid(at, pieceSize);
        const qint64 wireNs = line.wireNanoseconds(piece.size());
        if (at == 0)
            schedule(piece, delayMs * NsPerMs + wireNs);
        else
            schedule(piece, wireNs, true);
    }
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
    Repeat &repeat = m_repeats[reader];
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
    Repeat &repeat = m_repeats[reader];
    const ReaderFaults faults = reader->faults();
    // The faults were changed back since the reply: the repetition ends without another frame.
    if (faults.repeatEveryMs <= 0 || faults.silent || reader->inBootLoader()
        || !reader->isPowered()) {
        repeat.timer->stop();
        return;
    }
    if (repeat.timer->interval() != faults.repeatEveryMs)
        repeat.timer->start(faults.repeatEveryMs);
    transmit(*reader, repeat.payload, 0);
}

void ReaderBus::schedule(const QByteArray &bytes, qint64 delayNs, bool chained)
{
    // One queue for the whole bus keeps replies in order and never interleaves their pieces,
    // as on a real half-duplex line.
    m_outbox.append({bytes, delayNs, chained, -1});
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
        Transmission &next = m_outbox.first();
        const qint64 now = m_clock.nsecsElapsed();
        if (next.dueNs < 0) {
            const qint64 from = next.chained && m_lastDueNs >= 0 ? m_lastDueNs : now;
            next.dueNs = from + next.delayNs;
        }
        if (next.dueNs > now) {
            // Rounded up: a delayed answer must never come too soon.
            m_pacer.start(int((next.dueNs - now + NsPerMs - 1) / NsPerMs));
            return;
        }
        m_lastDueNs = next.dueNs;
        writeOut(takeTransmission());
    }
}

void ReaderBus::sendDelayedTransmission()
{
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
            m_bytesSinceTransmitted += int(written);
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
    if (wrote && m_txBuffer.isEmpty() && m_outbox.isEmpty()) {
        const int bytes = m_bytesSinceTransmitted;
        m_bytesSinceTransmitted = 0;
        emit transmitted(bytes);
    }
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
