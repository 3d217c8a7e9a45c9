#include "networktransport.h"

#include "portsettings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QSerialPort>

namespace {

// A server that takes a client only to close on it again (one that already serves another
// client) does so at once; a raw connection is watched this long before it counts as open.
constexpr int MinSettleMs = 100;
constexpr int MaxSettleMs = 500;

quint32 comPortParity(int parity)
{
    switch (parity) {
    case QSerialPort::OddParity:
        return 2;
    case QSerialPort::EvenParity:
        return 3;
    case QSerialPort::MarkParity:
        return 4;
    case QSerialPort::SpaceParity:
        return 5;
    default:
        return 1;
    }
}

// The COM port option numbers stop bits as the serial port does: 1, 2, and 3 for one and a half.
quint32 comPortStopSize(int stopBits)
{
    return quint32(stopBits);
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
    , m_socket(this)
{
    connect(&m_socket, &QIODevice::readyRead, this, &NetworkTransport::pump);
    connect(&m_socket, &QAbstractSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) {
                if (state == QAbstractSocket::UnconnectedState)
                    handleDisconnected();
            });
}

bool NetworkTransport::open(const QString &name, const QVariantHash &line, const QString &group)
{
    close();
    m_name = name;
    m_codec = Rfc2217Codec();
    m_data.clear();
    m_answers.clear();
    m_failure.clear();
    m_refusedLine.clear();
    m_roundTripMs = 0;
    m_lineBaud = 0;
    m_firstBytesSeen = false;
    m_telnetHeard = false;
    QString error;
    if (!NetworkPort::parse(name, &m_address, &error))
        return fail(error);
    if (!connectToServer())
        return false;
    if (setsLine()) {
        if (!negotiateComPort() || !setLine(line, group))
            return false;
    } else {
        const int settleMs = qBound(MinSettleMs, 4 * m_roundTripMs, MaxSettleMs);
        if (m_socket.waitForDisconnected(settleMs))
            return fail(socketFailure(QAbstractSocket::RemoteHostClosedError));
        // Such a server doubles or swallows every 0xFF byte of ours: frames would be lost
        // without a word.
        if (m_telnetHeard) {
            NetworkPort telnet = m_address;
            telnet.kind = NetworkPort::Rfc2217;
            return fail(tr("%1 speaks Telnet, as an RFC 2217 port does: name it %2.")
                                .arg(m_name, telnet.toString()));
        }
    }
    m_open = true;
    return true;
}

bool NetworkTransport::connectToServer()
{
    const QHostInfo info = QHostInfo::fromName(m_address.host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return fail(socketFailure(QAbstractSocket::HostNotFoundError));
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    // A name may stand for several addresses; the server may listen on only one of them.
    for (const QHostAddress &address : info.addresses()) {
        QElapsedTimer clock;
        clock.start();
        m_socket.connectToHost(address, m_address.port);
        if (m_socket.waitForConnected(ConnectTimeoutMs)) {
            m_roundTripMs = int(qMax<qint64>(clock.elapsed(), 1));
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            return true;
        }
        error = m_socket.error() == QAbstractSocket::UnknownSocketError
                ? QAbstractSocket::SocketTimeoutError
                : m_socket.error();
        m_socket.abort();
    }
    return fail(socketFailure(error));
}

bool NetworkTransport::negotiateComPort()
{
    m_socket.write(Rfc2217Codec::greeting());
    QDeadlineTimer deadline(AnswerTimeoutMs);
    // Through a tunnel the connection is made at its near end at once; the server's answer
    // is the first to cross the whole way.
    QElapsedTimer answer;
    answer.start();
    while (!m_codec.comPortAccepted()) {
        if (!waitForServer(int(deadline.remainingTime()))) {
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return fail(socketFailure(QAbstractSocket::RemoteHostClosedError));
            return fail(tr("%1 did not agree to control the serial line (RFC 2217). If the "
                           "server sends the bytes as they are, name the port tcp://%2:%3.")
                                .arg(m_name, m_address.host, QString::number(m_address.port)));
        }
    }
    m_roundTripMs = qMax(m_roundTripMs, int(answer.elapsed()));
    return true;
}

bool NetworkTransport::setLine(const QVariantHash &given, const QString &group)
{
    // An empty line is the defaults, as for a local port.
    const QVariantHash line = usablePortParameters(given, group);
    const auto value = [&](const char *key) {
        return line.value(group + QLatin1Char('/') + QLatin1String(key)).toInt();
    };
    if (sendSettings({{Rfc2217Codec::BaudRate, quint32(value("Baud"))},
                      {Rfc2217Codec::DataSize, quint32(value("Bits"))},
                      {Rfc2217Codec::Parity, comPortParity(value("Parity"))},
                      {Rfc2217Codec::StopSize, comPortStopSize(value("StopBits"))}})) {
        m_lineBaud = value("Baud");
        return true;
    }
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return fail(socketFailure(QAbstractSocket::RemoteHostClosedError));
    m_refusedLine = lineSettingsText(line, group);
    m_refusedSpeed = false;
    return fail(lineRefusal());
}

bool NetworkTransport::sendSettings(const QList<QPair<Rfc2217Codec::Setting, quint32>> &settings)
{
    m_answers.clear();
    m_answeredBaud = -1;
    QByteArray commands;
    for (const auto &setting : settings)
        commands += Rfc2217Codec::setCommand(setting.first, setting.second);
    if (m_socket.write(commands) != commands.size())
        return false;
    QList<Rfc2217Codec::Answer> answers;
    if (!waitForAnswers(settings.size(), &answers))
        return false;
    // A server answers with what it really set, which must be what was asked for.
    for (const auto &setting : settings) {
        bool taken = false;
        for (const Rfc2217Codec::Answer &answer : qAsConst(answers)) {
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

bool NetworkTransport::waitForAnswers(int count, QList<Rfc2217Codec::Answer> *answers)
{
    QDeadlineTimer deadline(AnswerTimeoutMs);
    while (m_answers.size() < count) {
        if (!waitForServer(int(deadline.remainingTime())))
            return false;
    }
    *answers = m_answers;
    m_answers.clear();
    return true;
}

bool NetworkTransport::waitForServer(int ms)
{
    if (ms <= 0 || m_socket.state() != QAbstractSocket::ConnectedState)
        return false;
    // The socket's readyRead runs pump() from inside the wait.
    return m_socket.waitForReadyRead(ms);
}

void NetworkTransport::pump()
{
    const QByteArray bytes = m_socket.readAll();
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
            m_socket.write(reply);
    }
    // Nothing the bus says before the line is set up answers anything of ours, and what the
    // link has not taken yet is held only up to a bound, whatever the server sends.
    if (data.isEmpty() || !m_open)
        return;
    m_data += data.left(MaxBufferedBytes - int(m_data.size()));
    emit readyRead();
}

bool NetworkTransport::isOpen() const
{
    return m_open;
}

void NetworkTransport::close()
{
    if (m_open) {
        m_open = false;
        emit aboutToClose();
        m_socket.flush();
        m_socket.disconnectFromHost();
    }
    m_socket.abort();
    m_data.clear();
}

void NetworkTransport::handleDisconnected()
{
    if (!m_open)
        return;
    m_open = false;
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
    return m_data.size() + m_socket.bytesAvailable();
}

bool NetworkTransport::write(const QByteArray &bytes)
{
    if (!m_open)
        return false;
    const QByteArray wire = setsLine() ? Rfc2217Codec::escape(bytes) : bytes;
    if (m_socket.write(wire) != wire.size())
        return false;
    m_socket.flush();
    return true;
}

bool NetworkTransport::setBaud(int baud)
{
    // Over a raw connection the server's port keeps its rate; that was said when it opened.
    if (!m_open || !setsLine())
        return m_open;
    m_refusedLine.clear();
    if (sendSettings({{Rfc2217Codec::BaudRate, quint32(baud)}})) {
        m_lineBaud = baud;
        return true;
    }
    m_refusedLine = QString::number(baud);
    m_refusedSpeed = true;
    return false;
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

bool NetworkTransport::fail(const QString &text)
{
    m_failure = text;
    m_socket.abort();
    return false;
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
        return tr("Cannot connect to %1: %2").arg(m_name, m_socket.errorString());
    }
}
