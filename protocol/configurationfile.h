#ifndef CONFIGURATIONFILE_H
#define CONFIGURATIONFILE_H

#include "readercommands.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A reader configuration as a JSON file that people read, diff and keep. Each section stands
// for one write command, so a section is either absent or complete; the one exception is the
// bus address, which a file meant for several readers leaves out.
struct ConfigurationFile
{
    bool hasConnectivity = false;
    bool hasAddress = false; // within connectivity
    bool hasDevice = false;
    bool hasKeys = false;
    bool hasFormat = false;
    // What the reader said about itself; kept for the record, never sent.
    std::optional<QString> identification;
    ReaderCommands::ReaderConfig config;
};

namespace ConfigurationFileFormat {

constexpr char Kind[] = "tagvane-reader-configuration";
constexpr int Version = 1;
// A full configuration is well under 2 KiB; anything this big is not one.
constexpr qint64 MaxFileSize = 64 * 1024;

// How the file writes these values, and how the tool and the window show them to a person:
// a bus address as "0x5F", parity as "none"/"odd"/"even", stop bits as "1"/"1.5"/"2".
QString addressText(int address);
QString parityText(int parity);
QString stopBitsText(int stopBitsCode);

} // namespace ConfigurationFileFormat

// A reader's configuration as read, every section present: what a saved copy of it holds.
ConfigurationFile wholeConfiguration(const ReaderCommands::ReaderConfig &config);

// `current` with the file's sections put over it, as a reader holds it once they are written.
// A file without an address keeps the address of `current`.
ReaderCommands::ReaderConfig overlaid(const ReaderCommands::ReaderConfig &current,
                                      const ConfigurationFile &file);

// The present sections in a fixed order, indented, ending in a newline. The keys section is
// written only when `withKeys` is set. Values are written as they are, unchecked.
QByteArray toJson(const ConfigurationFile &file, bool withKeys);

// Checks the whole document before anything is taken: on false `error` names the first bad
// field by its path ("device.gain") and the reason, and `out` is left as it was.
bool fromJson(const QByteArray &json, ConfigurationFile &out, QString &error);

// Replaces `path` in one step through a new file beside it, so a reader of the file sees the
// old or the new content, never a part. A file holding keys is private to its owner from the
// moment it exists. A file that is there keeps its mode, narrowed to its owner when keys go
// in; a read-only one is not replaced.
bool saveConfigurationFile(const QString &path, const ConfigurationFile &file, bool withKeys,
                           QString &error);

// A file that is there and that we may not, or were told not to, write: no write
// permission for anyone, or none for us. Saving never replaces it.
bool isReadOnlyFile(const QString &path);

// Reads only a regular file of at most MaxFileSize bytes: a pipe or a device could block or
// never end.
bool loadConfigurationFile(const QString &path, ConfigurationFile &out, QString &error);

#endif // CONFIGURATIONFILE_H
