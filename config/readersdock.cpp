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
#include <QSpinBox>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

constexpr int AddressRole = Qt::UserRole;
constexpr int ActionRole = Qt::UserRole + 1;
constexpr int TimeRole = Qt::UserRole + 2;
// The wait that serves at 115200 bit/s; slower lines get it in proportion to their speed.
constexpr int WaitAtFastestMs = 20;
constexpr int FastestBaud = 115200;
constexpr int MaxWaitMs = 5000;

QString firstLine(const QString &text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

} // namespace

ReadersDock::ReadersDock(UARTCommunicator *link, QWidget *parent)
    : QDockWidget(tr("Readers"), parent)
    , m_link(link)
    , m_table(new QTableWidget(0, ColumnCount, this))
{
    // The window state keeps the dock's place and visibility under this name.
    setObjectName(QStringLiteral("readersDock"));
    m_table->setObjectName(QStringLiteral("readersTable"));
    m_table->setAccessibleName(tr("Readers"));
    m_table->setHorizontalHeaderLabels(
            {tr("Address"), tr("Identification"), tr("Line settings"), tr("Status")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->verticalHeader()->hide();
    // Address, line and status in full; the identification takes what is left, its whole text
    // in the tooltip.
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(IdentificationColumn, QHeaderView::Stretch);
    // Enter on a row, or a double click, as the platform has it.
    connect(m_table, &QAbstractItemView::activated, this, &ReadersDock::activateCurrent);

    auto content = new QWidget(this);
    auto layout = new QVBoxLayout(content);
    layout->addWidget(m_table);
    layout->addWidget(buildScanControls());
    setWidget(content);
    updateActions();
}

QWidget *ReadersDock::buildScanControls()
{
    auto controls = new QWidget(this);
    auto grid = new QGridLayout(controls);
    grid->setContentsMargins(0, 0, 0, 0);
    m_fromSpin = new AddressSpinBox("scanFromSpin", 0, controls);
    m_toSpin = new AddressSpinBox("scanToSpin", ReaderCommands::MaxBusAddress, controls);
    m_waitSpin = new QSpinBox(controls);
    m_waitSpin->setObjectName(QStringLiteral("scanWaitSpin"));
    m_waitSpin->setRange(1, MaxWaitMs);
    m_waitSpin->setSuffix(tr(" ms"));
    m_waitSpin->setValue(defaultWait(m_link->baud()));
    const QList<QPair<QString, QSpinBox *>> fields {
            {tr("From:"), m_fromSpin}, {tr("To:"), m_toSpin}, {tr("Wait:"), m_waitSpin}};
    for (int i = 0; i < fields.size(); ++i) {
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
    connect(m_stopButton, &QPushButton::clicked, this, &ReadersDock::stop);
    return controls;
}

QString ReadersDock::statusText(Status status)
{
    switch (status) {
    case Connected:
        return tr("Connected");
    case Answered:
        return tr("Answered");
    case NoAnswer:
        return tr("No answer");
    case Written:
        return tr("Written");
    case Differs:
        return tr("Differs");
    case Matches:
        return tr("Matches");
    case Error:
        break;
    }
    return tr("Error");
}

int ReadersDock::defaultWait(int baud)
{
    if (baud <= 0 || baud >= FastestBaud)
        return WaitAtFastestMs;
    return qMin(MaxWaitMs, int((qint64(WaitAtFastestMs) * FastestBaud + baud - 1) / baud));
}

void ReadersDock::setBaud(int baud)
{
    m_waitSpin->setValue(defaultWait(baud));
}

void ReadersDock::setReaders(const QList<uint8_t> &addresses, const QStringList &identifications)
{
    m_table->setRowCount(0);
    m_connected = -1;
    for (int i = 0; i < addresses.size(); ++i) {
        const int row = addRow(addresses.at(i));
        setIdentification(row, identifications.value(i));
    }
}

void ReadersDock::setConnected(uint8_t address)
{
    // A status given since, such as "No answer" for a reader that moved away, stays.
    const int previous = rowOf(uint8_t(m_connected));
    if (m_connected >= 0 && previous >= 0
        && m_table->item(previous, StatusColumn)->text() == statusText(Connected))
        setRowStatus(previous, Answered);
    m_connected = address;
    int row = rowOf(address);
    if (row < 0)
        row = addRow(address);
    setRowStatus(row, Connected);
}

void ReadersDock::setStatus(uint8_t address, Status status)
{
    const int row = rowOf(address);
    if (row >= 0)
        setRowStatus(row, status);
}

void ReadersDock::addReader(uint8_t address, const QString &lineText, const PortLine &line)
{
    int row = rowOf(address);
    if (row < 0)
        row = addRow(address);
    m_table->item(row, LineColumn)->setText(lineText);
    m_table->item(row, LineColumn)->setData(Qt::UserRole, QVariant::fromValue(line));
}

void ReadersDock::keepLine(const PortLine &line)
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QTableWidgetItem *item = m_table->item(row, LineColumn);
        if (!item->data(Qt::UserRole).isValid())
            item->setData(Qt::UserRole, QVariant::fromValue(line));
    }
}

std::optional<PortLine> ReadersDock::lineOf(uint8_t address) const
{
    const int row = rowOf(address);
    const QVariant line = row < 0 ? QVariant() : m_table->item(row, LineColumn)->data(Qt::UserRole);
    if (!line.isValid())
        return std::nullopt;
    return line.value<PortLine>();
}

QList<uint8_t> ReadersDock::addresses() const
{
    QList<uint8_t> list;
    for (int row = 0; row < m_table->rowCount(); ++row)
        list.append(uint8_t(m_table->item(row, AddressColumn)->data(AddressRole).toInt()));
    return list;
}

QString ReadersDock::identification(uint8_t address) const
{
    const int row = rowOf(address);
    return row < 0 ? QString()
                   : m_table->item(row, IdentificationColumn)->data(Qt::UserRole).toString();
}

void ReadersDock::setBusFree(bool free)
{
    m_busFree = free;
    updateActions();
}

void ReadersDock::scan()
{
    if (isBusy() || !m_busFree || !m_link->isOpen())
        return;
    m_scanFirst = m_fromSpin->value();
    m_scanLast = qMax(m_scanFirst, m_toSpin->value());
    m_scanner = new BusScanner(m_link, this);
    m_scanner->setWait(m_waitSpin->value());
    m_scanner->setTimeout(m_waitSpin->value() + UARTCommunicator::WaitMarginMs);
    beginWork(m_scanLast - m_scanFirst + 1);
    m_action = tr("Scan");
    connect(m_scanner, &BusScanner::answered, this, [this](int address) {
        if (rowOf(uint8_t(address)) < 0)
            addRow(uint8_t(address));
        if (address != m_connected)
            setResult(uint8_t(address), Answered, QString());
    });
    connect(m_scanner, &BusScanner::probed, this,
            [this](int address) { m_progress->setValue(address - m_scanFirst + 1); });
    connect(m_scanner, &BusScanner::probeFinished, this, &ReadersDock::scanProbed);
    connect(m_scanner, &BusScanner::identified, this, [this](int address) {
        const std::optional<QString> text = m_scanner->identification();
        if (text)
            setIdentification(rowOf(uint8_t(address)), *text);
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
    m_progress->setRange(0, int(m_scanner->found().size()));
    identifyNext();
}

void ReadersDock::identifyNext()
{
    const QList<uint8_t> &found = m_scanner->found();
    if (m_identified >= found.size() || m_scanner->isStopped()) {
        scanOver();
        return;
    }
    m_scanner->startIdentification(found.at(m_identified));
}

void ReadersDock::scanOver()
{
    const QList<uint8_t> found = m_scanner->found();
    for (int row = 0; m_scanWhole && row < m_table->rowCount(); ++row) {
        const int address = m_table->item(row, AddressColumn)->data(AddressRole).toInt();
        if (address >= m_scanFirst && address <= m_scanLast && address != m_connected
            && !found.contains(uint8_t(address)))
            setResult(uint8_t(address), NoAnswer, QString());
    }
    m_scanner->deleteLater();
    m_scanner = nullptr;
    endWork();
}

void ReadersDock::stop()
{
    if (m_scanner)
        m_scanner->stop();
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

void ReadersDock::endWork()
{
    m_busy = false;
    emit busyChanged(false);
    updateActions();
}

void ReadersDock::setResult(uint8_t address, Status status, const QString &detail)
{
    const int row = rowOf(address);
    if (row < 0)
        return;
    setRowStatus(row, status);
    QTableWidgetItem *item = m_table->item(row, StatusColumn);
    item->setToolTip(Qt::convertFromPlainText(detail, Qt::WhiteSpaceNormal));
    item->setData(ActionRole, m_action);
    item->setData(TimeRole, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
}

QList<ReadersDock::ReportRow> ReadersDock::report() const
{
    QList<ReportRow> rows;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem *status = m_table->item(row, StatusColumn);
        rows.append({m_table->item(row, AddressColumn)->text(),
                     m_table->item(row, IdentificationColumn)->data(Qt::UserRole).toString(),
                     m_table->item(row, LineColumn)->text(), status->data(ActionRole).toString(),
                     status->text(), status->data(TimeRole).toString()});
    }
    return rows;
}

QList<uint8_t> ReadersDock::selectedAddresses() const
{
    QList<uint8_t> list;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QTableWidgetItem *item = m_table->item(row, AddressColumn);
        if (item->isSelected())
            list.append(uint8_t(item->data(AddressRole).toInt()));
    }
    return list;
}

int ReadersDock::rowOf(uint8_t address) const
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->item(row, AddressColumn)->data(AddressRole).toInt() == address)
            return row;
    }
    return -1;
}

