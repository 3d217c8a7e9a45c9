#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "accessiblenames.h"
#include "boxprompter.h"
#include "busmonitor.h"
#include "busscanner.h"
#include "bussession.h"
#include "connectionflow.h"
#include "fieldmarks.h"
#include "fleetcontroller.h"
#include "formatlinevalidator.h"
#include "qmaterialicon.h"
#include "readercontroller.h"
#include "readerform.h"
#include "readersdock.h"
#include "readersmodel.h"
#include "uartcommunicator.h"
#include "windowfit.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSet>
#include <QSettings>
#include <QShortcut>

using namespace ReaderCommands;

namespace {

constexpr int StatusTimeoutMs = 5000;
constexpr int NoticeSeconds = 5;
constexpr int StateVersion = 0;

const char GeometryKey[] = "UI/Geometry";
const char StateKey[] = "UI/State";
const char LanguageKey[] = "UI/Language";
const char RussianCode[] = "ru";
// Rows the bus monitor opens with where the screen has room for them.
constexpr int MonitorRowsWanted = 12;

// Gives the text a keyboard mnemonic on a letter no other text of its group uses yet, first
// letters of words preferred. A text that has one keeps it. Added here rather than in the
// texts themselves, so every translation gets its mnemonic without a second catalogue entry.
QString withMnemonic(const QString &text, QSet<QChar> &taken)
{
    const int marked = text.indexOf(QLatin1Char('&'));
    if (marked >= 0 && marked + 1 < text.size()) {
        taken.insert(text.at(marked + 1).toLower());
        return text;
    }
    int chosen = -1;
    for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
        for (int i = 0; i < text.size() && chosen < 0; ++i) {
            const bool wordStart = i == 0 || !text.at(i - 1).isLetter();
            if (text.at(i).isLetter() && (pass == 1 || wordStart)
                && !taken.contains(text.at(i).toLower()))
                chosen = i;
        }
    }
    if (chosen < 0)
        return text;
    taken.insert(text.at(chosen).toLower());
    return QString(text).insert(chosen, QLatin1Char('&'));
}

void addMnemonics(const QList<QAction *> &actions)
{
    QSet<QChar> taken;
    for (QAction *action : actions) {
        if (!action->isSeparator())
            action->setText(withMnemonic(action->text(), taken));
    }
}

} // namespace

