/*
 * Builds the bash definitions that BashCompletion::definitions returns: space-separated word lists
 * stored as shell variables named _tagvanectl_*, and two shell functions that take a command name
 * as $1 and, through a case statement, print that command's option spellings or its file count.
 * Each list is built at call time from TagvaneCtl::options, CommandOptions and LineSettings.
 */
#include "bashcompletion.h"

#include "commandoptions.h"
#include "linesettings.h"
#include "portsettings.h"
#include "tagvanectl.h"

#include <QCommandLineOption>
#include <QStringList>

#include <functional>

namespace {

// A one-letter name gets one dash and anything longer gets two, so "d" gives "-d" and "port" gives
// "--port".
QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QStringList dashedNames(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names.append(dashed(name));
    return names;
}

// Every spelling of the options `command` takes, and of help, which every command takes.
QStringList commandOptions(const QString &command)
{
    const QStringList taken = CommandOptions::optionNames(command);
    QStringList words;
    for (const QCommandLineOption &option : TagvaneCtl::options()) {
        // An option belongs to the command when its last name appears in the command's option
        // names; every spelling of that option is then offered.
        if (taken.contains(option.names().constLast()))
            words += dashedNames(option);
    }
    return words << QStringLiteral("--help");
}

QStringList valuedOptions()
{
    QStringList words;
    for (const QCommandLineOption &option : TagvaneCtl::options()) {
        if (!option.valueName().isEmpty())
            words += dashedNames(option);
    }
    return words;
}

QStringList rates()
{
    QStringList words;
    for (int rate : standardBaudrates())
        words.append(QString::number(rate));
    return words;
}

// Gives one line per list, e.g. variable("valued", {"-d", "--port"}) gives _tagvanectl_valued='-d
// --port'.
QString variable(const char *name, const QStringList &words)
{
    return QStringLiteral("_tagvanectl_%1='%2'\n")
            .arg(QLatin1String(name), words.join(QLatin1Char(' ')));
}

// Emits one case branch per command, in commandNames order, each echoing the text that value
// returns for it; a name outside that list matches no branch and the function prints nothing.
QString caseFunction(const char *name, const std::function<QString(const QString &)> &value)
{
    QString text
            = QStringLiteral("\n_tagvanectl_%1()\n{\n    case $1 in\n").arg(QLatin1String(name));
    for (const QString &command : CommandOptions::commandNames())
        text += QStringLiteral("    %1) echo '%2' ;;\n").arg(command, value(command));
    return text + QStringLiteral("    esac\n}\n");
}

} // namespace

namespace BashCompletion {

QString definitions()
{
    // The variables come first and the two functions after them; each command's option list ends
    // with --help.
    QString text = variable("commands", CommandOptions::commandNames());
    text += variable("valued", valuedOptions());
    text += variable("rates", rates());
    text += variable("parities", LineSettings::parityTexts());
    text += variable("stop_bits", LineSettings::stopBitsTexts());
    text += caseFunction("options", [](const QString &command) {
        return commandOptions(command).join(QLatin1Char(' '));
    });
    text += caseFunction("file_count", [](const QString &command) {
        return QString::number(CommandOptions::fileCount(command));
    });
    return text;
}

} // namespace BashCompletion
