#include "uartcommunicator.h"

#include "eventwait.h"
#include "framecodec.h"
#include "portsettings.h"

#include <QMetaMethod>
#include <QSettings>
#include <QTimer>

#include <climits>

namespace {

// Raw line-check bytes, sent outside any frame.
const char ProbePattern[] = {0x55, 0x00, 0x55, 0x00, 0x7E, char(0xFF), 0x7E, char(0xFF)};

// The reader sends a frame without pauses, so a frame that has not grown for twenty character
// times (eleven bits each, with parity) will not complete: its start byte was noise.
constexpr int StallCharacters = 20;
constexpr int BitsPerCharacter = 11;
// USB serial adapters hand bytes over in chunks up to about 16 ms apart, whatever the line
// speed; a frame must survive a few such gaps before it counts as stalled.
constexpr int MinStallMs = 50;

// Errors after which the device is gone or unusable; leaving the port open would only make
// it report the same error on every pass of the event loop.
bool isFatal(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
        return true;
    default:
        return false;
    }
}

} // namespace

UARTCommunicator::UARTCommunicator(QObject *parent)
    : QObject(parent)
    , m_port(this)
    , m_stallTimer(this)
{
    // The meta-object names the target's type by its typedef; without the alias the property
    // could not be read or written by name.
    qRegisterMetaType<uint8_t>("uint8_t");
    // The port does not announce new data while a receiver of its own readyRead is still
    // running. Handling it from the event loop instead lets bytes that arrive during a nested
    // loop (a wait, a message box) reach the queue inside that loop.
    connect(&m_port, &QIODevice::readyRead, this, &UARTCommunicator::hnd_readyRead,
            Qt::QueuedConnection);
    connect(&m_port, &QSerialPort::errorOccurred, this, &UARTCommunicator::hnd_error);
    connect(&m_port, &QIODevice::aboutToClose, this, &UARTCommunicator::disconnected);
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &UARTCommunicator::giveUpStalledFrames);
}

UARTCommunicator::~UARTCommunicator()
{
    // Nobody listening may be told about a close that only happens because we are going away.
    m_port.disconnect(this);
    if (m_port.isOpen())
        m_port.flush();
    m_port.close();
    m_rxBuffer.clear();
    m_messages.clear();
}

void UARTCommunicator::setBaud(int baud)
{
    m_baud = baud;
    if (m_port.isOpen())
        m_port.setBaudRate(baud, QSerialPort::AllDirections);
}

QString UARTCommunicator::portName() const
{
    if (!m_port.isOpen())
        return QString();
    return m_port.portName() + QLatin1Char(':') + QString::number(m_target);
}

bool UARTCommunicator::sendPattern()
{
    return writeAll(QByteArray(ProbePattern, sizeof(ProbePattern)));
}

bool UARTCommunicator::sendto(uint8_t addr, const QByteArray &msg)
{
    if (!m_port.isOpen())
        return false;
    const QByteArray frame = FrameCodec::encode(addr, msg);
    if (frame.isEmpty())
        return false;
    const bool written = writeAll(frame);
    if (written)
        emit frameSent(addr, msg, frame);
    return written;
}

bool UARTCommunicator::sendto(const UARTMessage &msg)
{
    return sendto(msg.addr, msg.data);
}

bool UARTCommunicator::send(const QByteArray &msg)
{
    return sendto(m_target, msg);
}

void UARTCommunicator::readAll()
{
    if (m_port.isOpen())
        hnd_readyRead();
}

void UARTCommunicator::hnd_readyRead()
{
    if (!m_port.isOpen())
        return;
    QByteArray arrived;
    for (QByteArray chunk = m_port.readAll(); !chunk.isEmpty(); chunk = m_port.readAll())
        arrived.append(chunk);
    if (arrived.isEmpty())
        return;
    QList<FrameCodec::Cut> cuts;
    const QList<UARTMessage> messages
            = FrameCodec::receive(m_rxBuffer, arrived, isWatched() ? &cuts : nullptr);
    watchForStall();
    queueAndAnnounce(messages, cuts);
}

void UARTCommunicator::watchForStall()
{
    if (FrameCodec::holdsIncomplete(m_rxBuffer))
        m_stallTimer.start(stallInterval());
    else
        m_stallTimer.stop();
}

void UARTCommunicator::giveUpStalledFrames()
{
    if (!m_port.isOpen())
        return;
    // The port's readyRead reaches us through the event queue; bytes it has already taken in
    // mean the frame is still growing.
    if (m_port.bytesAvailable() > 0) {
        hnd_readyRead();
        return;
    }
    QList<FrameCodec::Cut> cuts;
    const QList<UARTMessage> messages
            = FrameCodec::giveUpStalled(m_rxBuffer, isWatched() ? &cuts : nullptr);
    queueAndAnnounce(messages, cuts);
}

