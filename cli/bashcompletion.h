#ifndef BASHCOMPLETION_H
#define BASHCOMPLETION_H

#include <QString>

// What the shell's completion of tagvanectl needs to know, taken from the tool's own command
// table, options and line settings, as bash definitions: the completion script's logic reads
// them, so a command or option added to the tool is completed without a second list to keep.
namespace BashCompletion {

QString definitions();

} // namespace BashCompletion

#endif // BASHCOMPLETION_H
