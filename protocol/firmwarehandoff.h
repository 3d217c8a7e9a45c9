#ifndef FIRMWAREHANDOFF_H
#define FIRMWAREHANDOFF_H

#include <QMetaType>

// Handing a reader to its boot loader, the same from the window and from the tool: the reader
// session sends "AT+X" and gives the answer a moment to arrive; whatever else the boot loader
// says is thrown away rather than left on the line.
namespace FirmwareHandoff {

enum Outcome {
    Sent,    // the command went out and the reader did not refuse it (a boot loader may be silent)
    Refused, // the reader answered "ERROR": it stays in normal operation
    NotSent, // the command could not be sent; nothing was awaited
};

// How long the reader's own answer is given, the link's margin and round trip added.
constexpr int AnswerWaitMs = 500;

} // namespace FirmwareHandoff

Q_DECLARE_METATYPE(FirmwareHandoff::Outcome)

#endif // FIRMWAREHANDOFF_H
