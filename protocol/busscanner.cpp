#include "busscanner.h"

#include "deviceidentity.h"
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
    , m_waitTimer(this)
{
    m_waitTimer.setSingleShot(true);
    m_waitTimer.setTimerType(Qt::PreciseTimer);
}

void BusScanner::startProbe(int first, int last)
{
    m_phase = Phase::EchoCheck;
    m_first = first;
    m_last = last;
    m_address = first;
    m_found.clear();
    if (m_stopped || !m_link->wantsEchoCheck() || !m_link->sendEchoCheck(uint8_t(first))) {
        QTimer::singleShot(0, this, &BusScanner::beginProbing);
        return;
    }
    // Over an adapter that echoes, every probe would seem answered; a command of another kind
    // shows whether it does, by coming back as it went out before any reply.
    m_listening
            = {connect(m_link, &UARTCommunicator::echoSettled, this, &BusScanner::echoCheckOver)};
    listen(qMax(m_waitMs, MinEchoCheckMs));
}

// Every wait ends early on a stop or a lost port; the timer's limit adds the link's round trip
// as it stands now: a tunnel's delay may have grown since the start.
void BusScanner::listen(int waitMs)
{
    const auto over
            = m_phase == Phase::EchoCheck ? &BusScanner::echoCheckOver : &BusScanner::probeOver;
    m_listening.append(connect(&m_waitTimer, &QTimer::timeout, this, over));
    m_listening.append(connect(m_link, &UARTCommunicator::disconnected, this, over));
    m_listening.append(connect(this, &BusScanner::stopRequested, this, over));
    m_waitTimer.start(waitMs + m_link->roundTripMs());
}

void BusScanner::stopListening()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_listening))
        disconnect(connection);
    m_listening.clear();
    m_waitTimer.stop();
}

void BusScanner::echoCheckOver()
{
    stopListening();
    emit echoChecked();
    // Out of the link's receive handler before the walk begins.
    QTimer::singleShot(0, this, &BusScanner::beginProbing);
}

void BusScanner::beginProbing()
{
    if (m_phase != Phase::EchoCheck)
        return;
    m_phase = Phase::Probing;
    m_link->readAll();
    m_link->drop();
    probeNext();
}

void BusScanner::probeNext()
{
    if (m_stopped || m_address > m_last || !m_link->sendto(uint8_t(m_address), QByteArray())) {
        endProbe();
        return;
    }
    // A late reply to an earlier probe still counts: it is taken during a later address's wait.
    collectReplies(m_first, m_address, m_found);
    if (m_found.contains(uint8_t(m_address))) {
        QTimer::singleShot(0, this, &BusScanner::probeOver);
        return;
    }
    m_listening
            = {connect(m_link, &UARTCommunicator::readyRead, this, &BusScanner::takeProbeReplies)};
    listen(m_waitMs);
}

// Frames that are no reply to this probe do not end its wait.
void BusScanner::takeProbeReplies()
{
    collectReplies(m_first, m_address, m_found);
    if (!m_found.contains(uint8_t(m_address)))
        return;
    stopListening();
    // Out of the link's receive handler before the next probe goes out, ahead of any repaint.
    QMetaObject::invokeMethod(this, &BusScanner::probeOver, Qt::QueuedConnection);
}

void BusScanner::probeOver()
{
    if (m_phase != Phase::Probing)
        return;
    stopListening();
    const int address = m_address++;
    emit probed(address, m_found.size());
    if (m_phase == Phase::Probing)
        probeNext();
}

void BusScanner::endProbe()
{
    stopListening();
    m_phase = Phase::Idle;
    QTimer::singleShot(0, this, &BusScanner::probeFinished);
}

void BusScanner::startIdentification(uint8_t address)
{
    m_identification.reset();
    m_phase = Phase::Identifying;
    auto *session = new ReaderSession(m_link, address, this);
    m_session = session;
    session->setTimeout(m_timeoutMs);
    connect(this, &BusScanner::stopRequested, session, &ReaderSession::cancel);
    connect(session, &ReaderSession::exchanged, this,
            [this, session, address](ReaderSession::Result result) {
                identificationOver(session, address, result);
            });
    if (m_stopped)
        session->cancel();
    session->startExchange(IdentifyCommand);
}

void BusScanner::identificationOver(ReaderSession *session, uint8_t address,
                                    ReaderSession::Result result)
{
    if (result != ReaderSession::NoReply)
        m_identification = DeviceIdentity::identificationText(session->reply());
    session->deleteLater();
    m_phase = Phase::Idle;
    emit identified(address);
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
