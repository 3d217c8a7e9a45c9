#include "busmonitormodel.h"

#include "readercommands.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

namespace {

constexpr char KeyMask = '*';

bool isDropped(const BusRecord &record)
{
    return record.kind != BusRecord::Sent && record.kind != BusRecord::Received;
}

// Set aside is decided right after a frame arrives, so the frame is among the latest few.
constexpr size_t SetAsideSearchDepth = 64;

bool isReceivedFrame(const BusRecord &record, int addr, const QByteArray &payload)
{
    return record.kind == BusRecord::Received && record.addr == addr && record.payload == payload;
}

QString hexByte(uint8_t byte)
{
    return QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

QString longest(const QStringList &texts)
{
    QString widest;
    for (const QString &text : texts) {
        if (text.size() > widest.size())
            widest = text;
    }
    return widest;
}

bool isHexColumn(int column)
{
    return column == BusMonitorModel::HexColumn || column == BusMonitorModel::TextColumn;
}

} // namespace

BusMonitorModel::BusMonitorModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_batchTimer(this)
{
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(BatchIntervalMs);
    connect(&m_batchTimer, &QTimer::timeout, this, &BusMonitorModel::showPending);
}

void BusMonitorModel::add(const BusRecord &record)
{
    // A flood between two batches must not grow without bound either.
    if (m_pending.size() >= size_t(MaxRows))
        m_pending.pop_front();
    m_pending.push_back(record);
    if (!m_batchTimer.isActive())
        m_batchTimer.start();
}

void BusMonitorModel::markSetAside(int addr, const QByteArray &payload)
{
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        if (isReceivedFrame(*it, addr, payload)) {
            it->kind = BusRecord::SetAside;
            return;
        }
    }
    const size_t depth = qMin(m_rows.size(), SetAsideSearchDepth);
    for (size_t back = 1; back <= depth; ++back) {
        BusRecord &record = m_rows[m_rows.size() - back];
        if (isReceivedFrame(record, addr, payload)) {
            record.kind = BusRecord::SetAside;
            const int row = int(m_rows.size() - back);
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
            return;
        }
    }
}

void BusMonitorModel::showPending()
{
    m_batchTimer.stop();
    if (m_pending.empty())
        return;
    const int incoming = int(m_pending.size());
    const int surplus = qMin(int(m_rows.size()) + incoming - MaxRows, int(m_rows.size()));
    if (surplus > 0) {
        beginRemoveRows(QModelIndex(), 0, surplus - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + surplus);
        endRemoveRows();
    }
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + incoming - 1);
    m_rows.insert(m_rows.end(), m_pending.begin(), m_pending.end());
    endInsertRows();
    m_pending.clear();
}

void BusMonitorModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_pending.clear();
    m_batchTimer.stop();
    endResetModel();
}

void BusMonitorModel::setShowKeys(bool show)
{
    if (show == m_showKeys)
        return;
    m_showKeys = show;
    if (!m_rows.empty())
        emit dataChanged(index(0, HexColumn), index(rowCount() - 1, TextColumn));
}

QString BusMonitorModel::widestText(int column) const
{
    switch (column) {
    case TimeColumn:
        return QStringLiteral("9999999");
    case DirectionColumn:
        return longest({tr("Sent"), tr("Received")});
    case AddressColumn:
        return QStringLiteral("0xFF");
    case LengthColumn:
        return QStringLiteral("255");
    case SumColumn:
        return longest({tr("good"), tr("bad"), tr("junk"), tr("set aside")});
    default:
        return QString();
    }
}

QString BusMonitorModel::toText() const
{
    QStringList header;
    for (int column = 0; column < ColumnCount; ++column)
        header.append(headerData(column, Qt::Horizontal).toString());
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const BusRecord &record : m_rows) {
        QStringList cells;
        for (int column = 0; column < ColumnCount; ++column)
            cells.append(cellText(record, column));
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

int BusMonitorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BusMonitorModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BusMonitorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const BusRecord &record = m_rows.at(size_t(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return cellText(record, index.column());
    case Qt::ForegroundRole:
        if (isDropped(record))
            return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return QVariant();
    case Qt::FontRole:
        if (isHexColumn(index.column()))
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == TimeColumn || index.column() == LengthColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant BusMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return tr("Time (ms)");
    case DirectionColumn:
        return tr("Direction");
    case AddressColumn:
        return tr("Address");
    case LengthColumn:
        return tr("Length");
    case SumColumn:
        return tr("Sum");
    case HexColumn:
        return tr("Hex");
    case TextColumn:
        return tr("Text");
    default:
        return QVariant();
    }
}

QString BusMonitorModel::cellText(const BusRecord &record, int column) const
{
    switch (column) {
    case TimeColumn:
        return QString::number(record.ms);
    case DirectionColumn:
        return record.kind == BusRecord::Sent ? tr("Sent") : tr("Received");
    case AddressColumn:
        if (record.addr < 0)
            return QString();
        return QStringLiteral("0x") + hexByte(uint8_t(record.addr));
    case LengthColumn:
        return QString::number(record.payload.size());
    case SumColumn:
        switch (record.kind) {
        case BusRecord::Received:
            return tr("good");
        case BusRecord::BadSum:
            return tr("bad");
        case BusRecord::Junk:
            return tr("junk");
        case BusRecord::SetAside:
            return tr("set aside");
        case BusRecord::Sent:
            return QString();
        }
        return QString();
    case HexColumn:
        return hexText(record);
    case TextColumn:
        return plainText(record);
    default:
        return QString();
    }
}

// A masked byte shows as "**" rather than as the code of the mask character, which would read
// like data.
QString BusMonitorModel::hexText(const BusRecord &record) const
{
    const QByteArray shown = shownPayload(record);
    QString text;
    text.reserve(shown.size() * 3);
    for (int i = 0; i < shown.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        if (shown.at(i) != record.payload.at(i))
            text += QLatin1String("**");
        else
            text += hexByte(uint8_t(shown.at(i)));
    }
    return text;
}

// Printable ASCII only: control characters and anything the reader's Latin-1 might mean show
// as dots, so a line always looks as long as the frame is.
QString BusMonitorModel::plainText(const BusRecord &record) const
{
    const QByteArray shown = shownPayload(record);
    QString text(shown.size(), QLatin1Char('.'));
    for (int i = 0; i < shown.size(); ++i) {
        const char byte = shown.at(i);
        if (byte >= 0x20 && byte < 0x7F)
            text[i] = QLatin1Char(byte);
    }
    return text;
}

QByteArray BusMonitorModel::shownPayload(const BusRecord &record) const
{
    if (m_showKeys)
        return record.payload;
    // What was dropped is no whole payload: a key may start anywhere in it.
    if (record.kind == BusRecord::Junk)
        return ReaderCommands::maskKeysAnywhere(record.payload, KeyMask);
    return ReaderCommands::maskKeys(record.payload, KeyMask);
}
