/*
 * Reads readers, checks them against a configuration file, and loads and saves such files.
 * readConfiguration picks one of three paths from the address count, the port count and -o. One
 * reader goes through readOne and oneRead, several readers share one opened link, and several
 * buses run side by side through fanOut. checkReaders takes the several-reader path with the
 * loaded file as reference. loadFile is the entry for each command that needs a file, from a path
 * or standard input; fileRead then checks the file and runs the continuation, while results gather
 * in m_document under "readers".
 */
#include "tagvanectl.h"

// Reading readers, checking them against a file, and the files read and written.

#include "configfields.h"
#include "configurationfile.h"
#include "networkport.h"
#include "readerlist.h"
#include "standardinput.h"
#include "uartcommunicator.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

using namespace ReaderCommands;

void TagvaneCtl::readConfiguration()
{
    const QString output = m_parser.value(QStringLiteral("output"));
    // -o counts as a folder only when it names an existing directory, and "-" never does. Several
    // readers, by address or by bus, need such a folder or no -o at all. One reader without a
    // folder goes through readOne; one reader with a folder is saved there like many.
    const bool toFolder = m_parser.isSet(QStringLiteral("output")) && output != QLatin1String("-")
            && QFileInfo(output).isDir();
    const bool several = m_addresses.size() > 1 || ports().size() > 1;
    if (several && m_parser.isSet(QStringLiteral("output")) && !toFolder)
        end(usageError(ToolText::of([&] {
            return tr("-o %1 is no folder: several readers are saved to a folder, one file each.")
                    .arg(output);
        })));
    else if (!several && !toFolder)
        readOne();
    else
        readReaders(false, toFolder ? output : QString());
}

// One reader as a table, a file or one document with its configuration, as scripts and the
// format's description have known it from the start.
void TagvaneCtl::readOne()
{
    newLink();
    openLink([this] {
        ReaderList *list = newReaderList();
        // The list holds the one address, so done carries exactly one report.
        connect(list, &ReaderList::done, this, [this, list] { oneRead(list->reports().first()); });
        list->start({m_addresses.first()});
    });
}

void TagvaneCtl::oneRead(const ReaderReport &report)
{
    // One reader is a list of one, as scripts read any count.
    m_document.insert(QStringLiteral("readers"), QJsonArray {reportJson(report)});
    streamReader(reportJson(report));
    // The report's result and English message become the run's error, and its exit code becomes
    // the run's.
    if (report.failed()) {
        m_errorKind = report.result;
        m_errorMessage = report.message.english;
        end(report.exitCode);
        return;
    }
    const bool withKeys = m_parser.isSet(QStringLiteral("keys"));
    // saveOutput reports its own failure, so only the exit code is set here.
    if (m_parser.isSet(QStringLiteral("output")) && !saveOutput(*report.configuration, withKeys)) {
        end(BadCommandLine);
        return;
    }
    // The table is printed only when neither JSON nor -o is asked. With -o "-", the JSON file goes
    // to standard output in its place.
    if (!m_json && !m_parser.isSet(QStringLiteral("output")))
        printTable(*report.configuration);
    end(Done);
}

void TagvaneCtl::checkReaders()
{
    // QT_TR_NOOP only marks the text; loadSections translates it with tr when the message is
    // built.
    loadSections(QT_TR_NOOP("%1 has no section, so there is nothing to check."),
                 [this] { readReaders(true, QString()); });
}

// Every reader of the list over one open port; `checking`, each is compared with the file.
void TagvaneCtl::readReaders(bool checking, const QString &folder)
{
    const bool keys = m_parser.isSet(QStringLiteral("keys"));
    // Several buses are read side by side, each with its own link and a ReaderList made by the
    // runner. An interrupt reaches them through the fan, and lineInUse is not set there. The
    // second function gives a bus's text lines: the check line, or the read lines.
    if (ports().size() > 1) {
        fanOut(
                [this, checking, folder, keys](UARTCommunicator *link, const QString &port,
                                               const QList<uint8_t> &addresses, QObject *parent) {
                    auto *list = new ReaderList(link, port, parent);
                    list->setTimeout(m_timeoutMs);
                    connect(list, &ReaderList::notice, this, &TagvaneCtl::message);
                    if (checking)
                        list->setReference(&m_file);
                    if (!folder.isEmpty())
                        list->setOutputFolder(folder, keys);
                    list->start(addresses);
                    return list;
                },
                [checking, keys](const ReaderReport &report) {
                    return checking ? QStringList {report.checkLine(keys)} : report.readLines();
                });
        return;
    }
    newLink();
    openLink([this, checking, folder] {
        ReaderList *list = newReaderList();
        if (checking) {
            list->setReference(&m_file);
            list->setLineInUse(lineInUse());
        }
        const bool withKeys = m_parser.isSet(QStringLiteral("keys"));
        if (!folder.isEmpty())
            list->setOutputFolder(folder, withKeys);
        connect(list, &ReaderList::finished, this,
                [this, checking, withKeys](const ReaderReport &report) {
                    streamReader(reportJson(report));
                    if (!m_json)
                        printReaderResult(report, checking, withKeys);
                });
        connect(list, &ReaderList::done, this, [this, list] {
            // The code worstOf picks from all the reports ends the run, while the document gets
            // every report, failed ones too.
            const int worst = worstOf(list->reports());
            QJsonArray readers;
            for (const ReaderReport &report : list->reports())
                readers.append(reportJson(report));
            m_document.insert(QStringLiteral("readers"), readers);
            end(worst);
        });
        list->start(m_addresses);
    });
}

