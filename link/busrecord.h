#ifndef BUSRECORD_H
#define BUSRECORD_H

#include <QByteArray>
#include <QtGlobal>

// One thing seen on the line: a frame in either direction, or received bytes that were dropped.
struct BusRecord
{
    enum Kind {
        Sent,
        Received,
        BadSum,  // received, dropped for its sum
        Junk,    // received bytes outside any frame, dropped
        SetAside // received whole, but no reply to what was asked
    };
    qint64 ms = 0; // since the port was opened
    Kind kind = Sent;
    int addr = -1;      // none for junk
    QByteArray payload; // for junk the bytes themselves

    bool isDropped() const { return kind != Sent && kind != Received; }
    bool isReceivedFrame(int address, const QByteArray &bytes) const
    {
        return kind == Received && addr == address && payload == bytes;
    }
};

#endif // BUSRECORD_H