int UARTCommunicator::stallInterval() const
{
    const qint64 baud = m_port.baudRate(QSerialPort::Input);
    if (baud <= 0)
        return MinStallMs;
    const qint64 ms = StallCharacters * BitsPerCharacter * 1000 / baud + 1;
    return int(qMax<qint64>(ms, MinStallMs));
}

void UARTCommunicator::queueAndAnnounce(const QList<UARTMessage> &messages,
                                        const QList<FrameCodec::Cut> &cuts)
{
    // Receivers of readyRead() may run nested event loops that enter the receive handler
    // again, so the buffer and the queue must be settled before the first signal goes out.
    m_messages.append(messages);
    // A monitor hears of a reply before the reply handler sends the next command.
    reportCuts(cuts);
    for (int i = 0; i < messages.size(); ++i)
        emit readyRead();
}

// Tracing what was cut from the stream copies every byte once more; without a watcher the
// receive path does no more than it always did.
bool UARTCommunicator::isWatched() const
{
    static const QMetaMethod received = QMetaMethod::fromSignal(&UARTCommunicator::frameReceived);
    static const QMetaMethod skipped = QMetaMethod::fromSignal(&UARTCommunicator::bytesSkipped);
    return isSignalConnected(received) || isSignalConnected(skipped);
}

void UARTCommunicator::reportCuts(const QList<FrameCodec::Cut> &cuts)
{
    for (const FrameCodec::Cut &cut : cuts) {
        if (cut.kind == FrameCodec::Cut::Junk)
            emit bytesSkipped(cut.raw);
        else
            emit frameReceived(cut.addr, cut.payload, cut.kind == FrameCodec::Cut::Frame);
    }
}

void UARTCommunicator::hnd_error(QSerialPort::SerialPortError error)
{
    if (!isFatal(error) || !m_port.isOpen())
        return;
    m_port.close();
    emit disconnected();
}

bool UARTCommunicator::isOpen() const
{
    return m_port.isOpen();
}

bool UARTCommunicator::open(const QString &port, const QVariantHash &cfg)
{
    m_rxBuffer.clear();
    m_stallTimer.stop();
    m_port.clearError();
    bool opened = false;
    if (!cfg.isEmpty()) {
        opened = configurePort(port, cfg, QStringLiteral("RS485"), m_port);
    } else {
        QSettings settings;
        opened = configurePort(port, settings, QStringLiteral("RS485"), m_port);
    }
    // A port the system does not list is never handed to QSerialPort, which then reports
    // nothing; for the user that is a missing device all the same.
    if (opened)
        m_sinceOpen.start();
    m_openError = opened                             ? QSerialPort::NoError
            : m_port.error() == QSerialPort::NoError ? QSerialPort::DeviceNotFoundError
                                                     : m_port.error();
    return opened;
}

qint64 UARTCommunicator::msSinceOpen() const
{
    return m_sinceOpen.isValid() ? m_sinceOpen.elapsed() : -1;
}

void UARTCommunicator::close()
{
    if (m_port.isOpen())
        m_port.flush();
    m_port.close();
    m_rxBuffer.clear();
    m_stallTimer.stop();
}

void UARTCommunicator::drop()
{
    m_messages.clear();
}

void UARTCommunicator::clear()
{
    bool drained = false;
    while (m_port.isOpen() && !drained)
        drained = m_port.readAll().isEmpty();
}

bool UARTCommunicator::pending() const
{
    return !m_messages.isEmpty();
}

int UARTCommunicator::queue() const
{
    return m_messages.size();
}

UARTMessage UARTCommunicator::get()
{
    if (m_messages.isEmpty())
        return UARTMessage();
    return m_messages.takeFirst();
}

bool UARTCommunicator::waitMessageReady(int ms)
{
    if (ms == 0)
        return pending();

    EventWait wait(this);
    // Any message that arrives ends the wait, whoever takes it from the queue meanwhile.
    wait.setCondition([] { return true; });
    wait.checkOn(this, &UARTCommunicator::readyRead);
    wait.wait(ms < 0 ? -1 : int(qMin<qint64>(qint64(ms) + WaitMarginMs, INT_MAX)));

    if (ms < 0 || pending())
        return true;
    return m_port.isOpen() && m_port.bytesAvailable() > 0;
}

bool UARTCommunicator::writeAll(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return false;
    if (m_port.write(bytes) != bytes.size())
        return false;
    return m_port.flush();
}
