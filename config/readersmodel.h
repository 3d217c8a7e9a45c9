#ifndef READERSMODEL_H
#define READERSMODEL_H

#include "portline.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The readers on the bus, one row each in address order: what each is, the line it answers at,
// and what the last action on it came to. The reader the form shows is marked as connected
// beside its result, so a batch that includes it never hides which one it is.
class ReadersModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { AddressColumn, IdentificationColumn, LineColumn, StatusColumn, ColumnCount };
    enum Status {
        Answered,
        NoAnswer,
        Written,
        Differs,
        Error,
        Matches,
        // Held every value already: nothing was sent.
        Unchanged,
        // Part of a batch that ended before it got to this reader.
        NotContacted,
        // Part of a batch that has begun, not reached yet.
        Waiting
    };
    // The reader's bus address, as an int, under every column.
    static constexpr int AddressRole = Qt::UserRole;

    // A row as the report a site hands over gives it.
    struct ReportRow
    {
        QString address;
        QString identification;
        QString lineSettings;
        QString action;
        QString result;
        QString time;  // UTC, ISO 8601; empty while no action touched the row
        QString steps; // what the action did on the reader, one line each
    };

    explicit ReadersModel(QObject *parent = nullptr);

    static QString statusText(Status status);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The readers the start-up found, in its order, with their identifications.
    void setReaders(const QList<uint8_t> &addresses, const QStringList &identifications);
    // The line every new row is shown with: the link's own.
    void setLineText(const QString &text) { m_lineText = text; }
    // Marks the reader the form shows, adding its row when it has none.
    void setConnected(uint8_t address);
    int connected() const { return m_connected; }
    // A reader that came to the bus by the window's own doing, at its own line: `line` is
    // where it answers.
    void addReader(uint8_t address, const QString &lineText, const PortLine &line);
    // A reader heard by a scan; its row is added when it has none.
    void addAnswered(uint8_t address);
    void setIdentification(uint8_t address, const QString &text);
    // The line a row's reader answers at; none for one found at the link's line.
    std::optional<PortLine> lineOf(uint8_t address) const;
    // The link is about to move: rows found at its line so far keep `line` as their own.
    void keepLine(const PortLine &line);

    // The action the results that follow belong to, as the report names it.
    void setAction(const QString &action) { m_action = action; }
    // An action's result on the row, what became of each step in its tooltip.
    void setResult(uint8_t address, Status status, const QString &detail);
    // A new batch begins on these readers: what earlier ones left on them is gone.
    void beginBatch(const QList<uint8_t> &addresses);
    // The batch is over: a reader it never got to says so.
    void endBatch();

    QList<uint8_t> addresses() const;
    QString identification(uint8_t address) const;
    // The row's status as shown; empty for an address without a row.
    QString statusShown(uint8_t address) const;
    int rowOf(uint8_t address) const;
    uint8_t addressAt(int row) const { return m_rows.at(row).address; }
    QList<ReportRow> report() const;

public slots:
    // What the window found of a reader by itself, such as "No answer" when it went silent.
    void setStatus(uint8_t address, ReadersModel::Status status);

private:
    struct Row
    {
        uint8_t address = 0;
        QString identification;
        QString lineText;
        std::optional<PortLine> line;
        Status status = Answered;
        QString detail;
        QString action;
        QString time;
    };

    int addRow(uint8_t address);
    void rowChanged(int row);
    QString shownStatus(const Row &row) const;

    QList<Row> m_rows;
    QString m_lineText;
    QString m_action;
    int m_connected = -1;
};

#endif // READERSMODEL_H
