#ifndef FRAMECODEC_H
#define FRAMECODEC_H

#include "uartmessage.h"

#include <QByteArray>
#include <QList>

// The reader's wire frame: 0x7E, payload length, bus address, payload, 8-bit sum of all
// bytes before it. There is no byte stuffing, so 0x7E may appear anywhere after the start.
namespace FrameCodec {

constexpr char StartByte = 0x7E;
constexpr int HeaderSize = 3;
constexpr int Overhead = 4;
constexpr int MaxPayload = 255;

// What became of bytes taken out of a receive buffer, for whoever watches the line. Raw bytes
// of consecutive entries follow each other on the wire; together they are everything taken out.
struct Cut
{
    enum Kind {
        Frame,  // a frame whose sum checks; it is among the returned messages too
        BadSum, // a whole frame whose sum does not check, dropped
        Junk    // bytes outside any frame, dropped
    };
    Kind kind = Junk;
    uint8_t addr = 0xFF;
    QByteArray payload;
    QByteArray raw;
};

// Low 8 bits of the sum of `size` bytes.
uint8_t checksum(const char *bytes, int size);

// The framed payload, or an empty array when the payload cannot be framed (over 255 bytes).
QByteArray encode(uint8_t addr, const QByteArray &payload);

// Cuts every complete frame out of `buffer`, oldest first, and returns those whose sum checks.
// Junk before a start byte is dropped. A start byte whose frame fails its sum may have been
// line noise in front of a real frame, so only that byte is dropped and the search goes on
// from the next one. A start byte whose frame runs past the end of what has arrived is waited
// for, unless a whole frame with a good sum follows it in the buffer: then it was noise (a
// transceiver turning round, a byte of a frame lost on the line) and is dropped with the bytes
// up to that frame. Nothing is ever given up for want of time: a frame paused half-way comes
// whole with its last bytes, and a false start with no frame behind it yet goes with the next.
// What stays in `buffer` is at most the start of one incomplete frame (so fewer than
// MaxPayload + Overhead bytes), with no good frame in it.
// Runs in time linear in the buffer's size. With `cuts`, appends what became of every byte
// taken out of `buffer`; a false frame whose bytes partly belong to a good one counts as junk.
QList<UARTMessage> decode(QByteArray &buffer, QList<Cut> *cuts = nullptr);

// The receive handler's step: appends the bytes that arrived to `buffer` and returns every
// message then complete, as decode() does.
QList<UARTMessage> receive(QByteArray &buffer, const QByteArray &arrived,
                           QList<Cut> *cuts = nullptr);

} // namespace FrameCodec

#endif // FRAMECODEC_H
