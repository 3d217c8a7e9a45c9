/*
 * Builds a table over a ReadersModel with the scan controls beneath it, and runs a bus scan in two
 * stages: a BusScanner first probes each address from the From field to the To field, then the
 * dock has it identify the found addresses one at a time, each identified signal starting the
 * next. Scan, Write, Compare and Find need both an idle dock and a free bus, which the window
 * grants through setBusFree; Export needs only an idle dock. The window's own work through the
 * dock uses beginWork, setProgress and endWork, which share the busy flag and the progress bar
 * with the scan. Buttons change state only in updateActions, so each change of m_busy or m_busFree
 * is followed by a call to it.
 */
#include "readersdock.h"

#include "addressspinbox.h"
#include "busscanner.h"
#include "configurationfile.h"
#include "readercommands.h"
#include "uartcommunicator.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The wait that serves at 115200 bit/s; slower lines get it in proportion to their speed.
constexpr int WaitAtFastestMs = 20;
constexpr int FastestBaud = 115200;
// Upper bound both of the wait field and of the wait defaultWait computes for a slow line.
constexpr int MaxWaitMs = 5000;

} // namespace

ReadersDock::ReadersDock(UARTCommunicator *link, QWidget *parent)
    : QDockWidget(tr("Readers"), parent)
    , m_link(link)
    , m_model(new ReadersModel(this))
    , m_table(new QTableView(this))
{
    // The window state keeps the dock's place and visibility under this name.
    setObjectName(QStringLiteral("readersDock"));
    m_table->setObjectName(QStringLiteral("readersTable"));
    m_table->setAccessibleName(tr("Readers"));
    m_table->setModel(m_model);
    // Rows are picked for the dock's actions and never edited in place; several may be selected at
    // once for a write or a comparison.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->verticalHeader()->hide();
    // Address, line and status in full; the identification takes what is left, its whole text
    // in the tooltip.
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ReadersModel::IdentificationColumn, QHeaderView::Stretch);
    // The columns change with their texts; the table keeps the room their titles need.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ReadersDock::fitColumns,
            Qt::QueuedConnection);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ReadersDock::fitColumns,
            Qt::QueuedConnection);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ReadersDock::fitColumns,
            Qt::QueuedConnection);
    // Enter on a row, or a double click, as the platform has it.
    connect(m_table, &QAbstractItemView::activated, this, &ReadersDock::activateCurrent);

    auto content = new QWidget(this);
    auto layout = new QVBoxLayout(content);
    layout->addWidget(m_table);
    layout->addWidget(buildScanControls());
    setWidget(content);
    updateActions();
    fitColumns();
}

// The identification takes what the other columns leave, but never less than its title: a
// narrow dock would clip "Identification" to "Identif...".
void ReadersDock::fitColumns()
{
    QHeaderView *header = m_table->horizontalHeader();
    // Room for the frame on both sides and for a vertical scroll bar, whether or not one shows.
    // Every other column counts at the larger of its wanted and its present width; the
    // identification counts only at its wanted width, so its stretch never raises the minimum.
    int width = 2 * m_table->frameWidth() + m_table->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < ReadersModel::ColumnCount; ++column) {
        const int hint = header->sectionSizeHint(column);
        width += column == ReadersModel::IdentificationColumn
                ? hint
                : qMax(hint, header->sectionSize(column));
    }
    m_table->setMinimumWidth(width);
}

