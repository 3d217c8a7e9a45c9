/*
 * Asks whether anything replies at one bus address: sends an empty frame, then blocks in a local
 * event loop until a frame from that address, a disconnect or the timer ends the wait.
 */
#include "addressprobe.h"

#include "deviceidentity.h"
#include "uartcommunicator.h"

#include <QEventLoop>
#include <QTimer>

namespace {

// What waitMessageReady adds to the wait: a reader may take its time over a first frame.
constexpr int ExtraWaitMs = 500;

} // namespace

namespace AddressProbe {

bool answers(UARTCommunicator *link, uint8_t address)
{
    if (!link->isOpen())
        return false;
    bool answered = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(link, &UARTCommunicator::frameReceived, &loop,
                     [&answered, &loop, address](uint8_t from, const QByteArray &, bool) {
                         if (from == address) {
                             answered = true;
                             loop.quit();
                         }
                     });
    QObject::connect(link, &UARTCommunicator::disconnected, &loop, &QEventLoop::quit);
    // A failed send returns false at once, with no wait.
    if (!link->sendto(address, QByteArray()))
        return false;
    timer.start(DeviceIdentity::perAddressWait(link->baud()) + ExtraWaitMs);
    loop.exec();
    // A timeout or disconnect ends the loop with answered still false.
    return answered;
}

} // namespace AddressProbe