TagvaneConfig::TagvaneConfig(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::TagvaneConfig)
    , comm(new UARTCommunicator(this))
{
    ui->setupUi(this);
    qRegisterMetaType<ReaderTrouble>();
    m_bus = new BusSession(comm, QString(), PortLine(), this);
    m_controller = new ReaderController(comm, m_bus, this);
    connect(m_controller, &ReaderController::stepFinished, this, &TagvaneConfig::stepFinished);
    connect(m_controller, &ReaderController::finished, this, &TagvaneConfig::sequenceFinished);
    connect(m_controller, &ReaderController::handedOff, this, &TagvaneConfig::handedOff);
    connect(m_controller, &ReaderController::busChanged, this,
            &TagvaneConfig::sequenceStateChanged);
    connect(m_bus, &BusSession::busyChanged, this, &TagvaneConfig::sequenceStateChanged);
    auto boxes = new BoxPrompter(this);
    m_boxes = boxes;
    m_prompter = boxes;
    ui->mainToolBar->hide();
    setupMarks();
    auto fit = new WindowFit(this, ui->controlWidget);

    QMaterialIcon::setIcon(QStringLiteral("system_update"), ui->fwTool, QColor(), QString());
    m_title = tr("TagvaneCfg v%1").arg(QStringLiteral(TAGVANE_VERSION));
    setWindowTitle(m_title);

    connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
    connect(comm, &UARTCommunicator::echoRecognised, this,
            [this] { showStatus(tr("the adapter echoes what it sends")); });
    // Closing asks about unwritten changes; a termination signal quits without asking.
    ui->actionExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(ui->actionExit, &QAction::triggered, this, &QWidget::close);
    connect(ui->actionAbout, &QAction::triggered, this, &TagvaneConfig::about);

    const auto spinChanged = QOverload<int>::of(&QSpinBox::valueChanged);
    const auto comboChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(ui->addressSpin, spinChanged, this, &TagvaneConfig::connParamChanged);
    connect(ui->baudSpin, spinChanged, this, &TagvaneConfig::connParamChanged);
    connect(ui->stopCombo, comboChanged, this, &TagvaneConfig::connParamChanged);
    connect(ui->parityCombo, comboChanged, this, &TagvaneConfig::connParamChanged);
    connect(ui->timeoutSpin, spinChanged, this, &TagvaneConfig::connParamChanged);

    // Our own close reports itself as well; the handler runs once the close is over and can
    // tell the two apart.
    connect(comm, &UARTCommunicator::disconnected, this, &TagvaneConfig::linkLost,
            Qt::QueuedConnection);
    setupFileMenu();
    setupLanguageMenu();
    setupLinkLabel();

    // Hidden until the user opens it; the window state restored below brings back how it was
    // left.
    auto monitor = new BusMonitor(comm, this);
    addDockWidget(Qt::BottomDockWidgetArea, monitor);
    monitor->hide();
    ui->menuView->addAction(monitor->toggleViewAction());
    fit->watchDock(monitor, [monitor] { return monitor->sizeForRows(MonitorRowsWanted); });
    setupReadersDock(fit, monitor->toggleViewAction());
    connect(this, &TagvaneConfig::readerStatusChanged, m_readersDock,
            [this](uint8_t address, ReaderTrouble trouble) {
                m_readersDock->model()->setStatus(address,
                                                  trouble == ReaderTrouble::NoAnswer
                                                          ? ReadersModel::NoAnswer
                                                          : ReadersModel::Error);
            });
    monitor->toggleViewAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    m_readersDock->toggleViewAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Last, so every entry of the menus, the monitor's as well, gets its mnemonic.
    setupKeyboard();
    AccessibleNames::nameInputs(this);

    QSettings settings;
    restoreGeometry(settings.value(QLatin1String(GeometryKey)).toByteArray());
    restoreState(settings.value(QLatin1String(StateKey)).toByteArray(), StateVersion);
    // A geometry stored on a larger screen, or on one that is gone, is brought onto this one.
    fit->fitToScreen();
}

TagvaneConfig::~TagvaneConfig()
{
    comm->close();
    QSettings settings;
    settings.setValue(QLatin1String(GeometryKey), saveGeometry());
    settings.setValue(QLatin1String(StateKey), saveState(StateVersion));
    // The form reaches the widgets through `ui`; it goes before `ui` does.
    delete m_form;
    m_form = nullptr;
    delete ui;
}

void TagvaneConfig::requestQuit()
{
    m_quitRequested = true;
    if (m_flow)
        m_flow->stop();
    if (m_fleet)
        m_fleet->quit();
    // Nothing more goes to the reader: a reply still on its way must not move a sequence on.
    stopSession();
    // Ends every nested loop as well, so a connection sequence waiting in one of them sees the
    // request at once. exit() rather than quit(): since Qt 6, quit() does nothing until the main
    // loop runs, and the connection sequence runs before it.
    QCoreApplication::exit(0);
}

void TagvaneConfig::closeEvent(QCloseEvent *event)
{
    if (!ending() && hasUnwrittenChanges() && !confirmClose()) {
        event->ignore();
        return;
    }
    requestQuit();
    event->accept();
}

void TagvaneConfig::on_fwTool_clicked()
{
    if (!comm->isOpen())
        return;
    Prompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = tr("Firmware Upgrade");
    prompt.text = tr("Are you sure?") + QLatin1Char('\n')
            + tr("Please consult the manual and the update repository before applying a firmware "
                 "update.");
    // With several readers on the bus the user must see which one leaves for its boot loader.
    prompt.informativeText = tr("The reader at %1 is handed over to its boot loader.")
                                     .arg(ConfigurationFileFormat::addressText(comm->target()));
    prompt.choices = {Prompt::standard(QMessageBox::Yes), Prompt::standard(QMessageBox::No)};
    prompt.defaultChoice = 1;
    if (prompter().ask(prompt) != 0 || ending())
        return;
    // Whatever the boot loader answers is not a configuration reply and must not move a
    // sequence on; and nothing else may start while the reader is being handed over.
    stopListening();
    setSequenceRunning(true);
    // The boot loader may chatter on the line; the session gives it a moment, then leaves the
    // port to it.
    m_controller->setTimeout(m_replyTimeoutMs);
    m_controller->startFirmwareHandoff();
}

