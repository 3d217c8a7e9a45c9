#ifndef BUSLISTENER_H
#define BUSLISTENER_H

#include <QHostAddress>
#include <QObject>
#include <QSerialPort>
#include <QTcpServer>

class QTcpSocket;

// Serves the bus on a TCP port as a serial server does in raw mode: the bytes of one client go
// to the bus's pseudo-terminal as they are, and the bus's bytes back; the line stays at
// 115200 8N1. Like such a server it takes one client at a time and closes on any other.
class BusListener : public QObject
{
    Q_OBJECT

public:
    explicit BusListener(QObject *parent = nullptr);

    // Opens `devicePath` (the bus's pseudo-terminal) and listens on `address`:`port`; port 0
    // takes a free one. False when either fails.
    bool listen(const QString &devicePath, const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    // A client is connected; another is turned away until it has gone.
    bool hasClient() const { return m_client != nullptr; }

    // Parses "HOST:PORT" as given to --listen; HOST is an IPv4 address or one in brackets.
    static bool parseAddress(const QString &text, QHostAddress *address, quint16 *port);

private:
    void accept();
    void toBus();
    void toClient();

    QTcpServer m_server;
    QSerialPort m_line;
    QTcpSocket *m_client = nullptr;
};

#endif // BUSLISTENER_H
