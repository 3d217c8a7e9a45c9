/*
 * Holds tagvanectl's command table and renders help from it: entries gives each command's usage,
 * summary, optional details and exit codes; list gives one line per command; page gives one
 * command's full help; everyPage gives all pages in a row. The table's texts are only marked with
 * QT_TRANSLATE_NOOP and are translated when rendered, under the "CommandHelp" context. Option help
 * comes from a QCommandLineParser holding only the options whose last name
 * CommandOptions::optionNames lists for the command.
 */
#include "commandhelp.h"

#include "commandoptions.h"
#include "exitcodes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace {

// Translates under "CommandHelp", the context the table's QT_TRANSLATE_NOOP marks use, so the
// marked texts find their translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("CommandHelp", text);
}

// `text` in lines of at most 79 characters, broken between words, for an 80-column terminal.
QString wrapped(const QString &text)
{
    constexpr int Width = 79;
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A word that would push a non-empty line past 79 characters, counting the joining space,
        // starts a new line. With a 75-character line, a 4-character word makes 80 and moves down,
        // while a 3-character word fits at 79. A word longer than 79 still gets a line of its own,
        // unbroken. The result always ends in a newline, and empty text gives just "\n".
        if (!line.isEmpty() && line.size() + 1 + word.size() > Width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    lines << line;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString exitCodesText(const CommandHelp::Entry &entry, bool numbersOnly)
{
    // The numbers-only form is one wrapped sentence listing the codes, as everyPage uses.
    // Otherwise the text is a blank line, a heading and one line per code, with the number padded
    // to three columns before its text; a code exitCodeText does not know gets an empty text.
    if (numbersOnly) {
        QStringList numbers;
        for (int code : entry.exitCodes)
            numbers << QString::number(code);
        return wrapped(tr("Exit codes, in the order a run reports them: %1.")
                               .arg(numbers.join(QStringLiteral(", "))));
    }
    QString text = QLatin1Char('\n') + tr("Exit codes, in the order a run reports them:");
    for (int code : entry.exitCodes)
        text += QStringLiteral("\n  %1  %2")
                        .arg(QString::number(code).leftJustified(3),
                             CommandHelp::exitCodeText(code));
    return text + QLatin1Char('\n');
}

// The options as the parser lays them out, only those `command` takes.
QString optionsText(const QString &command, const QList<QCommandLineOption> &options)
{
    // The parser serves only to lay out the options. Help is added after the command's options,
    // and the result is cut from "Options:" on, dropping the usage part the parser writes; when
    // "Options:" is not found, the whole text is kept.
    QCommandLineParser parser;
    const QStringList taken = CommandOptions::optionNames(command);
    for (const QCommandLineOption &option : options) {
        if (taken.contains(option.names().constLast()))
            parser.addOption(option);
    }
    parser.addHelpOption();
    const QString help = parser.helpText();
    const int from = help.indexOf(QStringLiteral("Options:"));
    return from >= 0 ? help.mid(from) : help;
}

} // namespace

namespace CommandHelp {

using namespace ExitCodes;

const QList<Entry> &entries()
{
    // A function-local static, built on first call and shared after that. Its order is the order
    // of list and everyPage, and find returns pointers into it. A null details field means the
    // page has no details paragraph; usage and name stay untranslated.
    static const QList<Entry> all {
            {"ports",
             "ports",
             QT_TRANSLATE_NOOP("CommandHelp", "The serial ports the system lists."),
             nullptr,
             {BadCommandLine, Done}},
            {"scan",
             "scan",
             QT_TRANSLATE_NOOP("CommandHelp", "The readers that answer on the bus."),
             QT_TRANSLATE_NOOP("CommandHelp",
                               "Each reader is printed as it answers; -b takes a comma list of "
                               "rates, or \"all\", to sweep."),
             {BadCommandLine, Interrupted, PortFailed, NoReader, Done}},
            {"read",
             "read",
             QT_TRANSLATE_NOOP("CommandHelp", "The readers' configuration."),
             QT_TRANSLATE_NOOP("CommandHelp",
                               "One reader is printed as a table or saved with -o FILE; several, "
                               "or -o FOLDER, one file each."),
             {BadCommandLine, Interrupted, PortFailed, NoReader, ReaderError, Done}},
            {"check",
             "check FILE | SITE",
             QT_TRANSLATE_NOOP("CommandHelp", "Whether the readers hold the file's sections."),
             QT_TRANSLATE_NOOP("CommandHelp",
                               "check SITE, without -d, checks every reader a site file names "
                               "against what the site gives it, the buses side by side."),
             {BadCommandLine, Interrupted, PortFailed, NoReader, ReaderError, ReadBackDiffers,
              Done}},
            {"write",
             "write FILE",
             QT_TRANSLATE_NOOP("CommandHelp", "Writes a configuration file to the readers."),
             QT_TRANSLATE_NOOP("CommandHelp",
                               "Only the sections that differ are sent, each reader read back "
                               "after; --dry-run shows what would change."),
             {BadCommandLine, OutputFailed, Interrupted, PortFailed, NoReader, ReaderError,
              ReadBackDiffers, WouldChange, Done}},
            {"commission",
             "commission FILE --first ADDR",
             QT_TRANSLATE_NOOP("CommandHelp",
                               "Gives new readers addresses and the file's settings."),
             QT_TRANSLATE_NOOP("CommandHelp",
                               "Each new reader comes at the factory address and is given the "
                               "next address from --first on."),
             {BadCommandLine, OutputFailed, Interrupted, PortFailed, NoReader, ReaderError,
              ReadBackDiffers, WouldChange, Done}},
            {"inventory",
             "inventory [SITE]",
             QT_TRANSLATE_NOOP("CommandHelp",
                               "Scans each port given and reads every reader found."),
             QT_TRANSLATE_NOOP("CommandHelp",
                               "-d more than once, or --all-ports; the buses are looked at side "
                               "by side. inventory SITE reads the readers a site file names, "
                               "without a scan."),
             {BadCommandLine, Interrupted, PortFailed, NoReader, ReaderError, Done}},
            {"plan",
             "plan SITE",
             QT_TRANSLATE_NOOP("CommandHelp", "What apply would change on a site's readers."),
             QT_TRANSLATE_NOOP("CommandHelp",
                               "Reads every reader of every bus of the site file, the buses side "
                               "by side, and prints reader by reader what would change; keys "
                               "only as \"keys: change\". Writes nothing."),
             {BadCommandLine, Interrupted, PortFailed, NoReader, ReaderError, WouldChange, Done}},
            {"apply",
             "apply SITE",
             QT_TRANSLATE_NOOP("CommandHelp",
                               "Brings a site's readers to what the site file gives them."),
             QT_TRANSLATE_NOOP("CommandHelp",
                               "The plan, a question on the terminal (--yes without one), then "
                               "only the sections that differ, each reader backed up into the "
                               "site's backups folder first and read back after. Ctrl+C lets "
                               "the readers in progress finish and names those not started."),
             {BadCommandLine, OutputFailed, Interrupted, PortFailed, NoReader, ReaderError,
              ReadBackDiffers, Done}},
            {"firmware",
             "firmware --yes",
             QT_TRANSLATE_NOOP("CommandHelp", "Starts the reader's firmware upgrade."),
             nullptr,
             {BadCommandLine, OutputFailed, Interrupted, PortFailed, NoReader, ReaderError, Done}},
    };
    return all;
}

const Entry *find(const QString &name)
{
    // Matches the name exactly and case-sensitively; an unknown command gives nullptr, which page
    // turns into an empty string.
    for (const Entry &entry : entries()) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

QString exitCodeText(int code)
{
    // A local tr with the same context as the file's; codes without a case give an empty text.
    const auto tr
            = [](const char *text) { return QCoreApplication::translate("CommandHelp", text); };
    switch (code) {
    case Done:
        return tr("done");
    case BadCommandLine:
        return tr("bad command line, port name or file; nothing sent");
    case OutputFailed:
        return tr("readers were changed, then standard output could not be written");
    case Interrupted:
        return tr("SIGINT, SIGTERM, SIGHUP or SIGQUIT: stopped, the port closed");
    case PortFailed:
        return tr("the port cannot be opened, or it went away");
    case NoReader:
        return tr("a reader did not answer, or its reply could not be read");
    case ReaderError:
        return tr("a reader answered \"ERROR\"");
    case ReadBackDiffers:
        return tr("a read-back or a reader differs from the file");
    case WouldChange:
        return tr("--dry-run or plan: something would change");
    default:
        return QString();
    }
}

QString list()
{
    // Usages shorter than 28 characters, counting the two-space indent, are padded to column 28
    // with the summary beside them. Longer ones put the summary on the next line, indented 28
    // spaces. For example, "  commission FILE --first ADDR" is 30 characters, so its summary goes
    // below.
    constexpr int Column = 28;
    QString text;
    for (const Entry &entry : entries()) {
        const QString usage = QStringLiteral("  ") + QLatin1String(entry.usage);
        const QString summary = tr(entry.summary);
        if (usage.size() < Column)
            text += usage.leftJustified(Column) + summary + QLatin1Char('\n');
        else
            text += usage + QLatin1Char('\n') + QString(Column, QLatin1Char(' ')) + summary
                    + QLatin1Char('\n');
    }
    return text;
}

QString page(const QString &command, const QList<QCommandLineOption> &options, bool numbersOnly)
{
    const Entry *entry = find(command);
    if (!entry)
        return QString();
    // The page is the usage line with the application name, then the wrapped summary and details,
    // the exit codes, a blank line and the options. Only the summary and details are translated
    // from the table.
    QString text = tr("Usage: %1 %2 [options]")
                           .arg(QCoreApplication::applicationName(), QLatin1String(entry->usage))
            + QLatin1Char('\n') + wrapped(tr(entry->summary));
    if (entry->details)
        text += wrapped(tr(entry->details));
    return text + exitCodesText(*entry, numbersOnly) + QLatin1Char('\n')
            + optionsText(command, options);
}

QString everyPage(const QList<QCommandLineOption> &options)
{
    QString text;
    for (const Entry &entry : entries()) {
        text += QStringLiteral("\n\nCommand %1:\n").arg(QLatin1String(entry.name));
        // Each page is built in its numbers-only form, with trailing empty lines dropped so no
        // page ends in blank lines. It is then indented by two spaces under an untranslated
        // "Command NAME:" heading, preceded by two blank lines.
        QStringList lines = page(QLatin1String(entry.name), options, true).split(QLatin1Char('\n'));
        while (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        for (const QString &line : qAsConst(lines))
            text += QStringLiteral("  ") + line + QLatin1Char('\n');
    }
    return text;
}

} // namespace CommandHelp
