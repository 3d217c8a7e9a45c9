#include "busreport.h"

#include "exitcodes.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {

QJsonValue identificationOf(const ReaderReport &report)
{
    if (report.configuration && report.configuration->identification)
        return *report.configuration->identification;
    return QJsonValue(QJsonValue::Null);
}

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
    int worst = exitCode;
    for (const ReaderReport &reader : readers)
        worst = ExitCodes::worse(worst, reader.exitCode);
    return worst;
}

QJsonObject BusReport::toJson(bool withKeys) const
{
    QJsonArray array;
    for (const ReaderReport &reader : readers) {
        QJsonObject entry = reader.readJson(withKeys);
        entry.insert(QStringLiteral("identification"), identificationOf(reader));
        array.append(entry);
    }
    QJsonObject object {{QStringLiteral("port"), port},
                        {QStringLiteral("device"), device},
                        {QStringLiteral("line"), line},
                        {QStringLiteral("status"), status},
                        {QStringLiteral("exitCode"), worstExitCode()},
                        {QStringLiteral("readers"), array}};
    if (!message.isEmpty())
        object.insert(QStringLiteral("message"), message.english);
    return object;
}

QStringList BusReport::lines() const
{
    QStringList out;
    QString head = port;
    if (device != port)
        head += QStringLiteral(" (%1)").arg(device);
    const QString summary = status != QLatin1String("done")
            ? status
            : QCoreApplication::translate("TagvaneCtl", "readers: %1").arg(readers.size());
    out << QStringLiteral("%1  %2  %3").arg(head, line, summary);
    for (const ReaderReport &reader : readers)
        out << QStringLiteral("  ") + readerLine(reader);
    return out;
}