void TagvaneConfig::handedOff(FirmwareHandoff::Outcome outcome)
{
    if (ending())
        return;
    // A reader that answers "ERROR" stays as it was, and the user must not be told otherwise.
    if (outcome == FirmwareHandoff::Refused) {
        readerFailed(tr("Device communication error"), ReaderTrouble::Error);
        return;
    }
    // Not quit(): since Qt 6 that first asks every window to close, and the window would ask
    // about unwritten changes, if any, although the reader is already in its boot loader.
    QCoreApplication::exit(0);
}

void TagvaneConfig::on_actionEnglish_triggered()
{
    storeLanguage(QStringLiteral("en"));
}

void TagvaneConfig::on_actionRussian_triggered()
{
    storeLanguage(QStringLiteral("ru"));
}

void TagvaneConfig::on_readButton_clicked()
{
    if (!comm->isOpen() || m_controller->isRunning() || ending())
        return;
    // What the reader reported for another address says nothing about this one's fields.
    if (m_marksAddress != comm->target()) {
        m_form->marks()->forget();
        readNow();
        return;
    }
    if (!hasUnwrittenChanges()) {
        readNow();
        return;
    }
    switch (askAboutUnwritten(tr("The read replaces them with the reader's values."),
                              tr("Write and Read"), tr("Discard and Read"))) {
    case WriteEdits:
        writeThen(WriteThenRead);
        return;
    case DiscardEdits:
        readNow();
        return;
    case KeepEdits:
        return;
    }
}

void TagvaneConfig::readNow()
{
    if (!comm->isOpen() || ending())
        return;
    ui->statusBar->showMessage(tr("Reading config"));
    setSequenceRunning(true);
    m_form->closeOptionalKeys();
    // The marks stay: the reader's values they compare with are still the reader's, and a read
    // cut short must not make the edits it did not reach look written.
    m_marksAddress = comm->target();
    startSequence(ReaderSequence::read());
}

void TagvaneConfig::on_writeButton_clicked()
{
    beginWrite();
}

void TagvaneConfig::about()
{
    const QString text = tr("Kestova RFID Configuration Utility v%1 (RS-485)")
                                 .arg(QStringLiteral(TAGVANE_VERSION))
            + QStringLiteral("<br>") + tr("Developed by: Kestova LLC") + QStringLiteral("<br>")
            + QStringLiteral("<a href=\"https://www.kestova.com/support\">www.kestova.com</a>"
                             "<br><br>")
            + tr("Uses:")
            + QStringLiteral("<ul><li><a href=\"https://fonts.google.com/icons\">Material Icons</a>"
                             " (Apache 2.0 license)</li></ul>");
    Prompt prompt;
    prompt.icon = QMessageBox::NoIcon;
    prompt.title = tr("TagvaneCfg");
    prompt.text = text;
    // Our own text, with its links.
    prompt.textFormat = Qt::RichText;
    prompter().ask(prompt);
}

void TagvaneConfig::comm_readyRead()
{
    // While a sequence awaits a reply the frames are its session's to judge.
    const bool awaited = m_controller->awaitsReply();
    if (awaited && !m_handlingReply)
        return;
    // Nothing asked is awaited: no command has gone out, or a box of the form is open while a
    // step's reply is put in and the next command has not gone out. What arrives answers
    // nothing; keeping it would only let a chattering reader fill the memory.
    comm->setAsideQueued();
}

void TagvaneConfig::reply_timeout()
{
    readerFailed(tr("The device is not responding"), ReaderTrouble::NoAnswer);
}

void TagvaneConfig::connParamChanged()
{
    connectivityChanged = true;
}

void TagvaneConfig::showStatus(const QString &text)
{
    ui->statusBar->showMessage(text, StatusTimeoutMs);
}

void TagvaneConfig::endSequence(const QString &status)
{
    showStatus(status);
    giveControlsBack();
}

void TagvaneConfig::giveControlsBack()
{
    m_afterWrite = NothingAfterWrite;
    setSequenceRunning(false);
}

