#include "uartcommunicator.h"

#include "framecodec.h"
#include "networkport.h"
#include "networktransport.h"
#include "serialtransport.h"

#include <QMetaMethod>
#include <QTimer>

namespace {

// Raw line-check bytes, sent outside any frame.
const char ProbePattern[] = {0x55, 0x00, 0x55, 0x00, 0x7E, char(0xFF), 0x7E, char(0xFF)};

// A character on the line: a start bit, eight data bits, parity and a stop bit.
constexpr int BitsPerCharacter = 11;
// A reply slower than this is no measure of the network: the reader or the bus took the time.
constexpr int MaxRoundTripMs = 1000;
// A quicker reply brings the round trip down by this fraction of the difference only.
constexpr int RoundTripEasing = 8;
// Echoes awaited at most: one lost on the line must not make the list grow.
constexpr int MaxUnechoed = 64;
const QByteArray EchoCheckCommand = QByteArrayLiteral("ATI");

bool sameFrame(const UARTMessage &a, const UARTMessage &b)
{
    return a.addr == b.addr && a.data == b.data;
}

} // namespace

UARTCommunicator::UARTCommunicator(QObject *parent)
    : QObject(parent)
    , m_serial(new SerialTransport(this))
    , m_network(new NetworkTransport(this))
    , m_transport(m_serial)
{
    // The meta-object names the target's type by its typedef; without the alias the property
    // could not be read or written by name.
    qRegisterMetaType<uint8_t>("uint8_t");
    // Taken at once, not from the posted events: a reply handled inside them would have the
    // next command wait behind every repaint queued before it. No receiver of ours runs a loop
    // of its own inside readyRead() (the engine tells its outcomes from the event loop), so the
    // port's rule of not announcing new data while a receiver still runs costs nothing.
    for (LinkTransport *transport :
         {static_cast<LinkTransport *>(m_serial), static_cast<LinkTransport *>(m_network)}) {
        connect(transport, &LinkTransport::readyRead, this, &UARTCommunicator::hnd_readyRead);
        connect(transport, &LinkTransport::lost, this, &UARTCommunicator::disconnected);
        connect(transport, &LinkTransport::aboutToClose, this, &UARTCommunicator::disconnected);
        connect(transport, &LinkTransport::opened, this,
                [this, transport] { transportOpened(transport); });
        connect(transport, &LinkTransport::openFailed, this,
                [this, transport] { transportOpenFailed(transport); });
        connect(transport, &LinkTransport::baudSet, this,
                [this, transport](bool taken) { transportBaudSet(transport, taken); });
    }
}

UARTCommunicator::~UARTCommunicator()
{
    // Nobody listening may be told about a close that only happens because we are going away.
    m_serial->disconnect(this);
    m_network->disconnect(this);
    m_transport->close();
    m_rxBuffer.clear();
    // What nobody took answered nothing asked; a trace still listening marks it so.
    setAsideQueued();
}

bool UARTCommunicator::applyBaud(int baud)
{
    m_lineRefused = false;
    if (!m_transport->isOpen())
        return settleBaud(baud, false, false);
    // A serial server's answer comes by signals: its rate changes through startBaudChange().
    if (m_transport == m_network && m_network->setsLine())
        return false;
    return settleBaud(baud, m_transport->setBaud(baud), true);
}

void UARTCommunicator::startBaudChange(int baud)
{
    m_lineRefused = false;
    if (!m_transport->isOpen()) {
        settleBaud(baud, false, false);
        QTimer::singleShot(0, this, [this] { emit baudApplied(false); });
        return;
    }
    m_baudChanges.append(BaudChange {m_transport, baud});
    m_transport->startBaud(baud);
}

void UARTCommunicator::transportBaudSet(LinkTransport *transport, bool taken)
{
    for (int i = 0; i < m_baudChanges.size(); ++i) {
        if (m_baudChanges.at(i).transport != transport)
            continue;
        const int baud = m_baudChanges.takeAt(i).baud;
        // A port closed or replaced meanwhile refused nothing.
        emit baudApplied(settleBaud(baud, taken, transport == m_transport && transport->isOpen()));
        return;
    }
}

// A closed port takes the speed when it next opens; an open one that did not take it says so.
bool UARTCommunicator::settleBaud(int baud, bool taken, bool stillOpen)
{
    m_lineRefused = false;
    if (taken || !stillOpen) {
        m_baud = baud;
        return taken;
    }
    m_lineRefused = true;
    m_refusedBaud = baud;
    emit lineRefused(lineRefusal());
    return false;
}

QString UARTCommunicator::lineRefusal() const
{
    if (!m_lineRefused)
        return QString();
    if (m_transport == m_network)
        return m_network->lineRefusal();
    return tr("%1 did not take the line speed %2.")
            .arg(m_transport->name(), QString::number(m_refusedBaud));
}

