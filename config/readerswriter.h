#ifndef READERSWRITER_H
#define READERSWRITER_H

#include "configurationfile.h"
#include "readercommands.h"
#include "writeplan.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class ReaderSession;
class UARTCommunicator;

// One configuration written to several readers, one after another over the open link: each is
// read first so the user sees what will change, then written with the engine's sequence and
// read back. A reader keeps its own bus address: one address given to several readers would
// make them garble each other's replies.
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
    enum Outcome { Written, Differs, Failed, Unchanged };
    struct Result
    {
        Outcome outcome = Failed;
        // The engine's steps, and what went wrong or differs after the write.
        QString detail;
    };

    explicit ReadersWriter(UARTCommunicator *link, QObject *parent = nullptr);

    void setTimeout(int ms) { m_timeoutMs = ms; }
    // The whole form, or a file's sections over what each reader holds.
    void setSource(const ReaderCommands::ReaderConfig &form);
    void setSource(const ConfigurationFile &file);

    Reader read(uint8_t address);
    // The configuration `reader` would get, and the fields that would change on it.
    ReaderCommands::ReaderConfig wantedFor(const Reader &reader) const;
    QStringList changes(const Reader &reader) const;
    const ReaderCommands::WriteSections &sections() const { return m_sections; }
    Result write(const Reader &reader);

    // What the batch sends `reader`: the sections whose values it does not hold yet.
    WritePlan planFor(const Reader &reader) const;

    // Ends the exchange under way at once; nothing more goes out.
    void cancel();

private:
    UARTCommunicator *m_link;
    int m_timeoutMs;
    ReaderCommands::ReaderConfig m_form;
    std::optional<ConfigurationFile> m_file;
    ReaderCommands::WriteSections m_sections;
    QPointer<ReaderSession> m_session;
    bool m_cancelled = false;
};

#endif // READERSWRITER_H
