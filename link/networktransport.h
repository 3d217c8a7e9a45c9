#ifndef NETWORKTRANSPORT_H
#define NETWORKTRANSPORT_H

#include "linktransport.h"
#include "networkport.h"
#include "rfc2217codec.h"

#include <QAbstractSocket>
#include <QTcpSocket>

// A bus behind an Ethernet serial server: raw bytes over TCP, or with the RFC 2217 Telnet
// layer, through which the line settings are set on the server's port. Opening and setting
// the line wait for the server like opening a local port waits for the device.
class NetworkTransport : public LinkTransport
{
    Q_OBJECT

public:
    explicit NetworkTransport(QObject *parent = nullptr);

    bool open(const QString &name, const QVariantHash &line, const QString &group) override;
    bool isOpen() const override;
    void close() override;
    QString name() const override { return m_name; }
    QString failureText() const override { return m_failure; }

    QByteArray readAll() override;
    qint64 bytesAvailable() const override;
    bool write(const QByteArray &bytes) override;

    bool setBaud(int baud) override;
    // The rate last set on the server's port; over raw TCP it is not known here.
    int inputBaud() const override { return setsLine() ? m_lineBaud : 0; }

    // Whether line settings reach the server's port (RFC 2217) or are fixed there (raw).
    bool setsLine() const { return m_address.kind == NetworkPort::Rfc2217; }
    // The time the connection took to be set up, a round trip to the server, in milliseconds.
    int roundTripMs() const { return m_roundTripMs; }
    // The line settings last refused by the server and what it answered, in plain words
    // (made anew on each call, in the language of the moment); empty when none was.
    QString lineRefusal() const;

    // How long connecting and each answer of the server may take.
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int AnswerTimeoutMs = 3000;
    // Received data waiting for the link beyond this is dropped.
    static constexpr int MaxBufferedBytes = 1 << 20;

private:
    bool connectToServer();
    bool setLine(const QVariantHash &line, const QString &group);
    bool negotiateComPort();
    bool sendSettings(const QList<QPair<Rfc2217Codec::Setting, quint32>> &settings);
    bool waitForAnswers(int count, QList<Rfc2217Codec::Answer> *answers);
    bool waitForServer(int ms);
    void pump();
    void handleDisconnected();
    bool fail(const QString &text);
    QString socketFailure(QAbstractSocket::SocketError error) const;

    QTcpSocket m_socket;
    QString m_name;
    NetworkPort m_address;
    Rfc2217Codec m_codec;
    QByteArray m_data;
    QList<Rfc2217Codec::Answer> m_answers;
    QString m_failure;
    // What the server last refused: a speed, or a whole line; and the rate it answered with
    // instead, -1 when it gave no answer about the rate.
    QString m_refusedLine;
    bool m_refusedSpeed = false;
    qint64 m_answeredBaud = -1;
    int m_roundTripMs = 0;
    int m_lineBaud = 0;
    bool m_open = false;
    // What a raw port's server said first was Telnet negotiation: it is an RFC 2217 port.
    bool m_firstBytesSeen = false;
    bool m_telnetHeard = false;
};

#endif // NETWORKTRANSPORT_H
