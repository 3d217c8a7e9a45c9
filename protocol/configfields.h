#ifndef CONFIGFIELDS_H
#define CONFIGFIELDS_H

#include "portline.h"
#include "readercommands.h"

struct ConfigurationFile;

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A configuration record as named fields with values a person reads, under the names the
// configuration file gives them ("device.gain"), so the table the tool prints, the changes it
// reports and the file all speak one language.
namespace ConfigFields {

struct Field
{
    QString name;
    QString value;
    bool secret = false; // a key: its value is never shown
};

// Every field of the sections chosen, in the file's order; an optional key the reader does not
// have is left out. Control characters in the format line show as \xNN, a backslash doubled.
QList<Field> fields(const ReaderCommands::ReaderConfig &config,
                    const ReaderCommands::WriteSections &sections);

// A field whose value differs; a side without the field (an optional key) holds no value.
struct Change
{
    QString name;
    std::optional<QString> before;
    std::optional<QString> after;
    bool secret = false;
};

// The fields of the chosen sections whose values differ, in the file's order. Key digits
// compare without regard to case.
QList<Change> changes(const ReaderCommands::ReaderConfig &before,
                      const ReaderCommands::ReaderConfig &after,
                      const ReaderCommands::WriteSections &sections);

// Where a reader differs from the sections `file` holds: `before` is the reader's value, `after`
// the file's. A file without an address leaves the reader's address alone.
QList<Change> fileDifferences(const ReaderCommands::ReaderConfig &reader,
                              const ConfigurationFile &file);

// What a reader works with now, as the bus shows it: the address it answered at and, where the
// port sets the line, the line it was heard on. What the reader reports is the connectivity it
// stores, which it takes up only at its next power cycle.
struct ConnectivityInUse
{
    uint8_t address = 0;
    std::optional<PortLine> line; // none over a raw network port, whose server sets the line
};

// The connectivity fields whose stored value the reader does not use yet: `before` is the value
// in use, `after` the one stored. The link time-out does not show on the bus, so it never is.
QList<Change> pendingConnectivity(const ReaderCommands::ReaderConfig &stored,
                                  const ConnectivityInUse &inUse);

// A change as "name: old → new"; a key that differs reads "name: changed", and one only one
// side has reads "name: added" or "removed".
QString changeText(const Change &change);

// The changes as texts.
QStringList differences(const ReaderCommands::ReaderConfig &before,
                        const ReaderCommands::ReaderConfig &after,
                        const ReaderCommands::WriteSections &sections);

// A reader's text made safe for a terminal: control characters as \xNN, a backslash doubled.
QString visibleText(const QString &text);

// The sections the file holds, as the write sends them.
ReaderCommands::WriteSections sectionsOf(const ConfigurationFile &file);

// Sections that are all there is.
ReaderCommands::WriteSections allSections();

} // namespace ConfigFields

#endif // CONFIGFIELDS_H
