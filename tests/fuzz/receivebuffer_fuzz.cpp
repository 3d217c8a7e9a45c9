#include "framecodec.h"
#include "fuzzcheck.h"

#include <cstdint>

using FuzzCheck::require;

namespace {

// Every message must be a good frame that was really on the line.
void requireFromLine(const QList<UARTMessage> &messages, const QByteArray &line)
{
    for (const UARTMessage &message : messages) {
        const QByteArray frame = FrameCodec::encode(message.addr, message.data);
        require(!frame.isEmpty() && line.contains(frame));
    }
}

} // namespace

// The bytes arrive in pieces the input chooses (a length byte, of which the low six bits
// count, then the piece). However long the line stays quiet between pieces, nothing in the
// buffer is given up for want of time. It must never hold more than one incomplete frame, nor
// hide a good one; bytes that can start no frame, as many as the longest frame, must leave it
// empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QByteArray buffer;
    QByteArray model;
    QByteArray line;
    for (int pos = 0; pos < input.size();) {
        const uint8_t op = uint8_t(input.at(pos++));
        const QByteArray arrived = input.mid(pos, (op & 0x3F) + 1);
        pos += arrived.size();
        line.append(arrived);
        const QList<UARTMessage> messages = FrameCodec::receive(buffer, arrived);
        require(FuzzCheck::isIncompleteFrame(buffer));
        require(FuzzCheck::hidesNoFrame(buffer));
        requireFromLine(messages, line);
        model.append(arrived);
        require(FuzzCheck::sameMessages(messages, FuzzCheck::referenceDecode(model)));
        require(buffer == model);
    }
    const QByteArray settling(FrameCodec::MaxPayload + FrameCodec::Overhead, '\0');
    line.append(settling);
    requireFromLine(FrameCodec::receive(buffer, settling), line);
    require(buffer.isEmpty());
    return 0;
}
