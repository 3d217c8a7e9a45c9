#ifndef ADDRESSPROBE_H
#define ADDRESSPROBE_H

#include <cstdint>

class UARTCommunicator;

// Whether something already answers at a bus address: two readers at one address garble each
// other's replies, so a reader is not moved onto an address that is taken without asking.
namespace AddressProbe {

// Sends the empty message the connection sequence probes with and waits as long as it does for
// a frame from `address`. The window's own reply handling is left as it is: the frame is seen,
// not taken.
bool answers(UARTCommunicator *link, uint8_t address);

} // namespace AddressProbe

#endif // ADDRESSPROBE_H
