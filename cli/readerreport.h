#ifndef READERREPORT_H
#define READERREPORT_H

#include "commissioner.h"
#include "configfields.h"
#include "readersequence.h"
#include "readersession.h"
#include "tooltext.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What became of one reader in a write or a commissioning run: the line of the report that
// names it, and its entry in the JSON document.
struct ReaderReport
{
    uint8_t address = 0;
    int exitCode = 0;
    // One word a script can test: "done", "dry-run", "not-verified", "read-back-differs",
    // "no-reply", "error-reply", "incomplete-reply", "no-backup", "address-taken", "stopped",
    // "port-failed", "port-lost" or "not-contacted".
    QString result = QStringLiteral("done");
    ToolText message; // why it failed: on standard error, and in English in the JSON
    QList<ConfigFields::Change> changes;
    // Connectivity values the reader takes up only at its next reset.
    QList<ConfigFields::Change> pendingChanges;
    // The write's commands and what became of each, once a write began.
    std::optional<ReaderSequence> steps;

    void fail(int code, const QString &word, const ToolText &text);
    // The failure of one exchange with the reader, in the words and code a script sees.
    void failExchange(ReaderSession::Result outcome, const ToolText &text);
    static int exitCodeFor(ReaderSession::Result outcome);
    // One reader of a commissioning run, in the words and code a script sees.
    static ReaderReport fromCommissioning(const Commissioner::Result &result);
    bool failed() const { return exitCode != 0; }

    // The report's lines for a person, each starting with the reader's address.
    QStringList lines() const;
    // Key values appear only with `withKeys`; without, a key change names the key alone.
    QJsonObject toJson(bool withKeys) const;
};

#endif // READERREPORT_H
