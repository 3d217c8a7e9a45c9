#include "networktransport.h"

#include "portsettings.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QSerialPort>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// A server that takes a client only to close on it again (one that already serves another
// client) does so at once; a raw connection is watched this long before it counts as open,
// longer when connecting took long. Every raw open waits it out, so it is kept short: the close
// of a busy server behind a tunnel slower than this comes later, as a lost port.
constexpr int MinSettleMs = 50;
constexpr int MaxSettleMs = 500;

quint32 comPortParity(LineSettings::Parity parity)
{
    switch (parity) {
    case LineSettings::Parity::Odd:
        return 2;
    case LineSettings::Parity::Even:
        return 3;
    case LineSettings::Parity::Mark:
        return 4;
    case LineSettings::Parity::Space:
        return 5;
    case LineSettings::Parity::None:
        break;
    }
    return 1;
}

// The COM port option numbers stop bits as the serial port does: 1, 2, and 3 for one and a half.
quint32 comPortStopSize(LineSettings::StopBits stopBits)
{
    return quint32(LineSettings::portValue(stopBits));
}

// The last value the server answered for `setting`, -1 when it gave none.
qint64 answeredValue(const QList<Rfc2217Codec::Answer> &answers, Rfc2217Codec::Setting setting)
{
    qint64 value = -1;
    for (const Rfc2217Codec::Answer &answer : answers) {
        if (answer.setting == setting)
            value = answer.value;
    }
    return value;
}

} // namespace

NetworkTransport::NetworkTransport(QObject *parent)
    : LinkTransport(parent)
    , m_stageTimer(this)
    , m_baudTimer(this)
{
    m_stageTimer.setSingleShot(true);
    connect(&m_stageTimer, &QTimer::timeout, this, &NetworkTransport::handleStageTimeout);
    m_baudTimer.setSingleShot(true);
    connect(&m_baudTimer, &QTimer::timeout, this, [this] { finishBaud(false); });
    replaceSocket(false);
}

NetworkTransport::~NetworkTransport()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    // The socket goes with the children, after this object has stopped being one that can
    // take its last signals.
    m_socket->disconnect(this);
    m_socket->abort();
}

void NetworkTransport::resetFor(const QString &name)
{
    m_name = name;
    m_address = NetworkPort();
    m_codec = Rfc2217Codec();
    m_data.clear();
    m_answers.clear();
    m_failure.clear();
    m_refusedLine.clear();
    m_roundTripMs = 0;
    m_lineBaud = 0;
    m_firstBytesSeen = false;
    m_telnetHeard = false;
    m_addresses.clear();
    m_nextAddress = 0;
    m_connectError = QAbstractSocket::UnknownSocketError;
}

// A socket that failed to connect may not be ready to connect again at once, and a closed one
// may still be sending its last bytes: each connection has a socket of its own.
void NetworkTransport::replaceSocket(bool graceful)
{
    if (m_socket)
        releaseSocket(graceful);
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QIODevice::readyRead, this, &NetworkTransport::pump);
    connect(m_socket, &QAbstractSocket::connected, this, &NetworkTransport::handleConnected);
    connect(m_socket, &QAbstractSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) {
                if (state == QAbstractSocket::UnconnectedState)
                    handleDisconnected();
            });
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &NetworkTransport::handleSocketError);
#else
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QAbstractSocket::error), this,
            &NetworkTransport::handleSocketError);
#endif
}

void NetworkTransport::releaseSocket(bool graceful)
{
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        socket->flush();
        socket->disconnectFromHost();
        // What could not go yet goes on its own; a server that takes nothing more is not
        // waited for long.
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(AnswerTimeoutMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            return;
        }
    }
    socket->abort();
    socket->deleteLater();
}

void NetworkTransport::startOpen(const QString &name, const PortLine &line)
{
    close();
    beginOpening();
    resetFor(name);
    m_line = line;
    QString error;
    if (!NetworkPort::parse(name, &m_address, &error)) {
        failOpen(error);
        return;
    }
    // An address needs no lookup: the system would only look for a name to go with it.
    QHostAddress address;
    if (address.setAddress(m_address.host)) {
        m_addresses = {address};
        connectToNextAddress();
        return;
    }
    m_stage = Stage::Resolving;
    m_stageTimer.start(ConnectTimeoutMs);
    m_lookupId = QHostInfo::lookupHost(m_address.host, this, SLOT(hostLookedUp(QHostInfo)));
}

void NetworkTransport::cancelOpen()
{
    if (isOpening())
        failOpen(cancelledText(m_name));
}

