#ifndef WRITEPLAN_H
#define WRITEPLAN_H

#include "readercommands.h"

#include <QStringList>

#include <cstdint>

struct ConfigurationFile;

// What a write sends to one reader: the wanted values laid over what that reader holds now.
// The window's batch and the tool's write both plan here, so a reader is written the same
// whichever front end does it.
struct WritePlan
{
    ReaderCommands::ReaderConfig wanted;
    ReaderCommands::WriteSections sections;
    // The sections asked for whose values the reader holds already: not sent.
    ReaderCommands::WriteSections unchanged;
    // The file's or form's key fields left out, by their configuration file names
    // ("keys.plusKey"): the reader does not report that key, and would refuse the whole command.
    QStringList droppedKeys;
    // The reader's keys the source does not carry: `wanted` holds the reader's own, which the
    // write leaves as they are and never sends.
    QStringList keptKeys;

    // What the write commands carry: `wanted` without the kept keys.
    ReaderCommands::ReaderConfig command() const;

    // A file laid over the reader's values. A connectivity section without an address keeps
    // the address the reader answered at, never the one its reply names: a reply altered on the
    // way must not move the reader.
    static WritePlan fromFile(const ReaderCommands::ReaderConfig &current, uint8_t answeredAt,
                              const ConfigurationFile &file);
    // The window's form, whose chosen sections are written to each reader at its own address.
    static WritePlan fromForm(const ReaderCommands::ReaderConfig &current, uint8_t answeredAt,
                              const ReaderCommands::ReaderConfig &form,
                              const ReaderCommands::WriteSections &sections);

    // What the user is told of each dropped key; `reader` names the reader ("0x5F").
    QStringList droppedKeysText(const QString &reader) const;
    // No section is left to send: the reader holds everything asked for.
    bool nothingToSend() const;
    // The names of the sections not sent, as a script sees them ("device", "keys").
    QStringList unchangedNames() const;

    // Leaves out each section whose values `current` already holds; commissioning, which
    // moves the reader, sends every section and does not call this. A connectivity reply that
    // could not be read left defaults in `current`, which are no values of the reader's: that
    // section is then always sent.
    void leaveOutUnchanged(const ReaderCommands::ReaderConfig &current,
                           bool connectivityKnown = true);

private:
    void dropKeysNotReported(const ReaderCommands::ReaderConfig &current);
    void keepKeysNotGiven(const ReaderCommands::ReaderConfig &current,
                          const ReaderCommands::ReaderConfig &source);
};

#endif // WRITEPLAN_H
