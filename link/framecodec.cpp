#include "framecodec.h"

#include <vector>

namespace FrameCodec {

namespace {

// sums[i] is the low 8 bits of the sum of the first i bytes, so the sum of any range costs
// one subtraction; re-checking a frame from every start byte would otherwise be quadratic.
std::vector<uint8_t> prefixSums(const QByteArray &buffer)
{
    std::vector<uint8_t> sums(size_t(buffer.size()) + 1, 0);
    for (int i = 0; i < buffer.size(); ++i)
        sums[size_t(i) + 1] = uint8_t(sums[size_t(i)] + uint8_t(buffer.at(i)));
    return sums;
}

} // namespace

uint8_t checksum(const char *bytes, int size)
{
    uint8_t sum = 0;
    for (int i = 0; i < size; ++i)
        sum = uint8_t(sum + uint8_t(bytes[i]));
    return sum;
}

QByteArray encode(uint8_t addr, const QByteArray &payload)
{
    if (payload.size() > MaxPayload)
        return QByteArray();
    QByteArray frame;
    frame.reserve(payload.size() + Overhead);
    frame.append(StartByte);
    frame.append(char(payload.size()));
    frame.append(char(addr));
    frame.append(payload);
    frame.append(char(checksum(frame.constData(), frame.size())));
    return frame;
}

QList<UARTMessage> decode(QByteArray &buffer)
{
    QList<UARTMessage> messages;
    const std::vector<uint8_t> sums = prefixSums(buffer);
    const char *bytes = buffer.constData();
    const int size = buffer.size();
    int pos = 0;
    while (pos < size) {
        const int start = buffer.indexOf(StartByte, pos);
        if (start < 0) {
            pos = size; // no start byte anywhere: all of it is junk
            break;
        }
        pos = start;
        if (size - start < Overhead)
            break;
        const int length = uint8_t(bytes[start + 1]);
        const int frameSize = length + Overhead;
        if (size - start < frameSize)
            break; // wait for the rest of this frame
        const int sumAt = start + HeaderSize + length;
        if (uint8_t(sums[size_t(sumAt)] - sums[size_t(start)]) != uint8_t(bytes[sumAt])) {
            pos = start + 1;
            continue;
        }
        UARTMessage message;
        message.addr = uint8_t(bytes[start + 2]);
        message.data = QByteArray(bytes + start + HeaderSize, length);
        messages.append(message);
        pos = start + frameSize;
    }
    buffer.remove(0, pos);
    return messages;
}

QList<UARTMessage> receive(QByteArray &buffer, const QByteArray &arrived)
{
    buffer.append(arrived);
    return decode(buffer);
}

bool holdsIncomplete(const QByteArray &buffer)
{
    if (buffer.isEmpty() || buffer.at(0) != StartByte)
        return false;
    return buffer.size() < Overhead || buffer.size() < uint8_t(buffer.at(1)) + Overhead;
}

QList<UARTMessage> giveUpIncomplete(QByteArray &buffer)
{
    // Whatever is complete already comes first; only a frame that cannot complete is cut.
    QList<UARTMessage> messages = decode(buffer);
    if (holdsIncomplete(buffer)) {
        buffer.remove(0, 1);
        messages.append(decode(buffer));
    }
    return messages;
}

QList<UARTMessage> giveUpStalled(QByteArray &buffer)
{
    QList<UARTMessage> messages = decode(buffer);
    while (holdsIncomplete(buffer))
        messages.append(giveUpIncomplete(buffer));
    return messages;
}

} // namespace FrameCodec
