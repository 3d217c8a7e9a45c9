/*
 * Keeps the monitor's rows in two stages: add queues records and starts a single-shot timer, and
 * showPending moves the whole batch into the shown rows with one removal of the oldest and one
 * insertion, so at most MaxRows are kept. markSetAside relabels a received frame wherever it is,
 * queued or shown; clear empties both stages and stops the timer. Cell text comes from FrameText
 * with the showKeys flag, and toText writes the same cells tab-separated.
 */
#include "busmonitormodel.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

namespace {

// Set aside is decided right after a frame arrives, so the frame is among the latest few.
constexpr size_t SetAsideSearchDepth = 64;

// True for the text column too: both byte columns get the fixed-pitch font.
bool isHexColumn(int column)
{
    return column == BusMonitorModel::HexColumn || column == BusMonitorModel::TextColumn;
}

} // namespace

BusMonitorModel::BusMonitorModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_batchTimer(this)
{
    // Single-shot and not restarted by later adds, so a steady stream is still shown once per
    // interval.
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
    // Queued records first, newest back: the frame just received is likely still waiting, and a
    // change there needs no signal since no view has seen it.
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        if (it->isReceivedFrame(addr, payload)) {
            it->kind = BusRecord::SetAside;
            return;
        }
    }
    // Only the newest 64 shown rows are searched, so a full table costs no full scan; an older
    // match stays as it is.
    const size_t depth = qMin(m_rows.size(), SetAsideSearchDepth);
    for (size_t back = 1; back <= depth; ++back) {
        BusRecord &record = m_rows[m_rows.size() - back];
        if (record.isReceivedFrame(addr, payload)) {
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
    // Capped at the rows held, since add keeps the queue within MaxRows. If MaxRows were 10, 8
    // rows plus 5 incoming give min(3, 8) = 3, so rows 0 to 2 go and 10 remain.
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
    // Only the byte columns use the flag; with no rows, rowCount() - 1 would give an invalid
    // index.
    if (!m_rows.empty())
        emit dataChanged(index(0, HexColumn), index(rowCount() - 1, TextColumn));
}

// Covers shown rows only; queued ones are left out unless showPending runs first, as
// BusMonitor::saveTo does.
QString BusMonitorModel::toText() const
{
    QStringList header;
    for (int column = 0; column < ColumnCount; ++column)
        header.append(FrameText::header(column));
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const BusRecord &record : m_rows)
        text += FrameText::cells(record, m_showKeys).join(QLatin1Char('\t')) + QLatin1Char('\n');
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
        return FrameText::cell(record, index.column(), m_showKeys);
    case Qt::ForegroundRole:
        if (record.isDropped())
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
    return FrameText::header(section);
}
