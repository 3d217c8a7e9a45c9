#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "accessiblenames.h"
#include "busmonitor.h"
#include "busscanner.h"
#include "deviceidentity.h"
#include "fieldmarks.h"
#include "linesettings.h"
#include "firmwarehandoff.h"
#include "networkport.h"
#include "formatlinevalidator.h"
#include "portsettings.h"
#include "qautoclosemessagebox.h"
#include "qmaterialicon.h"
#include "recentfiles.h"
#include "saveconfigurationdialog.h"
#include "uartcommunicator.h"
#include "windowfit.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QShortcut>
#include <QTextDocument>

using namespace ReaderCommands;

namespace {

constexpr int ReplyTimeoutMs = 5000;
constexpr int StatusTimeoutMs = 5000;
constexpr int NoticeSeconds = 5;
constexpr int StateVersion = 0;
constexpr uint8_t NoMessageAddress = 0xFF;
// A failure a script that runs the program must be able to see.
constexpr int FailureExitCode = 1;

const char GeometryKey[] = "UI/Geometry";
const char StateKey[] = "UI/State";
const char LanguageKey[] = "UI/Language";
const char LinkGroup[] = "RS485";
const char RussianCode[] = "ru";
// Rows the bus monitor opens with where the screen has room for them.
constexpr int MonitorRowsWanted = 12;
// How wide a recent file's path may get in the menu before its middle is elided.
constexpr int RecentPathWidthChars = 60;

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

// A path as a menu entry: short enough for the menu, and no "&" taken for a mnemonic.
QString menuEntryText(int number, const QString &path, const QFontMetrics &metrics)
{
    const QString elided = metrics.elidedText(QDir::toNativeSeparators(path), Qt::ElideMiddle,
                                              metrics.averageCharWidth() * RecentPathWidthChars);
    return QStringLiteral("&%1 %2").arg(number).arg(
            QString(elided).replace(QLatin1Char('&'), QLatin1String("&&")));
}

// The name a person knows the port by, as the system lists it.
QString shortPortName(const QString &portName)
{
    const QString devices = QStringLiteral("/dev/");
    return portName.startsWith(devices) ? portName.mid(devices.size()) : portName;
}

// The file's keys the reader has not reported: it cannot take them, and the user is told so
// rather than have them dropped without a word.
QStringList keysNotApplied(const ConfigurationFile &file, const ReaderConfig &shown)
{
    QStringList lines;
    if (file.config.ultralightKey && !shown.ultralightKey)
        lines << QCoreApplication::translate(
                "TagvaneConfig",
                "keys.ultralightKey: this reader did not report an Ultralight/NTAG key");
    if (file.config.plusKey && !shown.plusKey)
        lines << QCoreApplication::translate("TagvaneConfig",
                                             "keys.plusKey: this reader did not report a Plus key");
    return lines;
}

} // namespace

TagvaneConfig::TagvaneConfig(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::TagvaneConfig)
    , comm(new UARTCommunicator(this))
    , replyTimer(this)
{
    ui->setupUi(this);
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
    // Closing asks about unwritten changes; a termination signal quits without asking.
    connect(ui->actionExit, &QAction::triggered, this, &QWidget::close);
    connect(ui->actionAbout, &QAction::triggered, this, &TagvaneConfig::about);

    replyTimer.setSingleShot(true);
    replyTimer.setInterval(ReplyTimeoutMs);
    connect(&replyTimer, &QTimer::timeout, this, &TagvaneConfig::reply_timeout);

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
    // Nothing more goes to the reader: a reply still on its way must not move a sequence on.
    m_replyCheck.settle();
    replyTimer.stop();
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

void TagvaneConfig::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile() && filesUsable())
        event->acceptProposedAction();
}

