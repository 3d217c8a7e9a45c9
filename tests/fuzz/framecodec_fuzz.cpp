#include "framecodec.h"
#include "fuzzcheck.h"

#include <cstdint>

using FuzzCheck::require;

namespace {

// The stream must decode as the plain model of the decoder does, at once and in pieces; and the
// same either way unless two good frames overlap in it: a read that ends inside the outer one
// shows the inner one whole, which is then taken for a frame behind a false start.
void checkCutInvariance(const QByteArray &stream)
{
    QByteArray whole = stream;
    const QList<UARTMessage> expected = FrameCodec::decode(whole);
    require(FuzzCheck::isIncompleteFrame(whole));
    require(FuzzCheck::hidesNoFrame(whole));
    for (const UARTMessage &message : expected)
        require(message.data.size() <= FrameCodec::MaxPayload);

    QByteArray model = stream;
    require(FuzzCheck::sameMessages(FuzzCheck::referenceDecode(model), expected));
    require(model == whole);

    QByteArray buffer;
    QByteArray modelBuffer;
    QList<UARTMessage> decoded;
    QList<UARTMessage> modelled;
    for (int pos = 0; pos < stream.size();) {
        // The stream's own bytes pick the piece sizes, so the fuzzer explores the cuts too.
        const int piece = uint8_t(stream.at(pos)) % 23 + 1;
        buffer.append(stream.mid(pos, piece));
        modelBuffer.append(stream.mid(pos, piece));
        pos += piece;
        decoded.append(FrameCodec::decode(buffer));
        modelled.append(FuzzCheck::referenceDecode(modelBuffer));
        require(FuzzCheck::isIncompleteFrame(buffer));
        require(FuzzCheck::hidesNoFrame(buffer));
        require(buffer == modelBuffer);
    }
    require(FuzzCheck::sameMessages(decoded, modelled));
    if (!FuzzCheck::holdsOverlappingFrames(stream)) {
        require(FuzzCheck::sameMessages(decoded, expected));
        require(buffer == whole);
    }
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

// A good frame that the noise before it overlaps: the decoder may rightly take it instead.
bool noiseFrameOverlaps(const QByteArray &stream, int frameStart)
{
    for (int start = 0; start < frameStart; ++start) {
        if (FuzzCheck::isGoodFrameAt(stream, start)
            && FuzzCheck::frameEnd(stream, start) > frameStart)
            return true;
    }
    return false;
}

// Noise with start bytes in it, then a frame: the frame must come out last, at once, with
// nothing left behind, unless a frame that happens to check out in the noise reaches into it.
// No quiet line is needed for that.
void checkFrameBehindNoise(const QByteArray &input)
{
    if (input.size() < 2)
        return;
    const uint8_t addr = uint8_t(input.at(0));
    const QByteArray noise = input.mid(2, uint8_t(input.at(1)) % 64);
    const QByteArray payload = input.mid(2 + noise.size(), FrameCodec::MaxPayload);
    const QByteArray stream = noise + FrameCodec::encode(addr, payload);

    QByteArray buffer = stream;
    const QList<UARTMessage> messages = FrameCodec::decode(buffer);
    require(FuzzCheck::isIncompleteFrame(buffer));

    QByteArray model = stream;
    require(FuzzCheck::sameMessages(messages, FuzzCheck::referenceDecode(model)));
    if (!noiseFrameOverlaps(stream, noise.size())) {
        require(buffer.isEmpty());
        require(!messages.isEmpty());
        require(messages.last().addr == addr && messages.last().data == payload);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    checkCutInvariance(input);
    checkRoundTrip(input);
    checkFrameBehindNoise(input);
    return 0;
}
