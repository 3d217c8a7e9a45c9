/*
 * Checks the RFC 2217 client codec in two ways. A stream decoded in one call must give the same
 * data, answers and reply bytes as the same stream fed in pieces to a second codec. Escaped data
 * placed around one server baud-rate answer must come back intact, with that answer reported and
 * nothing sent back.
 */
#include "fuzzcheck.h"
#include "rfc2217codec.h"

#include <cstdint>

using FuzzCheck::require;

namespace {

// Collects decode()'s return value together with what it appends through its two out-parameters.
struct Decoded
{
    QByteArray data;
    QList<Rfc2217Codec::Answer> answers;
    QByteArray reply;
};

bool sameAnswers(const QList<Rfc2217Codec::Answer> &a, const QList<Rfc2217Codec::Answer> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).setting != b.at(i).setting || a.at(i).value != b.at(i).value)
            return false;
    }
    return true;
}

// Whatever the server sends, cut wherever TCP cuts it, decodes the same; nothing it sends makes
// the client say more than a few bytes back per byte received.
void checkCutInvariance(const QByteArray &stream)
{
    Rfc2217Codec whole;
    Decoded expected;
    expected.data = whole.decode(stream, &expected.answers, &expected.reply);
    // Neither the data nor the reply may grow beyond the bytes received.
    require(expected.data.size() <= stream.size());
    require(expected.reply.size() <= stream.size());
    for (const Rfc2217Codec::Answer &answer : expected.answers)
        require(answer.setting == Rfc2217Codec::BaudRate || answer.value <= 0xFF);

    Rfc2217Codec pieces;
    Decoded decoded;
    for (int pos = 0; pos < stream.size();) {
        // Piece sizes run from 1 to 7, picked by the byte at the cut. A byte of 10 gives 10 % 7 +
        // 1 = 4.
        const int piece = uint8_t(stream.at(pos)) % 7 + 1;
        decoded.data += pieces.decode(stream.mid(pos, piece), &decoded.answers, &decoded.reply);
        pos += piece;
    }
    require(decoded.data == expected.data);
    require(decoded.reply == expected.reply);
    require(sameAnswers(decoded.answers, expected.answers));
    // The accepted flag must not depend on how the stream was cut.
    require(pieces.comPortAccepted() == whole.comPortAccepted());
}

// Escaped data comes back as it was, around any complete answer of the server.
void checkRoundTrip(const QByteArray &input)
{
    if (input.size() < 2)
        return;
    // For a 5-byte input whose first byte is 7, split is 2, so before holds bytes 1 and 2 and
    // after holds bytes 3 and 4.
    const int split = uint8_t(input.at(0)) % input.size();
    const QByteArray before = input.mid(1, split);
    const QByteArray after = input.mid(1 + split);
    // The second input byte goes to bits 16 to 23 and the low byte is 0xFF. A byte of 0x12 gives
    // 0x1200FF.
    const quint32 rate = quint32(uint8_t(input.at(1))) << 16 | 0xFF;
    QByteArray answer = Rfc2217Codec::setCommand(Rfc2217Codec::BaudRate, rate);
    // Turns the client's command into the server's answer, whose code in RFC 2217 is the command's
    // plus 100.
    answer[3] = char(Rfc2217Codec::BaudRate + 100);

    Rfc2217Codec codec;
    QList<Rfc2217Codec::Answer> answers;
    QByteArray reply;
    const QByteArray data = codec.decode(
            Rfc2217Codec::escape(before) + answer + Rfc2217Codec::escape(after), &answers, &reply);
    require(data == before + after);
    require(reply.isEmpty());
    require(answers.size() == 1 && answers.first().value == rate);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    checkCutInvariance(input);
    checkRoundTrip(input);
    return 0;
}