void NetworkTransport::hostLookedUp(const QHostInfo &info)
{
    if (m_stage != Stage::Resolving || info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    m_stageTimer.stop();
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        failOpen(socketFailure(QAbstractSocket::HostNotFoundError));
        return;
    }
    // A name may stand for several addresses; the server may listen on only one of them.
    m_addresses = info.addresses();
    connectToNextAddress();
}

void NetworkTransport::connectToNextAddress()
{
    if (m_nextAddress >= m_addresses.size()) {
        failOpen(socketFailure(m_connectError));
        return;
    }
    const QHostAddress address = m_addresses.at(m_nextAddress++);
    replaceSocket(false);
    m_stage = Stage::Connecting;
    m_stageClock.start();
    m_stageTimer.start(ConnectTimeoutMs);
    m_socket->connectToHost(address, m_address.port);
}

void NetworkTransport::handleConnected()
{
    if (m_stage != Stage::Connecting)
        return;
    m_stageTimer.stop();
    m_roundTripMs = int(qMax<qint64>(m_stageClock.elapsed(), 1));
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    acknowledgeAtOnce();
    if (setsLine())
        negotiate();
    else
        settle();
}

// The socket is not ready for the next address inside its own error signal; the stage timer
// tries it from the event loop.
void NetworkTransport::handleSocketError(QAbstractSocket::SocketError error)
{
    if (m_stage != Stage::Connecting)
        return;
    m_connectError = error == QAbstractSocket::UnknownSocketError
            ? QAbstractSocket::SocketTimeoutError
            : error;
    m_stage = Stage::NextAddress;
    m_stageTimer.start(0);
}

void NetworkTransport::handleStageTimeout()
{
    switch (m_stage) {
    case Stage::Resolving:
        failOpen(socketFailure(QAbstractSocket::HostNotFoundError));
        break;
    case Stage::Connecting:
        m_connectError = QAbstractSocket::SocketTimeoutError;
        connectToNextAddress();
        break;
    case Stage::NextAddress:
        connectToNextAddress();
        break;
    case Stage::Negotiating:
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            failOpen(socketFailure(QAbstractSocket::RemoteHostClosedError));
        else
            failOpen(noComPortFailure());
        break;
    case Stage::SettingLine:
        lineNotTaken();
        break;
    case Stage::Settling:
        if (m_telnetHeard)
            failOpen(telnetFailure());
        else
            succeedOpen();
        break;
    case Stage::Idle:
        break;
    }
}

void NetworkTransport::negotiate()
{
    m_stage = Stage::Negotiating;
    // Through a tunnel the connection is made at its near end at once; the server's answer
    // is the first to cross the whole way.
    m_stageClock.start();
    m_stageTimer.start(AnswerTimeoutMs);
    m_socket->write(Rfc2217Codec::greeting());
}

void NetworkTransport::sendLine()
{
    m_stage = Stage::SettingLine;
    m_asked = lineSettings();
    m_answers.clear();
    m_answeredBaud = -1;
    m_stageTimer.start(AnswerTimeoutMs);
    if (!writeSettings(m_asked))
        lineNotTaken();
}

void NetworkTransport::lineAnswered()
{
    const QList<Rfc2217Codec::Answer> answers = m_answers;
    m_answers.clear();
    if (!settingsTaken(m_asked, answers)) {
        lineNotTaken();
        return;
    }
    m_lineBaud = int(m_asked.first().second);
    succeedOpen();
}

void NetworkTransport::lineNotTaken()
{
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        failOpen(socketFailure(QAbstractSocket::RemoteHostClosedError));
        return;
    }
    m_refusedLine = m_line.shortForm();
    m_refusedSpeed = false;
    failOpen(lineRefusal());
}

// A raw connection counts as open once it has stood a moment: a server that already serves
// another client closes on us at once, and one that opens with Telnet negotiation is an RFC 2217
// port, which would double or swallow every 0xFF byte of ours, losing frames without a word.
void NetworkTransport::settle()
{
    m_stage = Stage::Settling;
    m_stageTimer.start(qBound(MinSettleMs, 4 * m_roundTripMs, MaxSettleMs));
}

void NetworkTransport::advanceOpen()
{
    switch (m_stage) {
    case Stage::Negotiating:
        if (m_codec.comPortAccepted()) {
            m_roundTripMs = qMax(m_roundTripMs, int(m_stageClock.elapsed()));
            sendLine();
        }
        break;
    case Stage::SettingLine:
        if (m_answers.size() >= m_asked.size())
            lineAnswered();
        break;
    case Stage::Settling:
        if (m_telnetHeard)
            failOpen(telnetFailure());
        break;
    default:
        break;
    }
}

void NetworkTransport::succeedOpen()
{
    endStage();
    announceOpening([this] {
        // The connection may have gone between the last answer and now.
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            m_failure = socketFailure(QAbstractSocket::RemoteHostClosedError);
            replaceSocket(false);
            emit openFailed();
            return;
        }
        m_open = true;
        emit opened();
    });
}

