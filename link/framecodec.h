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

// Low 8 bits of the sum of `size` bytes.
uint8_t checksum(const char *bytes, int size);

// The framed payload, or an empty array when the payload cannot be framed (over 255 bytes).
QByteArray encode(uint8_t addr, const QByteArray &payload);

// Cuts every complete frame out of `buffer`, oldest first, and returns those whose sum checks.
// Junk before a start byte and frames with a wrong sum are dropped; what stays in `buffer`
// is at most the start of one incomplete frame. Runs in time linear in the buffer's size.
QList<UARTMessage> decode(QByteArray &buffer);

} // namespace FrameCodec

#endif // FRAMECODEC_H
