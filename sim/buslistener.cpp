/*
 * Bridges one TCP client and the serial line in both directions. `listen` opens the line and the
 * server. `accept` adopts the first client and turns away others while it stays connected. `toBus`
 * and `toClient` then copy whatever arrives on one side to the other. `m_client` is the state they
 * share: while it is null, bytes from the line are read and discarded.
 */
#include "buslistener.h"

#include <QTcpSocket>

BusListener::BusListener(QObject *parent)
    : QObject(parent)
    , m_server(this)
    , m_line(this)
{
    connect(&m_server, &QTcpServer::newConnection, this, &BusListener::accept);
    connect(&m_line, &QIODevice::readyRead, this, &BusListener::toClient);
}

bool BusListener::listen(const QString &devicePath, const QHostAddress &address, quint16 port)
{
    m_line.setPortName(devicePath);
    m_line.setBaudRate(115200);
    m_line.setDataBits(QSerialPort::Data8);
    m_line.setParity(QSerialPort::NoParity);
    m_line.setStopBits(QSerialPort::OneStop);
    m_line.setFlowControl(QSerialPort::NoFlowControl);
    // The server starts only if the line opened, because && stops at the first failure.
    return m_line.open(QIODevice::ReadWrite) && m_server.listen(address, port);
}

bool BusListener::parseAddress(const QString &text, QHostAddress *address, quint16 *port)
{
    // The last colon splits host from port, so "[::1]:5000" gives host "::1" and port 5000; a
    // colon at position 0 means an empty host and is refused.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint number = text.mid(colon + 1).toUInt(&ok, 10);
    if (!ok || number > 65535 || !address->setAddress(host))
        return false;
    *port = quint16(number);
    return true;
}

void BusListener::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_client) {
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        m_client = socket;
        // Low delay turns off Nagle's algorithm, so short frames are not held back.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QIODevice::readyRead, this, &BusListener::toBus);
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            if (m_client == socket)
                m_client = nullptr;
            socket->deleteLater();
        });
        // What the bus sent while nobody listened is lost, as on a line without a listener.
        m_line.readAll();
    }
}

void BusListener::toBus()
{
    if (m_client)
        m_line.write(m_client->readAll());
}

void BusListener::toClient()
{
    // The line is drained even with no client.
    const QByteArray bytes = m_line.readAll();
    if (m_client)
        m_client->write(bytes);
}
