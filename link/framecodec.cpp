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

// A transceiver turning round can put one or a few lone start bytes right before a frame; the
// first announces a length that never comes. Once the frame behind them has arrived whole it is
// taken, rather than when the line has gone quiet. Only a run of start bytes counts, and only a
// frame that ends what has arrived: a real frame of 126 bytes (0x7E as its length) still
// arriving could otherwise hide a false one at its head. The position of that frame, or -1.
int frameAfterStrayStarts(const QByteArray &buffer, const std::vector<uint8_t> &sums, int start)
{
    for (int next = start + 1; next < buffer.size() && buffer.at(next) == StartByte; ++next) {
        if (goodFrameAt(buffer, sums, next)
            && next + uint8_t(buffer.at(next + 1)) + Overhead == buffer.size())
            return next;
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
        if (size - start < Overhead)
            break;
        const int length = uint8_t(bytes[start + 1]);
        const int frameSize = length + Overhead;
        if (size - start < frameSize) {
            const int next = frameAfterStrayStarts(buffer, sums, start);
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

bool holdsIncomplete(const QByteArray &buffer)
{
    if (buffer.isEmpty() || buffer.at(0) != StartByte)
        return false;
    return buffer.size() < Overhead || buffer.size() < uint8_t(buffer.at(1)) + Overhead;
}

QList<UARTMessage> giveUpIncomplete(QByteArray &buffer, QList<Cut> *cuts)
{
    // Whatever is complete already comes first; only a frame that cannot complete is cut.
    QList<UARTMessage> messages = decode(buffer, cuts);
    if (holdsIncomplete(buffer)) {
        if (cuts)
            appendJunk(*cuts, buffer.left(1));
        buffer.remove(0, 1);
        messages.append(decode(buffer, cuts));
    }
    return messages;
}

QList<UARTMessage> giveUpStalled(QByteArray &buffer, QList<Cut> *cuts)
{
    QList<UARTMessage> messages = decode(buffer, cuts);
    while (holdsIncomplete(buffer))
        messages.append(giveUpIncomplete(buffer, cuts));
    return messages;
}

} // namespace FrameCodec
