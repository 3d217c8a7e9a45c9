/*
 * Turns the report rows of the readers table into a CSV or a JSON document as UTF-8 bytes, keeping
 * the rows in the order given. The CSV has a title line and one line per reader, repeating the
 * header's program and bus on each row, with CRLF line ends. The JSON names the program and the
 * bus once at the top and lists the readers in an array beneath them.
 */
#include "readersexport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// A reader writes its identification: a cell starting like a formula would be run by the
// spreadsheet that opens the report, so it is kept as text.
QString csvCell(QString text)
{
    // The quote mark keeps the cell as text: "=1+1" is written as '=1+1.
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    // A cell holding a comma, a quote or a line break is quoted, its quotes doubled: a,"b" becomes
    // "a,""b""".
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\""))
                + QLatin1Char('"');
    return text;
}

} // namespace

namespace ReadersExport {

// The bus and the program on every row: a row pasted elsewhere still says where it came from.
QByteArray csv(const Header &header, const QList<ReadersModel::ReportRow> &rows)
{
    QStringList lines {QStringLiteral("address,identification,line_settings,action,result,time,"
                                      "steps,port,port_line,program")};
    for (const ReadersModel::ReportRow &row : rows) {
        lines << QStringList {csvCell(row.address),      csvCell(row.identification),
                              csvCell(row.lineSettings), csvCell(row.action),
                              csvCell(row.result),       csvCell(row.time),
                              csvCell(row.steps),        csvCell(header.port),
                              csvCell(header.line),      csvCell(header.program)}
                         .join(QLatin1Char(','));
    }
    // The last line ends in CRLF as well; with no rows the output is the title line alone.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray json(const Header &header, const QList<ReadersModel::ReportRow> &rows)
{
    QJsonArray readers;
    for (const ReadersModel::ReportRow &row : rows) {
        readers.append(QJsonObject {{QStringLiteral("address"), row.address},
                                    {QStringLiteral("identification"), row.identification},
                                    {QStringLiteral("line_settings"), row.lineSettings},
                                    {QStringLiteral("action"), row.action},
                                    {QStringLiteral("result"), row.result},
                                    {QStringLiteral("time"), row.time},
                                    {QStringLiteral("steps"), row.steps}});
    }
    const QJsonObject bus {{QStringLiteral("port"), header.port},
                           {QStringLiteral("line"), header.line}};
    // Indented, so the record can be read and compared by a person as well as parsed.
    return QJsonDocument(QJsonObject {{QStringLiteral("program"), header.program},
                                      {QStringLiteral("bus"), bus},
                                      {QStringLiteral("readers"), readers}})
            .toJson(QJsonDocument::Indented);
}

} // namespace ReadersExport
