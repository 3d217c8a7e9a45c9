#ifndef BUSREPORT_H
#define BUSREPORT_H

#include "linesettings.h"
#include "readerreport.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What an inventory found on one bus: its readers, or why it could not be looked at.
struct BusReport
{
    QString port;      // the stable name where the port has one, else as given
    QString device;    // the device the port stands for
    LineSettings line; // the JSON gives each of its settings, and its "115200 8N1"
    int exitCode = 0;
    // "done", "no-reader", "port-failed" or "port-lost".
    QString status = QStringLiteral("done");
    ToolText message; // on standard error, and in English in the JSON
    QList<ReaderReport> readers;

    void fail(int code, const QString &word, const ToolText &text);
    // The worst of the bus's own code and its readers'.
    int worstExitCode() const;

    QJsonObject toJson(bool withKeys) const;
    // One reader's entry in a bus: as read gives it, with its identification.
    static QJsonObject readerJson(const ReaderReport &reader, bool withKeys);
    // A line's settings as scan and inventory give them: baud, dataBits, parity and stopBits,
    // and the short form a person reads as "line".
    static QJsonObject lineJson(const LineSettings &line);
    // The bus's lines of the table: the bus, then one line per reader.
    QStringList lines() const;
};

#endif // BUSREPORT_H
