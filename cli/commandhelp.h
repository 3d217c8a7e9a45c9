#ifndef COMMANDHELP_H
#define COMMANDHELP_H

#include <QCommandLineOption>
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

// Each command with how it is called and what it does, as the tool's help lists them.
QString list();
// One command's page: how it is called, what it does, the ones of `options` it takes and the
// exit codes it ends with; `numbersOnly`, those are named by their numbers, as the manual,
// which explains them once, lists them.
QString page(const QString &command, const QList<QCommandLineOption> &options,
             bool numbersOnly = false);
// Every command's page, each a section of its own, for the manual.
QString everyPage(const QList<QCommandLineOption> &options);

} // namespace CommandHelp

#endif // COMMANDHELP_H