void TagvaneConfig::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    // The boxes opening may show must not run inside the drag: its source waits for the drop
    // to end.
    const QString path = urls.first().toLocalFile();
    QTimer::singleShot(0, this, [this, path] { openConfiguration(path); });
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
    if (answer != QMessageBox::Yes)
        return;
    // Whatever the boot loader answers is not a configuration reply and must not move a
    // sequence on.
    stopListening();
    // The boot loader may chatter on the line; give it a moment, then leave the port to it.
    FirmwareHandoff::start(*comm, comm->target());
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
    replyTimer.stop();
    ui->controlWidget->setEnabled(false);
    // Only a reader that reports these keys gets them back.
    ui->ulevGroup->setEnabled(false);
    ui->plusBox->setEnabled(false);
    m_marks->forget();
    m_sequence = ReaderSequence::read();
    sendStep();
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
    // A box of the handler runs a nested loop, and handling frames inside it would stack box on
    // box and run the sequence twice. While such a box is open the reply on hand has been taken
    // and the next command has not gone out, so what arrives answers nothing; keeping it would
    // only let a chattering reader fill the memory.
    if (m_handlingReply) {
        if (!m_replyCheck.isAwaiting())
            comm->setAsideQueued();
        return;
    }
    m_handlingReply = true;
    // Only the awaited reply moves the sequence: frames from other addresses, lines the reader
    // pushes on its own and copies of an earlier reply are set aside. A message from 0xFF
    // cannot be told apart from an empty queue and ends the round. A frame set aside is no
    // answer, so it leaves the timer running.
    for (UARTMessage message = comm->get(); message.addr != NoMessageAddress;
         message = comm->get()) {
        const ReplyCheck::Verdict verdict = m_replyCheck.offer(message);
        if (verdict == ReplyCheck::SetAside) {
            comm->noteSetAside(message);
            continue;
        }
        if (!handleReply(message.data, verdict))
            break;
    }
    m_handlingReply = false;
}

void TagvaneConfig::reply_timeout()
{
    fail(tr("The device is not responding"));
}

void TagvaneConfig::connParamChanged()
{
    connectivityChanged = true;
}

void TagvaneConfig::sendCommand(const QByteArray &command)
{
    if (ending())
        return;
    // What is queued now came before the command went out and cannot answer it: a duplicate
    // of the last reply, or a frame that arrived while a box was open.
    comm->setAsideQueued();
    comm->sendto(comm->target(), command);
    m_replyCheck.expect(comm->target(), command);
    // Every command gets its own five seconds, so a reader that falls silent half-way
    // through a sequence is reported like one that never answered.
    replyTimer.start();
}

void TagvaneConfig::showStatus(const QString &text)
{
    ui->statusBar->showMessage(text, StatusTimeoutMs);
}

void TagvaneConfig::endSequence(const QString &status)
{
    showStatus(status);
    stopSequence();
}

void TagvaneConfig::stopSequence()
{
    // A later stray frame must not pick up a sequence the user was given the buttons back from.
    m_replyCheck.settle();
    m_closeAfterWrite = false;
    replyTimer.stop();
    ui->controlWidget->setEnabled(true);
}

void TagvaneConfig::fail(const QString &text)
{
    // The program ends after this box; a late reply must not drive the reader on while it is
    // open, nor time out into a second box.
    m_failed = true;
    m_replyCheck.settle();
    stopListening();
    QMessageBox::critical(this, tr("Tagvane"), text);
    QCoreApplication::exit(FailureExitCode);
}

void TagvaneConfig::stopListening()
{
    replyTimer.stop();
    disconnect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
}

void TagvaneConfig::storeLanguage(const QString &language)
{
    QSettings().setValue(QLatin1String(LanguageKey), language);
    QMessageBox::information(this, tr("Tagvane"),
                             tr("Please restart the application to apply the selected language"),
                             QMessageBox::Ok);
}

bool TagvaneConfig::formatAccepted()
{
    const QString line = shownConfig().outputFormat;
    // The reader may have reported such a character itself; it does not go back to it.
    const QChar control = formatControl(line);
    if (!control.isNull()) {
        QMessageBox::warning(this, tr("Output Format"),
                             tr("The format line holds a control character (U+%1), which the "
                                "reader would send with every card. Remove it.")
                                     .arg(QString::number(control.unicode(), 16)
                                                  .toUpper()
                                                  .rightJustified(4, QLatin1Char('0'))));
        return false;
    }
    if (formatFits(line))
        return true;
    QMessageBox::warning(
            this, tr("Output Format"),
            tr("The format line is too long. Maximum allowed length is 32 characters."));
    return false;
}

