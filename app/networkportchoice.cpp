/*
 * Keeps the list of recent network ports in QSettings and asks the user for a new serial-server
 * address. NetworkPort::parse decides what is well-formed, for reading, remembering and asking
 * alike.
 */
#include "networkportchoice.h"

#include "networkport.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QSettings>

namespace {

const QString RecentKey = QStringLiteral("Connection/RecentNetworkPorts");

QString tr(const char *text)
{
    return QCoreApplication::translate("Main", text);
}

bool isWellFormed(const QString &port)
{
    NetworkPort address;
    QString error;
    return NetworkPort::parse(port, &address, &error);
}

} // namespace

namespace NetworkPortChoice {

// The store is outside input: anything in it that is no network port is left out.
QStringList recentPorts()
{
    QStringList ports;
    const QStringList stored = QSettings().value(RecentKey).toStringList();
    for (const QString &port : stored) {
        // Duplicates and entries past MaxRecent are dropped, so a hand-edited list of eight gives
        // at most five distinct ports, in stored order.
        if (isWellFormed(port) && !ports.contains(port) && ports.size() < MaxRecent)
            ports.append(port);
    }
    return ports;
}

void remember(const QString &port)
{
    if (!isWellFormed(port))
        return;
    QStringList ports = recentPorts();
    ports.removeAll(port);
    ports.prepend(port);
    // The list is rebuilt from recentPorts, so malformed stored entries vanish. mid trims it after
    // the new port goes first: five stored plus a new one keeps the new one and the four most
    // recent.
    QSettings().setValue(RecentKey, QStringList(ports.mid(0, MaxRecent)));
}

bool ask(QWidget *parent, QString &port, const QString &suggestion)
{
    QString text = suggestion.isEmpty() ? QStringLiteral("rfc2217://") : suggestion;
    QString problem;
    for (;;) {
        const QString label = tr("Address of the serial server: rfc2217://HOST:PORT, or "
                                 "tcp://HOST:PORT when the server sends the bytes as they are.");
        bool ok = false;
        text = QInputDialog::getText(parent, tr("Network Port"),
                                     problem.isEmpty() ? label
                                                       : problem + QLatin1Char('\n') + label,
                                     QLineEdit::Normal, text, &ok)
                       .trimmed();
        if (!ok)
            return false;
        NetworkPort address;
        // On failure, problem holds the parser's message, shown above the label on the next round,
        // and the rejected text stays in the field for editing.
        if (NetworkPort::parse(text, &address, &problem)) {
            port = text;
            return true;
        }
    }
}

} // namespace NetworkPortChoice