void NetworkTransport::failOpen(const QString &text)
{
    m_failure = text;
    endStage();
    replaceSocket(false);
    announceOpening([this] { emit openFailed(); });
}

void NetworkTransport::endStage()
{
    m_stage = Stage::Idle;
    m_stageTimer.stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
}

void NetworkTransport::startBaud(int baud)
{
    // Over a raw connection the server's port keeps its rate; that was said when it opened.
    if (!m_open || !setsLine()) {
        tellBaud(m_open);
        return;
    }
    m_bauds.append(baud);
    sendNextBaud();
}

void NetworkTransport::sendNextBaud()
{
    if (m_baudTimer.isActive() || m_baudsTelling > 0 || m_bauds.isEmpty())
        return;
    if (!m_open) {
        endBauds();
        return;
    }
    m_refusedLine.clear();
    m_asked = {{Rfc2217Codec::BaudRate, quint32(m_bauds.first())}};
    m_answers.clear();
    m_answeredBaud = -1;
    m_baudTimer.start(AnswerTimeoutMs);
    if (!writeSettings(m_asked))
        finishBaud(false);
}

void NetworkTransport::baudAnswered()
{
    if (!m_baudTimer.isActive() || m_answers.size() < m_asked.size())
        return;
    const QList<Rfc2217Codec::Answer> answers = m_answers;
    m_answers.clear();
    finishBaud(settingsTaken(m_asked, answers));
}

void NetworkTransport::finishBaud(bool taken)
{
    m_baudTimer.stop();
    if (m_bauds.isEmpty())
        return;
    const int baud = m_bauds.takeFirst();
    if (taken) {
        m_lineBaud = baud;
    } else {
        m_refusedLine = QString::number(baud);
        m_refusedSpeed = true;
    }
    tellBaud(taken);
}

void NetworkTransport::endBauds()
{
    m_baudTimer.stop();
    while (!m_bauds.isEmpty()) {
        m_bauds.removeFirst();
        tellBaud(false);
    }
}

// The next rate goes to the server only once the last one's answer is told, so whoever hears
// of a refusal finds lineRefusal() about that rate.
void NetworkTransport::tellBaud(bool taken)
{
    ++m_baudsTelling;
    QTimer::singleShot(0, this, [this, taken] {
        --m_baudsTelling;
        emit baudSet(taken);
        sendNextBaud();
    });
}

NetworkTransport::Settings NetworkTransport::lineSettings() const
{
    return {{Rfc2217Codec::BaudRate, m_line.baud},
            {Rfc2217Codec::DataSize, quint32(m_line.portDataBits())},
            {Rfc2217Codec::Parity, comPortParity(m_line.parity)},
            {Rfc2217Codec::StopSize, comPortStopSize(m_line.stopBits)}};
}

bool NetworkTransport::writeSettings(const Settings &settings)
{
    QByteArray commands;
    for (const auto &setting : settings)
        commands += Rfc2217Codec::setCommand(setting.first, setting.second);
    return m_socket->write(commands) == commands.size();
}

// A server answers with what it really set, which must be what was asked for.
bool NetworkTransport::settingsTaken(const Settings &settings,
                                     const QList<Rfc2217Codec::Answer> &answers)
{
    for (const auto &setting : settings) {
        bool taken = false;
        for (const Rfc2217Codec::Answer &answer : answers) {
            if (answer.setting == setting.first)
                taken = answer.value == setting.second;
        }
        if (!taken && setting.first == Rfc2217Codec::BaudRate)
            m_answeredBaud = answeredValue(answers, Rfc2217Codec::BaudRate);
        if (!taken)
            return false;
    }
    return true;
}

