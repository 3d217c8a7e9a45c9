/*
 * Builds the commissioning form (factory address, first address, count, wait, configuration
 * source) and reports on a run that the window drives through startRequested and stopRequested.
 * The window answers by calling setRunning, showState, showProgress and addResult.
 * setRunning(true) locks the inputs and sizes the progress bar by the count, and setRunning(false)
 * unlocks them. Closing during a run is put off: reject only sets m_closeWhenDone and asks for a
 * stop, and the dialog closes when the window next calls setRunning(false).
 */
#include "commissiondialog.h"

#include "accessiblenames.h"
#include "addressspinbox.h"
#include "configurationchooser.h"
#include "readercommands.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int DefaultFactoryAddress = 0x5F;
// Caps the wait box at an hour, so waitTimeoutMs returns at most 3,600,000.
constexpr int MaxWaitSeconds = 3600;

} // namespace

CommissionDialog::CommissionDialog(QWidget *parent)
    : QDialog(parent)
    , m_state(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_results(new QPlainTextEdit(this))
{
    setWindowTitle(tr("Commission New Readers"));
    m_state->setObjectName(QStringLiteral("commissionState"));
    m_state->setTextFormat(Qt::PlainText);
    m_state->setWordWrap(true);
    m_progress->setObjectName(QStringLiteral("commissionProgress"));
    m_progress->setAccessibleName(tr("Readers commissioned"));
    m_results->setObjectName(QStringLiteral("commissionResults"));
    m_results->setReadOnly(true);
    auto resultsLabel = new QLabel(tr("&Results:"), this);
    resultsLabel->setBuddy(m_results);

    auto buttons = new QDialogButtonBox(this);
    m_start = buttons->addButton(tr("&Start"), QDialogButtonBox::ActionRole);
    m_start->setObjectName(QStringLiteral("startButton"));
    m_start->setDefault(true);
    m_stop = buttons->addButton(tr("Sto&p"), QDialogButtonBox::ActionRole);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_close = buttons->addButton(tr("&Close"), QDialogButtonBox::RejectRole);
    m_close->setObjectName(QStringLiteral("closeButton"));
    // From the event loop, not inside the click: starting may first ask about the form's
    // format line in a box of its own.
    connect(m_start, &QPushButton::clicked, this, &CommissionDialog::startRequested,
            Qt::QueuedConnection);
    // Stop reaches the window at once, inside the click.
    connect(m_stop, &QPushButton::clicked, this, &CommissionDialog::stopRequested);
    // Close goes through the overridden reject, so closing during a run stops the run first.
    connect(buttons, &QDialogButtonBox::rejected, this, &CommissionDialog::reject);

    auto layout = new QVBoxLayout(this);
    layout->addWidget(buildInputs());
    layout->addWidget(m_state);
    layout->addWidget(m_progress);
    layout->addWidget(resultsLabel);
    layout->addWidget(m_results);
    layout->addWidget(buttons);
    AccessibleNames::nameInputs(this);
    // Runs after buildInputs because the label quotes count(); with the count box at its minimum,
    // the bar first reads 0 of 1 readers commissioned.
    showProgress(0);
    setRunning(false);
}

QWidget *CommissionDialog::buildInputs()
{
    auto inputs = new QWidget(this);
    auto form = new QFormLayout(inputs);
    form->setContentsMargins(0, 0, 0, 0);
    m_factory = new AddressSpinBox("factorySpin", DefaultFactoryAddress, inputs);
    m_first = new AddressSpinBox("firstSpin", 1, inputs);
    m_count = new QSpinBox(inputs);
    m_count->setObjectName(QStringLiteral("countSpin"));
    m_count->setRange(1, ReaderCommands::MaxBusAddress);
    // The label's total follows the count, so a change while idle rewrites it at once. During a
    // run the count box is disabled, and the guard keeps the bar's value from being reset.
    connect(m_count, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] {
        if (!m_running)
            showProgress(0);
    });
    m_wait = new QSpinBox(inputs);
    m_wait->setObjectName(QStringLiteral("waitSpin"));
    m_wait->setRange(0, MaxWaitSeconds);
    m_wait->setSuffix(tr(" s"));
    // The text replaces 0 s, the box's minimum.
    m_wait->setSpecialValueText(tr("Until Stop"));
    m_source = new QLabel(inputs);
    m_source->setObjectName(QStringLiteral("sourceLabel"));
    m_source->setTextFormat(Qt::PlainText);
    m_fromFile = new QPushButton(tr("From Fi&le..."), inputs);
    m_fromFile->setObjectName(QStringLiteral("fromFileButton"));
    connect(m_fromFile, &QPushButton::clicked, this, &CommissionDialog::chooseFile);
    auto source = new QHBoxLayout;
    source->addWidget(m_source, 1);
    source->addWidget(m_fromFile);
    form->addRow(tr("F&actory address:"), m_factory);
    form->addRow(tr("&First address:"), m_first);
    form->addRow(tr("C&ount:"), m_count);
    form->addRow(tr("&Wait for each reader:"), m_wait);
    form->addRow(tr("Configuration:"), source);
    return inputs;
}

int CommissionDialog::factoryAddress() const
{
    return m_factory->value();
}

int CommissionDialog::firstAddress() const
{
    return m_first->value();
}

int CommissionDialog::count() const
{
    return m_count->value();
}

qint64 CommissionDialog::waitTimeoutMs() const
{
    // Widened before multiplying; 30 s gives 30000 ms.
    return qint64(m_wait->value()) * 1000;
}

void CommissionDialog::setSourceText(const QString &text, const QString &detail)
{
    m_source->setText(text);
    m_source->setToolTip(detail);
}

void CommissionDialog::setRunning(bool running)
{
    m_running = running;
    for (QWidget *input : {static_cast<QWidget *>(m_factory), static_cast<QWidget *>(m_first),
                           static_cast<QWidget *>(m_count), static_cast<QWidget *>(m_wait),
                           static_cast<QWidget *>(m_fromFile)})
        input->setEnabled(!running);
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    if (running) {
        // The range comes from the count at start, so a count of 5 gives a bar from 0 to 5 that
        // reads 0 of 5.
        m_progress->setRange(0, count());
        showProgress(0);
    } else if (m_closeWhenDone) {
        QDialog::reject();
    }
}

void CommissionDialog::showState(const QString &text)
{
    m_state->setText(text);
}

void CommissionDialog::showProgress(int done)
{
    m_progress->setValue(done);
    // The total is the current count, not the bar's maximum.
    m_progress->setFormat(tr("%1 of %2 readers commissioned").arg(done).arg(count()));
}

void CommissionDialog::addResult(const QString &text)
{
    m_results->appendPlainText(text);
}

void CommissionDialog::reject()
{
    // When idle, the dialog closes at once.
    if (!m_running) {
        QDialog::reject();
        return;
    }
    // The dialog stays open until the window ends the run with setRunning(false), which then
    // closes it.
    m_closeWhenDone = true;
    emit stopRequested();
}

void CommissionDialog::chooseFile()
{
    const QString title = tr("Open Configuration");
    const QString path = m_pathChooser ? m_pathChooser(this, title)
                                       : ConfigurationChooser::openPath(this, title);
    // An empty path means the user chose none; no signal is sent and the chosen file stays as it
    // was.
    if (!path.isEmpty())
        emit fileChosen(path);
}
