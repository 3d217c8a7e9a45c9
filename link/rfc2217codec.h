#ifndef RFC2217CODEC_H
#define RFC2217CODEC_H

#include <QByteArray>
#include <QList>

// The Telnet layer of an RFC 2217 serial server, reduced to what the link needs: binary
// transmission both ways, the COM port option's four line settings and the server's answers
// to them, and the doubling of 0xFF in the data. Bytes in, bytes out; no socket, so every
// state the stream can leave it in can be tried from a table.
class Rfc2217Codec
{
public:
    // The line settings, numbered as the COM port option numbers its commands.
    enum Setting : quint8 { BaudRate = 1, DataSize = 2, Parity = 3, StopSize = 4 };

    // A server's report of what it set, e.g. the rate it really took.
    struct Answer
    {
        Setting setting;
        quint32 value;
    };

    // What the client says first: it will send and wants to receive binary data, and will
    // control the COM port.
    static QByteArray greeting();
    // Whether a server's first bytes open a Telnet negotiation (IAC and an option verb), as
    // a Telnet server's do before any data.
    static bool startsNegotiation(const QByteArray &bytes);
    // Data for the server, with every 0xFF doubled.
    static QByteArray escape(const QByteArray &data);
    // A command that sets one line setting; a rate goes in four bytes, the rest in one.
    static QByteArray setCommand(Setting setting, quint32 value);

    // Takes the next bytes from the server and returns the data among them. Answers to the line
    // settings are appended to `answers`; what the client must reply to the server's own
    // requests is appended to `reply`. Sequences split between calls are completed later.
    QByteArray decode(const QByteArray &bytes, QList<Answer> *answers, QByteArray *reply);

    // Whether the server has agreed to the COM port option; answers come only after that.
    bool comPortAccepted() const { return m_comPortAccepted; }

    // A subnegotiation longer than this is none we asked for; the rest of it is skipped.
    static constexpr int MaxSubnegotiation = 32;

private:
    enum State { Data, Command, Option, Sub, SubCommand };

    void takeOption(quint8 option, QByteArray *reply);
    void takeSubnegotiation(QList<Answer> *answers) const;

    State m_state = Data;
    quint8 m_verb = 0;
    QByteArray m_sub;
    bool m_subOverflow = false;
    bool m_comPortAccepted = false;
};

#endif // RFC2217CODEC_H
