/*
 * Plays an RFC 2217 server on a loopback port chosen by the system. A background thread accepts
 * one client at a time. Each client's bytes are split into Telnet commands, which are answered at
 * once, and serial data, which is decoded into frames for the reader to answer. A baud rate in the
 * refused list is answered with the last accepted rate. The counters are atomics, so the test
 * thread can read them while the server runs.
 */
#include "refusingserialserver.h"

#include "framecodec.h"
#include "rfc2217codec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char Iac = char(255);
constexpr quint8 Sb = 250;
constexpr quint8 Will = 251;
constexpr quint8 Dont = 254;
constexpr quint8 ComPortOption = 44;
constexpr quint8 SetBaudRate = 1;
// An RFC 2217 server answers a command with the client's code plus 100.
constexpr quint8 ServerOffset = 100;
constexpr int PollMs = 50;
const QByteArray SubnegotiationEnd("\xff\xf0", 2);
// DO COM-PORT-OPTION, DO BINARY, WILL BINARY.
const QByteArray Agreement = QByteArray::fromHex("fffd2cfffd00fffb00");

} // namespace

RefusingSerialServer::RefusingSerialServer(uint8_t readerAddress, const QList<int> &refusedRates)
    : m_readerAddress(readerAddress)
    , m_refusedRates(refusedRates)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(m_listener, 4) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return;
    m_port = ntohs(address.sin_port);
    // Started only once listening succeeded; on any failure m_port stays 0, so isListening is
    // false and no thread exists.
    m_thread = std::thread([this] { run(); });
}

RefusingSerialServer::~RefusingSerialServer()
{
    // Both loops check m_stop every PollMs, so join returns soon after, even while a client is
    // connected.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

QString RefusingSerialServer::url() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port);
}

void RefusingSerialServer::run()
{
    while (!m_stop) {
        pollfd waiting {m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, PollMs) != 1)
            continue;
        // Clients are served one after the other; a second connection waits in the backlog of 4
        // until serve returns.
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        serve(client);
        ::close(client);
    }
}

void RefusingSerialServer::serve(int client)
{
    QByteArray pending;
    QByteArray frames;
    bool agreed = false;
    while (!m_stop) {
        pollfd waiting {client, POLLIN, 0};
        if (::poll(&waiting, 1, PollMs) != 1)
            continue;
        char buffer[512];
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        // Zero when the peer closed, negative on error; either ends this client, and its unparsed
        // bytes are dropped.
        if (got <= 0)
            return;
        pending.append(buffer, int(got));
        takeTelnet(client, pending, frames, agreed);
        answerFrames(client, frames);
    }
}

// Splits what came into data and Telnet commands; an incomplete command waits in `pending`.
void RefusingSerialServer::takeTelnet(int client, QByteArray &pending, QByteArray &data,
                                      bool &agreed)
{
    int at = 0;
    while (at < pending.size()) {
        if (pending.at(at) != Iac) {
            data.append(pending.at(at++));
            continue;
        }
        // A lone IAC at the end of the buffer waits for its verb in the next read.
        if (at + 1 >= pending.size())
            break;
        const quint8 verb = quint8(pending.at(at + 1));
        // IAC IAC is an escaped data byte of 255.
        if (verb == quint8(Iac)) {
            data.append(Iac);
            at += 2;
        } else if (verb >= Will && verb <= Dont) {
            if (at + 2 >= pending.size())
                break;
            // Only the first WILL COM-PORT-OPTION of a connection gets the agreement; every other
            // option verb is consumed without a reply.
            if (verb == Will && quint8(pending.at(at + 2)) == ComPortOption && !agreed) {
                send(client, Agreement);
                agreed = true;
            }
            at += 3;
        } else if (verb == Sb) {
            // The body between SB and SE has its doubled 255 bytes undone before it is parsed.
            const int end = pending.indexOf(SubnegotiationEnd, at + 2);
            if (end < 0)
                break;
            takeComPortCommand(client,
                               pending.mid(at + 2, end - at - 2).replace("\xff\xff", "\xff"));
            at = end + 2;
        } else {
            // Any other two-byte command is skipped.
            at += 2;
        }
    }
    // Only consumed bytes are removed, so a command cut by a read boundary is finished by the next
    // call.
    pending.remove(0, at);
}

void RefusingSerialServer::takeComPortCommand(int client, const QByteArray &sub)
{
    if (sub.size() < 2 || quint8(sub.at(0)) != ComPortOption)
        return;
    const quint8 code = quint8(sub.at(1));
    QByteArray value = sub.mid(2);
    // Four bytes, big-endian: 00 01 C2 00 gives 115200.
    if (code == SetBaudRate && value.size() == 4) {
        const quint32 asked = (quint32(quint8(value.at(0))) << 24)
                | (quint32(quint8(value.at(1))) << 16) | (quint32(quint8(value.at(2))) << 8)
                | quint32(quint8(value.at(3)));
        // Stays set until a later rate is accepted, so every frame heard meanwhile counts.
        m_atRefused = m_refusedRates.contains(int(asked));
        if (m_atRefused) {
            ++m_refusals;
            // What the port really has, which is not what was asked for.
            for (int i = 0; i < 4; ++i)
                value[i] = char(m_portBaud >> (8 * (3 - i)));
        } else {
            m_portBaud = asked;
        }
    }
    // Every command is echoed with its value, or with the kept rate for a refusal, and its 255
    // bytes doubled again.
    const QByteArray answer = QByteArray(1, Iac) + char(Sb) + char(ComPortOption)
            + char(code + ServerOffset) + QByteArray(value).replace("\xff", "\xff\xff") + Iac
            + char(240);
    send(client, answer);
}

void RefusingSerialServer::answerFrames(int client, QByteArray &frames)
{
    for (const UARTMessage &frame : FrameCodec::decode(frames)) {
        // Counted for every decoded frame, whatever its address.
        if (m_atRefused)
            ++m_framesAfterRefusal;
        if (frame.addr != m_readerAddress)
            continue;
        QByteArray reply;
        // An empty frame gets an empty reply, "ATI" gets an identity text, and any other data gets
        // no answer.
        if (frame.data.isEmpty())
            reply = FrameCodec::encode(frame.addr, QByteArray(""));
        else if (frame.data == "ATI")
            reply = FrameCodec::encode(frame.addr, "Tagvane test reader\r\nOK\r\n");
        if (!reply.isEmpty())
            send(client, Rfc2217Codec::escape(reply));
    }
}

// MSG_NOSIGNAL keeps a closed client from raising SIGPIPE; errors and short sends are ignored.
void RefusingSerialServer::send(int client, const QByteArray &bytes)
{
    ::send(client, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}
