#ifndef READERREPORT_H
#define READERREPORT_H

#include "configfields.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// What became of one reader in a write or a commissioning run: the line of the report that
// names it, and its entry in the JSON document.
struct ReaderReport
{
    uint8_t address = 0;
    int exitCode = 0;
    // One word a script can test: "done", "dry-run", "not-verified", "read-back-differs",
    // "no-reply", "error-reply", "no-backup", "address-taken", "stopped" or "port-failed".
    QString result = QStringLiteral("done");
    QString message; // why it failed, as told on standard error
    QList<ConfigFields::Change> changes;
    // Connectivity values the reader takes up only at its next reset.
    QList<ConfigFields::Change> pendingChanges;

    void fail(int code, const QString &word, const QString &text);
    bool failed() const { return exitCode != 0; }

    // The report's lines for a person, each starting with the reader's address.
    QStringList lines() const;
    // Key values appear only with `withKeys`; without, a key change names the key alone.
    QJsonObject toJson(bool withKeys) const;
};

#endif // READERREPORT_H
