#ifndef COMMANDHELP_H
#define COMMANDHELP_H

#include <QList>
#include <QString>

// The help of each command: what it does, how it is called, and the exit codes it can end
// with. One row a command; a command added to the tool adds its row here.
namespace CommandHelp {

struct Entry
{
    const char *name;
    const char *usage;   // after "tagvanectl": "check FILE"
    const char *summary; // one line, as the command list gives it
    const char *details; // more lines, or nullptr
    QList<int> exitCodes;
};

const QList<Entry> &entries();
const Entry *find(const QString &name);
// The words an exit code stands for in a command's help.
QString exitCodeText(int code);

} // namespace CommandHelp

#endif // COMMANDHELP_H
