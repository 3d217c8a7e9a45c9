#ifndef WRITEJOB_H
#define WRITEJOB_H

#include "configfields.h"
#include "configurationfile.h"
#include "readercommands.h"
#include "readersequence.h"
#include "readersession.h"
#include "writeplan.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class UARTCommunicator;

// One reader brought to a configuration: read what it holds, plan the write over it, keep a
// backup, send the sections that change, read it back and compare. The window's batch, the
// tool's write and commissioning all write through here, so a reader is written the same way
// whichever front end does it. Started with start(), ended by finished(), always after start()
// has returned.
class WriteJob : public QObject
{
    Q_OBJECT

public:
    enum Outcome {
        Written,         // sent, read back and found as wanted
        NotVerified,     // sent; the read-back was not asked for
        Unchanged,       // the reader held every value asked for: nothing was sent
        DryRun,          // read and planned; nothing was sent
        ReadBackDiffers, // sent, but the reader reports other values than were written
        ReadFailed,      // the first read failed: nothing was sent
        WriteFailed,     // a write step failed; writtenChanges() says what reached the reader
        VerifyFailed,    // sent, but the read-back failed
        BackupRefused,   // the connectivity reply could not be read, so no backup and no write
        BackupFailed,    // the backup could not be saved, so nothing was sent
    };
    Q_ENUM(Outcome)

    struct Backup
    {
        QString folder;
        QString port; // the port as the user gave it, for the backup's name
        bool withKeys = false;
        // Backs up the rest when the connectivity reply cannot be read, instead of refusing.
        bool withoutConnectivity = false;
        // Saves in place of BackupFile::save with the folder, port and keys above, for a front
        // end that must hear the reason in a language of its choosing; the name is still
        // BackupFile's. False with `error` said.
        std::function<bool(const ConfigurationFile &file, uint8_t address, QString *savedPath,
                           QString *error)>
                save;
    };

    struct Options
    {
        bool dryRun = false;
        bool verify = true;
        // Commissioning moves the reader and sends every section, as one whole configuration.
        bool sendUnchanged = false;
        // Each reader of a batch keeps the address it answered at, whatever a file says: one
        // address given to several readers would make them garble each other's replies.
        bool keepAddress = false;
        std::optional<Backup> backup;
        int timeoutMs = ReaderSession::DefaultTimeoutMs;
    };

    WriteJob(UARTCommunicator *link, uint8_t address, QObject *parent = nullptr);

    // What to write: a file's sections over what the reader holds, or the window's form.
    void setFile(const ConfigurationFile &file);
    void setForm(const ReaderCommands::ReaderConfig &form,
                 const ReaderCommands::WriteSections &sections);
    void setOptions(const Options &options) { m_options = options; }
    // What a read just before found on the reader (the window's preview): not read again.
    void setCurrent(const ReaderCommands::ReaderConfig &config,
                    const QString &malformedConnectivity);

    // The plan the job would follow for a reader that holds `current`.
    WritePlan planFor(const ReaderCommands::ReaderConfig &current,
                      const QString &malformedConnectivity) const;
    // The same before any section is left out as unchanged: every section asked for.
    WritePlan wholePlanFor(const ReaderCommands::ReaderConfig &current) const;

    void start();
    // Ends the exchange under way (finished() follows); nothing more goes out.
    void cancel();

    uint8_t address() const { return m_address; }
    Outcome outcome() const { return m_outcome; }
    // What the reader held before the write, once it was read.
    const std::optional<ReaderCommands::ReaderConfig> &before() const { return m_before; }
    // Not null when the reader's connectivity line could not be read: before() then holds
    // defaults there, which are no values of the reader's.
    QString malformedConnectivity() const { return m_malformed; }
    const WritePlan &plan() const { return m_plan; }
    // The sections asked for, also those left out as unchanged: all are compared afterwards.
    const ReaderCommands::WriteSections &asked() const { return m_asked; }
    // The write's steps, once it began.
    const std::optional<ReaderSequence> &steps() const { return m_steps; }
    const std::optional<ReaderCommands::ReaderConfig> &after() const { return m_after; }

    // What would change (dry run), what changed as read back, or for a write that stopped
    // part-way what reached the reader; connectivity values wait for the reader's reset and are
    // pendingChanges() instead once read back.
    const QList<ConfigFields::Change> &changes() const { return m_changes; }
    const QList<ConfigFields::Change> &pendingChanges() const { return m_pending; }
    // Fields read back with other values than were written: before is written, after is read.
    const QList<ConfigFields::Change> &unmet() const { return m_unmet; }

    // Why the read, the write or the read-back failed.
    ReaderSession::Result failure() const { return m_failure; }
    std::function<QString()> failureMaker() const { return m_failureText; }
    QString backupError() const { return m_backupError; }
    QString backupPath() const { return m_backupPath; }

signals:
    // The reader was read and the write planned; nothing was sent yet.
    void planned();
    void finished(WriteJob::Outcome outcome);

private:
    ReaderSession *newSession();
    void readCurrent();
    void currentRead(ReaderSession::Result result);
    void writePlanned();
    bool backUp();
    void written(ReaderSession::Result result);
    void readBack(ReaderSession::Result result);
    void sessionFailed(Outcome outcome, ReaderSession::Result result);
    void finish(Outcome outcome);

    UARTCommunicator *m_link;
    const uint8_t m_address;
    Options m_options;
    std::optional<ConfigurationFile> m_file;
    ReaderCommands::ReaderConfig m_form;
    ReaderCommands::WriteSections m_formSections;
    bool m_currentGiven = false;
    QPointer<ReaderSession> m_session;
    bool m_cancelled = false;

    Outcome m_outcome = ReadFailed;
    std::optional<ReaderCommands::ReaderConfig> m_before;
    QString m_malformed;
    WritePlan m_plan;
    ReaderCommands::WriteSections m_asked;
    std::optional<ReaderSequence> m_steps;
    std::optional<ReaderCommands::ReaderConfig> m_after;
    QList<ConfigFields::Change> m_changes;
    QList<ConfigFields::Change> m_pending;
    QList<ConfigFields::Change> m_unmet;
    ReaderSession::Result m_failure = ReaderSession::Done;
    std::function<QString()> m_failureText;
    QString m_backupError;
    QString m_backupPath;
};

#endif // WRITEJOB_H
