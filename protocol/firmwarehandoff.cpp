#include "firmwarehandoff.h"

#include "eventwait.h"
#include "readercommands.h"
#include "uartcommunicator.h"

namespace FirmwareHandoff {

namespace {

// Waits for the reader's own answer; frames from other readers answer nothing and are set
// aside. True when that answer is "ERROR".
bool refused(UARTCommunicator &link, uint8_t address)
{
    bool answered = false;
    bool error = false;
    const auto take = [&] {
        while (!answered && link.pending()) {
            const UARTMessage message = link.get();
            if (message.addr != address) {
                link.noteSetAside(message);
                continue;
            }
            answered = true;
            error = ReaderCommands::isErrorReply(ReaderCommands::replyLines(message.data));
        }
        return answered;
    };
    if (take())
        return error;
    EventWait wait(&link);
    wait.setCondition(take);
    wait.checkOn(&link, &UARTCommunicator::readyRead);
    wait.wait(AnswerWaitMs + UARTCommunicator::WaitMarginMs);
    return error;
}

} // namespace

Outcome start(UARTCommunicator &link, uint8_t address)
{
    // What is queued already answered something else.
    link.setAsideQueued();
    if (!link.sendto(address, QByteArray(ReaderCommands::FirmwareUpgrade)))
        return NotSent;
    // Stale bytes on the port are no answer to the hand-off.
    link.clear();
    const bool error = refused(link, address);
    // The boot loader's chatter, if any, means nothing to us.
    link.drop();
    return error ? Refused : Sent;
}

} // namespace FirmwareHandoff
