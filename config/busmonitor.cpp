#include "busmonitor.h"

#include "framerecorder.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

namespace {

// What the table shows without scrolling: a command's worth of bytes, a few exchanges.
constexpr int HexBytesShown = 16;
constexpr int MinHexBytesShown = 4;
// Few enough rows at the least for a small screen to hold the form's buttons and the dock.
constexpr int RowsShown = 3;

} // namespace

BusMonitor::BusMonitor(UARTCommunicator *link, QWidget *parent)
    : QDockWidget(tr("Bus Monitor"), parent)
    , m_model(new BusMonitorModel(this))
{
    setObjectName(QStringLiteral("busMonitor"));
    auto content = new QWidget(this);
    auto layout = new QVBoxLayout(content);
    layout->addLayout(createBar(content));
    layout->addWidget(createView(content));
    setWidget(content);
    fitColumns();
    listenTo(link);
    showCounts();
}

QLayout *BusMonitor::createBar(QWidget *content)
{
    m_pauseButton = new QPushButton(tr("&Pause"), content);
    m_pauseButton->setObjectName(QStringLiteral("pauseButton"));
    m_pauseButton->setCheckable(true);
    m_pauseButton->setToolTip(tr("Frames that arrive while paused are not kept; only their "
                                 "number is shown."));
    auto clearButton = new QPushButton(tr("C&lear"), content);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    auto saveButton = new QPushButton(tr("Save &As..."), content);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setToolTip(tr("Saves the table as plain text, keys as shown."));
    m_showKeysCheck = new QCheckBox(tr("Show &keys"), content);
    m_showKeysCheck->setObjectName(QStringLiteral("showKeysCheck"));
    m_showKeysCheck->setToolTip(tr("Shows key values in the table and in saved text, until the "
                                   "program ends."));
    m_countLabel = new QLabel(content);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_countLabel->setTextFormat(Qt::PlainText);
    // The count takes the room the buttons leave it and never widens the dock past a small
    // screen; what it says is in its tooltip's neighbourhood, the status bar, no less.
    m_countLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_countLabel->setToolTip(tr("The latest %n frames are kept; older ones are dropped.", "",
                                BusMonitorModel::MaxRows));

    connect(m_pauseButton, &QPushButton::toggled, this, &BusMonitor::showCounts);
    connect(clearButton, &QPushButton::clicked, this, &BusMonitor::clear);
    connect(saveButton, &QPushButton::clicked, this, &BusMonitor::saveAs);
    connect(m_showKeysCheck, &QCheckBox::toggled, m_model, &BusMonitorModel::setShowKeys);

    auto bar = new QHBoxLayout;
    bar->addWidget(m_pauseButton);
    bar->addWidget(clearButton);
    bar->addWidget(saveButton);
    bar->addWidget(m_showKeysCheck);
    bar->addWidget(m_countLabel, 1);
    return bar;
}

