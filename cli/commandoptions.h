#ifndef COMMANDOPTIONS_H
#define COMMANDOPTIONS_H

#include "tooltext.h"

#include <QString>
#include <QStringList>

class QCommandLineParser;

// Which options and arguments each of the tool's commands takes. An option a command does not
// take is refused, not ignored: a script that passes --dry-run to a command without one must not
// get the real thing.
namespace CommandOptions {

bool isCommand(const QString &command);
// Every command's name, in the order the help lists them.
QStringList commandNames();
// The long names of the options `command` takes.
QStringList optionNames(const QString &command);
// How many configuration files follow the command's name.
int fileCount(const QString &command);
// Whether the parsed command line fits `command`; when not, `error` names what does not.
bool check(const QCommandLineParser &parser, const QString &command, ToolText &error);

} // namespace CommandOptions

#endif // COMMANDOPTIONS_H
