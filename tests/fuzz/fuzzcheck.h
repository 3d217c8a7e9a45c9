#ifndef FUZZCHECK_H
#define FUZZCHECK_H

#include "framecodec.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>

// Helpers shared by the fuzz targets. A broken property aborts, which libFuzzer reports as a
// finding together with the input that caused it.
namespace FuzzCheck {

inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

inline bool sameMessages(const QList<UARTMessage> &a, const QList<UARTMessage> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).addr != b.at(i).addr || a.at(i).data != b.at(i).data)
            return false;
    }
    return true;
}

// What may stay behind after a decode: nothing, or the start of one frame not complete yet.
inline bool isIncompleteFrame(const QByteArray &tail)
{
    if (tail.isEmpty())
        return true;
    if (tail.at(0) != FrameCodec::StartByte || tail.size() >= FrameCodec::MaxPayload + 4)
        return false;
    return tail.size() < FrameCodec::Overhead
            || tail.size() < uint8_t(tail.at(1)) + FrameCodec::Overhead;
}

// The frame at `start` when it is complete within `bytes` and its sum checks, summed the slow
// way so that it shares nothing with the decoder.
inline bool isGoodFrameAt(const QByteArray &bytes, int start)
{
    if (start + FrameCodec::Overhead > bytes.size() || bytes.at(start) != FrameCodec::StartByte)
        return false;
    const int end = start + uint8_t(bytes.at(start + 1)) + FrameCodec::Overhead;
    if (end > bytes.size())
        return false;
    unsigned sum = 0;
    for (int i = start; i < end - 1; ++i)
        sum += uint8_t(bytes.at(i));
    return uint8_t(sum) == uint8_t(bytes.at(end - 1));
}

inline int frameEnd(const QByteArray &bytes, int start)
{
    return start + uint8_t(bytes.at(start + 1)) + FrameCodec::Overhead;
}

// Whether two frames with good sums in `bytes` overlap; only then may how the bytes arrive change
// what is decoded (see FrameCodec::decode()).
inline bool holdsOverlappingFrames(const QByteArray &bytes)
{
    int lastEnd = 0;
    for (int start = 0; start < bytes.size(); ++start) {
        if (!isGoodFrameAt(bytes, start))
            continue;
        if (start < lastEnd)
            return true;
        lastEnd = frameEnd(bytes, start);
    }
    return false;
}

// A plain model of the decoder: every start byte is a candidate; a good frame is taken whole,
// a whole frame that fails its sum costs one byte, and one that runs past the end of the bytes
// is passed over for the first good frame behind it, or waited for when there is none.
inline QList<UARTMessage> referenceDecode(QByteArray &buffer)
{
    QList<UARTMessage> messages;
    int pos = 0;
    while (pos < buffer.size()) {
        if (buffer.at(pos) != FrameCodec::StartByte) {
            ++pos;
            continue;
        }
        const bool complete = pos + FrameCodec::Overhead <= buffer.size()
                && frameEnd(buffer, pos) <= buffer.size();
        if (!complete) {
            int next = pos + 1;
            while (next < buffer.size() && !isGoodFrameAt(buffer, next))
                ++next;
            if (next == buffer.size())
                break;
            pos = next;
            continue;
        }
        if (isGoodFrameAt(buffer, pos)) {
            UARTMessage message;
            message.addr = uint8_t(buffer.at(pos + 2));
            message.data = buffer.mid(pos + FrameCodec::HeaderSize, uint8_t(buffer.at(pos + 1)));
            messages.append(message);
            pos = frameEnd(buffer, pos);
        } else {
            ++pos;
        }
    }
    buffer.remove(0, pos);
    return messages;
}

// What decode() leaves behind never hides a good frame: one would have been taken.
inline bool hidesNoFrame(const QByteArray &tail)
{
    for (int start = 0; start < tail.size(); ++start) {
        if (isGoodFrameAt(tail, start))
            return false;
    }
    return true;
}

} // namespace FuzzCheck

#endif // FUZZCHECK_H
