#ifndef READERSWRITER_H
#define READERSWRITER_H

#include "configfields.h"
#include "configurationfile.h"
#include "portline.h"
#include "readercommands.h"
#include "readersession.h"
#include "writejob.h"
#include "writeplan.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class LineSwitch;
class UARTCommunicator;

// One configuration written to several readers, one after another over the open link: each is
// read first so the user sees what will change, then handed to a WriteJob with what that read
// found. A reader keeps its own bus address: one address given to several readers would make
// them garble each other's replies; and its own line: one found elsewhere than at the port's is
// reached there, and the port is back at its line when a phase ends. Each phase is started and
// ends by signals, always after the call that started it returned. A port that goes away ends
// the batch: the readers after it were never contacted.
class ReadersWriter : public QObject
{
    Q_OBJECT

public:
    // What a reader holds before the write; no configuration when it did not answer.
    struct Reader
    {
        uint8_t address = 0;
        std::optional<ReaderCommands::ReaderConfig> config;
        QString failure;
        // Not null when the reader's connectivity line could not be read: `config` then holds
        // defaults there, which are no values of the reader's.
        QString malformedConnectivity;
    };

    explicit ReadersWriter(UARTCommunicator *link, QObject *parent = nullptr);

    void setTimeout(int ms) { m_timeoutMs = ms; }
    // The form's sections over what each reader holds (all of them unless told), or a file's.
    void setSource(const ReaderCommands::ReaderConfig &form,
                   const ReaderCommands::WriteSections &sections = ConfigFields::allSections());
    void setSource(const ConfigurationFile &file);
    bool hasFileSource() const { return m_file.has_value(); }
    // Where each reader's configuration is saved before it is written; none when empty. The
    // port is named as the user gave it.
    void setBackup(const QString &folder, const QString &port);
    // The port's line now, and the readers that answer at another one.
    void setLines(const QString &port, const PortLine &home,
                  const QHash<uint8_t, PortLine> &readerLines);

    // Reads each reader in turn: readerRead() after each, readingFinished() at the end.
    void startReading(const QList<uint8_t> &addresses);
    const QList<Reader> &readers() const { return m_readers; }
    // Between startReading() and readingFinished().
    bool isReading() const { return m_reading; }

    // The configuration `reader` would get, and the fields that would change on it.
    ReaderCommands::ReaderConfig wantedFor(const Reader &reader) const;
    QStringList changes(const Reader &reader) const;
    ReaderCommands::WriteSections sections() const;
    // What the batch sends `reader`: the sections whose values it does not hold yet.
    WritePlan planFor(const Reader &reader) const;

    // Writes every reader that answered its read, in turn: readerWritten() after each,
    // writingFinished() at the end.
    void startWriting();
    // How many readers took the configuration and read back as wanted.
    int writtenCount() const { return m_written; }

    // The batch ends once the reader in progress is done.
    void stop();
    // Ends the exchange under way at once; nothing more goes out.
    void cancel();
    bool isStopped() const { return m_stopped || m_cancelled || m_lost; }
    // The port went away, or would not open at a reader's line, during the batch.
    bool isLost() const { return m_lost; }
    // The readers of the phase that ended, or is under way, that nothing was sent to.
    QList<uint8_t> notContacted() const;

signals:
    // readers().at(index) was read, or found silent.
    void readerRead(int index);
    void readingFinished();
    // The job of readers().at(index) is over; it lives until the slots have returned.
    void readerWritten(int index, const WriteJob *job);
    void writingFinished();

private:
    // Sets the port to `address`'s line, then `then`; the batch ends when it cannot.
    void reach(uint8_t address, const std::function<void()> &then);
    void goHome(const std::function<void()> &then);
    void noteLoss(bool portLost);
    void readNext();
    void readOver(ReaderSession *session, ReaderSession::Result result);
    void writeNext();
    void writeOver(WriteJob *job);
    void prepare(WriteJob &job) const;

    UARTCommunicator *m_link;
    int m_timeoutMs;
    ReaderCommands::ReaderConfig m_form;
    ReaderCommands::WriteSections m_formSections = ConfigFields::allSections();
    std::optional<ConfigurationFile> m_file;
    QString m_backupFolder;
    QString m_backupPort;
    QList<uint8_t> m_addresses;
    QList<Reader> m_readers;
    int m_next = 0;
    int m_written = 0;
    LineSwitch *m_lineSwitch = nullptr;
    PortLine m_home;
    QHash<uint8_t, PortLine> m_readerLines;
    // The readers the phase under way has sent something to.
    QList<uint8_t> m_contacted;
    bool m_reading = false;
    QPointer<ReaderSession> m_session;
    QPointer<WriteJob> m_job;
    bool m_stopped = false;
    bool m_cancelled = false;
    bool m_lost = false;
};

#endif // READERSWRITER_H
