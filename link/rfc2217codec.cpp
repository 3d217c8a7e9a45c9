#include "rfc2217codec.h"

#include <initializer_list>

namespace {

constexpr quint8 Iac = 255;
constexpr quint8 Dont = 254;
constexpr quint8 Do = 253;
constexpr quint8 Wont = 252;
constexpr quint8 Will = 251;
constexpr quint8 Sb = 250;
constexpr quint8 Se = 240;
constexpr quint8 Binary = 0;
constexpr quint8 ComPortOption = 44;
// The server answers a client command with the command's number plus this.
constexpr quint8 ServerOffset = 100;

QByteArray bytes(std::initializer_list<quint8> values)
{
    QByteArray result;
    for (quint8 value : values)
        result.append(char(value));
    return result;
}

QByteArray command(quint8 verb, quint8 option)
{
    return bytes({Iac, verb, option});
}

} // namespace

QByteArray Rfc2217Codec::greeting()
{
    return command(Will, Binary) + command(Do, Binary) + command(Will, ComPortOption);
}

bool Rfc2217Codec::startsNegotiation(const QByteArray &bytes)
{
    if (bytes.size() < 2 || quint8(bytes.at(0)) != Iac)
        return false;
    const quint8 verb = quint8(bytes.at(1));
    return verb == Sb || (verb >= Will && verb <= Dont);
}

QByteArray Rfc2217Codec::escape(const QByteArray &data)
{
    QByteArray escaped;
    escaped.reserve(data.size() + data.count(char(Iac)));
    for (char byte : data) {
        escaped.append(byte);
        if (quint8(byte) == Iac)
            escaped.append(byte);
    }
    return escaped;
}

QByteArray Rfc2217Codec::setCommand(Setting setting, quint32 value)
{
    QByteArray body;
    if (setting == BaudRate) {
        for (int shift = 24; shift >= 0; shift -= 8)
            body.append(char(quint8(value >> shift)));
    } else {
        body.append(char(quint8(value)));
    }
    return bytes({Iac, Sb, ComPortOption, setting}) + escape(body) + bytes({Iac, Se});
}

QByteArray Rfc2217Codec::decode(const QByteArray &input, QList<Answer> *answers, QByteArray *reply)
{
    QByteArray data;
    for (char c : input) {
        const quint8 byte = quint8(c);
        switch (m_state) {
        case Data:
            if (byte == Iac)
                m_state = Command;
            else
                data.append(c);
            break;
        case Command:
            m_state = Data;
            if (byte == Iac) {
                data.append(c);
            } else if (byte >= Will && byte <= Dont) {
                m_verb = byte;
                m_state = Option;
            } else if (byte == Sb) {
                m_sub.clear();
                m_subOverflow = false;
                m_state = Sub;
            }
            // Anything else (no-operation, go-ahead, a stray end of subnegotiation) means
            // nothing on a binary line.
            break;
        case Option:
            takeOption(byte, reply);
            m_state = Data;
            break;
        case Sub:
            if (byte == Iac) {
                m_state = SubCommand;
            } else if (m_sub.size() < MaxSubnegotiation) {
                m_sub.append(c);
            } else {
                m_subOverflow = true;
            }
            break;
        case SubCommand:
            if (byte == Iac) {
                if (m_sub.size() < MaxSubnegotiation)
                    m_sub.append(c);
                else
                    m_subOverflow = true;
                m_state = Sub;
            } else {
                // IAC SE ends it; by the protocol any other command does too, and is lost.
                if (!m_subOverflow)
                    takeSubnegotiation(answers);
                m_sub.clear();
                m_state = Data;
            }
            break;
        }
    }
    return data;
}

// Binary both ways and the COM port option were asked for in the greeting, so the server's
// agreement needs no answer; every other option the server offers or asks for is refused. A
// refusal is never answered, so two ends cannot keep confirming each other.
void Rfc2217Codec::takeOption(quint8 option, QByteArray *reply)
{
    const bool enable = m_verb == Will || m_verb == Do;
    const bool serverSide = m_verb == Will || m_verb == Wont;
    if (option == Binary)
        return;
    if (!serverSide && option == ComPortOption) {
        m_comPortAccepted = enable;
        return;
    }
    if (enable)
        reply->append(command(serverSide ? Dont : Wont, option));
}

void Rfc2217Codec::takeSubnegotiation(QList<Answer> *answers) const
{
    if (m_sub.size() < 3 || quint8(m_sub.at(0)) != ComPortOption)
        return;
    const int code = quint8(m_sub.at(1)) - ServerOffset;
    if (code < BaudRate || code > StopSize)
        return;
    const QByteArray value = m_sub.mid(2);
    const int expected = code == BaudRate ? 4 : 1;
    if (value.size() != expected)
        return;
    quint32 number = 0;
    for (char byte : value)
        number = (number << 8) | quint8(byte);
    answers->append(Answer {Setting(code), number});
}
