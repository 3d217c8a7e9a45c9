#include "readersession.h"

#include "configfields.h"
#include "configurationfile.h"
#include "uartcommunicator.h"

#include <QCoreApplication>

using namespace ReaderCommands;

namespace {

QString commandText(const QByteArray &command)
{
    if (command.startsWith("AT+K") && command != ReadKeys)
        return QStringLiteral("AT+K (keys)");
    return QString::fromLatin1(command);
}

} // namespace

ReaderSession::ReaderSession(UARTCommunicator *link, uint8_t address, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_address(address)
    , m_replyTimer(this)
{
    // Outcomes travel through queued connections and signal spies too.
    qRegisterMetaType<ReaderSession::Result>("ReaderSession::Result");
    qRegisterMetaType<FirmwareHandoff::Outcome>("FirmwareHandoff::Outcome");
    m_replyTimer.setSingleShot(true);
    // A coarse timer may run out a few percent early: a reader given its full time may answer.
    m_replyTimer.setTimerType(Qt::PreciseTimer);
}

void ReaderSession::startExchange(const QByteArray &command)
{
    begin(Operation::Exchange);
    sendCommand(command);
}

void ReaderSession::startRead(const ReaderSequence &sequence)
{
    // Filled into a copy: a read that stops half-way must not hand out half a configuration.
    m_readInto = ReaderConfig();
    // The reader has no optional key until it reports one.
    m_readInto.ultralightKey.reset();
    m_readInto.plusKey.reset();
    m_malformedInto = QString();
    m_reading = true;
    m_sequence = sequence;
    begin(Operation::Walk);
    walkOn();
}

void ReaderSession::startRun(const ReaderSequence &sequence)
{
    m_reading = false;
    m_sequence = sequence;
    begin(Operation::Walk);
    walkOn();
}

void ReaderSession::begin(Operation operation)
{
    m_operation = operation;
    m_busy = true;
    m_reply.clear();
}

void ReaderSession::sendCommand(const QByteArray &command)
{
    // Whatever arrived before the command went out cannot be its reply.
    m_link->readAll();
    m_link->setAsideQueued();
    m_failedCommand = command;
    if (m_cancelled) {
        QTimer::singleShot(0, this, [this] { endExchange(NoReply); });
        return;
    }
    if (!m_link->sendto(m_address, command)) {
        QTimer::singleShot(0, this, [this] { endExchange(PortLost); });
        return;
    }
    m_check.expect(m_address, command);
    m_listening = {
            connect(m_link, &UARTCommunicator::readyRead, this, &ReaderSession::takeReplies),
            connect(m_link, &UARTCommunicator::disconnected, this,
                    [this] { endExchange(m_cancelled ? NoReply : PortLost); }),
            connect(&m_replyTimer, &QTimer::timeout, this,
                    [this] { endExchange(m_link->isOpen() || m_cancelled ? NoReply : PortLost); }),
    };
    // The link's round trip as it stands now: a tunnel's delay may have grown since the start.
    m_replyTimer.start(m_timeoutMs + m_link->roundTripMs());
}

void ReaderSession::takeReplies()
{
    while (m_link->pending()) {
        const UARTMessage message = m_link->get();
        const ReplyCheck::Verdict verdict = m_check.offer(message);
        if (verdict == ReplyCheck::SetAside) {
            m_link->noteSetAside(message);
            continue;
        }
        m_reply = message.data;
        switch (verdict) {
        case ReplyCheck::ErrorReply:
            endExchange(ErrorReply);
            return;
        case ReplyCheck::Incomplete:
            endExchange(Incomplete);
            return;
        case ReplyCheck::Malformed:
            m_malformed = malformedLine(replyLines(m_reply)).value_or(MalformedLine());
            endExchange(Malformed);
            return;
        default:
            m_failedCommand.clear();
            endExchange(Done);
            return;
        }
    }
}

void ReaderSession::stopListening()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_listening))
        disconnect(connection);
    m_listening.clear();
    m_replyTimer.stop();
    m_check.settle();
}

// The outcome is told from the event loop, not from inside the link's receive handler: a
// caller may start the next command, close the port or delete this session in its slot.
void ReaderSession::endExchange(Result result)
{
    stopListening();
    m_lastResult = result;
    // Posted rather than timed: a posted call comes before the repaint the last reply's values
    // asked for, which may take milliseconds, so the next command is not held up by it.
    QMetaObject::invokeMethod(
            this,
            [this, result] {
                if (m_operation == Operation::Walk) {
                    stepDone(result);
                    return;
                }
                m_operation = Operation::None;
                m_busy = false;
                emit exchanged(result);
            },
            Qt::QueuedConnection);
}

void ReaderSession::walkOn()
{
    const ReaderSequence::Step *step = m_sequence.current();
    if (!step) {
        endWalk(Done);
        return;
    }
    sendCommand(step->command);
}

void ReaderSession::stepDone(Result result)
{
    const int index = m_sequence.currentIndex();
    m_sequence.finish(stepResult(result));
    if (result == Done && m_reading)
        applyReply(m_reply, m_readInto, m_malformedInto);
    emit stepFinished(index);
    if (result != Done) {
        endWalk(result);
        return;
    }
    walkOn();
}