QString UARTCommunicator::portName() const
{
    if (!m_transport->isOpen())
        return QString();
    return m_transport->name() + QLatin1Char(':') + QString::number(m_target);
}

bool UARTCommunicator::sendPattern()
{
    return writeAll(QByteArray(ProbePattern, sizeof(ProbePattern)));
}

bool UARTCommunicator::sendto(uint8_t addr, const QByteArray &msg)
{
    if (!m_transport->isOpen())
        return false;
    const QByteArray frame = FrameCodec::encode(addr, msg);
    if (frame.isEmpty())
        return false;
    const bool written = writeAll(frame);
    if (written && isNetworkPort()) {
        m_sinceSent.start();
        m_sentBytes = int(frame.size());
    }
    if (written) {
        noteSent(addr, msg);
        emit frameSent(addr, msg, frame);
    }
    return written;
}

void UARTCommunicator::setAsideQueued()
{
    while (!m_messages.isEmpty())
        noteSetAside(m_messages.takeFirst());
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
    if (m_transport->isOpen())
        hnd_readyRead();
}

void UARTCommunicator::hnd_readyRead()
{
    if (!m_transport->isOpen())
        return;
    QByteArray arrived;
    for (QByteArray chunk = m_transport->readAll(); !chunk.isEmpty();
         chunk = m_transport->readAll())
        arrived.append(chunk);
    if (arrived.isEmpty())
        return;
    QList<FrameCodec::Cut> cuts;
    const QList<UARTMessage> messages
            = FrameCodec::receive(m_rxBuffer, arrived, isWatched() ? &cuts : nullptr);
    queueAndAnnounce(messages, cuts);
}

void UARTCommunicator::queueAndAnnounce(const QList<UARTMessage> &messages,
                                        const QList<FrameCodec::Cut> &cuts)
{
    const Echo before = m_echo;
    QList<UARTMessage> echoes;
    int queued = 0;
    // Receivers of readyRead() may run nested event loops that enter the receive handler
    // again, so the buffer and the queue must be settled before the first signal goes out.
    if (!messages.isEmpty())
        takeRoundTrip(messages.first());
    for (const UARTMessage &message : messages) {
        if (takeEcho(message)) {
            echoes.append(message);
            continue;
        }
        m_messages.append(message);
        ++queued;
    }
    // A monitor hears of a reply before the reply handler sends the next command.
    reportCuts(cuts);
    for (const UARTMessage &echo : qAsConst(echoes))
        noteSetAside(echo);
    if (before == Echo::Unknown && m_echo == Echo::Echoes && m_echoToldFor != m_transport->name()) {
        m_echoToldFor = m_transport->name();
        emit echoRecognised();
    }
    if (before != m_echo)
        emit echoSettled();
    for (int i = 0; i < queued; ++i)
        emit readyRead();
}

void UARTCommunicator::noteSent(uint8_t addr, const QByteArray &payload)
{
    if (m_echo == Echo::None)
        return;
    m_unechoed.append(UARTMessage {addr, payload});
    while (m_unechoed.size() > MaxUnechoed)
        m_unechoed.removeFirst();
    // A probe's echo looks just like its reply, so only another command can tell.
    if (m_echo == Echo::Unknown && !payload.isEmpty())
        m_echoWitness = UARTMessage {addr, payload};
}

// Whether `message` is the adapter's copy of a frame sent, learning on the way whether the
// adapter echoes at all.
bool UARTCommunicator::takeEcho(const UARTMessage &message)
{
    if (m_echo == Echo::Unknown) {
        if (!m_echoWitness)
            return false;
        if (!sameFrame(message, *m_echoWitness)) {
            // The reader answered before any copy came back: this adapter does not echo.
            if (message.addr == m_echoWitness->addr) {
                m_echo = Echo::None;
                m_unechoed.clear();
                m_echoWitness.reset();
            }
            return false;
        }
        m_echo = Echo::Echoes;
        m_echoWitness.reset();
    }
    if (m_echo != Echo::Echoes)
        return false;
    // The copies come back in the order the frames went out; one that never came is given up.
    for (int i = 0; i < m_unechoed.size(); ++i) {
        if (sameFrame(message, m_unechoed.at(i))) {
            m_unechoed.erase(m_unechoed.begin(), m_unechoed.begin() + i + 1);
            ++m_echoCount;
            return true;
        }
    }
    return false;
}

void UARTCommunicator::resetEcho()
{
    m_echo = Echo::Unknown;
    m_echoChecked = false;
    m_echoCount = 0;
    m_unechoed.clear();
    m_echoWitness.reset();
}

bool UARTCommunicator::wantsEchoCheck() const
{
    return m_transport->isOpen() && m_echo == Echo::Unknown && !m_echoChecked;
}

