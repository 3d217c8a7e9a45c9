#ifndef NETWORKTRANSPORT_H
#define NETWORKTRANSPORT_H

#include "linktransport.h"
#include "networkport.h"
#include "rfc2217codec.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QPair>
#include <QTimer>

class QTcpSocket;

// A bus behind an Ethernet serial server: raw bytes over TCP, or with the RFC 2217 Telnet
// layer, through which the line settings are set on the server's port. Opening runs by
// signals: the name is looked up, the connection made, the COM port option agreed and the line
// set, each step within a time limit of its own, and any of them may be cancelled.
class NetworkTransport : public LinkTransport
{
    Q_OBJECT

public:
    explicit NetworkTransport(QObject *parent = nullptr);
    ~NetworkTransport() override;

    // A network port never waits for its server: these refuse (a raw port takes a rate, which
    // it cannot pass on anyway), and startOpen() and startBaud() do the work by signals.
    bool open(const QString &name, const PortLine &line) override;
    bool setBaud(int baud) override;

    void startOpen(const QString &name, const PortLine &line) override;
    void cancelOpen() override;
    bool isOpen() const override;
    // Hands what is still unsent to the connection, which closes once that is out; nothing here
    // waits for it.
    void close() override;
    QString name() const override { return m_name; }
    QString failureText() const override { return m_failure; }

    QByteArray readAll() override;
    qint64 bytesAvailable() const override;
    bool write(const QByteArray &bytes) override;

    void startBaud(int baud) override;
    // The rate last set on the server's port; over raw TCP it is not known here.
    int inputBaud() const override { return setsLine() ? m_lineBaud : 0; }

    // Whether line settings reach the server's port (RFC 2217) or are fixed there (raw).
    bool setsLine() const { return m_address.kind == NetworkPort::Rfc2217; }
    // The time the connection took to be set up, a round trip to the server, in milliseconds.
    int roundTripMs() const { return m_roundTripMs; }
    // The line settings last refused by the server and what it answered, in plain words
    // (made anew on each call, in the language of the moment); empty when none was.
    QString lineRefusal() const;

    // How long connecting (and looking up the server's name) and each answer of the server
    // may take.
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int AnswerTimeoutMs = 3000;
    // Received data waiting for the link beyond this is dropped.
    static constexpr int MaxBufferedBytes = 1 << 20;

private slots:
    // Named as a slot for the lookup: Qt leaks the functor of a lookup that is aborted.
    void hostLookedUp(const QHostInfo &info);

private:
    using Settings = QList<QPair<Rfc2217Codec::Setting, quint32>>;
    // Where an open under way stands; each stage has the stage timer running.
    enum class Stage {
        Idle,
        Resolving,
        Connecting,
        NextAddress, // a connection failed; the next address is tried from the event loop
        Negotiating, // the COM port option asked for
        SettingLine, // the line settings sent, their answers awaited
        Settling     // a raw connection watched before it counts as open
    };

    void resetFor(const QString &name);
    void replaceSocket(bool graceful);
    void releaseSocket(bool graceful);
    void connectToNextAddress();
    void handleConnected();
    void handleSocketError(QAbstractSocket::SocketError error);
    void handleStageTimeout();
    void negotiate();
    void sendLine();
    void lineAnswered();
    void lineNotTaken();
    void settle();
    void advanceOpen();
    void succeedOpen();
    void failOpen(const QString &text);
    void endStage();

    void sendNextBaud();
    void baudAnswered();
    void finishBaud(bool taken);
    void endBauds();
    void tellBaud(bool taken);

    Settings lineSettings() const;
    bool writeSettings(const Settings &settings);
    bool settingsTaken(const Settings &settings, const QList<Rfc2217Codec::Answer> &answers);
    void acknowledgeAtOnce();
    void pump();
    void handleDisconnected();
    QString socketFailure(QAbstractSocket::SocketError error) const;
    QString telnetFailure() const;
    QString noComPortFailure() const;

    // One per connection: a closed one finishes its close on its own while the next connects.
    QTcpSocket *m_socket = nullptr;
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

    // The open under way.
    Stage m_stage = Stage::Idle;
    QTimer m_stageTimer;
    int m_lookupId = -1;
    QList<QHostAddress> m_addresses;
    int m_nextAddress = 0;
    QAbstractSocket::SocketError m_connectError = QAbstractSocket::UnknownSocketError;
    QElapsedTimer m_stageClock;
    PortLine m_line;
    // The settings sent last, whose answers are awaited.
    Settings m_asked;

    // The rates asked for by startBaud(), oldest first; the first is with the server while
    // the answer timer runs.
    QList<int> m_bauds;
    QTimer m_baudTimer;
    // Answers decided but not told yet.
    int m_baudsTelling = 0;
};

#endif // NETWORKTRANSPORT_H
