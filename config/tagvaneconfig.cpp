#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "accessiblenames.h"
#include "boxprompter.h"
#include "busmonitor.h"
#include "busscanner.h"
#include "fieldmarks.h"
#include "fleetcontroller.h"
#include "formatlinevalidator.h"
#include "qautoclosemessagebox.h"
#include "qmaterialicon.h"
#include "readersdock.h"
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
    auto boxes = new BoxPrompter(this);
    m_boxes = boxes;
    m_prompter = boxes;
    ui->devInfoLabel->setWordWrap(true);
    // The reader writes this text: however long it is, it must not widen the window and push
    // the buttons off the screen. What does not fit is elided and kept in the tooltip.
    ui->devInfoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->devInfoLabel->installEventFilter(this);
    ui->mainToolBar->hide();
    auto fit = new WindowFit(this, ui->controlWidget);

    ui->keyEdit->setByteCount(6);
    ui->ulevGroup->setEnabled(false);
    ui->ulevEdit->setByteCount(4);
    ui->plusBox->setEnabled(false);
    ui->keyplusEdit->setByteCount(16);
    ui->fmtEdit->setValidator(new FormatLineValidator(ui->fmtEdit));

    QMaterialIcon::setIcon(QStringLiteral("system_update"), ui->fwTool, QColor(), QString());
    m_title = tr("TagvaneCfg v%1").arg(QStringLiteral(TAGVANE_VERSION));
    setWindowTitle(m_title);

    connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
    connect(comm, &UARTCommunicator::echoRecognised, this,
            [this] { showStatus(tr("the adapter echoes what it sends")); });
    // Closing asks about unwritten changes; a termination signal quits without asking.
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
    setupMarks();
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
    delete ui;
}

void TagvaneConfig::requestQuit()
{
    m_quitRequested = true;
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

bool TagvaneConfig::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->devInfoLabel && event->type() == QEvent::Resize)
        fitDeviceInfo();
    if (watched == ui->controlWidget && event->type() == QEvent::EnabledChange)
        updateFileActions();
    return QMainWindow::eventFilter(watched, event);
}

void TagvaneConfig::on_fwTool_clicked()
{
    if (!comm->isOpen())
        return;
    const QString question = tr("Are you sure?") + QLatin1Char('\n')
            + tr("Please consult the manual and the update repository before applying a firmware "
                 "update.");
    const auto answer = QMessageBox::question(this, tr("Firmware Upgrade"), question,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes || ending())
        return;
    // Whatever the boot loader answers is not a configuration reply and must not move a
    // sequence on; and nothing else may start while the reader is being handed over.
    stopListening();
    setControlsEnabled(false);
    // The boot loader may chatter on the line; the session gives it a moment, then leaves the
    // port to it.
    readySession()->startFirmwareHandoff();
}

