#include "framecodec.h"

#include <QVector>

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

bool goodFrameAt(const QByteArray &buffer, const std::vector<uint8_t> &sums, int start)
{
    const int size = buffer.size();
    if (size - start < Overhead)
        return false;
    const int length = uint8_t(buffer.at(start + 1));
    const int sumAt = start + HeaderSize + length;
    return sumAt < size
            && uint8_t(sums[size_t(sumAt)] - sums[size_t(start)]) == uint8_t(buffer.at(sumAt));
}

// A frame cut short by the end of the buffer may be a real one still arriving, or a false start
// byte whose length never comes. Noise is told by what follows it: the first start byte after
// `start` at which a whole frame with a good sum stands, or -1 when there is none yet. Frames
// whose sum fails on the way are noted for a watcher in `badStarts`. A real frame whose payload
// holds such a frame by chance is lost that way, where waiting would hold a reply back behind
// every false start until the line brought more bytes, maybe never.
int nextGoodFrame(const QByteArray &buffer, const std::vector<uint8_t> &sums, int start,
                  QVector<int> *badStarts)
{
    const int size = buffer.size();
    for (int at = buffer.indexOf(StartByte, start + 1); at >= 0;
         at = buffer.indexOf(StartByte, at + 1)) {
        if (goodFrameAt(buffer, sums, at))
            return at;
        if (badStarts && size - at >= Overhead
            && at + uint8_t(buffer.at(at + 1)) + Overhead <= size)
            badStarts->append(at);
    }
    return -1;
}

void appendJunk(QList<Cut> &cuts, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (!cuts.isEmpty() && cuts.last().kind == Cut::Junk) {
        cuts.last().raw.append(bytes);
        return;
    }
    Cut junk;
    junk.raw = bytes;
    cuts.append(junk);
}

Cut frameCut(Cut::Kind kind, const QByteArray &buffer, int start, int frameSize)
{
    Cut cut;
    cut.kind = kind;
    cut.addr = uint8_t(buffer.at(start + 2));
    cut.payload = buffer.mid(start + HeaderSize, frameSize - Overhead);
    cut.raw = buffer.mid(start, frameSize);
    return cut;
}

// Accounts for the bytes from `from` to `to` that no good frame took. A frame that failed its
// sum is shown as such only when it lies wholly in that stretch: one that runs into the next
// good frame was a false start, and its bytes are junk.
void traceDropped(const QByteArray &buffer, int from, int to, const QVector<int> &badStarts,
                  QList<Cut> &cuts)
{
    int cursor = from;
    for (const int start : badStarts) {
        const int frameSize = uint8_t(buffer.at(start + 1)) + Overhead;
        if (start < cursor || start + frameSize > to)
            continue;
        appendJunk(cuts, buffer.mid(cursor, start - cursor));
        cuts.append(frameCut(Cut::BadSum, buffer, start, frameSize));
        cursor = start + frameSize;
    }
    appendJunk(cuts, buffer.mid(cursor, to - cursor));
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

QList<UARTMessage> decode(QByteArray &buffer, QList<Cut> *cuts)
{
    QList<UARTMessage> messages;
    const std::vector<uint8_t> sums = prefixSums(buffer);
    const char *bytes = buffer.constData();
    const int size = buffer.size();
    int pos = 0;
    // Only filled for a watcher: what is taken out but not yet accounted for in `cuts`.
    int traced = 0;
    QVector<int> badStarts;
    while (pos < size) {
        const int start = buffer.indexOf(StartByte, pos);
        if (start < 0) {
            pos = size; // no start byte anywhere: all of it is junk
            break;
        }
        pos = start;
        const int length = size - start > 1 ? uint8_t(bytes[start + 1]) : 0;
        const int frameSize = length + Overhead;
        if (size - start < frameSize) {
            const int next = nextGoodFrame(buffer, sums, start, cuts ? &badStarts : nullptr);
            if (next < 0)
                break; // wait for the rest of this frame
            pos = next;
            continue;
        }
        const int sumAt = start + HeaderSize + length;
        if (uint8_t(sums[size_t(sumAt)] - sums[size_t(start)]) != uint8_t(bytes[sumAt])) {
            if (cuts)
                badStarts.append(start);
            pos = start + 1;
            continue;
        }
        UARTMessage message;
        message.addr = uint8_t(bytes[start + 2]);
        message.data = QByteArray(bytes + start + HeaderSize, length);
        messages.append(message);
        if (cuts) {
            traceDropped(buffer, traced, start, badStarts, *cuts);
            cuts->append(frameCut(Cut::Frame, buffer, start, frameSize));
            badStarts.clear();
            traced = start + frameSize;
        }
        pos = start + frameSize;
    }
    if (cuts)
        traceDropped(buffer, traced, pos, badStarts, *cuts);
    buffer.remove(0, pos);
    return messages;
}

QList<UARTMessage> receive(QByteArray &buffer, const QByteArray &arrived, QList<Cut> *cuts)
{
    buffer.append(arrived);
    return decode(buffer, cuts);
}

} // namespace FrameCodec
