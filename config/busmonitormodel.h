#ifndef BUSMONITORMODEL_H
#define BUSMONITORMODEL_H

#include "busrecord.h"
#include "frametext.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QTimer>

#include <deque>

// The traffic as a table. Records are taken in at once but shown in batches, so a reply that
// comes in while the table is on screen costs the reply handler no layout or painting; only the
// latest MaxRows records are kept.
class BusMonitorModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        TimeColumn = FrameText::Time,
        DirectionColumn = FrameText::Direction,
        AddressColumn = FrameText::Address,
        LengthColumn = FrameText::Length,
        SumColumn = FrameText::Sum,
        HexColumn = FrameText::Hex,
        TextColumn = FrameText::Text,
        ColumnCount = FrameText::ColumnCount
    };
    static constexpr int MaxRows = 10000;
    static constexpr int BatchIntervalMs = 100;

    explicit BusMonitorModel(QObject *parent = nullptr);

    // Shown with the next batch.
    void add(const BusRecord &record);
    // Shows what is waiting for the next batch now.
    void showPending();
    // The latest frame received with this address and payload answered nothing asked.
    void markSetAside(int addr, const QByteArray &payload);
    void clear();

    bool showsKeys() const { return m_showKeys; }
    void setShowKeys(bool show);

    // The longest text a cell of a short column shows, to size the column by.
    QString widestText(int column) const { return FrameText::widest(column); }

    // The table as shown, keys masked or not, a header line first; tab-separated columns.
    QString toText() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::deque<BusRecord> m_rows;
    std::deque<BusRecord> m_pending;
    QTimer m_batchTimer;
    bool m_showKeys = false;
};

#endif // BUSMONITORMODEL_H
