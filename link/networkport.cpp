/*
 * Recognises a network port name by a case-insensitive scheme prefix, then splits the rest into
 * host and port, at its last colon or after an IPv6 address's closing bracket. The host must be a
 * DNS-style name, an IPv4 address or a bracketed IPv6 address. The port must be a decimal from 1
 * to 65535, and each failure has its own message. toString writes the parsed value back.
 */
#include "networkport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("NetworkPort", text);
}

struct Scheme
{
    const char *prefix;
    NetworkPort::Kind kind;
};

const Scheme Schemes[] = {{"rfc2217://", NetworkPort::Rfc2217},
                          {"tcp://", NetworkPort::Raw},
                          {"socket://", NetworkPort::Raw}};

const Scheme *schemeOf(const QString &name)
{
    for (const Scheme &scheme : Schemes) {
        if (name.startsWith(QLatin1String(scheme.prefix), Qt::CaseInsensitive))
            return &scheme;
    }
    return nullptr;
}

// Letters, digits, hyphens and dots as in a DNS name; anything else (spaces, slashes, user
// names before an @) would be handed to the resolver as typed.
bool isHostName(const QString &host)
{
    static const QRegularExpression pattern(
            QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                           "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return pattern.match(host).hasMatch();
}

bool splitHostPort(const QString &rest, QString *host, QString *portText)
{
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        // The bracket must be followed directly by a colon: "[::1]:4000" gives host "::1" and port
        // text "4000", while "[::1]4000" fails.
        if (close < 0 || rest.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        *host = rest.mid(1, close - 1);
        *portText = rest.mid(close + 2);
        return QHostAddress(*host).protocol() == QAbstractSocket::IPv6Protocol;
    }
    const int colon = rest.lastIndexOf(QLatin1Char(':'));
    // 0 means an empty host, as in ":4000", and -1 means no colon at all; both fail.
    if (colon <= 0)
        return false;
    *host = rest.left(colon);
    *portText = rest.mid(colon + 1);
    // An IPv6 address without brackets cannot be told from its port.
    return !host->contains(QLatin1Char(':')) && isHostName(*host);
}

} // namespace

bool NetworkPort::isNetworkName(const QString &name)
{
    return schemeOf(name) != nullptr;
}

bool NetworkPort::parse(const QString &name, NetworkPort *result, QString *error)
{
    const Scheme *scheme = schemeOf(name);
    if (!scheme) {
        *error = tr("%1 is not a network port: use rfc2217://HOST:PORT or tcp://HOST:PORT.")
                         .arg(name);
        return false;
    }
    const QString rest = name.mid(int(qstrlen(scheme->prefix)));
    const QString portMissing = tr("%1: the TCP port must be a number from 1 to 65535.").arg(name);
    if (!rest.isEmpty() && !rest.contains(QLatin1Char(':'))) {
        *error = portMissing;
        return false;
    }
    QString host;
    QString portText;
    if (!splitHostPort(rest, &host, &portText)) {
        *error = tr("%1: the host is missing or not a valid name or address (an IPv6 address "
                    "goes in brackets).")
                         .arg(name);
        return false;
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok, 10);
    if (!ok || port == 0 || port > 65535 || portText.startsWith(QLatin1Char('+'))) {
        *error = portMissing;
        return false;
    }
    result->kind = scheme->kind;
    result->host = host;
    result->port = quint16(port);
    return true;
}

QString NetworkPort::toString() const
{
    // After parse only an IPv6 address holds a colon, so only it regains its brackets.
    const QString shownHost
            = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QString scheme
            = kind == Rfc2217 ? QStringLiteral("rfc2217://") : QStringLiteral("tcp://");
    return scheme + shownHost + QLatin1Char(':') + QString::number(port);
}
