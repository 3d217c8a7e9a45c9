#ifndef BACKUPFILE_H
#define BACKUPFILE_H

#include "readercommands.h"

#include <QString>

#include <cstdint>

// What a reader held just before a write, kept in a folder so a wrong configuration can be
// undone by hand: "0x10-20261215T165700Z.json", a second one within the same second "-2".
namespace BackupFile {

// The path the next backup of the reader at `address` gets in `folder`.
QString nextPath(const QString &folder, uint8_t address);

// Saves the backup, creating the folder; keys only when asked for, and the connectivity only
// when the reader reported one this program can read. False with `error` said.
bool save(const QString &folder, uint8_t address, const ReaderCommands::ReaderConfig &config,
          bool withConnectivity, bool withKeys, QString &error);

} // namespace BackupFile

#endif // BACKUPFILE_H