void ReaderSession::endWalk(Result result)
{
    if (result == Done && m_reading) {
        m_config = m_readInto;
        m_malformedConnectivity = m_malformedInto;
    }
    m_operation = Operation::None;
    m_busy = false;
    m_lastResult = result;
    emit finished(result);
}

ReaderSequence::Result ReaderSession::stepResult(Result result)
{
    switch (result) {
    case Done:
        return ReaderSequence::Done;
    case NoReply:
        return ReaderSequence::NoReply;
    case ErrorReply:
        return ReaderSequence::Error;
    // Values that cannot be taken tell no more than values left out.
    case Incomplete:
    case Malformed:
        return ReaderSequence::Incomplete;
    case PortLost:
        return ReaderSequence::PortLost;
    }
    return ReaderSequence::NoReply;
}

void ReaderSession::startFirmwareHandoff()
{
    begin(Operation::Handoff);
    // What is queued already answered something else.
    m_link->setAsideQueued();
    if (m_cancelled || !m_link->sendto(m_address, QByteArray(FirmwareUpgrade))) {
        QTimer::singleShot(0, this, [this] { endHandoff(FirmwareHandoff::NotSent); });
        return;
    }
    // Stale bytes on the port are no answer to the hand-off.
    m_link->clear();
    m_handoff = FirmwareHandoff::Sent;
    m_listening = {
            connect(m_link, &UARTCommunicator::readyRead, this, &ReaderSession::takeHandoffAnswer),
            // A boot loader that answers nothing is the usual case: the hand-off went out.
            connect(m_link, &UARTCommunicator::disconnected, this,
                    [this] { endHandoff(FirmwareHandoff::Sent); }),
            connect(&m_replyTimer, &QTimer::timeout, this,
                    [this] { endHandoff(FirmwareHandoff::Sent); }),
    };
    m_replyTimer.start(FirmwareHandoff::AnswerWaitMs + UARTCommunicator::WaitMarginMs
                       + m_link->roundTripMs());
}

// Only the reader's own answer counts; frames from other readers are set aside.
void ReaderSession::takeHandoffAnswer()
{
    while (m_link->pending()) {
        const UARTMessage message = m_link->get();
        if (message.addr != m_address) {
            m_link->noteSetAside(message);
            continue;
        }
        endHandoff(isErrorReply(replyLines(message.data)) ? FirmwareHandoff::Refused
                                                          : FirmwareHandoff::Sent);
        return;
    }
}

void ReaderSession::endHandoff(FirmwareHandoff::Outcome outcome)
{
    stopListening();
    // The boot loader's chatter, if any, means nothing to us.
    if (outcome != FirmwareHandoff::NotSent)
        m_link->drop();
    QTimer::singleShot(0, this, [this, outcome] {
        m_operation = Operation::None;
        m_busy = false;
        emit handedOff(outcome);
    });
}

QString ReaderSession::failureText(Result result) const
{
    return failureMaker(result)();
}

std::function<QString()> ReaderSession::failureMaker(Result result) const
{
    const QString name = ConfigurationFileFormat::addressText(m_address);
    const QString command = commandText(m_failedCommand);
    const QString port = m_link->portName();
    const int timeoutMs = m_timeoutMs;
    // The reader's own line, made safe to print: it may hold anything.
    const QString line = ConfigFields::visibleText(m_malformed.line);
    const QString field = m_malformed.field;
    const bool notANumber = m_malformed.fault == ValueFault::NotANumber;
    return [=] {
        switch (result) {
        case Malformed:
            if (notANumber)
                return QCoreApplication::translate("TagvaneCtl",
                                                   "%1: the reader's reply to %2 is malformed: "
                                                   "%3 is not a number in the line \"%4\"")
                        .arg(name, command, field, line);
            return QCoreApplication::translate("TagvaneCtl",
                                               "%1: the reader's reply to %2 is malformed: %3 "
                                               "takes %4, the line says \"%5\"")
                    .arg(name, command, field, fieldValues(field), line);
        case ErrorReply:
            return QCoreApplication::translate("TagvaneCtl", "%1: the reader answered ERROR to %2")
                    .arg(name, command);
        case Incomplete:
            return QCoreApplication::translate("TagvaneCtl",
                                               "%1: the reader's reply to %2 lacks the values it "
                                               "must return")
                    .arg(name, command);
        case PortLost:
            return QCoreApplication::translate("TagvaneCtl",
                                               "%1: %2 went away before %3 was answered")
                    .arg(name, port, command);
        default:
            return QCoreApplication::translate("TagvaneCtl", "%1: no reply to %2 within %3 ms")
                    .arg(name, command, QString::number(timeoutMs));
        }
    };
}

void ReaderSession::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (!m_listening.isEmpty()) {
        if (m_operation == Operation::Handoff)
            endHandoff(FirmwareHandoff::Sent);
        else
            endExchange(NoReply);
    }
    emit cancelled();
}

void ReaderSession::applyReply(const QByteArray &payload, ReaderConfig &config, QString &malformed)
{
    const LinkValues link {m_address, m_link->baud()};
    const QStringList lines = replyLines(payload);
    for (const QString &text : lines) {
        const ReplyLine line = parseLine(text);
        if (line.kind == ReplyLine::Connectivity && !line.connectivity.wellFormed)
            malformed = text;
        applyReplyLine(line, config, link);
    }
}
