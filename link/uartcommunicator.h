#ifndef UARTCOMMUNICATOR_H
#define UARTCOMMUNICATOR_H

#include "framecodec.h"
#include "portline.h"
#include "uartmessage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QVariantHash>

#include <optional>

// The one link to the reader: frames outgoing payloads, cuts the incoming byte stream back
// into checked frames and keeps them, oldest first, until someone takes them.
class LinkTransport;
class NetworkTransport;
class SerialTransport;

class UARTCommunicator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int baud READ baud WRITE setBaud)
    Q_PROPERTY(uint8_t target READ target WRITE setTarget)
    Q_PROPERTY(QString portName READ portName)

public:
    // What a wait for a reply adds to the time the reader is given: the adapter's, the
    // system's and the bus's own delays.
    static constexpr int WaitMarginMs = 500;

    explicit UARTCommunicator(QObject *parent = nullptr);
    ~UARTCommunicator() override;

    int baud() const { return m_baud; }
    void setBaud(int baud) { applyBaud(baud); }
    // Changes the open port's line speed; false when the port did not take it (the line stays
    // where it was), with lineRefusal() saying so. An open RFC 2217 port is left as it is (false,
    // nothing refused): its server's answer comes by startBaudChange(). A closed port takes the
    // speed when it next opens.
    bool applyBaud(int baud);
    // The line setting the port or its serial server last refused, in plain words for the user
    // (made anew on each call, in the language of the moment): by the last applyBaud() or
    // startBaudChange(), or by a failed open. Empty when it was taken.
    QString lineRefusal() const;
    uint8_t target() const { return m_target; }
    void setTarget(uint8_t target) { m_target = target; }
    QString portName() const;

    // Milliseconds since the port was last opened; -1 before it ever was.
    qint64 msSinceOpen() const;

    // Whether the open port is a serial server on the network rather than a port of this
    // computer; and the round trip to that server (0 for a local port): measured when
    // connecting, and raised at once by a reply that took longer, as through a tunnel whose
    // delay grew since, then eased back as replies come quicker.
    bool isNetworkPort() const;
    int roundTripMs() const;
    // What the user should hear once after opening, empty when nothing: over raw TCP the line
    // settings stay as the server has them.
    QString openNotice() const;
    // A warning for writing keys over the open port, empty when the port is local.
    QString keysExposedWarning() const;

    // Whether the adapter sends back every frame written to it, as many RS-485 adapters do.
    // Unknown until a command other than a probe has shown it: its exact copy coming back
    // before any reply is the adapter's echo; a reply from the reader first means none. Learnt
    // anew each time the port opens. Once known, one copy of every frame sent, probes
    // included, is taken as its echo: set aside (the monitor hears of it), never queued.
    enum class Echo { Unknown, None, Echoes };
    Echo echo() const { return m_echo; }
    // How many echoes were set aside since the port opened.
    int echoCount() const { return m_echoCount; }
    // Nothing has shown yet whether the adapter echoes, and no check went out since the port
    // opened: a walk of probes alone could not tell an echo from a reply.
    bool wantsEchoCheck() const;
    // Sends the check: "ATI" to `address`, which any reader takes without harm. False when it
    // could not be sent.
    bool sendEchoCheck(uint8_t address);

signals:
    void readyRead();
    void disconnected();
    // For a monitor of the line. Emitted only when a frame went out whole, and for what came in
    // before the readyRead() of the same bytes; none of them may start a nested event loop.
    void frameSent(uint8_t addr, const QByteArray &payload, const QByteArray &raw);
    void frameReceived(uint8_t addr, const QByteArray &payload, bool sumGood);
    void bytesSkipped(const QByteArray &bytes);
    // A whole frame that answered nothing asked, as whoever awaited a reply judged it.
    void frameSetAside(uint8_t addr, const QByteArray &payload);
    // The port, or a serial server on the network, did not take a new line speed; `text` names it.
    void lineRefused(const QString &text);
    // The adapter was found to echo what it sends: once for a port, however often it opens.
    void echoRecognised();
    // An echo arrived after a check, or the addressed reader answered first: echo() is known.
    void echoSettled();
    // The end of startOpen(): the port is open, or it would not open or the open was cancelled.
    void opened();
    void openFailed();
    // The end of startBaudChange().
    void baudApplied(bool taken);

public slots:
    bool sendPattern();
    bool sendto(uint8_t addr, const QByteArray &msg);
    bool sendto(const UARTMessage &msg);
    bool send(const QByteArray &msg);
    void readAll();

private slots:
    void hnd_readyRead();