void TagvaneConfig::handedOff(ReaderSession *session, FirmwareHandoff::Outcome outcome)
{
    if (session != m_session || ending())
        return;
    // A reader that answers "ERROR" stays as it was, and the user must not be told otherwise.
    if (outcome == FirmwareHandoff::Refused) {
        fail(tr("Device communication error"));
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
    if (!comm->isOpen())
        return;
    ui->statusBar->showMessage(tr("Reading config"));
    setControlsEnabled(false);
    // Only a reader that reports these keys gets them back.
    ui->ulevGroup->setEnabled(false);
    ui->plusBox->setEnabled(false);
    m_marks->forget();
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
    QMessageBox::about(this, tr("TagvaneCfg"), text);
}

void TagvaneConfig::comm_readyRead()
{
    // While a sequence awaits a reply the frames are its session's to judge.
    const bool awaited = m_session && m_session->isBusy() && !m_session->isCancelled();
    if (awaited && !m_handlingReply)
        return;
    // Nothing asked is awaited: no command has gone out, or a box of the form is open while a
    // step's reply is put in and the next command has not gone out. What arrives answers
    // nothing; keeping it would only let a chattering reader fill the memory.
    comm->setAsideQueued();
}

void TagvaneConfig::reply_timeout()
{
    fail(tr("The device is not responding"));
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
    m_closeAfterWrite = false;
    setControlsEnabled(true);
}

void TagvaneConfig::stopSequence()
{
    // A later stray frame must not pick up a sequence the user was given the buttons back from.
    stopSession();
    giveControlsBack();
}

void TagvaneConfig::fail(const QString &text)
{
    // The program ends after this box; a late reply must not drive the reader on while it is
    // open, nor time out into a second box.
    m_failed = true;
    stopSession();
    stopListening();
    QMessageBox::critical(this, tr("Tagvane"), text);
    QCoreApplication::exit(FailureExitCode);
}

void TagvaneConfig::stopListening()
{
    disconnect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
}

void TagvaneConfig::storeLanguage(const QString &language)
{
    QSettings().setValue(QLatin1String(LanguageKey), language);
    QMessageBox::information(this, tr("Tagvane"),
                             tr("Please restart the application to apply the selected language"),
                             QMessageBox::Ok);
}

bool TagvaneConfig::startWrite()
{
    if (ending() || !comm->isOpen() || !formatAccepted())
        return false;
    setControlsEnabled(false);
    const WriteSections sections {connectivityChanged, true, true, true};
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
    QAutoCloseMessageBox::warning(
            NoticeSeconds, this, tr("Connectivity Parameters"),
            tr("New connectivity values (addres, baudrate, etc) will be applied only after a "
               "device reset"),
            QMessageBox::Ok);
    // The adapter may have gone, and come back, while the notice was open.
    return !ending() && !sequenceStopped();
}

ReaderSession *TagvaneConfig::readySession()
{
    // A session talks to one address, and one that was stopped refuses everything after.
    if (m_session
        && (m_session->isCancelled() || m_session->isBusy()
            || m_session->address() != comm->target())) {
        ReaderSession *old = m_session;
        m_session = nullptr;
        old->disconnect(this);
        old->cancel();
        // An operation it still has under way ends by a signal of its own; the session goes
        // once that is out.
        if (old->isBusy()) {
            connect(old, &ReaderSession::finished, old, &QObject::deleteLater);
            connect(old, &ReaderSession::handedOff, old, &QObject::deleteLater);
        } else {
            old->deleteLater();
        }
    }
    if (!m_session) {
        auto session = new ReaderSession(comm, comm->target(), this);
        connect(session, &ReaderSession::stepFinished, this,
                [this, session](int index) { stepFinished(session, index); });
        connect(session, &ReaderSession::finished, this,
                [this, session](ReaderSession::Result result) {
                    sequenceFinished(session, result);
                });
        connect(session, &ReaderSession::handedOff, this,
                [this, session](FirmwareHandoff::Outcome outcome) { handedOff(session, outcome); });
        m_session = session;
    }
    m_session->setTimeout(m_replyTimeoutMs);
    return m_session;
}

void TagvaneConfig::startSequence(const ReaderSequence &sequence)
{
    if (ending())
        return;
    ReaderSession *session = readySession();
    if (sequence.isWrite())
        session->startRun(sequence);
    else
        session->startRead(sequence);
}

void TagvaneConfig::stopSession()
{
    if (!m_session)
        return;
    // Kept until the next sequence makes a new one: it may be in the middle of telling us
    // about a step right now.
    m_session->disconnect(this);
    m_session->cancel();
}

// A step's reply is in and the next command goes out when this returns, unless the sequence was
// stopped meanwhile. A step that failed is told by finished(), which follows at once.
void TagvaneConfig::stepFinished(ReaderSession *session, int index)
{
    const ReaderSequence &sequence = session->sequence();
    const ReaderSequence::Step &step = sequence.steps().at(index);
    if (session != m_session || step.result != ReaderSequence::Done)
        return;
    if (ending()) {
        stopSession();
        return;
    }
    const QScopedValueRollback<bool> handling(m_handlingReply, true);
    if (!sequence.isWrite()) {
        applyReply(replyLines(session->reply()));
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

void TagvaneConfig::sequenceFinished(ReaderSession *session, ReaderSession::Result result)
{
    if (session != m_session || ending())
        return;
    switch (result) {
    case ReaderSession::Done:
        finishSequence(session->sequence());
        return;
    case ReaderSession::NoReply:
        reply_timeout();
        return;
    case ReaderSession::ErrorReply:
        fail(tr("Device communication error"));
        return;
    case ReaderSession::Incomplete:
        // An "OK" without the values asked for would leave fields showing what the reader
        // does not hold, and the next Write would send them.
        fail(tr("The device's reply lacks the values that were asked for"));
        return;
    case ReaderSession::Malformed:
        takeMalformedReply(session);
        return;
    case ReaderSession::PortLost:
        // A port that went away is the link's to tell, with the offer to reconnect; one still
        // open that would not take the command leaves the reader as silent as no reply does.
        if (m_linkUp && !comm->isOpen())
            stopSequence();
        else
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
        fail(tr("The device's reply lacks the values that were asked for"));
        return;
    }
    {
        const QScopedValueRollback<bool> handling(m_handlingReply, true);
        applyReply(lines);
    }
    if (ending() || sequenceStopped())
        return;
    int answered = 0;
    for (const ReaderSequence::Step &step : session->sequence().steps())
        answered += step.result != ReaderSequence::NotSent;
    ReaderSequence rest = ReaderSequence::read();
    for (int i = 0; i < answered; ++i)
        rest.finish(ReaderSequence::Done);
    if (rest.isOver())
        finishSequence(rest);
    else
        session->startRead(rest);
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
        endSequence(tr("Config read"));
        m_marks->setReaderValues(m_marks->values());
        return;
    }
    const bool closing = m_closeAfterWrite;
    endSequence(tr("Config written"));
    m_marks->setReaderValues(m_writtenValues);
    if (closing)
        close();
}

bool TagvaneConfig::sequenceStopped() const
{
    return ui->controlWidget->isEnabled();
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
    if (m_writeChecking || !bitRateConfirmed()) {
        tell(false);
        return;
    }
    m_writeChecking = true;
    // The look at the bus before the write is part of it: nothing else starts meanwhile.
    setControlsEnabled(false);
    checkNewAddressFree([this, tell](bool free) {
        m_writeChecking = false;
        if (ending()) {
            tell(false);
            return;
        }
        setControlsEnabled(true);
        if (!free) {
            tell(false);
            return;
        }
        const QVariantList values = m_marks->values();
        if (!startWrite()) {
            tell(false);
            return;
        }
        m_writtenValues = values;
        tell(true);
    });
}

bool TagvaneConfig::confirmClose()
{
    QMessageBox box(QMessageBox::Question, tr("Tagvane"),
                    tr("Some fields hold changes that have not been written to the reader."),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(tr("Write them to the reader before closing?"));
    box.button(QMessageBox::Save)->setText(tr("Write"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (ending() || answer == QMessageBox::Discard)
        return true;
    if (answer == QMessageBox::Save) {
        // A write already under way is the one to wait for.
        const bool writing = !ui->controlWidget->isEnabled() && m_session && m_session->isBusy()
                && m_session->sequence().isWrite();
        if (writing) {
            m_closeAfterWrite = true;
        } else if (ui->controlWidget->isEnabled()) {
            // The window closes once the write is over; a write that does not begin keeps it.
            m_closeAfterWrite = true;
            beginWrite([this](bool started) {
                if (!started)
                    m_closeAfterWrite = false;
            });
        }
    }
    return false;
}

void TagvaneConfig::setPrompter(Prompter *prompter)
{
    m_prompter = prompter ? prompter : m_boxes;
}

Prompter &TagvaneConfig::prompter() const
{
    return *m_prompter;
}
