#ifndef BUSMONITORMODEL_H
#define BUSMONITORMODEL_H

#include <QAbstractTableModel>
#include <QByteArray>
#include <QTimer>

#include <deque>

// One thing seen on the line: a frame in either direction, or received bytes that were dropped.
struct BusRecord
{
    enum Kind {
        Sent,
        Received,
        BadSum, // received, dropped for its sum
        Junk,   // received bytes outside any frame, dropped
        SetAside // received whole, but no reply to what was asked
    };
    qint64 ms = 0; // since the port was opened
    Kind kind = Sent;
    int addr = -1;      // none for junk
    QByteArray payload; // for junk the bytes themselves
};

// The traffic as a table. Records are taken in at once but shown in batches, so a reply that
// comes in while the table is on screen costs the reply handler no layout or painting; only the
// latest MaxRows records are kept.
class BusMonitorModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        TimeColumn,
        DirectionColumn,
        AddressColumn,
        LengthColumn,
        SumColumn,
        HexColumn,
        TextColumn,
        ColumnCount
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
    QString widestText(int column) const;

    // The table as shown, keys masked or not, a header line first; tab-separated columns.
    QString toText() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QString cellText(const BusRecord &record, int column) const;
    QString hexText(const BusRecord &record) const;
    QString plainText(const BusRecord &record) const;
    QByteArray shownPayload(const BusRecord &record) const;

    std::deque<BusRecord> m_rows;
    std::deque<BusRecord> m_pending;
    QTimer m_batchTimer;
    bool m_showKeys = false;
};

#endif // BUSMONITORMODEL_H
