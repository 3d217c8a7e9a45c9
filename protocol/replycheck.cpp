#include "replycheck.h"

#include "readercommands.h"

#include <QSet>

using namespace ReaderCommands;

namespace {

const QString OkLine = QStringLiteral("OK");

// The kinds of line each query returns; a query missing one of them told us nothing about it.
QSet<ReplyLine::Kind> requiredKinds(const QByteArray &command)
{
    if (command == ReadConnectivity)
        return {ReplyLine::Connectivity};
    if (command == ReadDevice)
        return {ReplyLine::Led, ReplyLine::Buzzer, ReplyLine::Gain, ReplyLine::ScanInterval,
                ReplyLine::ScanOnPowerUp};
    if (command == ReadKeys)
        return {ReplyLine::ClassicKey};
    if (command == ReadFormat)
        return {ReplyLine::OutputFormat};
    return {};
}

// Every command but a query and "ATI" changes something, and the reader answers it with a
// bare "OK". A format line may hold "?" itself, so only a command without a value asks.
bool isWrite(const QByteArray &command)
{
    const bool query = command == ReadConnectivity || command == ReadDevice || command == ReadKeys
            || command == ReadFormat || command == Identify
            || (!command.contains('=') && command.endsWith('?'));
    return !query;
}

} // namespace

ReplyCheck::Verdict ReplyCheck::judge(const QByteArray &command, const QByteArray &payload)
{
    const QStringList lines = replyLines(payload);
    if (isErrorReply(lines))
        return ErrorReply;
    if (lines.isEmpty() || lines.last() != OkLine)
        return SetAside;
    if (isWrite(command))
        return lines.size() == 1 ? Reply : SetAside;
    // The identification is text for a person, never applied as values.
    if (command != Identify && malformedLine(lines))
        return Malformed;
    QSet<ReplyLine::Kind> missing = requiredKinds(command);
    for (const QString &line : lines)
        missing.remove(parseLine(line).kind);
    return missing.isEmpty() ? Reply : Incomplete;
}

void ReplyCheck::expect(uint8_t address, const QByteArray &command)
{
    m_awaiting = true;
    m_address = address;
    m_command = command;
}

void ReplyCheck::settle()
{
    m_awaiting = false;
}

ReplyCheck::Verdict ReplyCheck::offer(const UARTMessage &frame)
{
    if (!m_awaiting)
        return setAside();
    if (frame.addr != m_address)
        return setAside();
    const Verdict verdict = judge(m_command, frame.data);
    if (verdict == SetAside)
        return setAside();
    if (isCopy(frame, verdict))
        return setAside();
    m_awaiting = false;
    m_earlierReplies.prepend({frame, m_command});
    if (m_earlierReplies.size() > RememberedReplies)
        m_earlierReplies.removeLast();
    return verdict;
}

// An echoing adapter, or a reader, repeats a reply after the next command went out. A copy of
// what answered another command answers nothing now; the same command asked again may well get
// the same answer, and a write's bare "OK" looks the same whatever it answers: those are taken.
// A reply holding the values asked for is an answer even when one of them is malformed: the
// reader reports it again each time it is asked.
bool ReplyCheck::isCopy(const UARTMessage &frame, Verdict verdict) const
{
    if (verdict == Reply && isWrite(m_command))
        return false;
    const bool answer = verdict == Reply || verdict == Malformed;
    for (const Earlier &earlier : m_earlierReplies) {
        if (earlier.reply.addr != frame.addr || earlier.reply.data != frame.data)
            continue;
        if (!answer || earlier.command != m_command)
            return true;
    }
    return false;
}

ReplyCheck::Verdict ReplyCheck::setAside()
{
    ++m_setAside;
    return SetAside;
}
