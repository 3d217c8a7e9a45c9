#ifndef READERSDOCK_H
#define READERSDOCK_H

#include "portline.h"

#include <QDockWidget>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class BusScanner;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class UARTCommunicator;

// The readers on the bus, one row each: those the start-up found and those a scan of the dock
// finds. Activating a row asks the window to make that reader the connected one.
class ReadersDock : public QDockWidget
{
    Q_OBJECT

public:
    enum Column { AddressColumn, IdentificationColumn, LineColumn, StatusColumn, ColumnCount };
    enum Status { Connected, Answered, NoAnswer, Written, Differs, Error, Matches };

    // A row as the report a site hands over gives it.
    struct ReportRow
    {
        QString address;
        QString identification;
        QString lineSettings;
        QString action;
        QString result;
        QString time; // UTC, ISO 8601; empty while no action touched the row
    };

    ReadersDock(UARTCommunicator *link, QWidget *parent = nullptr);

    static QString statusText(Status status);

    // The readers the start-up found, in its order, with their identifications.
    void setReaders(const QList<uint8_t> &addresses, const QStringList &identifications);
    // The line every new row is shown with: the link's own.
    void setLineText(const QString &text) { m_lineText = text; }
    // Fits the scan's per-address wait to the line's speed.
    void setBaud(int baud);
    // Marks the reader the form shows; the one marked before goes back to "Answered" unless it
    // was given another status since.
    void setConnected(uint8_t address);
    void setStatus(uint8_t address, Status status);
    // A reader that came to the bus by the window's own doing, at its own line: `line` is
    // where it answers.
    void addReader(uint8_t address, const QString &lineText, const PortLine &line);
    // The line a row's reader answers at; none for one found at the link's line.
    std::optional<PortLine> lineOf(uint8_t address) const;
    // The link is about to move: rows found at its line so far keep `line` as their own.
    void keepLine(const PortLine &line);
    // An action's result on the row, what became of each step in its tooltip.
    void setResult(uint8_t address, Status status, const QString &detail);
    QList<uint8_t> selectedAddresses() const;
    // The action the results that follow belong to, as the report names it.
    void setAction(const QString &action) { m_action = action; }
    QList<ReportRow> report() const;
    QList<uint8_t> addresses() const;
    QString identification(uint8_t address) const;

    // The window's own read or write holds the bus, or it is free for the dock.
    void setBusFree(bool free);
    bool isBusy() const { return m_busy; }
    // The window's work through the dock holds the bus: its actions are off, Stop is on.
    void beginWork(int steps);
    void setProgress(int done);
    void endWork();
    // Per-address wait a scan starts with at this line speed.
    static int defaultWait(int baud);

public slots:
    void scan();
    void stop();

signals:
    // The dock takes the bus, or gives it back.
    void busyChanged(bool busy);
    void readerActivated(uint8_t address);
    void writeSelectedRequested();
    void compareRequested();
    void exportRequested();
    void findLostRequested();
    // Stop was pressed: the work under way ends after the reader in progress.
    void stopRequested();

private:
    QWidget *buildScanControls();
    int rowOf(uint8_t address) const;
    int addRow(uint8_t address);
    void setIdentification(int row, const QString &text);
    void setRowStatus(int row, Status status);
    void activateCurrent();
    void updateActions();
    void scanProbed();
    void identifyNext();
    void scanOver();

    UARTCommunicator *m_link;
    QTableWidget *m_table;
    QSpinBox *m_fromSpin;
    QSpinBox *m_toSpin;
    QSpinBox *m_waitSpin;
    QPushButton *m_scanButton;
    QPushButton *m_stopButton;
    QPushButton *m_writeButton;
    QPushButton *m_compareButton;
    QPushButton *m_exportButton;
    QPushButton *m_findButton;
    QString m_action;
    QProgressBar *m_progress;
    QString m_lineText;
    // The scan under way, or nullptr; the range it walks, and whether it walked all of it.
    BusScanner *m_scanner = nullptr;
    int m_scanFirst = 0;
    int m_scanLast = 0;
    bool m_scanWhole = false;
    int m_identified = 0;
    bool m_busFree = false;
    bool m_busy = false;
    int m_connected = -1;
};

#endif // READERSDOCK_H
