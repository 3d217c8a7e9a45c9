#ifndef BUSMONITOR_H
#define BUSMONITOR_H

#include "busmonitormodel.h"

#include <QDockWidget>

class QCheckBox;
class QLabel;
class QLayout;
class QPushButton;
class QTableView;
class UARTCommunicator;

// Every frame the link sends and receives, and what it drops, as a table the user can pause,
// clear and save. Key values stay masked unless the user asks to see them for this session.
class BusMonitor : public QDockWidget
{
    Q_OBJECT

public:
    explicit BusMonitor(UARTCommunicator *link, QWidget *parent = nullptr);

    BusMonitorModel *model() const { return m_model; }
    // Records that arrived while paused and were not kept, since the last Clear.
    int missedWhilePaused() const { return m_missed; }
    // Writes the table as shown; a file with keys in it is readable by its owner only.
    bool saveTo(const QString &path, QString *error = nullptr) const;
    // The dock's size that shows `rows` frames at once with every column, the text last, in
    // view, as it is laid out now.
    QSize sizeForRows(int rows) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLayout *createBar(QWidget *content);
    QTableView *createView(QWidget *content);
    void listenTo(UARTCommunicator *link);
    void record(const BusRecord &record);
    void saveAs();
    void clear();
    void showCounts();
    void fitColumns();
    void fitHexColumn();
    int widthBeforeHex() const;
    static int hexByteWidth();
    int textColumnWidth() const;

    BusMonitorModel *m_model;
    QTableView *m_view;
    QPushButton *m_pauseButton;
    QCheckBox *m_showKeysCheck;
    QLabel *m_countLabel;
    int m_missed = 0;
    bool m_countDue = false;
};

#endif // BUSMONITOR_H
