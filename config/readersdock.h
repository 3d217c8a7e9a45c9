#ifndef READERSDOCK_H
#define READERSDOCK_H

#include "portline.h"
#include "readersmodel.h"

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
class QTableView;
class UARTCommunicator;

// The readers on the bus, one row each: those the start-up found and those a scan of the dock
// finds. Activating a row asks the window to make that reader the connected one.
class ReadersDock : public QDockWidget
{
    Q_OBJECT

public:
    ReadersDock(UARTCommunicator *link, QWidget *parent = nullptr);

    ReadersModel *model() const { return m_model; }
    // Fits the scan's per-address wait to the line's speed.
    void setBaud(int baud);
    QList<uint8_t> selectedAddresses() const;

    // The window's own read or write holds the bus, or it is free for the dock.
    void setBusFree(bool free);
    bool isBusy() const { return m_busy; }
    // The window's work through the dock holds the bus: its actions are off, Stop is on.
    void beginWork(int steps);
    void setProgress(int done);
    // What the bar says beside its share, such as the time left; empty for the share alone.
    void setProgressText(const QString &text);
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
    void fitColumns();
    void activateCurrent();
    void updateActions();
    void scanProbed();
    void identifyNext();
    void scanOver();

    UARTCommunicator *m_link;
    ReadersModel *m_model;
    QTableView *m_table;
    QSpinBox *m_fromSpin;
    QSpinBox *m_toSpin;
    QSpinBox *m_waitSpin;
    QPushButton *m_scanButton;
    QPushButton *m_stopButton;
    QPushButton *m_writeButton;
    QPushButton *m_compareButton;
    QPushButton *m_exportButton;
    QPushButton *m_findButton;
    QProgressBar *m_progress;
    // The scan under way, or nullptr; the range it walks, and whether it walked all of it.
    BusScanner *m_scanner = nullptr;
    int m_scanFirst = 0;
    int m_scanLast = 0;
    bool m_scanWhole = false;
    int m_identified = 0;
    bool m_busFree = false;
    bool m_busy = false;
};

#endif // READERSDOCK_H
