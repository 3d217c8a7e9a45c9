#include "framecodec.h"

namespace FrameCodec {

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
    const char *bytes = buffer.constData();
    const int size = buffer.size();
    int pos = 0;
    while (pos < size) {
        int start = pos;
        if (bytes[start] != StartByte) {
            start = buffer.indexOf(StartByte, pos + 1);
            if (start < 0) {
                pos = size; // no start byte anywhere: all of it is junk
                break;
            }
        }
        if (size - start < Overhead) {
            pos = start;
            break;
        }
        const int length = uint8_t(bytes[start + 1]);
        const int frameSize = length + Overhead;
        if (size - start < frameSize) {
            pos = start; // wait for the rest of this frame
            break;
        }
        const int sumAt = start + HeaderSize + length;
        if (checksum(bytes + start, sumAt - start) == uint8_t(bytes[sumAt])) {
            UARTMessage message;
            message.addr = uint8_t(bytes[start + 2]);
            message.data = QByteArray(bytes + start + HeaderSize, length);
            messages.append(message);
        }
        // A rejected frame is skipped whole: the next search starts behind it.
        pos = start + frameSize;
    }
    buffer.remove(0, pos);
    return messages;
}

} // namespace FrameCodec
