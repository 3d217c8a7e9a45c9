/*
 * Keeps one Row per reader address, in ascending address order, as the table model behind the
 * readers dock and as the source of its report. In this file rows are added only by addRow, which
 * finds each new row's place, and every change to a row goes out through rowChanged as a
 * dataChanged signal over all of its columns. One address may be marked connected in m_connected,
 * -1 for none; its status is shown beside a Connected mark. A batch action stamps its name from
 * m_action: beginBatch sets the chosen rows to Waiting, setResult records each outcome with its
 * UTC time, and endBatch turns the rows still waiting into Not contacted.
 */
#include "readersmodel.h"

#include "configurationfile.h"

#include <QDateTime>
#include <QTextDocument>

namespace {

QString firstLine(const QString &text)
{
    // Text before the first line break, all of it when there is none; the tooltip carries the
    // rest.
    return text.section(QLatin1Char('\n'), 0, 0);
}

// The reader writes these texts: never markup, in a tooltip either.
QString plainTip(const QString &text)
{
    // Escapes the reader's text, so a tooltip showing "<b>" shows those characters and not bold
    // type.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace

ReadersModel::ReadersModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

QString ReadersModel::statusText(Status status)
{
    switch (status) {
    case Answered:
        return tr("Answered");
    case NoAnswer:
        return tr("No answer");
    case Written:
        return tr("Written");
    case Differs:
        return tr("Differs");
    case Matches:
        return tr("Matches");
    case Unchanged:
        return tr("Unchanged");
    case NotContacted:
        return tr("Not contacted");
    case Waiting:
        return tr("Waiting");
    // Error, and any value outside the listed ones, falls through to the same text.
    case Error:
        break;
    }
    return tr("Error");
}

int ReadersModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReadersModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ReadersModel::shownStatus(const Row &row) const
{
    if (row.address != m_connected)
        return statusText(row.status);
    // The result of an action on the form's reader stands beside the mark, not in its place.
    if (row.status == Answered)
        return tr("Connected");
    // A connected row that was written shows "Connected, written".
    return tr("Connected, %1").arg(statusText(row.status).toLower());
}

QVariant ReadersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    // The address answers in any column, for a view that needs the row's reader.
    if (role == AddressRole)
        return int(row.address);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case AddressColumn:
            return ConfigurationFileFormat::addressText(row.address);
        case IdentificationColumn:
            return firstLine(row.identification);
        case LineColumn:
            return row.lineText;
        case StatusColumn:
            return shownStatus(row);
        }
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() == IdentificationColumn)
            return plainTip(row.identification);
        if (index.column() == StatusColumn)
            return plainTip(row.detail);
    }
    return {};
}

QVariant ReadersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles go to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case AddressColumn:
        return tr("Address");
    case IdentificationColumn:
        return tr("Identification");
    case LineColumn:
        return tr("Line settings");
    case StatusColumn:
        return tr("Status");
    }
    return {};
}

void ReadersModel::setReaders(const QList<uint8_t> &addresses, const QStringList &identifications)
{
    // The reset clears the rows and the connected mark; the readers then arrive one by one as row
    // insertions. A shorter identification list leaves the later rows without one.
    beginResetModel();
    m_rows.clear();
    m_connected = -1;
    endResetModel();
    for (int i = 0; i < addresses.size(); ++i) {
        addRow(addresses.at(i));
        setIdentification(addresses.at(i), identifications.value(i));
    }
}

void ReadersModel::setConnected(uint8_t address)
{
    const int previous = rowOf(uint8_t(m_connected));
    m_connected = address;
    if (previous >= 0)
        rowChanged(previous);
    int row = rowOf(address);
    // Connecting to an address the table lacks adds its row.
    if (row < 0)
        row = addRow(address);
    // Read as the form's reader: what an earlier action found on it is over.
    m_rows[row].status = Answered;
    rowChanged(row);
}

void ReadersModel::setStatus(uint8_t address, ReadersModel::Status status)
{
    const int row = rowOf(address);
    // An address without a row is ignored, here and in setIdentification and setResult.
    if (row < 0)
        return;
    m_rows[row].status = status;
    rowChanged(row);
}

