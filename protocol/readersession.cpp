#include "readersession.h"

#include "configurationfile.h"
#include "eventwait.h"
#include "firmwarehandoff.h"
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
    m_link->drop();
    if (m_cancelled || !m_link->sendto(m_address, command) || !waitForReply(reply)) {
        m_failedCommand = command;
        return NoReply;
    }
    if (isErrorReply(replyLines(reply))) {
        m_failedCommand = command;
        return ErrorReply;
    }
    return Done;
}

ReaderSession::Result ReaderSession::read(ReaderConfig &config, bool *malformedConnectivity)
{
    // The reader has no optional key until it reports one.
    config.ultralightKey.reset();
    config.plusKey.reset();
    bool malformed = false;
    for (const QByteArray &command : readCommands()) {
        QByteArray reply;
        const Result result = exchange(command, reply);
        if (result != Done)
            return result;
        applyReply(reply, config, malformed);
    }
    if (malformedConnectivity)
        *malformedConnectivity = malformed;
    return Done;
}

ReaderSession::Result ReaderSession::run(const QList<QByteArray> &commands)
{
    for (const QByteArray &command : commands) {
        QByteArray reply;
        const Result result = exchange(command, reply);
        if (result != Done)
            return result;
    }
    return Done;
}

bool ReaderSession::startFirmwareUpgrade()
{
    return FirmwareHandoff::start(*m_link, m_address);
}

QString ReaderSession::failureText(Result result) const
{
    const QString name = ConfigurationFileFormat::addressText(m_address);
    const QString command = commandText(m_failedCommand);
    if (result == ErrorReply)
        return QCoreApplication::translate("TagvaneCtl", "%1: the reader answered ERROR to %2")
                .arg(name, command);
    return QCoreApplication::translate("TagvaneCtl", "%1: no reply to %2 within %3 ms")
            .arg(name, command)
            .arg(m_timeoutMs);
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
    return wait.wait(m_timeoutMs);
}

bool ReaderSession::takeReply(QByteArray &reply)
{
    // Another reader's frames, and the queue's own "nothing" (address 0xFF), answer nothing.
    while (m_link->pending()) {
        const UARTMessage message = m_link->get();
        if (message.addr == m_address) {
            reply = message.data;
            return true;
        }
    }
    return false;
}

void ReaderSession::applyReply(const QByteArray &payload, ReaderConfig &config, bool &malformed)
{
    const LinkValues link {m_address, m_link->baud()};
    const QStringList lines = replyLines(payload);
    for (const QString &text : lines) {
        const ReplyLine line = parseLine(text);
        if (line.kind == ReplyLine::Connectivity && !line.connectivity.wellFormed)
            malformed = true;
        applyReplyLine(line, config, link);
    }
}