QWidget *ReadersDock::buildScanControls()
{
    auto controls = new QWidget(this);
    auto grid = new QGridLayout(controls);
    grid->setContentsMargins(0, 0, 0, 0);
    // From and To start on the whole bus, address 0 to the highest one the reader commands allow.
    m_fromSpin = new AddressSpinBox("scanFromSpin", 0, controls);
    m_toSpin = new AddressSpinBox("scanToSpin", ReaderCommands::MaxBusAddress, controls);
    m_waitSpin = new QSpinBox(controls);
    m_waitSpin->setObjectName(QStringLiteral("scanWaitSpin"));
    m_waitSpin->setRange(1, MaxWaitMs);
    m_waitSpin->setSuffix(tr(" ms"));
    // The first wait follows the line speed at construction; setBaud refits it when the speed
    // changes.
    m_waitSpin->setValue(defaultWait(m_link->baud()));
    const QList<QPair<QString, QSpinBox *>> fields {
            {tr("From:"), m_fromSpin}, {tr("To:"), m_toSpin}, {tr("Wait:"), m_waitSpin}};
    for (int i = 0; i < fields.size(); ++i) {
        // With two fields to a row, i = 0 puts From in row 0, columns 0 and 1; i = 1 puts To in
        // columns 2 and 3; i = 2 puts Wait in row 1, columns 0 and 1, beside Scan and Stop in
        // columns 2 and 3.
        auto label = new QLabel(fields.at(i).first, controls);
        label->setBuddy(fields.at(i).second);
        // Narrow enough to share a small screen with the form: two fields to a row.
        grid->addWidget(label, i / 2, 2 * (i % 2));
        grid->addWidget(fields.at(i).second, i / 2, 2 * (i % 2) + 1);
    }
    m_scanButton = new QPushButton(tr("Scan"), controls);
    m_scanButton->setObjectName(QStringLiteral("scanButton"));
    m_stopButton = new QPushButton(tr("Stop"), controls);
    m_stopButton->setObjectName(QStringLiteral("stopScanButton"));
    m_progress = new QProgressBar(controls);
    m_progress->setObjectName(QStringLiteral("scanProgress"));
    m_progress->setAccessibleName(tr("Scan progress"));
    m_progress->setValue(0);
    m_writeButton = new QPushButton(tr("Write to Selected..."), controls);
    m_writeButton->setObjectName(QStringLiteral("writeSelectedButton"));
    m_compareButton = new QPushButton(tr("Compare with File..."), controls);
    m_compareButton->setObjectName(QStringLiteral("compareButton"));
    m_exportButton = new QPushButton(tr("Export Report..."), controls);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_findButton = new QPushButton(tr("Find Lost Reader..."), controls);
    m_findButton->setObjectName(QStringLiteral("findLostButton"));
    // The progress bar fills row 2, and the four request buttons fill rows 3 and 4 two by two; the
    // cells, not the order of these calls, set where each one stands.
    grid->addWidget(m_findButton, 4, 2, 1, 2);
    connect(m_findButton, &QPushButton::clicked, this, &ReadersDock::findLostRequested,
            Qt::QueuedConnection);
    grid->addWidget(m_writeButton, 3, 0, 1, 2);
    grid->addWidget(m_compareButton, 3, 2, 1, 2);
    grid->addWidget(m_exportButton, 4, 0, 1, 2);
    // From the event loop: their dialogs run loops of their own.
    connect(m_writeButton, &QPushButton::clicked, this, &ReadersDock::writeSelectedRequested,
            Qt::QueuedConnection);
    connect(m_compareButton, &QPushButton::clicked, this, &ReadersDock::compareRequested,
            Qt::QueuedConnection);
    connect(m_exportButton, &QPushButton::clicked, this, &ReadersDock::exportRequested,
            Qt::QueuedConnection);
    grid->addWidget(m_scanButton, 1, 2);
    grid->addWidget(m_stopButton, 1, 3);
    grid->addWidget(m_progress, 2, 0, 1, 4);
    // From the event loop, not inside the click.
    connect(m_scanButton, &QPushButton::clicked, this, &ReadersDock::scan, Qt::QueuedConnection);
    // Stop is direct: it takes effect within the click, while work is under way.
    connect(m_stopButton, &QPushButton::clicked, this, &ReadersDock::stop);
    return controls;
}

int ReadersDock::defaultWait(int baud)
{
    // A zero or negative speed, and any speed at or above the fastest, take the base wait of 20
    // ms.
    if (baud <= 0 || baud >= FastestBaud)
        return WaitAtFastestMs;
    // Scales the base wait by 115200 / baud, rounding up: at 9600 bit/s, 20 × 115200 = 2304000,
    // and (2304000 + 9599) / 9600 gives 240 ms; at 300 bit/s the 7680 ms this yields is cut to
    // 5000.
    return qMin(MaxWaitMs, int((qint64(WaitAtFastestMs) * FastestBaud + baud - 1) / baud));
}

void ReadersDock::setBaud(int baud)
{
    m_waitSpin->setValue(defaultWait(baud));
}

void ReadersDock::setBusFree(bool free)
{
    m_busFree = free;
    updateActions();
}

