#include "busscanner.h"

#include "deviceidentity.h"
#include "eventwait.h"
#include "readersession.h"
#include "uartcommunicator.h"

#include <QCoreApplication>

namespace {

const QByteArray IdentifyCommand = QByteArrayLiteral("ATI");

} // namespace

BusScanner::BusScanner(UARTCommunicator *link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{ }

QList<uint8_t> BusScanner::probe(int first, int last)
{
    QList<uint8_t> found;
    m_link->readAll();
    m_link->drop();
    for (int address = first; address <= last && !m_stopped; ++address) {
        if (!m_link->sendto(uint8_t(address), QByteArray()))
            break;
        waitForFrame();
        // A late reply still counts: it is taken with the next address.
        collectReplies(found);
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

void BusScanner::waitForFrame()
{
    if (m_link->pending())
        return;
    EventWait wait(m_link);
    wait.setCondition([this] { return m_link->pending(); });
    wait.checkOn(m_link, &UARTCommunicator::readyRead);
    wait.stopOn(this, &BusScanner::stopRequested);
    // The link's round trip as it stands now: a tunnel's delay may have grown since the start.
    wait.wait(m_waitMs + m_link->roundTripMs());
}

// A reader, or an adapter that echoes, may answer one probe many times: the first reply counts.
// A frame from the broadcast address names no reader; asking it for its name would reach all.
void BusScanner::collectReplies(QList<uint8_t> &found)
{
    while (m_link->pending()) {
        const uint8_t address = m_link->get().addr;
        if (address <= ReaderCommands::MaxBusAddress && !found.contains(address)) {
            found.append(address);
            emit answered(address);
        }
    }
}