QTableView *BusMonitor::createView(QWidget *content)
{
    m_view = new QTableView(content);
    m_view->setObjectName(QStringLiteral("trafficView"));
    m_view->setAccessibleName(tr("Bus traffic"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    // Thousands of rows: every row as high as the first, never measured one by one.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);

    // Follows the newest rows unless the user has scrolled up to look at older ones.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        QScrollBar *bar = m_view->verticalScrollBar();
        if (bar->value() == bar->maximum())
            QMetaObject::invokeMethod(m_view, &QTableView::scrollToBottom, Qt::QueuedConnection);
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &BusMonitor::showCounts);
    connect(m_model, &QAbstractItemModel::modelReset, this, &BusMonitor::showCounts);
    return m_view;
}

void BusMonitor::listenTo(UARTCommunicator *link)
{
    auto recorder = new FrameRecorder(link, this);
    connect(recorder, &FrameRecorder::recorded, this, &BusMonitor::record);
    connect(recorder, &FrameRecorder::setAside, m_model, &BusMonitorModel::markSetAside);
}

// Sized once from the headers and the fixed-pitch font, never from the rows: measuring thousands
// of rows would cost more than the rows themselves.
void BusMonitor::fitColumns()
{
    QHeaderView *header = m_view->horizontalHeader();
    header->setStretchLastSection(true);
    const int padding = m_view->fontMetrics().averageCharWidth() * 2;
    for (int column = 0; column < BusMonitorModel::HexColumn; ++column) {
        const int cell = m_view->fontMetrics().horizontalAdvance(m_model->widestText(column));
        header->resizeSection(column, qMax(header->sectionSizeHint(column), cell + padding));
    }
    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    header->resizeSection(BusMonitorModel::HexColumn,
                          fixed.horizontalAdvance(QLatin1Char('0')) * 3 * HexBytesShown);
    m_view->setMinimumHeight(m_view->verticalHeader()->defaultSectionSize() * RowsShown);
}

void BusMonitor::resizeEvent(QResizeEvent *event)
{
    QDockWidget::resizeEvent(event);
    fitHexColumn();
}

// The text column stretches; room for as many characters as the hex column shows bytes.
int BusMonitor::textColumnWidth() const
{
    return m_view->fontMetrics().averageCharWidth() * (HexBytesShown + 2);
}

// The width of the columns left of the hex column, and of one byte in it.
int BusMonitor::widthBeforeHex() const
{
    int width = 0;
    for (int column = 0; column < BusMonitorModel::HexColumn; ++column)
        width += m_view->horizontalHeader()->sectionSize(column);
    return width;
}

int BusMonitor::hexByteWidth()
{
    return QFontMetrics(QFontDatabase::systemFont(QFontDatabase::FixedFont))
                   .horizontalAdvance(QLatin1Char('0'))
            * 3;
}

// On a narrow dock the hex column gives way, down to a few bytes, so the text stays in view.
void BusMonitor::fitHexColumn()
{
    const int room = m_view->viewport()->width() - widthBeforeHex() - textColumnWidth();
    m_view->horizontalHeader()->resizeSection(
            BusMonitorModel::HexColumn,
            qBound(hexByteWidth() * MinHexBytesShown, room, hexByteWidth() * HexBytesShown));
}

QSize BusMonitor::sizeForRows(int rows) const
{
    const int columns = widthBeforeHex() + hexByteWidth() * HexBytesShown + textColumnWidth()
            + m_view->verticalScrollBar()->sizeHint().width();
    return QSize(width() - m_view->viewport()->width() + columns,
                 height() - m_view->viewport()->height()
                         + rows * m_view->verticalHeader()->defaultSectionSize());
}

// Runs inside the link's receive handler, before the reply handler: nothing here may take time.
void BusMonitor::record(const BusRecord &record)
{
    if (m_pauseButton->isChecked()) {
        ++m_missed;
        if (!m_countDue) {
            m_countDue = true;
            QTimer::singleShot(BusMonitorModel::BatchIntervalMs, this, [this] {
                m_countDue = false;
                showCounts();
            });
        }
        return;
    }
    m_model->add(record);
}

void BusMonitor::clear()
{
    m_missed = 0;
    m_model->clear();
}

void BusMonitor::showCounts()
{
    QString text = tr("Frames: %1").arg(m_model->rowCount());
    if (m_missed > 0)
        text += QStringLiteral(" \u00B7 ") + tr("not kept while paused: %1").arg(m_missed);
    m_countLabel->setText(text);
}

bool BusMonitor::saveTo(const QString &path, QString *error) const
{
    m_model->showPending();
    QSaveFile file(path);
    // Before the first byte is written: a key must never sit in a file others can read.
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Text)
            && (!m_model->showsKeys()
                || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const bool saved = opened && file.write(m_model->toText().toUtf8()) >= 0 && file.commit();
    if (!saved && error)
        *error = file.errorString();
    return saved;
}

void BusMonitor::saveAs()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Bus Traffic"), QString(),
                                                      tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (saveTo(path, &error))
        return;
    QMessageBox box(QMessageBox::Warning, tr("Bus Monitor"),
                    tr("The traffic could not be saved to %1: %2").arg(path, error),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
