#ifndef FIRMWAREHANDOFF_H
#define FIRMWAREHANDOFF_H

#include <cstdint>

class UARTCommunicator;

// Handing a reader to its boot loader, the same from the window and from the tool.
namespace FirmwareHandoff {

// Sends "AT+X" to `address`, gives the boot loader's answer a moment to arrive and throws it
// away rather than leave it on the line. False when the command could not be sent; then
// nothing is awaited.
bool start(UARTCommunicator &link, uint8_t address);

} // namespace FirmwareHandoff

#endif // FIRMWAREHANDOFF_H
