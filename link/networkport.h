#ifndef NETWORKPORT_H
#define NETWORKPORT_H

#include <QString>

// A bus reached through an Ethernet serial server, named as serial tools name it:
// "rfc2217://HOST:PORT" (the server takes line settings from us) or "tcp://HOST:PORT",
// also "socket://HOST:PORT" (raw bytes, the line is set on the server). HOST is a name, an
// IPv4 address or an IPv6 address in brackets.
struct NetworkPort
{
    enum Kind { Raw, Rfc2217 };

    Kind kind = Raw;
    QString host; // without brackets
    quint16 port = 0;

    // Whether `name` is meant as a network port (it has one of the schemes), well-formed or not.
    static bool isNetworkName(const QString &name);
    // Parses `name`; false, with `error` in plain words, when it is no usable network port.
    static bool parse(const QString &name, NetworkPort *result, QString *error);
    // The name again in its canonical form, e.g. for the list of recent network ports.
    QString toString() const;
};

#endif // NETWORKPORT_H