void ReadersModel::addReader(uint8_t address, const QString &lineText, const PortLine &line)
{
    int row = rowOf(address);
    if (row < 0)
        row = addRow(address);
    // A reader already listed gets its line text and line replaced, its status kept.
    m_rows[row].lineText = lineText;
    m_rows[row].line = line;
    rowChanged(row);
}

void ReadersModel::addAnswered(uint8_t address)
{
    // A row already there is left as it is, so a scan keeps the line text a read gave it.
    if (rowOf(address) < 0)
        addRow(address);
}

void ReadersModel::setIdentification(uint8_t address, const QString &text)
{
    const int row = rowOf(address);
    if (row < 0)
        return;
    m_rows[row].identification = text;
    rowChanged(row);
}

std::optional<PortLine> ReadersModel::lineOf(uint8_t address) const
{
    const int row = rowOf(address);
    // No line both for an address without a row and for a row whose line was never set.
    return row < 0 ? std::nullopt : m_rows.at(row).line;
}

void ReadersModel::keepLine(const PortLine &line)
{
    for (Row &row : m_rows) {
        // Only rows without a line take this one; a line already known stays.
        if (!row.line)
            row.line = line;
    }
}

void ReadersModel::setResult(uint8_t address, Status status, const QString &detail)
{
    const int row = rowOf(address);
    if (row < 0)
        return;
    Row &shown = m_rows[row];
    shown.status = status;
    shown.detail = detail;
    shown.action = m_action;
    // UTC in ISO form, so a report reads the same in any time zone.
    shown.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    rowChanged(row);
}

void ReadersModel::beginBatch(const QList<uint8_t> &addresses)
{
    for (uint8_t address : addresses) {
        // Addresses without a row are passed over.
        const int row = rowOf(address);
        if (row < 0)
            continue;
        Row &shown = m_rows[row];
        shown.status = Waiting;
        shown.detail.clear();
        shown.action = m_action;
        // The time is cleared until setResult stamps the outcome.
        shown.time.clear();
        rowChanged(row);
    }
}

void ReadersModel::endBatch()
{
    for (int row = 0; row < m_rows.size(); ++row) {
        // Every row is checked, so any row left waiting ends up Not contacted.
        if (m_rows.at(row).status != Waiting)
            continue;
        m_rows[row].status = NotContacted;
        rowChanged(row);
    }
}

QList<uint8_t> ReadersModel::addresses() const
{
    QList<uint8_t> list;
    for (const Row &row : m_rows)
        list.append(row.address);
    return list;
}

QString ReadersModel::identification(uint8_t address) const
{
    const int row = rowOf(address);
    return row < 0 ? QString() : m_rows.at(row).identification;
}

QString ReadersModel::statusShown(uint8_t address) const
{
    const int row = rowOf(address);
    return row < 0 ? QString() : shownStatus(m_rows.at(row));
}

int ReadersModel::rowOf(uint8_t address) const
{
    // A linear search; the first row with the address wins.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).address == address)
            return row;
    }
    return -1;
}

QList<ReadersModel::ReportRow> ReadersModel::report() const
{
    QList<ReportRow> rows;
    for (const Row &row : m_rows) {
        // The record says what the action came to; the connected mark is the window's affair.
        const QString result = row.action.isEmpty() && row.address == m_connected
                ? tr("Connected")
                : statusText(row.status);
        rows.append({ConfigurationFileFormat::addressText(row.address), row.identification,
                     row.lineText, row.action, result, row.time, row.detail});
    }
    return rows;
}

int ReadersModel::addRow(uint8_t address)
{
    // In address order, so a scan's rows land where a person looks for them.
    int row = 0;
    // Walks past the smaller addresses: adding 5 to rows 3 and 7 inserts at row 1.
    while (row < m_rows.size() && m_rows.at(row).address < address)
        ++row;
    beginInsertRows(QModelIndex(), row, row);
    Row added;
    added.address = address;
    // A new row takes the model's current line text.
    added.lineText = m_lineText;
    m_rows.insert(row, added);
    endInsertRows();
    return row;
}

void ReadersModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}
