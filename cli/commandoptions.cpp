/*
 * Keeps one table row per command, giving the long names of the options it takes and how many file
 * arguments follow its name, and answers lookups against that table by name. The table's order is
 * the order the help lists the commands in. check first refuses any parsed option missing from the
 * command's row, then compares the positional arguments with the required and optional file
 * counts. Errors are kept as ToolText::of callbacks that build the translated message.
 */
#include "commandoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QStringList>

namespace {

struct Command
{
    const char *name;
    // Required: fewer is an error, and this count alone sets the lower bound.
    int files; // configuration files after the command's name
    QStringList options;
    // Added to files for the upper bound, so inventory accepts zero or one file.
    int optionalFiles = 0; // and as many more that may be given: inventory SITE
};

QString tr(const char *text)
{
    return QCoreApplication::translate("CommandOptions", text);
}

const QList<Command> &commands()
{
    // The options every command that opens a port takes.
    const QStringList line {
            QStringLiteral("device"),     QStringLiteral("baud"),    QStringLiteral("parity"),
            QStringLiteral("stop"),       QStringLiteral("timeout"), QStringLiteral("json"),
            QStringLiteral("json-lines"), QStringLiteral("force"),   QStringLiteral("verbose")};
    // Built on the first call only; plan and apply leave out the port options, so they refuse
    // --device and the like.
    static const QList<Command> all {
            {"ports", 0, {QStringLiteral("json"), QStringLiteral("json-lines")}},
            {"scan", 0, line + QStringList {"from", "to", "wait"}},
            {"read", 0, line + QStringList {"address", "output", "keys", "jobs"}},
            {"check", 1, line + QStringList {"address", "keys", "jobs"}},
            {"write", 1,
             line + QStringList {"address", "keys", "backup", "dry-run", "no-verify", "jobs"}},
            {"commission", 1,
             line
                     + QStringList {"keys", "first", "count", "factory", "wait", "wait-timeout",
                                    "dry-run"}},
            {"firmware", 0, line + QStringList {"address", "yes", "dry-run"}},
            {"plan",
             1,
             {"timeout", "json", "json-lines", "verbose", "jobs", "strays", "from", "to", "wait"}},
            {"apply",
             1,
             {"timeout", "json", "json-lines", "verbose", "jobs", "max-fail", "yes", "keys"}},
            {"inventory", 0,
             line + QStringList {"all-ports", "from", "to", "wait", "output", "keys", "jobs"}, 1},
    };
    return all;
}

const Command *find(const QString &name)
{
    for (const Command &command : commands()) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

QString longName(const QString &name)
{
    static const QHash<QString, QString> longNames {
            {QStringLiteral("d"), QStringLiteral("device")},
            {QStringLiteral("b"), QStringLiteral("baud")},
            {QStringLiteral("p"), QStringLiteral("parity")},
            {QStringLiteral("s"), QStringLiteral("stop")},
            {QStringLiteral("a"), QStringLiteral("address")},
            {QStringLiteral("o"), QStringLiteral("output")}};
    // Only the one-letter names are mapped; any other name comes back unchanged, so "d" gives
    // "device" and "json" stays "json".
    return longNames.value(name, name);
}

} // namespace

namespace CommandOptions {

bool isCommand(const QString &command)
{
    return find(command) != nullptr;
}

QStringList commandNames()
{
    QStringList names;
    for (const Command &command : commands())
        names.append(QLatin1String(command.name));
    return names;
}

QStringList optionNames(const QString &command)
{
    const Command *known = find(command);
    return known ? known->options : QStringList();
}

int fileCount(const QString &command)
{
    const Command *known = find(command);
    // The most files the command accepts, e.g. inventory gives 0 + 1 = 1.
    return known ? known->files + known->optionalFiles : 0;
}

bool check(const QCommandLineParser &parser, const QString &command, ToolText &error)
{
    const Command *known = find(command);
    // An unknown command fails with `error` left as it was.
    if (!known)
        return false;
    // Options are checked before arguments, so a wrong option is reported even when the arguments
    // are wrong too.
    for (const QString &name : parser.optionNames()) {
        if (!known->options.contains(longName(name))) {
            error = ToolText::of(
                    [&] { return tr("%1 does not take --%2.").arg(command, longName(name)); });
            return false;
        }
    }
    // The first positional argument is the command's own name.
    const QStringList arguments = parser.positionalArguments().mid(1);
    // For "check A B", the two arguments exceed the limit of 1, and the message names "B", the
    // first extra one.
    if (arguments.size() > known->files + known->optionalFiles) {
        error = ToolText::of([&] {
            return tr("%1 does not take the argument \"%2\".")
                    .arg(command, arguments.at(known->files + known->optionalFiles));
        });
        return false;
    }
    if (arguments.size() < known->files) {
        // Every command in the table that requires files requires exactly one, so the message can
        // say "one".
        const bool site = command == QLatin1String("plan") || command == QLatin1String("apply");
        error = ToolText::of([&] {
            return (site ? tr("%1 takes one site file.") : tr("%1 takes one configuration file."))
                    .arg(command);
        });
        return false;
    }
    return true;
}

} // namespace CommandOptions
