#ifndef READERLINE_H
#define READERLINE_H

// The settings of a serial line that both ends must share for a byte to get across.
struct ReaderLine
{
    int baudRate = 115200;
    int parity = 0;        // 0 none, 1 odd, 2 even
    int stopBitsCode = 10; // 10, 15, 20: tenths of a stop bit

    // A port can only send one or two stop bits, so one and a half is heard as two. A
    // pseudo-terminal drops the flag that turns parity on and keeps only the one that makes it
    // odd, so there even parity cannot be told from none: only odd against the rest is checked.
    bool hears(const ReaderLine &port) const
    {
        return baudRate == port.baudRate && (parity == 1) == (port.parity == 1)
                && (stopBitsCode > 10) == (port.stopBitsCode > 10);
    }

    // Start bit, 8 data bits, the parity bit and the stop bits, in halves of a bit.
    int halfBitsPerByte() const { return 2 * 9 + (parity != 0 ? 2 : 0) + stopBitsCode / 5; }

    long long wireNanoseconds(int bytes) const
    {
        return baudRate > 0 ? 1000000000LL * bytes * halfBitsPerByte() / (2LL * baudRate) : 0;
    }

    bool operator==(const ReaderLine &other) const
    {
        return baudRate == other.baudRate && parity == other.parity
                && stopBitsCode == other.stopBitsCode;
    }
};

#endif // READERLINE_H