void TagvaneConfig::setSequenceRunning(bool running)
{
    m_controller->setRunning(running);
    ui->controlWidget->setEnabled(!running);
    sequenceStateChanged();
}

void TagvaneConfig::sequenceStateChanged()
{
    updateFileActions();
    // The bus says it is free only from the event loop after its last job; the job's own end
    // is known at once, and the panel may start its work right then.
    const bool busy = m_controller->isRunning() || m_controller->holdsBus();
    if (m_readersDock)
        m_readersDock->setBusFree(!busy);
    if (busy != m_windowBusy) {
        m_windowBusy = busy;
        emit busyChanged(busy);
    }
}

void TagvaneConfig::stopSequence()
{
    // A later stray frame must not pick up a sequence the user was given the buttons back from.
    stopSession();
    giveControlsBack();
}

// One reader that is silent or refuses is no reason to end the program: the other readers on
// the bus still answer, and the form still holds what the user typed. The sequence ends, the
// form and its marks stay, and Read, switching and the readers panel are at hand again.
void TagvaneConfig::readerFailed(const QString &text, ReaderTrouble trouble)
{
    const uint8_t address = comm->target();
    // A late reply must not drive the reader on while the box is open, nor time out into a
    // second box.
    stopSession();
    emit readerStatusChanged(address, trouble);
    tell(QMessageBox::Critical, tr("Tagvane"), text);
    if (ending())
        return;
    showStatus(trouble == ReaderTrouble::NoAnswer
                       ? tr("No answer from %1").arg(ConfigurationFileFormat::addressText(address))
                       : tr("Error from %1").arg(ConfigurationFileFormat::addressText(address)));
    giveControlsBack();
}

void TagvaneConfig::tell(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    Prompt prompt;
    prompt.icon = icon;
    prompt.title = title;
    prompt.text = text;
    prompter().ask(prompt);
}

void TagvaneConfig::stopListening()
{
    disconnect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
}

void TagvaneConfig::storeLanguage(const QString &language)
{
    QSettings().setValue(QLatin1String(LanguageKey), language);
    tell(QMessageBox::Information, tr("Tagvane"),
         tr("Please restart the application to apply the selected language"));
}

bool TagvaneConfig::startWrite()
{
    if (ending() || !comm->isOpen() || !formatAccepted())
        return false;
    setSequenceRunning(true);
    const WriteSections sections {connectivityChanged,
                                  m_form->sectionWritable(ReaderSequence::Device),
                                  m_form->sectionWritable(ReaderSequence::Keys),
                                  m_form->sectionWritable(ReaderSequence::Format)};
    const QStringList leftOut = m_form->notWrittenNames();
    if (!leftOut.isEmpty())
        m_writeNote = tr("not reported by the reader, so not written: %1")
                              .arg(leftOut.join(QStringLiteral(", ")));
    else
        m_writeNote.clear();
    const ReaderSequence sequence = ReaderSequence::write(shownConfig(), sections);
    if (!connectivityChanged) {
        showStepStatus(sequence.current()->part);
        startSequence(sequence);
        return true;
    }
    if (!confirmConnectivityWrite())
        return false;
    startSequence(sequence);
    connectivityChanged = false;
    showStatus(tr("Writing parameters..."));
    return true;
}

// What the window tells the user just before the step's command goes out.
void TagvaneConfig::showStepStatus(ReaderSequence::Part part)
{
    switch (part) {
    case ReaderSequence::Device:
        showStatus(tr("Writing config..."));
        break;
    case ReaderSequence::Keys:
        // Over a network port the warning that keys cross in the clear is up already.
        showStatus(tr("Writing keys..."));
        break;
    case ReaderSequence::Reset:
        showStatus(tr("Applying..."));
        break;
    case ReaderSequence::Connectivity:
    case ReaderSequence::Format:
        break;
    }
}

// False when the sequence ended while the notice was open.
bool TagvaneConfig::confirmConnectivityWrite()
{
    // Nothing has gone out yet, so no reply is awaited while the notice is open: its own
    // countdown does not count against the reader.
    Prompt notice;
    notice.icon = QMessageBox::Warning;
    notice.title = tr("Connectivity Parameters");
    notice.text = tr("New connectivity values (addres, baudrate, etc) will be applied only after "
                     "a device reset");
    notice.autoCloseSeconds = NoticeSeconds;
    prompter().ask(notice);
    // The adapter may have gone, and come back, while the notice was open.
    return !ending() && !sequenceStopped();
}

