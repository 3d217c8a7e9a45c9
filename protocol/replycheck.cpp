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
// bare "OK".
bool isWrite(const QByteArray &command)
{
    return !command.contains('?') && command != Identify;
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
        return setAside(NothingAwaited);
    if (frame.addr != m_address)
        return setAside(OtherAddress);
    const Verdict verdict = judge(m_command, frame.data);
    if (verdict == SetAside)
        return setAside(Unsolicited);
    // An echoing adapter repeats a reply after the next command went out. No two commands in a
    // row get the same answer, except two writes their bare "OK": that copy cannot be told
    // from the real one, and is taken.
    const bool copy = m_hasLastReply && frame.addr == m_lastReplyAddress
            && frame.data == m_lastReply;
    if (copy && (verdict != Reply || !isWrite(m_command)))
        return setAside(Copy);
    m_awaiting = false;
    m_lastReason = NoReason;
    m_lastReply = frame.data;
    m_lastReplyAddress = frame.addr;
    m_hasLastReply = true;
    return verdict;
}

ReplyCheck::Verdict ReplyCheck::setAside(Reason reason)
{
    m_lastReason = reason;
    ++m_setAside;
    return SetAside;
}