bool TagvaneConfig::startWrite()
{
    if (!comm->isOpen() || !formatAccepted())
        return false;
    replyTimer.stop();
    ui->controlWidget->setEnabled(false);
    const WriteSections sections {connectivityChanged, true, true, true};
    m_sequence = ReaderSequence::write(shownConfig(), sections);
    sendStep();
    return true;
}

// Sends the sequence's current command, with what the window shows the user before it.
void TagvaneConfig::sendStep()
{
    const ReaderSequence::Step *step = m_sequence.current();
    if (!step)
        return;
    if (!m_sequence.isWrite()) {
        sendCommand(step->command);
        return;
    }
    switch (step->part) {
    case ReaderSequence::Connectivity:
        if (!confirmConnectivityWrite())
            return;
        sendCommand(step->command);
        connectivityChanged = false;
        showStatus(tr("Writing parameters..."));
        return;
    case ReaderSequence::Device:
        showStatus(tr("Writing config..."));
        break;
    case ReaderSequence::Keys:
        // Telnet and raw TCP carry the keys in the clear: the user must know.
        showStatus(comm->keysExposedWarning().isEmpty() ? tr("Writing keys...")
                                                        : comm->keysExposedWarning());
        break;
    case ReaderSequence::Format:
        break;
    case ReaderSequence::Reset:
        showStatus(tr("Applying..."));
        break;
    }
    sendCommand(step->command);
}

// False when the sequence ended while the notice was open.
bool TagvaneConfig::confirmConnectivityWrite()
{
    // The reply timer stays stopped while the notice is open: its own countdown must not
    // count against the reader.
    QAutoCloseMessageBox::warning(
            NoticeSeconds, this, tr("Connectivity Parameters"),
            tr("New connectivity values (addres, baudrate, etc) will be applied only after a "
               "device reset"),
            QMessageBox::Ok);
    // The adapter may have gone, and come back, while the notice was open.
    return !ending() && !sequenceStopped();
}

bool TagvaneConfig::handleReply(const QByteArray &payload, ReplyCheck::Verdict verdict)
{
    replyTimer.stop();
    if (verdict == ReplyCheck::ErrorReply) {
        m_sequence.finish(ReaderSequence::Error);
        fail(tr("Device communication error"));
        return false;
    }
    // An "OK" without the values asked for would leave fields showing what the reader does
    // not hold, and the next Write would send them.
    if (verdict == ReplyCheck::Incomplete) {
        m_sequence.finish(ReaderSequence::Incomplete);
        fail(tr("The device's reply lacks the values that were asked for"));
        return false;
    }
    for (const QString &line : replyLines(payload))
        applyLine(parseLine(line));
    // A box shown for a line may have outlasted the program, or the sequence.
    if (ending() || sequenceStopped())
        return false;
    advance();
    return true;
}

void TagvaneConfig::advance()
{
    const ReaderSequence::Part done = m_sequence.current()->part;
    m_sequence.finish(ReaderSequence::Done);
    if (m_sequence.isOver()) {
        finishSequence();
        return;
    }
    if (!m_sequence.isWrite()) {
        sendStep();
        return;
    }
    // Re-checked as the connectivity is written and before the format goes: the user may have
    // closed the port or edited the line meanwhile, and a write the user can see stopped is
    // better than one that goes on with a line the field no longer shows.
    const bool portGone = done == ReaderSequence::Connectivity && !comm->isOpen();
    const bool recheckFormat = done == ReaderSequence::Connectivity
            || m_sequence.current()->part == ReaderSequence::Format;
    if (portGone || (recheckFormat && !formatAccepted())) {
        stopSequence();
        return;
    }
    sendStep();
}

