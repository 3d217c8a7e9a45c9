#ifndef CONFIGFIELDS_H
#define CONFIGFIELDS_H

#include "readercommands.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// The fields of the chosen sections whose values differ, as "name: old → new"; a key that
// differs reads "name: changed", and one only one side has reads "name: added" or "removed".
// Key digits compare without regard to case.
QStringList differences(const ReaderCommands::ReaderConfig &before,
                        const ReaderCommands::ReaderConfig &after,
                        const ReaderCommands::WriteSections &sections);

// A reader's text made safe for a terminal: control characters as \xNN, a backslash doubled.
QString visibleText(const QString &text);

// Sections that are all there is.
ReaderCommands::WriteSections allSections();

} // namespace ConfigFields

#endif // CONFIGFIELDS_H
