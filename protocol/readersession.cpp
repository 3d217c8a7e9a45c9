#include "readersession.h"

#include "configfields.h"
#include "configurationfile.h"
#include "eventwait.h"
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
{ }

ReaderSession::Result ReaderSession::exchange(const QByteArray &command, QByteArray &reply)
{
    // Whatever arrived before the command went out cannot be its reply.
    m_link->readAll();
    m_link->setAsideQueued();
    m_failedCommand = command;
    if (m_cancelled)
        return NoReply;
    if (!m_link->sendto(m_address, command))
        return PortLost;
    m_check.expect(m_address, command);
    const bool answered = waitForReply(reply);
    m_check.settle();
    if (!answered)
        return m_link->isOpen() || m_cancelled ? NoReply : PortLost;
    switch (m_verdict) {
    case ReplyCheck::ErrorReply:
        return ErrorReply;
    case ReplyCheck::Incomplete:
        return Incomplete;
    case ReplyCheck::Malformed:
        m_malformed = ReaderCommands::malformedLine(replyLines(reply)).value_or(MalformedLine());
        return Malformed;
    default:
        break;
    }
    m_failedCommand.clear();
    return Done;
}

ReaderSession::Result ReaderSession::read(ReaderConfig &config, bool *malformedConnectivity)
{
    ReaderSequence sequence = ReaderSequence::read();
    QString malformed;
    const Result result = read(sequence, config, &malformed);
    if (malformedConnectivity)
        *malformedConnectivity = !malformed.isNull();
    return result;
}

ReaderSession::Result ReaderSession::read(ReaderSequence &sequence, ReaderConfig &config,
                                          QString *malformedConnectivity)
{
    // Filled into a copy: a read that stops half-way must not hand out half a configuration.
    ReaderConfig read = config;
    // The reader has no optional key until it reports one.
    read.ultralightKey.reset();
    read.plusKey.reset();
    QString malformed;
    const Result result
            = walk(sequence, [&](const QByteArray &reply) { applyReply(reply, read, malformed); });
    if (result != Done)
        return result;
    config = read;
    if (malformedConnectivity)
        *malformedConnectivity = malformed;
    return Done;
}

ReaderSession::Result ReaderSession::run(ReaderSequence &sequence)
{
    return walk(sequence, [](const QByteArray &) {});
}

ReaderSession::Result ReaderSession::walk(ReaderSequence &sequence,
                                          const std::function<void(const QByteArray &)> &onReply)
{
    for (const ReaderSequence::Step *step = sequence.current(); step; step = sequence.current()) {
        QByteArray reply;
        const Result result = exchange(step->command, reply);
        sequence.finish(stepResult(result));
        if (result != Done)
            return result;
        onReply(reply);
    }
    return Done;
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

FirmwareHandoff::Outcome ReaderSession::startFirmwareUpgrade()
{
    return FirmwareHandoff::start(*m_link, m_address);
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
    m_cancelled = true;
    emit cancelled();
}

bool ReaderSession::waitForReply(QByteArray &reply)
{
    if (!m_link->isOpen())
        return false;
    if (takeReply(reply))
        return true;
    EventWait wait(m_link);
    wait.setCondition([&] { return takeReply(reply); });
    wait.checkOn(m_link, &UARTCommunicator::readyRead);
    wait.stopOn(this, &ReaderSession::cancelled);
    return wait.wait(m_timeoutMs + m_link->roundTripMs());
}

bool ReaderSession::takeReply(QByteArray &reply)
{
    while (m_link->pending()) {
        const UARTMessage message = m_link->get();
        const ReplyCheck::Verdict verdict = m_check.offer(message);
        if (verdict == ReplyCheck::SetAside) {
            m_link->noteSetAside(message);
            continue;
        }
        m_verdict = verdict;
        reply = message.data;
        return true;
    }
    return false;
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