void ReadersDock::scan()
{
    // A second scan never starts over the first, nor while the window holds the bus or the link is
    // closed.
    if (isBusy() || !m_busFree || !m_link->isOpen())
        return;
    m_scanFirst = m_fromSpin->value();
    // A To below From scans From alone rather than nothing: From 10 and To 5 walk address 10 only,
    // in one step.
    m_scanLast = qMax(m_scanFirst, m_toSpin->value());
    m_scanner = new BusScanner(m_link, this);
    m_scanner->setWait(m_waitSpin->value());
    m_scanner->setTimeout(m_waitSpin->value() + UARTCommunicator::WaitMarginMs);
    // One step per probed address: From 1 to 10 gives ten.
    beginWork(m_scanLast - m_scanFirst + 1);
    m_model->setAction(tr("Scan"));
    connect(m_scanner, &BusScanner::answered, this, [this](int address) {
        m_model->addAnswered(uint8_t(address));
        // The connected reader's row keeps its own status and action; every other answering
        // address gets the scan's result with its time.
        if (address != m_model->connected())
            m_model->setResult(uint8_t(address), ReadersModel::Answered, QString());
    });
    connect(m_scanner, &BusScanner::probed, this,
            [this](int address) { m_progress->setValue(address - m_scanFirst + 1); });
    connect(m_scanner, &BusScanner::probeFinished, this, &ReadersDock::scanProbed);
    connect(m_scanner, &BusScanner::identified, this, [this](int address) {
        const std::optional<QString> text = m_scanner->identification();
        if (text)
            m_model->setIdentification(uint8_t(address), *text);
        // The bar now counts identifications; identifyNext starts the next one, so only one is
        // asked at a time. A reader that gives no identification keeps the text its row had.
        m_progress->setValue(++m_identified);
        identifyNext();
    });
    m_scanner->startProbe(m_scanFirst, m_scanLast);
}

void ReadersDock::scanProbed()
{
    // Only a walk that went through the range can say that a reader in it is silent.
    m_scanWhole = !m_scanner->isStopped();
    m_identified = 0;
    // With nothing found the range is 0 to 0 and identifyNext ends the scan at once.
    m_progress->setRange(0, int(m_scanner->found().size()));
    identifyNext();
}

void ReadersDock::identifyNext()
{
    const QList<uint8_t> &found = m_scanner->found();
    // Ends once every found address has been asked, or as soon as Stop was pressed between two
    // identifications.
    if (m_identified >= found.size() || m_scanner->isStopped()) {
        scanOver();
        return;
    }
    m_scanner->startIdentification(found.at(m_identified));
}

void ReadersDock::scanOver()
{
    const QList<uint8_t> found = m_scanner->found();
    // Only rows inside the scanned range can be marked silent; rows outside it, and the connected
    // reader, keep the status they had.
    for (uint8_t address : m_model->addresses()) {
        if (m_scanWhole && address >= m_scanFirst && address <= m_scanLast
            && address != m_model->connected() && !found.contains(address))
            m_model->setResult(address, ReadersModel::NoAnswer, QString());
    }
    // Deleted later, not now: scanOver runs inside one of the scanner's own signals, through
    // identifyNext.
    m_scanner->deleteLater();
    m_scanner = nullptr;
    endWork();
}

void ReadersDock::stop()
{
    if (m_scanner)
        m_scanner->stop();
    // During a scan m_busy is set as well, so the window hears of Stop both for its own work and
    // for a scan.
    if (m_busy)
        emit stopRequested();
}

void ReadersDock::beginWork(int steps)
{
    m_busy = true;
    m_progress->setRange(0, steps);
    m_progress->setValue(0);
    emit busyChanged(true);
    updateActions();
}

void ReadersDock::setProgress(int done)
{
    m_progress->setValue(done);
}

void ReadersDock::setProgressText(const QString &text)
{
    // The empty text restores the bar's plain share; otherwise a text "2 min left" at 45 % shows
    // as "45% — 2 min left".
    m_progress->setFormat(text.isEmpty() ? QStringLiteral("%p%") : tr("%p% \u2014 %1").arg(text));
}

void ReadersDock::endWork()
{
    // Work that ended before its last step leaves no share of it standing, as if still under way.
    if (m_progress->value() < m_progress->maximum())
        m_progress->reset();
    setProgressText(QString());
    m_busy = false;
    emit busyChanged(false);
    updateActions();
}

QList<uint8_t> ReadersDock::selectedAddresses() const
{
    // Rows come in table order, which is address order, so the list is sorted whatever order the
    // rows were picked in.
    QList<uint8_t> list;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_table->selectionModel()->isRowSelected(row, QModelIndex()))
            list.append(m_model->addressAt(row));
    }
    return list;
}

void ReadersDock::activateCurrent()
{
    const QModelIndex current = m_table->currentIndex();
    // An activation while the dock or the window uses the bus is dropped, not kept for later.
    if (!current.isValid() || isBusy() || !m_busFree)
        return;
    emit readerActivated(m_model->addressAt(current.row()));
}

void ReadersDock::updateActions()
{
    const bool busy = isBusy();
    m_scanButton->setEnabled(!busy && m_busFree);
    // Actions that talk to readers need the bus as well; Export writes only what the table already
    // holds, so being idle is enough for it.
    for (QPushButton *button : {m_writeButton, m_compareButton, m_findButton})
        button->setEnabled(!busy && m_busFree);
    m_exportButton->setEnabled(!busy);
    m_stopButton->setEnabled(busy);
    for (QSpinBox *spin : {m_fromSpin, m_toSpin, m_waitSpin})
        spin->setEnabled(!busy);
}