void TagvaneConfig::startSequence(const ReaderSequence &sequence)
{
    if (ending())
        return;
    m_controller->setTimeout(m_replyTimeoutMs);
    m_controller->start(sequence);
}

void TagvaneConfig::stopSession()
{
    m_controller->stop();
}
// A step's reply is in and the next command goes out when this returns, unless the sequence was
// stopped meanwhile. A step that failed is told by finished(), which follows at once.
void TagvaneConfig::stepFinished(int index)
{
    ReaderSession *session = m_controller->session();
    const ReaderSequence &sequence = session->sequence();
    const ReaderSequence::Step &step = sequence.steps().at(index);
    if (step.result != ReaderSequence::Done)
        return;
    if (ending()) {
        stopSession();
        return;
    }
    const QScopedValueRollback<bool> handling(m_handlingReply, true);
    if (!sequence.isWrite()) {
        const QStringList lines = replyLines(session->reply());
        applyReply(lines);
        m_form->noteReported(step.part, lines);
    } else if (!writeGoesOn(sequence, step.part)) {
        stopSequence();
        return;
    }
    // A box shown for a line may have outlasted the program, or the sequence.
    if (ending() || sequenceStopped())
        stopSession();
}

// Re-checked as the connectivity is written and before the format goes: the user may have
// closed the port or edited the line meanwhile, and a write the user can see stopped is better
// than one that goes on with a line the field no longer shows.
bool TagvaneConfig::writeGoesOn(const ReaderSequence &sequence, ReaderSequence::Part done)
{
    const ReaderSequence::Step *next = sequence.current();
    if (!next)
        return true;
    const bool portGone = done == ReaderSequence::Connectivity && !comm->isOpen();
    const bool recheckFormat
            = done == ReaderSequence::Connectivity || next->part == ReaderSequence::Format;
    if (portGone || (recheckFormat && !formatAccepted()))
        return false;
    showStepStatus(next->part);
    return true;
}

void TagvaneConfig::sequenceFinished(ReaderSession::Result result)
{
    ReaderSession *session = m_controller->session();
    if (ending())
        return;
    switch (result) {
    case ReaderSession::Done:
        finishSequence(session->sequence());
        return;
    case ReaderSession::NoReply:
        reply_timeout();
        return;
    case ReaderSession::ErrorReply:
        readerFailed(tr("Device communication error"), ReaderTrouble::Error);
        return;
    case ReaderSession::Incomplete:
        // A read goes on: the fields the reader left out are marked, and are not sent back
        // unless the user edits them. A write's commands return nothing to lack.
        if (!session->sequence().isWrite()) {
            takeIncompleteReply(session);
            return;
        }
        readerFailed(tr("The device's reply lacks the values that were asked for"),
                     ReaderTrouble::Error);
        return;
    case ReaderSession::Malformed:
        takeMalformedReply(session);
        return;
    case ReaderSession::PortLost:
        // A port that went away is the link's to tell, with the offer to reconnect; one still
        // open that would not take the command leaves the reader as silent as no reply does.
        if (m_linkUp && !comm->isOpen()) {
            if (session->sequence().isWrite())
                noteCutWrite(session->sequence());
            stopSequence();
        } else
            reply_timeout();
        return;
    }
}

// A connectivity list that cannot be read gets the defaults with its own warning, and the read
// goes on with the next query. Any other value that is no number, or a number its field cannot
// take, is no value of the reader's: the form cannot show one for it, and brought into the field
// it would go back to the reader with the next Write.
void TagvaneConfig::takeMalformedReply(ReaderSession *session)
{
    const QStringList lines = replyLines(session->reply());
    if (holdsUnusableValue(lines) || session->sequence().isWrite()) {
        readerFailed(tr("The device's reply lacks the values that were asked for"),
                     ReaderTrouble::Error);
        return;
    }
    {
        const QScopedValueRollback<bool> handling(m_handlingReply, true);
        applyReply(lines);
    }
    if (ending() || sequenceStopped())
        return;
    continueRead(session);
}