void TagvaneConfig::finishSequence()
{
    if (!m_sequence.isWrite()) {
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

void TagvaneConfig::applyLine(const ReplyLine &line)
{
    const bool connectivity = line.kind == ReplyLine::Connectivity;
    if (connectivity && !line.connectivity.wellFormed) {
        QMessageBox::warning(this, tr("Connectivity Parameters"),
                             tr("The device reported an invalid/unrecognized config. Please "
                                "update the firmware and/or this software"));
    }
    ReaderConfig config = shownConfig();
    applyReplyLine(line, config, LinkValues {comm->target(), comm->baud()});
    showConfig(config);
    // Filling the fields raised the flag; what the reader reported is not a user's change.
    if (connectivity)
        connectivityChanged = false;
}

void TagvaneConfig::showConfig(const ReaderConfig &config)
{
    ui->addressSpin->setValue(config.busAddress);
    ui->stopCombo->setCurrentIndex(
            LineSettings::choiceIndex(LineSettings::stopBitsFromReaderCode(config.stopBitsCode)));
    ui->parityCombo->setCurrentIndex(
            LineSettings::choiceIndex(LineSettings::parityFromReaderCode(config.parity)));
    ui->baudSpin->setValue(config.baudRate);
    ui->timeoutSpin->setValue(config.linkTimeout);
    ui->ledCheck->setChecked(config.ledEnabled);
    ui->buzzCheck->setChecked(config.buzzerEnabled);
    ui->gainSpin->setValue(config.gain);
    ui->scanCheck->setChecked(config.scanOnPowerUp);
    ui->intervalSpin->setValue(config.scanInterval);
    (config.classicKeyType == 'B' ? ui->keyBRadio : ui->keyARadio)->setChecked(true);
    ui->keyEdit->setText(config.classicKey);
    // A key group is open for editing only while the reader has reported that key.
    ui->ulevGroup->setEnabled(config.ultralightKey.has_value());
    if (config.ultralightKey)
        ui->ulevEdit->setText(*config.ultralightKey);
    ui->plusBox->setEnabled(config.plusKey.has_value());
    if (config.plusKey)
        ui->keyplusEdit->setText(*config.plusKey);
    ui->fmtEdit->setText(FormatLineValidator::shownText(config.outputFormat));
}

void TagvaneConfig::showDeviceInfo(const QString &text)
{
    m_deviceInfo = text;
    // The reader writes this text; it must never be taken for markup, in the tooltip either.
    ui->devInfoLabel->setTextFormat(Qt::PlainText);
    ui->devInfoLabel->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    fitDeviceInfo();
}

void TagvaneConfig::fitDeviceInfo()
{
    QLabel *label = ui->devInfoLabel;
    const int width = label->contentsRect().width();
    const QFontMetrics metrics(label->font());
    // Wrapped at its blanks the text may fit; a run without blanks wider than the label does not.
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX),
                                               Qt::TextWordWrap, m_deviceInfo);
    label->setText(wrapped.width() <= width
                           ? m_deviceInfo
                           : metrics.elidedText(m_deviceInfo, Qt::ElideRight, width));
}

ReaderConfig TagvaneConfig::shownConfig() const
{
    ReaderConfig config;
    config.busAddress = ui->addressSpin->value();
    config.stopBitsCode = LineSettings::readerCode(
            LineSettings::stopBitsFromChoice(ui->stopCombo->currentIndex()));
    config.parity = LineSettings::readerCode(
            LineSettings::parityFromChoice(ui->parityCombo->currentIndex()));
    config.baudRate = ui->baudSpin->value();
    config.linkTimeout = ui->timeoutSpin->value();
    config.ledEnabled = ui->ledCheck->isChecked();
    config.buzzerEnabled = ui->buzzCheck->isChecked();
    config.gain = ui->gainSpin->value();
    config.scanOnPowerUp = ui->scanCheck->isChecked();
    config.scanInterval = ui->intervalSpin->value();
    config.classicKeyType = ui->keyBRadio->isChecked() ? 'B' : 'A';
    config.classicKey = ui->keyEdit->text();
    // A key group the reader did not report stays out of the write.
    if (ui->ulevEdit->isEnabled())
        config.ultralightKey = ui->ulevEdit->text();
    if (ui->plusBox->isEnabled())
        config.plusKey = ui->keyplusEdit->text();
    config.outputFormat = FormatLineValidator::lineText(ui->fmtEdit->text());
    return config;
}

