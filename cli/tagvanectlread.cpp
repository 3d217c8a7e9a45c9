#include "tagvanectl.h"

// Reading readers, checking them against a file, and the files read and written.

#include "configfields.h"
#include "configurationfile.h"
#include "readerlist.h"
#include "uartcommunicator.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>

#include <unistd.h>

using namespace ReaderCommands;

int TagvaneCtl::readConfiguration()
{
    const QString output = m_parser.value(QStringLiteral("output"));
    const bool toFolder = m_parser.isSet(QStringLiteral("output")) && output != QLatin1String("-")
            && QFileInfo(output).isDir();
    if (m_addresses.size() > 1 && m_parser.isSet(QStringLiteral("output")) && !toFolder)
        return usageError(ToolText::of([&] {
            return tr("-o %1 is no folder: several readers are saved to a folder, one file each.")
                    .arg(output);
        }));
    if (m_addresses.size() == 1 && !toFolder)
        return readOne();
    return readReaders(nullptr, toFolder ? output : QString());
}

// One reader as a table, a file or one document with its configuration, as scripts and the
// format's description have known it from the start.
int TagvaneCtl::readOne()
{
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    ReaderList list(&link, m_parser.value(QStringLiteral("device")));
    list.setTimeout(m_timeoutMs);
    connect(&list, &ReaderList::notice, this, &TagvaneCtl::message);
    const ReaderReport report = list.read(m_addresses.first());
    if (report.failed()) {
        m_errorKind = report.result;
        m_errorMessage = report.message.english;
        return report.exitCode;
    }
    const bool withKeys = m_parser.isSet(QStringLiteral("keys"));
    if (m_parser.isSet(QStringLiteral("output")) && !saveOutput(*report.configuration, withKeys))
        return BadCommandLine;
    m_document.insert(QStringLiteral("address"), readerName(report.address));
    m_document.insert(QStringLiteral("configuration"),
                      QJsonDocument::fromJson(toJson(*report.configuration, withKeys)).object());
    if (!m_json && !m_parser.isSet(QStringLiteral("output")))
        printTable(*report.configuration);
    return Done;
}

int TagvaneCtl::checkReaders()
{
    ConfigurationFile file;
    if (!loadSections(file, QT_TR_NOOP("%1 has no section, so there is nothing to check.")))
        return BadCommandLine;
    return readReaders(&file, QString());
}

// Every reader of the list over one open port; with `reference` each is compared with it.
int TagvaneCtl::readReaders(const ConfigurationFile *reference, const QString &folder)
{
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    ReaderList list(&link, m_parser.value(QStringLiteral("device")));
    list.setTimeout(m_timeoutMs);
    list.setReference(reference);
    const bool withKeys = m_parser.isSet(QStringLiteral("keys"));
    if (!folder.isEmpty())
        list.setOutputFolder(folder, withKeys);
    connect(&list, &ReaderList::notice, this, &TagvaneCtl::message);
    connect(&list, &ReaderList::finished, this, [this, reference, withKeys](const ReaderReport &r) {
        if (!m_json)
            printReaderResult(r, reference != nullptr, withKeys);
    });
    const QList<ReaderReport> reports = list.run(m_addresses);
    const int worst = worstOf(reports);
    QJsonArray readers;
    for (const ReaderReport &report : reports)
        readers.append(reference ? report.checkJson(withKeys) : report.readJson(withKeys));
    m_document.insert(QStringLiteral("readers"), readers);
    return worst;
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
    if (path == QLatin1String("-")) {
        m_out << QString::fromUtf8(toJson(file, withKeys));
        return true;
    }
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

bool TagvaneCtl::loadFile(ConfigurationFile &file)
{
    const QString path = m_parser.positionalArguments().value(1);
    ToolText error;
    if (path == QLatin1String("-")) {
        QByteArray content;
        if (readInput(content, error))
            error = ToolText::of([&] {
                QString why;
                return fromJson(content, file, why) ? QString() : why;
            });
        if (!error.isEmpty())
            error = ToolText::of([&] { return tr("standard input: %1").arg(error.asArgument()); });
    } else {
        // A file reads the same twice; a stream such as a pipe is read once.
        const auto load = [&] {
            QString why;
            return loadConfigurationFile(path, file, why) ? QString() : why;
        };
        error = QFileInfo(path).isFile() ? ToolText::of(load) : ToolText::once(load);
    }
    if (error.isEmpty())
        return checkFileRate(file);
    fail(BadCommandLine, QStringLiteral("bad-file"), error);
    return false;
}

// A file without a section leaves nothing to do: `noSection` says so, the file named as %1.
bool TagvaneCtl::loadSections(ConfigurationFile &file, const char *noSection)
{
    if (!loadFile(file))
        return false;
    const WriteSections sections = ConfigFields::sectionsOf(file);
    if (sections.connectivity || sections.device || sections.keys || sections.format)
        return true;
    fail(BadCommandLine, QStringLiteral("bad-file"),
         ToolText::of([&] { return tr(noSection).arg(m_parser.positionalArguments().value(1)); }));
    return false;
}

// Standard input, as far as a configuration file can go.
bool TagvaneCtl::readInput(QByteArray &content, ToolText &error)
{
    const qint64 limit = ConfigurationFileFormat::MaxFileSize;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            error = ToolText::of([code] { return QString::fromLocal8Bit(strerror(code)); });
            return false;
        }
        content.append(buffer, int(got));
        if (content.size() > limit) {
            error = ToolText::of([&] {
                return tr("larger than %1 KiB, not a configuration file").arg(limit / 1024);
            });
            return false;
        }
    }
}