void TagvaneConfig::takeIncompleteReply(ReaderSession *session)
{
    const QStringList lines = replyLines(session->reply());
    int answered = 0;
    for (const ReaderSequence::Step &step : session->sequence().steps())
        answered += step.result != ReaderSequence::NotSent;
    const ReaderSequence::Part part = session->sequence().steps().at(answered - 1).part;
    {
        const QScopedValueRollback<bool> handling(m_handlingReply, true);
        applyReply(lines);
        m_form->noteReported(part, lines);
    }
    if (ending() || sequenceStopped())
        return;
    continueRead(session);
}

// The rest of a read after a reply that was taken as far as it went.
void TagvaneConfig::continueRead(ReaderSession *session)
{
    int answered = 0;
    for (const ReaderSequence::Step &step : session->sequence().steps())
        answered += step.result != ReaderSequence::NotSent;
    ReaderSequence rest = ReaderSequence::read();
    for (int i = 0; i < answered; ++i)
        rest.finish(ReaderSequence::Done);
    if (rest.isOver()) {
        finishSequence(rest);
        return;
    }
    startSequence(rest);
}

bool TagvaneConfig::holdsUnusableValue(const QStringList &lines)
{
    for (const QString &text : lines) {
        const ReplyLine line = parseLine(text);
        if (line.fault != ValueFault::None && line.kind != ReplyLine::Connectivity)
            return true;
    }
    return false;
}

void TagvaneConfig::finishSequence(const ReaderSequence &sequence)
{
    if (!sequence.isWrite()) {
        const QStringList missing = m_form->notReportedNames();
        endSequence(missing.isEmpty()
                            ? tr("Config read")
                            : tr("Config read; not reported by the reader: %1 (not written "
                                 "back unless edited)")
                                      .arg(missing.join(QStringLiteral(", "))));
        m_form->marks()->setReaderValues(m_form->marks()->values());
        return;
    }
    const AfterWrite next = m_afterWrite;
    m_form->noteWritten(sequence.writtenSections());
    endSequence(m_writeNote.isEmpty() ? tr("Config written")
                                      : tr("Config written; %1").arg(m_writeNote));
    m_form->marks()->setReaderValues(m_writtenValues);
    if (next == WriteThenClose)
        close();
    else if (next == WriteThenRead)
        readNow();
    else if (next == WriteThenSwitch)
        switchReader(m_switchAfterWrite);
}

bool TagvaneConfig::sequenceStopped() const
{
    return !m_controller->isRunning();
}

void TagvaneConfig::setupKeyboard()
{
    const QKeySequence readKey(Qt::Key_F5);
    // F6 stands next to Read's key and no standard action takes it; Ctrl+W would be Close.
    const QKeySequence writeKey(Qt::Key_F6);
    auto read = new QShortcut(readKey, this);
    connect(read, &QShortcut::activated, ui->readButton, &QAbstractButton::click);
    auto write = new QShortcut(writeKey, this);
    connect(write, &QShortcut::activated, ui->writeButton, &QAbstractButton::click);
    ui->readButton->setToolTip(readKey.toString(QKeySequence::NativeText));
    ui->writeButton->setToolTip(writeKey.toString(QKeySequence::NativeText));

    ui->fwTool->setToolTip(tr("Firmware Upgrade"));
    ui->fwTool->setAccessibleName(tr("Firmware Upgrade"));

    // The menu titles and the buttons share the window's Alt keys; each menu has its own.
    QSet<QChar> taken;
    for (QAction *menu : ui->menuBar->actions())
        menu->setText(withMnemonic(menu->text(), taken));
    ui->writeButton->setText(withMnemonic(ui->writeButton->text(), taken));
    ui->readButton->setText(withMnemonic(ui->readButton->text(), taken));
    // The dock's controls answer to the same Alt keys as the window's.
    for (QLabel *label : m_readersDock->findChildren<QLabel *>()) {
        if (label->buddy())
            label->setText(withMnemonic(label->text(), taken));
    }
    for (QPushButton *button : m_readersDock->findChildren<QPushButton *>())
        button->setText(withMnemonic(button->text(), taken));
    for (QMenu *menu : {ui->menuFile, ui->menuView, ui->menuChange_Language, ui->menuHelp})
        addMnemonics(menu->actions());
}