bool TagvaneConfig::sequenceStopped() const
{
    return ui->controlWidget->isEnabled();
}

bool TagvaneConfig::hasUnwrittenChanges() const
{
    return m_marks->anyMarked();
}

bool TagvaneConfig::openConfiguration(const QString &path)
{
    if (!filesUsable())
        return false;
    ConfigurationFile file;
    QString error;
    if (!loadConfigurationFile(path, file, error)) {
        // A file that is gone, or a folder, pipe or device, never opens; a file that is there
        // but bad may yet be mended.
        if (!QFileInfo(path).isFile())
            RecentFiles::remove(path);
        updateRecentMenu();
        showFileError(tr("Open Configuration"), error);
        return false;
    }
    if (!fileAccepted(file))
        return false;
    const ReaderConfig shown = shownConfig();
    ReaderConfig next = overlaid(shown, file);
    // A key the reader has not reported is one it cannot take.
    if (!shown.ultralightKey)
        next.ultralightKey.reset();
    if (!shown.plusKey)
        next.plusKey.reset();
    showConfig(next);
    // The reader gets the file's line as a whole, as if the user had typed it in.
    if (file.hasConnectivity)
        connectivityChanged = true;
    RecentFiles::add(path);
    updateRecentMenu();
    showStatus(tr("Configuration opened; press Write to send it to the reader"));
    const QStringList dropped = keysNotApplied(file, shown);
    if (!dropped.isEmpty()) {
        showFileError(tr("Open Configuration"),
                      tr("Not taken from the file:") + QLatin1Char('\n')
                              + dropped.join(QLatin1Char('\n')));
    }
    return true;
}

bool TagvaneConfig::saveConfiguration(const QString &path, bool withKeys)
{
    // A line the reader cannot take would make a file that no one can open again.
    if (!formatAccepted())
        return false;
    ConfigurationFile file = wholeConfiguration(shownConfig());
    if (!m_deviceInfo.isEmpty())
        file.identification = m_deviceInfo;
    QString error;
    if (!saveConfigurationFile(path, file, withKeys, error)) {
        showFileError(tr("Save Configuration As"), error);
        return false;
    }
    RecentFiles::add(path);
    updateRecentMenu();
    showStatus(tr("Configuration saved"));
    return true;
}

void TagvaneConfig::setupFileMenu()
{
    connect(ui->actionOpenConfiguration, &QAction::triggered, this,
            &TagvaneConfig::chooseConfigurationToOpen);
    connect(ui->actionSaveConfiguration, &QAction::triggered, this,
            &TagvaneConfig::chooseWhereToSave);
    ui->controlWidget->installEventFilter(this);
    setAcceptDrops(true);
    updateRecentMenu();
}