// A server that holds back a segment until the one before is acknowledged (Nagle's rule, as
// many serial servers keep it) would otherwise wait out our delayed acknowledgement, some 40 ms,
// whenever a reply comes in two segments. The kernel drops the quick mode by itself now and
// then, so it is asked for again after every read. Qt has no option for it.
void NetworkTransport::acknowledgeAtOnce()
{
#ifdef TCP_QUICKACK
    const qintptr descriptor = m_socket->socketDescriptor();
    if (descriptor < 0)
        return;
    const int on = 1;
    ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

void NetworkTransport::pump()
{
    const QByteArray bytes = m_socket->readAll();
    acknowledgeAtOnce();
    if (bytes.isEmpty())
        return;
    if (!m_firstBytesSeen) {
        m_firstBytesSeen = true;
        m_telnetHeard = !setsLine() && Rfc2217Codec::startsNegotiation(bytes);
    }
    QByteArray data = bytes;
    if (setsLine()) {
        QByteArray reply;
        QList<Rfc2217Codec::Answer> answers;
        data = m_codec.decode(bytes, &answers, &reply);
        m_answers += answers;
        // Answers nobody waits for are not kept: a server may repeat them at will.
        if (m_answers.size() > 16)
            m_answers = m_answers.mid(m_answers.size() - 16);
        if (!reply.isEmpty())
            m_socket->write(reply);
    }
    // Nothing the bus says before the line is set up answers anything of ours, and what the
    // link has not taken yet is held only up to a bound, whatever the server sends.
    if (!data.isEmpty() && m_open) {
        m_data += data.left(MaxBufferedBytes - int(m_data.size()));
        emit readyRead();
    }
    // Last, as either may end the connection.
    advanceOpen();
    baudAnswered();
}

bool NetworkTransport::isOpen() const
{
    return m_open;
}

void NetworkTransport::close()
{
    dropOpening();
    endStage();
    endBauds();
    const bool wasOpen = m_open;
    if (m_open) {
        m_open = false;
        emit aboutToClose();
    }
    replaceSocket(wasOpen);
    m_data.clear();
}

void NetworkTransport::handleDisconnected()
{
    switch (m_stage) {
    case Stage::Negotiating:
    case Stage::SettingLine:
    case Stage::Settling:
        failOpen(socketFailure(QAbstractSocket::RemoteHostClosedError));
        return;
    default:
        break;
    }
    if (!m_open)
        return;
    m_open = false;
    endBauds();
    emit aboutToClose();
    emit lost();
}

QByteArray NetworkTransport::readAll()
{
    pump();
    QByteArray data;
    data.swap(m_data);
    return data;
}

qint64 NetworkTransport::bytesAvailable() const
{
    return m_data.size() + m_socket->bytesAvailable();
}

bool NetworkTransport::write(const QByteArray &bytes)
{
    if (!m_open)
        return false;
    const QByteArray wire = setsLine() ? Rfc2217Codec::escape(bytes) : bytes;
    if (m_socket->write(wire) != wire.size())
        return false;
    m_socket->flush();
    return true;
}

QString NetworkTransport::lineRefusal() const
{
    if (m_refusedLine.isEmpty())
        return QString();
    if (!m_refusedSpeed && m_answeredBaud >= 0)
        return tr("The serial server %1 did not take the line settings %2: it answered the "
                  "speed %3.")
                .arg(m_name, m_refusedLine, QString::number(m_answeredBaud));
    if (!m_refusedSpeed)
        return tr("The serial server %1 did not take the line settings %2.")
                .arg(m_name, m_refusedLine);
    if (m_answeredBaud < 0)
        return tr("The serial server %1 did not take the line speed %2: it did not answer.")
                .arg(m_name, m_refusedLine);
    return tr("The serial server %1 did not take the line speed %2: it answered %3.")
            .arg(m_name, m_refusedLine, QString::number(m_answeredBaud));
}

QString NetworkTransport::socketFailure(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return tr("Host %1 not found.").arg(m_address.host);
    case QAbstractSocket::ConnectionRefusedError:
        return tr("%1 refused the connection: no serial server listens on TCP port %2 there.")
                .arg(m_address.host, QString::number(m_address.port));
    case QAbstractSocket::SocketTimeoutError:
        return tr("%1 did not answer in time.").arg(m_name);
    case QAbstractSocket::RemoteHostClosedError:
        return tr("The serial server %1 closed the connection. Another client may hold this "
                  "port: a serial server lets one client at a time use a port.")
                .arg(m_name);
    default:
        return tr("Cannot connect to %1: %2").arg(m_name, m_socket->errorString());
    }
}

QString NetworkTransport::telnetFailure() const
{
    NetworkPort telnet = m_address;
    telnet.kind = NetworkPort::Rfc2217;
    return tr("%1 speaks Telnet, as an RFC 2217 port does: name it %2.")
            .arg(m_name, telnet.toString());
}

QString NetworkTransport::noComPortFailure() const
{
    return tr("%1 did not agree to control the serial line (RFC 2217). If the "
              "server sends the bytes as they are, name the port tcp://%2:%3.")
            .arg(m_name, m_address.host, QString::number(m_address.port));
}

// Nothing here waits for the server: a caller that cannot go on until the port is open listens
// for opened() instead.
bool NetworkTransport::open(const QString &name, const PortLine &)
{
    m_failure = tr("%1 is a network port: it is opened by signals, never by waiting for it.")
                        .arg(name);
    return false;
}

// Over a raw connection the server's port keeps its rate: the link only notes it, for the time a
// frame takes on the wire.
bool NetworkTransport::setBaud(int)
{
    return m_open && !setsLine();
}
