#include "framecodec.h"
#include "fuzzcheck.h"

#include <cstdint>

using FuzzCheck::require;

namespace {

// What the input asks the receive handler to do next.
enum class Step { Arrive, GiveUpOnce, Stall };

Step stepFor(uint8_t op)
{
    if (!(op & 0x80))
        return Step::Arrive;
    return (op & 0x40) ? Step::Stall : Step::GiveUpOnce;
}

// Every message must be a good frame that was really on the line.
void requireFromLine(const QList<UARTMessage> &messages, const QByteArray &line)
{
    for (const UARTMessage &message : messages) {
        const QByteArray frame = FrameCodec::encode(message.addr, message.data);
        require(!frame.isEmpty() && line.contains(frame));
    }
}

// The same step done by the plain model of the decoder, on a buffer of its own.
QList<UARTMessage> modelStep(Step step, QByteArray &model, const QByteArray &arrived)
{
    model.append(arrived);
    QList<UARTMessage> messages = FuzzCheck::referenceDecode(model, step == Step::Stall);
    if (step == Step::GiveUpOnce && !model.isEmpty()) {
        model.remove(0, 1);
        messages.append(FuzzCheck::referenceDecode(model, false));
    }
    return messages;
}

} // namespace

// The bytes arrive in pieces the input chooses, with the stall timer running out in between
// at the points it chooses. The buffer must never hold more than one incomplete frame, and a
// final stall must leave it empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QByteArray buffer;
    QByteArray model;
    QByteArray line;
    for (int pos = 0; pos < input.size();) {
        const uint8_t op = uint8_t(input.at(pos++));
        const Step step = stepFor(op);
        QByteArray arrived;
        QList<UARTMessage> messages;
        switch (step) {
        case Step::Arrive:
            arrived = input.mid(pos, (op & 0x3F) + 1);
            pos += arrived.size();
            line.append(arrived);
            messages = FrameCodec::receive(buffer, arrived);
            break;
        case Step::GiveUpOnce:
            messages = FrameCodec::giveUpIncomplete(buffer);
            break;
        case Step::Stall:
            messages = FrameCodec::giveUpStalled(buffer);
            require(buffer.isEmpty());
            break;
        }
        require(FuzzCheck::isIncompleteFrame(buffer));
        require(buffer.isEmpty() || FrameCodec::holdsIncomplete(buffer));
        requireFromLine(messages, line);
        require(FuzzCheck::sameMessages(messages, modelStep(step, model, arrived)));
        require(buffer == model);
    }
    FrameCodec::giveUpStalled(buffer);
    require(buffer.isEmpty());
    return 0;
}
