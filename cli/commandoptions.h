#ifndef COMMANDOPTIONS_H
#define COMMANDOPTIONS_H

#include "tooltext.h"

#include <QString>

class QCommandLineParser;

// Which options and arguments each of the tool's commands takes. An option a command does not
// take is refused, not ignored: a script that passes --dry-run to a command without one must not
// get the real thing.
namespace CommandOptions {

bool isCommand(const QString &command);
// Whether the parsed command line fits `command`; when not, `error` names what does not.
bool check(const QCommandLineParser &parser, const QString &command, ToolText &error);

} // namespace CommandOptions

#endif // COMMANDOPTIONS_H
