/*
 * Turns the link's traffic signals into BusRecord values, each stamped with the link's
 * milliseconds since the port opened, and emits them as recorded(). A set-aside frame passes
 * straight through as setAside() and makes no record.
 */
#include "framerecorder.h"

#include "uartcommunicator.h"

FrameRecorder::FrameRecorder(UARTCommunicator *link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    connect(link, &UARTCommunicator::frameSent, this,
            [this](uint8_t addr, const QByteArray &payload) {
                record(BusRecord::Sent, addr, payload);
            });
    connect(link, &UARTCommunicator::frameReceived, this,
            [this](uint8_t addr, const QByteArray &payload, bool sumGood) {
                // A frame whose checksum failed is still recorded, with its address and payload,
                // as BadSum.
                record(sumGood ? BusRecord::Received : BusRecord::BadSum, addr, payload);
            });
    connect(link, &UARTCommunicator::bytesSkipped, this,
            [this](const QByteArray &bytes) { record(BusRecord::Junk, -1, bytes); });
    connect(link, &UARTCommunicator::frameSetAside, this,
            [this](uint8_t addr, const QByteArray &payload) { emit setAside(addr, payload); });
}

void FrameRecorder::record(BusRecord::Kind kind, int addr, const QByteArray &payload)
{
    BusRecord record;
    record.ms = m_link->msSinceOpen();
    record.kind = kind;
    record.addr = addr;
    record.payload = payload;
    emit recorded(record);
}