int ReadersDock::addRow(uint8_t address)
{
    // In address order, so a scan's rows land where a person looks for them.
    int row = 0;
    while (row < m_table->rowCount()
           && m_table->item(row, AddressColumn)->data(AddressRole).toInt() < address)
        ++row;
    m_table->insertRow(row);
    auto addressItem = new QTableWidgetItem(ConfigurationFileFormat::addressText(address));
    addressItem->setData(AddressRole, int(address));
    m_table->setItem(row, AddressColumn, addressItem);
    m_table->setItem(row, IdentificationColumn, new QTableWidgetItem);
    m_table->setItem(row, LineColumn, new QTableWidgetItem(m_lineText));
    m_table->setItem(row, StatusColumn, new QTableWidgetItem);
    setRowStatus(row, Answered);
    return row;
}

void ReadersDock::setIdentification(int row, const QString &text)
{
    if (row < 0)
        return;
    QTableWidgetItem *item = m_table->item(row, IdentificationColumn);
    item->setData(Qt::UserRole, text);
    item->setText(firstLine(text));
    // The reader writes this text: never markup, in the tooltip either.
    item->setToolTip(text.isEmpty() ? QString()
                                    : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

void ReadersDock::setRowStatus(int row, Status status)
{
    m_table->item(row, StatusColumn)->setText(statusText(status));
}

void ReadersDock::activateCurrent()
{
    const int row = m_table->currentRow();
    if (row < 0 || isBusy() || !m_busFree)
        return;
    emit readerActivated(uint8_t(m_table->item(row, AddressColumn)->data(AddressRole).toInt()));
}

void ReadersDock::updateActions()
{
    const bool busy = isBusy();
    m_scanButton->setEnabled(!busy && m_busFree);
    for (QPushButton *button : {m_writeButton, m_compareButton, m_findButton})
        button->setEnabled(!busy && m_busFree);
    m_exportButton->setEnabled(!busy);
    m_stopButton->setEnabled(busy);
    for (QSpinBox *spin : {m_fromSpin, m_toSpin, m_waitSpin})
        spin->setEnabled(!busy);
}
