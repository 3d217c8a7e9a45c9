#ifndef READERREPORT_H
#define READERREPORT_H

#include "commissioner.h"
#include "configfields.h"
#include "configurationfile.h"
#include "exitcodes.h"
#include "readersequence.h"
#include "readersession.h"
#include "tooltext.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class WriteJob;

// What became of one reader in a run: the line of the report that names it, and its entry in
// the JSON document.
struct ReaderReport
{
    uint8_t address = 0;
    int exitCode = 0;
    // One word a script can test: "done", "unchanged", "dry-run", "not-verified",
    // "read-back-differs",
    // "no-reply", "error-reply", "incomplete-reply", "malformed-reply", "no-backup",
    // "address-taken", "stopped", "port-failed", "port-lost" or "not-contacted"; a check's
    // "matches", "pending" (connectivity stored as the file has it, not in use before a power
    // cycle) or "differs", a failed save "output-failed".
    QString result = QStringLiteral("done");
    ToolText message; // why it failed: on standard error, and in English in the JSON
    QList<ConfigFields::Change> changes;
    // Connectivity values the reader takes up only at its next reset: `before` in use, `after`
    // stored.
    QList<ConfigFields::Change> pendingChanges;
    // The write's commands and what became of each, once a write began.
    std::optional<ReaderSequence> steps;
    // The sections a write left out because the reader held their values already.
    QStringList unchanged;
    // What a read found: the whole configuration and the reader's identification.
    std::optional<ConfigurationFile> configuration;
    QString savedPath;  // where a read kept it
    QString backupPath; // where a write kept the reader's configuration before it
    QString bus;        // the port the reader is on
    // When the work on it began and ended; invalid when it was never begun.
    QDateTime started;
    QDateTime ended;

    // A reader the run never reached because `port` went away before its turn.
    static ReaderReport notContacted(uint8_t address, const QString &port);

    // A reader an interrupted run never began.
    static ReaderReport notStarted(uint8_t address);

    void fail(int code, const QString &word, const ToolText &text);
    // The run was interrupted while this reader was in progress: whatever its exchange ended
    // in came of that; its steps say how far it got.
    void interrupt();
    // The failure of one exchange with the reader, in the words and code a script sees.
    void failExchange(ReaderSession::Result outcome, const ToolText &text);
    static int exitCodeFor(ReaderSession::Result outcome);
    // One reader of a commissioning run, in the words and code a script sees.
    static ReaderReport fromCommissioning(const Commissioner::Result &result);
    // One reader of a write, as the job left it.
    static ReaderReport fromWrite(const WriteJob &job);
    // Nothing failed for a reader a dry run would change.
    // Whether a write's first command went out: the reader may hold something new since.
    bool reachedReader() const;
    bool failed() const { return exitCode != 0 && exitCode != ExitCodes::WouldChange; }

    // A time stamp as the JSON gives it: ISO 8601, UTC, to the millisecond.
    static QString timeText(const QDateTime &time);

    // The report's lines for a person, each starting with the reader's address.
    QStringList lines() const;
    // Key values appear only with `withKeys`; without, a key change names the key alone.
    QJsonObject toJson(bool withKeys) const;

    // A read's entry: status, the configuration and where it was saved.
    QJsonObject readJson(bool withKeys) const;
    // A check's entry: status and each field where the reader and the file differ; a key's
    // values only `withKeys`, else the field's name alone; and the connectivity fields stored
    // but not yet in use ("pending").
    QJsonObject checkJson(bool withKeys) const;
    // A check's line: "0x10: matches", or the fields that differ, the reader's value first.
    // Ready for a terminal, as are the lines below.
    QString checkLine(bool withKeys) const;
    // A read's lines: the reader's table after its address, where it was saved, or why it
    // failed.
    QStringList readLines() const;
    // The configuration as the table a person reads, one field a line, keys left out.
    static QStringList tableLines(const ConfigurationFile &file);
};

#endif // READERREPORT_H
