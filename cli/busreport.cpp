/*
 * Turns one bus's inventory result into JSON and into table lines. toJson puts the line settings,
 * port, device, status and the worst exit code of the bus and its readers into one object, with
 * each reader given as its read JSON plus its identification. lines gives a head line for the bus,
 * then one indented line per reader.
 */
#include "busreport.h"

#include "exitcodes.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {

// Yields JSON null when the reader has no configuration or no identification, so the key is always
// present in the entry.
QJsonValue identificationOf(const ReaderReport &report)
{
    if (report.configuration && report.configuration->identification)
        return *report.configuration->identification;
    return QJsonValue(QJsonValue::Null);
}

// A failed reader shows its result text after the address; otherwise the identification and the
// saved path follow when present, each preceded by two spaces.
QString readerLine(const ReaderReport &report)
{
    QString text = ConfigurationFileFormat::addressText(report.address) + QStringLiteral("  ");
    if (report.failed())
        return text + report.result;
    if (report.configuration && report.configuration->identification)
        text += *report.configuration->identification;
    if (!report.savedPath.isEmpty())
        text += QStringLiteral("  ") + report.savedPath;
    return text;
}

} // namespace

void BusReport::fail(int code, const QString &word, const ToolText &text)
{
    exitCode = code;
    status = word;
    message = text;
}

int BusReport::worstExitCode() const
{
    // Starts from the bus's own code and folds in each reader's code with ExitCodes::worse, so a
    // bus with no readers gives its own code.
    int worst = exitCode;
    for (const ReaderReport &reader : readers)
        worst = ExitCodes::worse(worst, reader.exitCode);
    return worst;
}

QJsonObject BusReport::toJson(bool withKeys) const
{
    QJsonArray array;
    for (const ReaderReport &reader : readers)
        array.append(readerJson(reader, withKeys));
    QJsonObject object = lineJson(line);
    object.insert(QStringLiteral("port"), port);
    object.insert(QStringLiteral("device"), device);
    object.insert(QStringLiteral("status"), status);
    object.insert(QStringLiteral("exitCode"), worstExitCode());
    object.insert(QStringLiteral("readers"), array);
    // The message is added only when set, and only in its English form.
    if (!message.isEmpty())
        object.insert(QStringLiteral("message"), message.english);
    return object;
}

QJsonObject BusReport::readerJson(const ReaderReport &reader, bool withKeys)
{
    QJsonObject entry = reader.readJson(withKeys);
    entry.insert(QStringLiteral("identification"), identificationOf(reader));
    return entry;
}

QJsonObject BusReport::lineJson(const LineSettings &line)
{
    return {{QStringLiteral("baud"), qint64(line.baud)},
            {QStringLiteral("dataBits"), line.dataBits},
            {QStringLiteral("parity"), LineSettings::text(line.parity)},
            {QStringLiteral("stopBits"), LineSettings::text(line.stopBits)},
            {QStringLiteral("line"), line.shortForm()}};
}

QStringList BusReport::lines() const
{
    QStringList out;
    QString head = port;
    // The device is added in parentheses only when it differs from the port name.
    if (device != port)
        head += QStringLiteral(" (%1)").arg(device);
    // A status other than "done" replaces the reader count in the summary; a done bus with three
    // readers reads "readers: 3".
    const QString summary = status != QLatin1String("done")
            ? status
            : QCoreApplication::translate("TagvaneCtl", "readers: %1").arg(readers.size());
    out << QStringLiteral("%1  %2  %3").arg(head, line.shortForm(), summary);
    for (const ReaderReport &reader : readers)
        out << QStringLiteral("  ") + readerLine(reader);
    return out;
}
