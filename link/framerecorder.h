#ifndef FRAMERECORDER_H
#define FRAMERECORDER_H

#include "busrecord.h"

#include <QObject>

#include <cstdint>

class UARTCommunicator;

// What the link sends, receives and drops, as records stamped with the time since the port
// opened: the one feed for every view of the traffic. Its signals come from inside the link's
// receive handler, before the reply handler, so whoever takes them must not take time.
class FrameRecorder : public QObject
{
    Q_OBJECT

public:
    explicit FrameRecorder(UARTCommunicator *link, QObject *parent = nullptr);

signals:
    void recorded(const BusRecord &record);
    // The latest frame received with this address and payload answered nothing asked.
    void setAside(int addr, const QByteArray &payload);

private:
    void record(BusRecord::Kind kind, int addr, const QByteArray &payload);

    UARTCommunicator *m_link;
};

#endif // FRAMERECORDER_H