public:
    Q_INVOKABLE bool isOpen() const;
    // Opens `port` with the line in `cfg` (keys "RS485/Baud", ...); an empty one is the
    // defaults. The settings store is the front end's: it reads the line and hands it over.
    // Instant for a local port; a network port is refused (false, openFailureText() says so),
    // as only startOpen() reaches a serial server without waiting for it.
    Q_INVOKABLE bool open(const QString &port, const QVariantHash &cfg = QVariantHash());
    // The same at a line already read.
    bool open(const QString &port, const PortLine &line);
    // The same without holding up the caller: a network port's name lookup, connection and
    // line negotiation run by signals. Ends with opened() or openFailed(), always after this
    // call has returned, also for a local port; openFailureText() then says why. Another
    // startOpen() or open() replaces an open under way, which then ends without a signal.
    void startOpen(const QString &port, const PortLine &line = PortLine());
    // Gives up an open under way, at whatever step it is: openFailed() follows, with
    // openFailureText() saying it was cancelled, and the port stays closed. close() does the
    // same to an open under way.
    void cancelOpen();
    bool isOpening() const { return m_opening; }
    // applyBaud() by signals: baudApplied() tells whether the line took the rate, always after
    // this call has returned; lineRefused() comes first when it did not. Rates asked for one
    // after the other are answered in that order.
    void startBaudChange(int baud);
    Q_INVOKABLE void close();
    Q_INVOKABLE void drop();
    Q_INVOKABLE void clear();
    Q_INVOKABLE bool pending() const;
    Q_INVOKABLE int queue() const;
    Q_INVOKABLE UARTMessage get();
    // For the monitor: the frame taken with get() was no reply to what was asked.
    void noteSetAside(const UARTMessage &message)
    {
        emit frameSetAside(message.addr, message.data);
    }
    // Discards every queued message as one that answers nothing asked, telling the monitor.
    void setAsideQueued();
    // Whether a message is queued or received bytes wait to be read, at once: the link never
    // waits; listen to readyRead(). `ms` is not used.
    Q_INVOKABLE bool waitMessageReady(int ms = 30000);
    // What the last failed open() ran into; NoError after a successful one.
    QSerialPort::SerialPortError openError() const { return m_openError; }
    // The same in plain words for the user, for a local port and a network one alike.
    QString openFailureText() const;

private:
    void prepareOpen(const QString &port);
    void takeOpenResult(bool opened);
    void transportOpened(LinkTransport *transport);
    void transportOpenFailed(LinkTransport *transport);
    void transportBaudSet(LinkTransport *transport, bool taken);
    bool settleBaud(int baud, bool taken, bool stillOpen);
    bool writeAll(const QByteArray &bytes);
    void queueAndAnnounce(const QList<UARTMessage> &messages, const QList<FrameCodec::Cut> &cuts);
    bool isWatched() const;
    void reportCuts(const QList<FrameCodec::Cut> &cuts);
    void takeRoundTrip(const UARTMessage &first);
    void noteSent(uint8_t addr, const QByteArray &payload);
    bool takeEcho(const UARTMessage &message);
    void resetEcho();

    int m_baud = 115200;
    uint8_t m_target = 0;
    SerialTransport *m_serial;
    NetworkTransport *m_network;
    LinkTransport *m_transport;
    // At most the start of one frame still arriving, so fewer bytes than the longest frame
    // (see FrameCodec::decode()): however the line floods, it never holds more.
    QByteArray m_rxBuffer;
    QList<UARTMessage> m_messages;
    QSerialPort::SerialPortError m_openError = QSerialPort::NoError;
    bool m_lineRefused = false;
    Echo m_echo = Echo::Unknown;
    bool m_echoChecked = false;
    int m_echoCount = 0;
    // The frames sent whose echo has not come back yet, oldest first; while the echo is
    // unknown, the last command other than a probe is the one that can show it.
    QList<UARTMessage> m_unechoed;
    std::optional<UARTMessage> m_echoWitness;
    QString m_echoToldFor;
    int m_refusedBaud = 0;
    QElapsedTimer m_sinceOpen;
    // Since the last frame went out over a network port, until the first frame after it.
    QElapsedTimer m_sinceSent;
    int m_sentBytes = 0;
    int m_replyRoundTripMs = 0;
    bool m_opening = false;
    // The rate changes under way, oldest first, with the transport each went to: a transport
    // answers its own in turn.
    struct BaudChange
    {
        LinkTransport *transport;
        int baud;
    };
    QList<BaudChange> m_baudChanges;
};

#endif // UARTCOMMUNICATOR_H
