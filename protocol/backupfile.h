#ifndef BACKUPFILE_H
#define BACKUPFILE_H

#include "readercommands.h"

#include <QString>

#include <cstdint>

struct ConfigurationFile;

// What a reader held just before a write, kept in a folder so a wrong configuration can be
// undone by hand: "ttyUSB0-0x10-20261215T165700Z.json", then "-2", "-3", ... when that name is
// taken. The window and the tool write the same files.
namespace BackupFile {

// The port as part of a file name: "ttyUSB0", "pts_3", "usb_Maker_Adapter_A1_if00_port0" for
// a stable /dev/serial/by-id/ name, or the server's address for a network port. Only letters,
// digits, '.' and '_', and short enough to leave room for the rest of the name.
QString portPart(const QString &port);

// Saves the backup, creating the folder; keys only when asked for, and the connectivity only
// when the reader reported one this program can read. An existing file is never replaced, even
// by another run writing to the same folder at the same moment. False with `error` said.
bool save(const QString &folder, const QString &port, uint8_t address,
          const ReaderCommands::ReaderConfig &config, bool withConnectivity, bool withKeys,
          QString &error);

// The same for a file already made; `savedPath`, when given, receives the name claimed.
bool save(const QString &folder, const QString &port, uint8_t address,
          const ConfigurationFile &file, bool withKeys, QString &error,
          QString *savedPath = nullptr);

} // namespace BackupFile

#endif // BACKUPFILE_H
