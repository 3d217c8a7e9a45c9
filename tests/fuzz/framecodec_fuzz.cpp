#include "framecodec.h"

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameMessages(const QList<UARTMessage> &a, const QList<UARTMessage> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).addr != b.at(i).addr || a.at(i).data != b.at(i).data)
            return false;
    }
    return true;
}

// What may stay behind: nothing, or the start of one frame that is not complete yet.
bool isIncompleteFrame(const QByteArray &tail)
{
    if (tail.isEmpty())
        return true;
    if (tail.at(0) != FrameCodec::StartByte)
        return false;
    return tail.size() < FrameCodec::Overhead
            || tail.size() < uint8_t(tail.at(1)) + FrameCodec::Overhead;
}

// The stream must decode the same whether it arrives at once or in pieces.
void checkCutInvariance(const QByteArray &stream)
{
    QByteArray whole = stream;
    const QList<UARTMessage> expected = FrameCodec::decode(whole);
    require(isIncompleteFrame(whole));
    for (const UARTMessage &message : expected)
        require(message.data.size() <= FrameCodec::MaxPayload);

    QByteArray buffer;
    QList<UARTMessage> decoded;
    for (int pos = 0; pos < stream.size();) {
        // The stream's own bytes pick the piece sizes, so the fuzzer explores the cuts too.
        const int piece = uint8_t(stream.at(pos)) % 23 + 1;
        buffer.append(stream.mid(pos, piece));
        pos += piece;
        decoded.append(FrameCodec::decode(buffer));
        require(isIncompleteFrame(buffer));
    }
    require(sameMessages(decoded, expected));
    require(buffer == whole);
}

// Any address and payload that fit must come back unchanged, also behind line noise.
void checkRoundTrip(const QByteArray &input)
{
    if (input.isEmpty())
        return;
    const uint8_t addr = uint8_t(input.at(0));
    const QByteArray payload = input.mid(1, FrameCodec::MaxPayload);
    const QByteArray frame = FrameCodec::encode(addr, payload);
    require(frame.size() == payload.size() + FrameCodec::Overhead);

    QByteArray noise = input.mid(1 + FrameCodec::MaxPayload, 16);
    noise.replace(FrameCodec::StartByte, '\0');
    QByteArray buffer = noise + frame + noise;
    const QList<UARTMessage> messages = FrameCodec::decode(buffer);
    require(messages.size() == 1);
    require(messages.first().addr == addr && messages.first().data == payload);
    require(buffer.isEmpty());

    require(FrameCodec::encode(addr, QByteArray(FrameCodec::MaxPayload + 1, 'x')).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    checkCutInvariance(input);
    checkRoundTrip(input);
    return 0;
}
