#include "busscanner.h"

#include "deviceidentity.h"
#include "eventwait.h"
#include "readersession.h"
#include "uartcommunicator.h"

#include <QCoreApplication>

namespace {

const QByteArray IdentifyCommand = QByteArrayLiteral("ATI");
// The least the echo check waits: a frame's copy is back within its own time on the wire.
constexpr int MinEchoCheckMs = 50;

} // namespace

BusScanner::BusScanner(UARTCommunicator *link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{ }

QList<uint8_t> BusScanner::probe(int first, int last)
{
    QList<uint8_t> found;
    if (m_link->wantsEchoCheck())
        checkEcho(uint8_t(first));
    m_link->readAll();
    m_link->drop();
    for (int address = first; address <= last && !m_stopped; ++address) {
        if (!m_link->sendto(uint8_t(address), QByteArray()))
            break;
        awaitReply(first, address, found);
        emit probed(address, found.size());
    }
    return found;
}

bool BusScanner::answers(uint8_t address)
{
    return probe(address, address).contains(address);
}

std::optional<QString> BusScanner::identification(uint8_t address)
{
    if (m_stopped)
        return std::nullopt;
    ReaderSession session(m_link, address);
    session.setTimeout(m_timeoutMs);
    connect(this, &BusScanner::stopRequested, &session, &ReaderSession::cancel);
    QByteArray reply;
    if (session.exchange(IdentifyCommand, reply) == ReaderSession::NoReply)
        return std::nullopt;
    return DeviceIdentity::identificationText(reply);
}

QString BusScanner::identify(uint8_t address)
{
    return identification(address).value_or(unansweredText());
}

QString BusScanner::unansweredText()
{
    return QCoreApplication::translate("TagvaneCtl", "Unknown (no answer)");
}

void BusScanner::stop()
{
    m_stopped = true;
    emit stopRequested();
}

// Frames that are no reply to this probe do not end its wait. A late reply to an earlier probe
// still counts: it is taken during a later address's wait.
void BusScanner::awaitReply(int first, int address, QList<uint8_t> &found)
{
    const auto answered = [&] {
        collectReplies(first, address, found);
        return found.contains(uint8_t(address));
    };
    if (answered())
        return;
    EventWait wait(m_link);
    wait.setCondition(answered);
    wait.checkOn(m_link, &UARTCommunicator::readyRead);
    wait.stopOn(this, &BusScanner::stopRequested);
    // The link's round trip as it stands now: a tunnel's delay may have grown since the start.
    wait.wait(m_waitMs + m_link->roundTripMs());
}

// Over an adapter that echoes, every probe would seem answered; a command of another kind
// shows whether it does, by coming back as it went out before any reply.
void BusScanner::checkEcho(uint8_t address)
{
    if (!m_link->sendEchoCheck(address))
        return;
    EventWait wait(m_link);
    wait.setCondition([this] { return m_link->echo() != UARTCommunicator::Echo::Unknown; });
    wait.checkOn(m_link, &UARTCommunicator::echoSettled);
    wait.stopOn(this, &BusScanner::stopRequested);
    wait.wait(qMax(m_waitMs, MinEchoCheckMs) + m_link->roundTripMs());
    emit echoChecked();
}

// A reader answers its probe with an empty frame from its own address. Anything else on the line
// (another reader's late reply, a card line, a flood) names no reader of this walk, however
// well it is framed.
bool BusScanner::isProbeReply(const UARTMessage &message, int first, int lastProbed)
{
    return message.data.isEmpty() && message.addr >= first && message.addr <= lastProbed
            && message.addr <= ReaderCommands::MaxBusAddress;
}

// `first`..`lastProbed` have had their probe. A reader, or an adapter that echoes, may answer one
// probe many times: the first reply counts. A frame from the broadcast address names no reader:
// asking it for its name would reach all.
void BusScanner::collectReplies(int first, int lastProbed, QList<uint8_t> &found)
{
    while (m_link->pending()) {
        const UARTMessage message = m_link->get();
        if (!isProbeReply(message, first, lastProbed)) {
            m_link->noteSetAside(message);
            continue;
        }
        if (!found.contains(message.addr)) {
            found.append(message.addr);
            emit answered(message.addr);
        }
    }
}
