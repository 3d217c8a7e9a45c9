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

void ReaderBus::readMaster()
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(m_master, chunk, sizeof chunk);
        if (got > 0) {
            m_rxBuffer.append(chunk, int(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: drained
    }
    const QList<UARTMessage> frames = FrameCodec::decode(m_rxBuffer);
    for (const UARTMessage &frame : frames)
        handleFrame(frame);
}

void ReaderBus::handleFrame(const UARTMessage &frame)
{
    m_received.append(frame);
    emit frameReceived(frame);
    SimulatedReader *addressed = reader(frame.addr);
    if (!addressed)
        return;
    const std::optional<QByteArray> reply = addressed->handle(frame.data);
    if (reply)
        sendReply(*addressed, *reply);
}

void ReaderBus::sendReply(const SimulatedReader &reader, const QByteArray &payload)
{
    const ReaderFaults faults = reader.faults();
    const QByteArray bytes = replyBytes(reader, payload);
    if (faults.pieceSize <= 0) {
        schedule(bytes, faults.delayMs);
        return;
    }
    for (int at = 0; at < bytes.size(); at += faults.pieceSize)
        schedule(bytes.mid(at, faults.pieceSize), at == 0 ? faults.delayMs : PieceGapMs);
}

QByteArray ReaderBus::replyBytes(const SimulatedReader &reader, const QByteArray &payload) const
{
    const ReaderFaults faults = reader.faults();
    const uint8_t from = faults.replyFromAddress >= 0 && faults.replyFromAddress <= 255
            ? uint8_t(faults.replyFromAddress)
            : reader.address();
    const QByteArray frame = FrameCodec::encode(from, payload);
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

void ReaderBus::schedule(const QByteArray &bytes, int delayMs)
{
    // One queue for the whole bus keeps replies in order and never interleaves their pieces,
    // as on a real half-duplex line.
    m_outbox.append({bytes, delayMs});
    if (!m_pacer.isActive())
        sendDueTransmissions();
}

void ReaderBus::sendDueTransmissions()
{
    while (!m_outbox.isEmpty()) {
        if (m_outbox.first().delayMs > 0) {
            m_pacer.start(m_outbox.first().delayMs);
            return;
        }
        writeOut(m_outbox.takeFirst().bytes);
    }
}

void ReaderBus::sendDelayedTransmission()
{
    if (!m_outbox.isEmpty())
        writeOut(m_outbox.takeFirst().bytes);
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
