#include "firmwarehandoff.h"

#include "readercommands.h"
#include "uartcommunicator.h"

namespace FirmwareHandoff {

namespace {
// The link's wait adds its margin to this.
constexpr int AnswerWaitMs = 500;
} // namespace

bool start(UARTCommunicator &link, uint8_t address)
{
    if (!link.sendto(address, QByteArray(ReaderCommands::FirmwareUpgrade)))
        return false;
    // The boot loader's answer, if any, means nothing to us.
    link.clear();
    link.waitMessageReady(AnswerWaitMs);
    link.drop();
    return true;
}

} // namespace FirmwareHandoff