void TagvaneConfig::setupLanguageMenu()
{
    auto languages = new QActionGroup(this);
    languages->setExclusive(true);
    languages->addAction(ui->actionEnglish);
    languages->addAction(ui->actionRussian);
    // The catalogue in use follows the stored language's first part, the system's when none is
    // stored; anything but Russian leaves the program in English.
    const QString stored
            = QSettings().value(QLatin1String(LanguageKey), QLocale::system().name()).toString();
    const bool russian = stored.section(QLatin1Char('_'), 0, 0)
                                 .compare(QLatin1String(RussianCode), Qt::CaseInsensitive)
            == 0;
    (russian ? ui->actionRussian : ui->actionEnglish)->setChecked(true);
}

void TagvaneConfig::updateTitle(bool changed)
{
    // With several readers on the bus the title names the one the form shows.
    const QString title = m_linkUp
            ? QStringLiteral("%1 \u2014 %2")
                      .arg(m_title, ConfigurationFileFormat::addressText(comm->target()))
            : m_title;
    setWindowTitle(changed ? QLatin1Char('*') + title : title);
}

void TagvaneConfig::beginWrite(const std::function<void(bool)> &then)
{
    const auto tell = [then](bool started) {
        if (then)
            then(started);
    };
    // The line is judged before anything goes out, the probe of a new address too.
    if (m_writeChecking || !formatAccepted() || !bitRateConfirmed()) {
        tell(false);
        return;
    }
    m_writeChecking = true;
    // The look at the bus before the write is part of it: nothing else starts meanwhile.
    setSequenceRunning(true);
    checkNewAddressFree([this, tell](bool free) {
        m_writeChecking = false;
        if (ending()) {
            tell(false);
            return;
        }
        setSequenceRunning(false);
        if (!free) {
            tell(false);
            return;
        }
        const QVariantList values = m_form->marks()->values();
        if (!startWrite()) {
            tell(false);
            return;
        }
        m_writtenValues = values;
        tell(true);
    });
}

TagvaneConfig::UnwrittenAnswer TagvaneConfig::askAboutUnwritten(const QString &informative,
                                                                const QString &writeText,
                                                                const QString &discardText)
{
    Prompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = tr("Tagvane");
    prompt.text = tr("Some fields hold changes that have not been written to the reader.");
    prompt.informativeText = informative;
    QSet<QChar> taken;
    prompt.choices
            = {Prompt::custom(withMnemonic(writeText, taken), QMessageBox::AcceptRole),
               Prompt::custom(withMnemonic(discardText, taken), QMessageBox::DestructiveRole),
               Prompt::custom(withMnemonic(tr("Cancel"), taken), QMessageBox::RejectRole)};
    prompt.defaultChoice = 0;
    prompt.escapeChoice = 2;
    const int answer = prompter().ask(prompt);
    if (ending())
        return KeepEdits;
    return answer == 0 ? WriteEdits : answer == 1 ? DiscardEdits : KeepEdits;
}

bool TagvaneConfig::confirmClose()
{
    const UnwrittenAnswer answer = askAboutUnwritten(tr("Write them to the reader before closing?"),
                                                     tr("Write"), tr("Discard"));
    if (ending() || answer == DiscardEdits)
        return true;
    if (answer == WriteEdits)
        writeThen(WriteThenClose);
    return false;
}

// The edits go to the reader first; what was asked for follows once the write is over. A write
// already under way is the one to wait for; one that does not begin keeps the window as it is.
void TagvaneConfig::writeThen(AfterWrite next)
{
    ReaderSession *session = m_controller->session();
    const bool writing = m_controller->isRunning() && session && session->isBusy()
            && session->sequence().isWrite();
    if (writing) {
        m_afterWrite = next;
        return;
    }
    if (m_controller->isRunning())
        return;
    m_afterWrite = next;
    beginWrite([this](bool started) {
        if (!started)
            m_afterWrite = NothingAfterWrite;
    });
}

void TagvaneConfig::setPrompter(Prompter *prompter)
{
    m_prompter = prompter ? prompter : m_boxes;
}

Prompter &TagvaneConfig::prompter() const
{
    return *m_prompter;
}