// Built on m_link, so it is called only once openLink has the port open. An interrupt stops the
// list.
ReaderList *TagvaneCtl::newReaderList()
{
    auto *list = new ReaderList(m_link, m_parser.value(QStringLiteral("device")), m_run);
    list->setTimeout(m_timeoutMs);
    connect(list, &ReaderList::notice, this, &TagvaneCtl::message);
    connect(this, &TagvaneCtl::interruptRequested, list, &ReaderList::stop);
    return list;
}

// The line the readers are heard on: the port's, unless a raw network port leaves it to its
// server.
std::optional<PortLine> TagvaneCtl::lineInUse() const
{
    // A local port name gives m_portLine. Among network names, only an RFC 2217 port gives it. A
    // raw network port, or a name that does not parse, gives no line, and the parse error is
    // dropped.
    const QString port = m_parser.value(QStringLiteral("device"));
    if (!NetworkPort::isNetworkName(port))
        return m_portLine;
    NetworkPort network;
    QString error;
    if (NetworkPort::parse(port, &network, &error) && network.kind == NetworkPort::Rfc2217)
        return m_portLine;
    return std::nullopt;
}

void TagvaneCtl::printReaderResult(const ReaderReport &report, bool checked, bool withKeys)
{
    const QStringList lines
            = checked ? QStringList {report.checkLine(withKeys)} : report.readLines();
    for (const QString &line : lines)
        m_out << line << '\n';
    m_out.flush();
}

// "-" is standard output; a file is replaced whole or not at all.
bool TagvaneCtl::saveOutput(const ConfigurationFile &file, bool withKeys)
{
    const QString path = m_parser.value(QStringLiteral("output"));
    // With "-", the JSON is written to m_out, and this path cannot fail.
    if (path == QLatin1String("-")) {
        m_out << QString::fromUtf8(toJson(file, withKeys));
        return true;
    }
    // ToolText::once runs the save a single time, since saving writes to disk; an empty reason
    // means it succeeded.
    const ToolText error = ToolText::once([&] {
        QString why;
        return saveConfigurationFile(path, file, withKeys, why) ? QString() : why;
    });
    if (error.isEmpty())
        return true;
    fail(BadCommandLine, QStringLiteral("output-failed"), error);
    return false;
}

void TagvaneCtl::printTable(const ConfigurationFile &file)
{
    for (const QString &line : ReaderReport::tableLines(file))
        m_out << line << '\n';
}

void TagvaneCtl::loadFile(const Then &loaded)
{
    // The path is the second positional argument, after the command; "-" reads standard input
    // instead.
    const QString path = m_parser.positionalArguments().value(1);
    if (path != QLatin1String("-")) {
        // A file reads the same twice; a stream such as a pipe is read once.
        const auto load = [&] {
            QString why;
            return loadConfigurationFile(path, m_file, why) ? QString() : why;
        };
        // isFile is false for pipes and devices too, so they take the once path.
        fileRead(QFileInfo(path).isFile() ? ToolText::of(load) : ToolText::once(load), loaded);
        return;
    }
    // Standard input is capped at MaxFileSize, and an interrupt stops the read.
    auto *input = new StandardInput(STDIN_FILENO, ConfigurationFileFormat::MaxFileSize, m_run);
    connect(this, &TagvaneCtl::interruptRequested, input, &StandardInput::stop);
    connect(input, &StandardInput::finished, this, [this, input, loaded] {
        // An interrupt ends the run with Interrupted before any read error is looked at.
        if (m_interrupted) {
            end(Interrupted);
            return;
        }
        // A read error comes first, and content is parsed only when it was read without error.
        // Either error gets the prefix "standard input: ".
        ToolText error = input->error();
        if (error.isEmpty())
            error = ToolText::of([&] {
                QString why;
                return fromJson(input->content(), m_file, why) ? QString() : why;
            });
        if (!error.isEmpty())
            error = ToolText::of([&] { return tr("standard input: %1").arg(error.asArgument()); });
        fileRead(error, loaded);
    });
    input->start();
}

void TagvaneCtl::fileRead(const ToolText &error, const Then &loaded)
{
    if (!error.isEmpty()) {
        end(fail(BadCommandLine, QStringLiteral("bad-file"), error));
        return;
    }
    // A file that fails checkFileRate ends with BadCommandLine, and no message is added here.
    if (!checkFileRate(m_file)) {
        end(BadCommandLine);
        return;
    }
    loaded();
}

// A file without a section leaves nothing to do: `noSection` says so, the file named as %1.
void TagvaneCtl::loadSections(const char *noSection, const Then &loaded)
{
    loadFile([this, noSection, loaded] {
        const WriteSections sections = ConfigFields::sectionsOf(m_file);
        if (sections.connectivity || sections.device || sections.keys || sections.format) {
            loaded();
            return;
        }
        end(fail(BadCommandLine, QStringLiteral("bad-file"), ToolText::of([&] {
                     return tr(noSection).arg(m_parser.positionalArguments().value(1));
                 })));
    });
}