void TagvaneConfig::setupMarks()
{
    m_marks = new FieldMarks(this);
    m_marks->addField(ui->addressSpin, ui->label_3);
    m_marks->addField(ui->stopCombo, ui->label_6);
    m_marks->addField(ui->baudSpin, ui->label_5);
    m_marks->addField(ui->parityCombo, ui->label_9);
    m_marks->addField(ui->timeoutSpin, ui->label_7);
    m_marks->addField(ui->gainSpin, ui->label_2);
    m_marks->addField(ui->ledCheck);
    m_marks->addField(ui->buzzCheck);
    m_marks->addField(ui->scanCheck);
    m_marks->addField(ui->intervalSpin, ui->label);
    m_marks->addField(ui->keyBRadio);
    m_marks->addField(ui->keyEdit, nullptr, true);
    m_marks->addField(ui->ulevEdit, nullptr, true);
    m_marks->addField(ui->keyplusEdit, nullptr, true);
    m_marks->addField(ui->fmtEdit, ui->label_4);
    connect(m_marks, &FieldMarks::anyMarkedChanged, this, &TagvaneConfig::updateTitle);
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

void TagvaneConfig::setupLinkLabel()
{
    m_linkLabel = new QLabel(this);
    m_linkLabel->setObjectName(QStringLiteral("linkLabel"));
    m_linkLabel->setTextFormat(Qt::PlainText);
    ui->statusBar->addPermanentWidget(m_linkLabel);
}

bool TagvaneConfig::filesUsable() const
{
    // While a sequence runs its replies fill the form; a file put in now would be mixed with
    // them.
    return !ending() && ui->controlWidget->isEnabled();
}

void TagvaneConfig::updateFileActions()
{
    const bool usable = filesUsable();
    ui->actionOpenConfiguration->setEnabled(usable);
    ui->actionSaveConfiguration->setEnabled(usable);
    ui->menuRecent->setEnabled(usable && !ui->menuRecent->actions().isEmpty());
}

void TagvaneConfig::updateRecentMenu()
{
    // An entry may be the one being triggered right now; it goes once the menu is done with it.
    const QList<QAction *> old = ui->menuRecent->actions();
    for (QAction *action : old) {
        ui->menuRecent->removeAction(action);
        action->deleteLater();
    }
    const QStringList paths = RecentFiles::paths();
    const QFontMetrics metrics(ui->menuRecent->font());
    for (int i = 0; i < paths.size(); ++i) {
        const QString path = paths.at(i);
        QAction *action = ui->menuRecent->addAction(menuEntryText(i + 1, path, metrics));
        action->setStatusTip(QDir::toNativeSeparators(path));
        // Opened from the event loop: its boxes must not run inside the menu's own handling.
        connect(action, &QAction::triggered, this, [this, path] {
            QTimer::singleShot(0, this, [this, path] { openConfiguration(path); });
        });
    }
    updateFileActions();
}

void TagvaneConfig::chooseConfigurationToOpen()
{
    const QStringList recent = RecentFiles::paths();
    const QString folder = recent.isEmpty() ? QDir::homePath() : QFileInfo(recent.first()).path();
    const QString path = QFileDialog::getOpenFileName(
            this, tr("Open Configuration"), folder,
            tr("Reader configurations (*.json)") + QStringLiteral(";;") + tr("All files (*)"),
            nullptr, QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty() && !ending())
        openConfiguration(path);
}

void TagvaneConfig::chooseWhereToSave()
{
    if (!filesUsable())
        return;
    SaveConfigurationDialog dialog(this);
    const QStringList recent = RecentFiles::paths();
    dialog.setDirectory(recent.isEmpty() ? QDir::homePath() : QFileInfo(recent.first()).path());
    // Named after the reader it came from, so files of several readers tell themselves apart.
    dialog.selectFile(ConfigurationFileFormat::addressText(comm->target())
                      + QStringLiteral(".json"));
    if (dialog.exec() == QDialog::Accepted && !ending() && !dialog.chosenPath().isEmpty())
        saveConfiguration(dialog.chosenPath(), dialog.includeKeys());
}

bool TagvaneConfig::fileAccepted(const ConfigurationFile &file)
{
    if (!file.hasConnectivity || !file.hasAddress || !comm->isOpen()
        || file.config.busAddress == comm->target())
        return true;
    const QString address = ConfigurationFileFormat::addressText(file.config.busAddress);
    QString text
            = tr("This file sets the reader's bus address to %1.").arg(address) + QLatin1Char('\n');
    if (addressTaken(file.config.busAddress))
        text += tr("Another device already answers at %1.").arg(address) + QLatin1Char('\n');
    text += tr("The reader answers at %1 now. Open the file all the same?")
                    .arg(ConfigurationFileFormat::addressText(comm->target()));
    QMessageBox box(QMessageBox::Question, tr("Open Configuration"), text,
                    QMessageBox::Open | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Open && !ending();
}

bool TagvaneConfig::addressTaken(int address)
{
    // Nothing may be started while the probe waits; what was enabled is given back after.
    const bool enabled = ui->controlWidget->isEnabled();
    ui->controlWidget->setEnabled(false);
    // The probe's answer belongs to the probe, not to the reply handler.
    disconnect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
    BusScanner scanner(comm);
    scanner.setWait(DeviceIdentity::perAddressWait(comm->baud()) + UARTCommunicator::WaitMarginMs
                    + comm->roundTripMs());
    const bool taken = scanner.answers(uint8_t(address));
    if (!m_failed)
        connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead,
                Qt::UniqueConnection);
    ui->controlWidget->setEnabled(enabled && !ending());
    return taken;
}

bool TagvaneConfig::newAddressFree()
{
    const int address = ui->addressSpin->value();
    if (!connectivityChanged || !comm->isOpen() || address == comm->target()
        || !addressTaken(address))
        return true;
    QMessageBox box(QMessageBox::Warning, tr("Connectivity Parameters"),
                    tr("Another device already answers at %1. Two devices at one address "
                       "garble each other's replies. Write all the same?")
                            .arg(ConfigurationFileFormat::addressText(address)),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes && !ending();
}

void TagvaneConfig::showFileError(const QString &title, const QString &text)
{
    // Paths and the file's own field names are shown as they are, never as markup.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TagvaneConfig::updateTitle(bool changed)
{
    setWindowTitle(changed ? QLatin1Char('*') + m_title : m_title);
}

bool TagvaneConfig::beginWrite()
{
    if (!newAddressFree())
        return false;
    const QVariantList values = m_marks->values();
    if (!startWrite())
        return false;
    m_writtenValues = values;
    return true;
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
        const bool writing = !ui->controlWidget->isEnabled() && m_sequence.isWrite();
        m_closeAfterWrite = writing || (ui->controlWidget->isEnabled() && beginWrite());
    }
    return false;
}

void TagvaneConfig::linkEstablished(const QString &portName)
{
    m_portName = portName;
    // What the port was opened with, as stored once opening succeeded.
    m_lineParameters = storedPortParameters(QSettings(), QLatin1String(LinkGroup));
    m_linkUp = true;
    m_linkLost = false;
    showLink();
    if (!comm->openNotice().isEmpty())
        showStatus(comm->openNotice());
}

void TagvaneConfig::showLink()
{
    const QString text = QStringLiteral("%1 \u00B7 %2 \u00B7 %3")
                                 .arg(shortPortName(m_portName),
                                      ConfigurationFileFormat::addressText(comm->target()),
                                      lineSettingsText(m_lineParameters, QLatin1String(LinkGroup)));
    m_linkLabel->setText(text);
    // A name of its own would hide the text from a screen reader; it is said with it.
    m_linkLabel->setAccessibleName(tr("Serial link: %1").arg(text));
    m_linkLabel->setEnabled(!m_linkLost);
}

void TagvaneConfig::linkLost()
{
    // Our own close says so too, and a port that fails reports it more than once.
    if (!m_linkUp || m_linkLost || ending() || comm->isOpen())
        return;
    m_linkLost = true;
    // Whatever was awaited will not come; it is no silent reader, and no time-out box.
    stopSequence();
    showLink();
    offerReconnect();
}

void TagvaneConfig::offerReconnect()
{
    QString detail = tr("The form keeps its values. Plug the adapter in again and reconnect, "
                        "or exit.");
    for (;;) {
        QMessageBox box(QMessageBox::Warning, tr("Tagvane"),
                        tr("The serial adapter was disconnected") + QStringLiteral("\n\n") + detail,
                        QMessageBox::NoButton, this);
        box.setTextFormat(Qt::PlainText);
        QPushButton *reconnect = box.addButton(tr("Reconnect"), QMessageBox::AcceptRole);
        box.addButton(tr("Exit"), QMessageBox::RejectRole);
        box.setDefaultButton(reconnect);
        box.exec();
        if (ending())
            return;
        if (box.clickedButton() != reconnect) {
            m_failed = true;
            QCoreApplication::exit(FailureExitCode);
            return;
        }
        if (comm->open(m_portName, m_lineParameters)) {
            m_linkLost = false;
            showLink();
            showStatus(tr("Reconnected"));
            return;
        }
        detail = comm->isNetworkPort() || NetworkPort::isNetworkName(m_portName)
                ? comm->openFailureText()
                : tr("%1 cannot be opened yet. Plug the adapter in again and retry.")
                          .arg(m_portName);
    }
}