bool UARTCommunicator::sendEchoCheck(uint8_t address)
{
    m_echoChecked = true;
    return sendto(address, EchoCheckCommand);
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

bool UARTCommunicator::isOpen() const
{
    return m_transport->isOpen();
}

// What every open starts with: another adapter, or another server, may be behind the port
// this time.
void UARTCommunicator::prepareOpen(const QString &port)
{
    m_rxBuffer.clear();
    m_sinceSent.invalidate();
    m_replyRoundTripMs = 0;
    resetEcho();
    LinkTransport *next = NetworkPort::isNetworkName(port) ? static_cast<LinkTransport *>(m_network)
                                                           : static_cast<LinkTransport *>(m_serial);
    if (next != m_transport) {
        m_transport->close();
        m_transport = next;
    }
}

void UARTCommunicator::takeOpenResult(bool opened)
{
    if (opened)
        m_sinceOpen.start();
    if (m_transport == m_serial)
        m_openError = m_serial->openError();
    else
        m_openError = opened ? QSerialPort::NoError : QSerialPort::ResourceError;
    m_lineRefused = !opened && m_transport == m_network && !m_network->lineRefusal().isEmpty();
}

bool UARTCommunicator::open(const QString &port, const QVariantHash &cfg)
{
    return open(port, PortLine::fromParameters(cfg));
}

bool UARTCommunicator::open(const QString &port, const PortLine &line)
{
    m_opening = false;
    prepareOpen(port);
    const bool opened = m_transport->open(port, line);
    takeOpenResult(opened);
    return opened;
}

void UARTCommunicator::startOpen(const QString &port, const PortLine &line)
{
    prepareOpen(port);
    m_opening = true;
    m_transport->startOpen(port, line);
}

void UARTCommunicator::transportOpened(LinkTransport *transport)
{
    if (transport != m_transport || !m_opening)
        return;
    m_opening = false;
    takeOpenResult(true);
    emit opened();
}

void UARTCommunicator::transportOpenFailed(LinkTransport *transport)
{
    if (transport != m_transport || !m_opening)
        return;
    m_opening = false;
    takeOpenResult(false);
    emit openFailed();
}

void UARTCommunicator::cancelOpen()
{
    if (m_opening)
        m_transport->cancelOpen();
}

QString UARTCommunicator::openFailureText() const
{
    return m_transport->failureText();
}

bool UARTCommunicator::isNetworkPort() const
{
    return m_transport == m_network && m_network->isOpen();
}

int UARTCommunicator::roundTripMs() const
{
    return isNetworkPort() ? qMax(m_network->roundTripMs(), m_replyRoundTripMs) : 0;
}

// The time the frames took on the bus itself is no part of the network's: a long reply at a
// slow rate would otherwise add its wire time to every later wait, a scan's silent addresses
// included. What is left errs on the long side (the reader's own time stays in), as a wait
// should; a late reply to an earlier command only makes the sample shorter.
void UARTCommunicator::takeRoundTrip(const UARTMessage &first)
{
    if (!m_sinceSent.isValid())
        return;
    const qint64 bytes = m_sentBytes + first.data.size() + FrameCodec::Overhead;
    const qint64 wireMs = m_baud > 0 ? bytes * BitsPerCharacter * 1000 / m_baud : 0;
    const int sample
            = int(qBound(qint64(0), m_sinceSent.elapsed() - wireMs, qint64(MaxRoundTripMs)));
    m_sinceSent.invalidate();
    m_replyRoundTripMs = sample > m_replyRoundTripMs
            ? sample
            : (m_replyRoundTripMs * (RoundTripEasing - 1) + sample) / RoundTripEasing;
}

QString UARTCommunicator::openNotice() const
{
    if (!isNetworkPort() || m_network->setsLine())
        return QString();
    return tr("%1 is a raw TCP port: the line settings cannot be set from here and stay as "
              "the serial server has them.")
            .arg(m_network->name());
}

QString UARTCommunicator::keysExposedWarning() const
{
    if (!isNetworkPort())
        return QString();
    return tr("Warning: %1 is not encrypted; the keys cross the network readable by anyone "
              "on the way.")
            .arg(m_network->name());
}

qint64 UARTCommunicator::msSinceOpen() const
{
    return m_sinceOpen.isValid() ? m_sinceOpen.elapsed() : -1;
}

void UARTCommunicator::close()
{
    // Whoever waits for the open hears that it ended.
    if (m_opening)
        cancelOpen();
    else
        m_transport->close();
    m_rxBuffer.clear();
}

void UARTCommunicator::drop()
{
    m_messages.clear();
}

void UARTCommunicator::clear()
{
    bool drained = false;
    while (m_transport->isOpen() && !drained)
        drained = m_transport->readAll().isEmpty();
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
    Q_UNUSED(ms)
    return pending() || (m_transport->isOpen() && m_transport->bytesAvailable() > 0);
}

bool UARTCommunicator::writeAll(const QByteArray &bytes)
{
    return m_transport->write(bytes);
}
