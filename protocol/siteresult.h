#ifndef SITERESULT_H
#define SITERESULT_H

#include "configfields.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// What became of one reader of a site in a plan or an apply. Key values never travel in here
// beyond what ConfigFields::Change keeps for a secret field.
struct SiteReaderResult
{
    enum Status {
        NotStarted,      // never contacted: a stop, a failure limit, or its bus went away first
        Unchanged,       // holds every value the site gives it
        WouldChange,     // plan: differs in the sections of changes
        Written,         // apply: the differing sections written and read back as wanted
        NotAnswering,    // no reply
        ErrorReply,      // "ERROR", or a reply that could not be read
        PortLost,        // the bus went away while the reader was worked on
        WriteFailed,     // a write step went unanswered; changes say what reached the reader
        VerifyFailed,    // written, but the read-back did not answer
        ReadBackDiffers, // written, but read back with other values: unmet
        BackupFailed,    // no backup could be kept, so nothing was written
        NotInSite,       // answers on the bus, but the site names no reader there
    };

    uint8_t address = 0;
    QString name;
    QString origin;
    Status status = NotStarted;
    // Plan: what would change; apply: what changed, or for a write stopped part-way what reached
    // the reader.
    QList<ConfigFields::Change> changes;
    // Connectivity written that the reader takes up only after its next power cycle.
    QList<ConfigFields::Change> pending;
    // Read back otherwise than written: before is written, after is read.
    QList<ConfigFields::Change> unmet;
    // The steps of the write and what became of each, for a person.
    QString steps;
    QString backupPath;
    // Notices of the plan, such as a key the reader does not report.
    QStringList notices;
    // Why it failed, in the language current when called.
    std::function<QString()> messageMaker;

    bool failed() const;
    QString message() const { return messageMaker ? messageMaker() : QString(); }
    // The word a script sees: "would-change", "not-answering", ...
    static QString statusName(Status status);
};

struct SiteBusResult
{
    enum Status {
        Done,
        PortFailed, // the port would not open: no reader was contacted
        PortLost,   // the port went away during the run
        NotStarted, // a stop came before the bus's turn
    };

    QString name;
    QString port;
    QString line; // "115200 8N1"
    Status status = Done;
    std::function<QString()> messageMaker;
    // The site's readers in the site's order, then those found that the site does not name.
    QList<SiteReaderResult> readers;
    // How the other addresses of the bus were looked at, when they were: "0..254".
    QString probedRange;

    QString message() const { return messageMaker ? messageMaker() : QString(); }
    static QString statusName(Status status);
};

#endif // SITERESULT_H
