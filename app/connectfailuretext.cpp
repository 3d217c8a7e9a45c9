/*
 * Builds the text of the connection-failure box from a ConnectFailure. portLine and reasonLine
 * each give one line or an empty string, and connectFailureText joins the non-empty ones with
 * newlines, port line first.
 */
#include "connectfailuretext.h"

#include "configurationfile.h"
#include "portdiagnosis.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Main", text);
}

QString portLine(const ConnectFailure &failure)
{
    if (failure.port.isEmpty())
        return QString();
    if (failure.lineSettings.isEmpty())
        return tr("Port: %1").arg(failure.port);
    return tr("Port: %1, %2").arg(failure.port, failure.lineSettings);
}

QString noReplyLine(int address)
{
    // Addresses outside 0..255, such as -1, get the line without an address, so addressText is
    // only ever given a byte value.
    if (address < 0 || address > 0xFF)
        return tr("No reader answered.");
    return tr("No reader answered at address %1.")
            .arg(ConfigurationFileFormat::addressText(address));
}

QString reasonLine(const ConnectFailure &failure)
{
    switch (failure.reason) {
    case ConnectFailure::None:
        return QString();
    case ConnectFailure::QuitRequested:
        return tr("The program was asked to quit.");
    case ConnectFailure::SetupCancelled:
        return tr("The serial port setup was cancelled.");
    case ConnectFailure::PortNotOpened:
        // An open-failure text already recorded wins; only when it is empty is one derived from
        // the port name and the serial error.
        return failure.openFailure.isEmpty()
                ? describePortOpenFailure(failure.port, failure.openError)
                : failure.openFailure;
    case ConnectFailure::NoReply:
        return noReplyLine(failure.address);
    case ConnectFailure::NothingFound:
        return tr("A scan of every bus address found no reader.");
    case ConnectFailure::ScanAborted:
        return tr("The scan was aborted before a reader was found.");
    case ConnectFailure::ChoiceCancelled:
        return tr("The choice of reader was cancelled.");
    }
    // Reached only for a reason value outside the listed cases, which gives no reason line.
    return QString();
}

} // namespace

QString connectFailureText(const ConnectFailure &failure)
{
    QStringList lines;
    // A failure with neither a port nor a reason gives an empty string.
    for (const QString &line : {portLine(failure), reasonLine(failure)}) {
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}
