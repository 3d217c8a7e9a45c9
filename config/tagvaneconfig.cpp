#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "busmonitor.h"
#include "qautoclosemessagebox.h"
#include "qmaterialicon.h"
#include "uartcommunicator.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTextDocument>

using namespace ReaderCommands;

namespace {

constexpr int ReplyTimeoutMs = 5000;
constexpr int StatusTimeoutMs = 5000;
constexpr int NoticeSeconds = 5;
constexpr int FirmwareWaitMs = 500;
constexpr int StateVersion = 0;
constexpr uint8_t NoMessageAddress = 0xFF;
// A failure a script that runs the program must be able to see.
constexpr int FailureExitCode = 1;

const char GeometryKey[] = "UI/Geometry";
const char StateKey[] = "UI/State";
const char LanguageKey[] = "UI/Language";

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

    ui->keyEdit->setByteCount(6);
    ui->ulevGroup->setEnabled(false);
    ui->ulevEdit->setByteCount(4);
    ui->plusBox->setEnabled(false);
    ui->keyplusEdit->setByteCount(16);

    QMaterialIcon::setIcon(QStringLiteral("system_update"), ui->fwTool, QColor(), QString());
    setWindowTitle(tr("TagvaneCfg v%1").arg(QStringLiteral(TAGVANE_VERSION)));

    connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
    connect(ui->actionExit, &QAction::triggered, this, &TagvaneConfig::requestQuit);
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

    // Hidden until the user opens it; the window state restored below brings back how it was
    // left.
    auto monitor = new BusMonitor(comm, this);
    addDockWidget(Qt::BottomDockWidgetArea, monitor);
    monitor->hide();
    ui->menuView->addAction(monitor->toggleViewAction());

    QSettings settings;
    restoreGeometry(settings.value(QLatin1String(GeometryKey)).toByteArray());
    restoreState(settings.value(QLatin1String(StateKey)).toByteArray(), StateVersion);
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
    m_replyAwaited = false;
    replyTimer.stop();
    // Ends every nested loop as well, so a connection sequence waiting in one of them sees the
    // request at once.
    QCoreApplication::quit();
}

void TagvaneConfig::closeEvent(QCloseEvent *event)
{
    requestQuit();
    event->accept();
}

bool TagvaneConfig::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->devInfoLabel && event->type() == QEvent::Resize)
        fitDeviceInfo();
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
    if (answer != QMessageBox::Yes)
        return;
    // Whatever the boot loader answers is not a configuration reply and must not move a
    // sequence on.
    stopListening();
    comm->sendto(comm->target(), QByteArray(FirmwareUpgrade));
    // The boot loader may chatter on the line; give it a moment, then leave the port to it.
    comm->clear();
    comm->waitMessageReady(FirmwareWaitMs);
    QCoreApplication::quit();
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
    step = StepReadConnectivity;
    sendCommand(QByteArray(ReadConnectivity));
}

void TagvaneConfig::on_writeButton_clicked()
{
    startWrite();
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
        if (!m_replyAwaited)
            comm->drop();
        return;
    }
    m_handlingReply = true;
    // The first queued message answers the awaited command, whichever address sent it; the
    // others answer nothing we asked. A message from 0xFF cannot be told apart from an empty
    // queue and ends the round. Such a message is no answer, so it leaves the timer running.
    for (UARTMessage message = comm->get(); message.addr != NoMessageAddress;
         message = comm->get()) {
        if (m_replyAwaited && !handleReply(message.data))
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
    comm->drop();
    comm->sendto(comm->target(), command);
    m_replyAwaited = true;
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
    m_replyAwaited = false;
    replyTimer.stop();
    ui->controlWidget->setEnabled(true);
}

void TagvaneConfig::fail(const QString &text)
{
    // The program ends after this box; a late reply must not drive the reader on while it is
    // open, nor time out into a second box.
    m_failed = true;
    m_replyAwaited = false;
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
    if (formatFits(ui->fmtEdit->text()))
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
    if (connectivityChanged)
        startConnectivityWrite();
    else
        startDeviceWrite();
    return true;
}

void TagvaneConfig::startConnectivityWrite()
{
    step = StepWriteConnectivity;
    // The reply timer stays stopped while the notice is open: its own countdown must not
    // count against the reader.
    QAutoCloseMessageBox::warning(
            NoticeSeconds, this, tr("Connectivity Parameters"),
            tr("New connectivity values (addres, baudrate, etc) will be applied only after a "
               "device reset"),
            QMessageBox::Ok);
    if (ending())
        return;
    sendCommand(connectivityWrite(shownConfig()));
    connectivityChanged = false;
    showStatus(tr("Writing parameters..."));
}

void TagvaneConfig::startDeviceWrite()
{
    step = StepWriteDevice;
    const QByteArray command = deviceWrite(shownConfig());
    showStatus(tr("Writing config..."));
    sendCommand(command);
}

bool TagvaneConfig::handleReply(const QByteArray &payload)
{
    m_replyAwaited = false;
    replyTimer.stop();
    const QStringList lines = replyLines(payload);
    if (isErrorReply(lines)) {
        fail(tr("Device communication error"));
        return false;
    }
    for (const QString &line : lines)
        applyLine(parseLine(line));
    // A box shown for a line may have outlasted the program.
    if (ending())
        return false;
    advance();
    return true;
}

void TagvaneConfig::advance()
{
    switch (step) {
    case StepReadConnectivity:
        step = StepReadDevice;
        sendCommand(QByteArray(ReadDevice));
        break;
    case StepReadDevice:
        step = StepReadKeys;
        sendCommand(QByteArray(ReadKeys));
        break;
    case StepReadKeys:
        step = StepReadFormat;
        sendCommand(QByteArray(ReadFormat));
        break;
    case StepReadFormat:
        endSequence(tr("Config read"));
        break;
    case StepWriteConnectivity:
        if (!startWrite())
            stopSequence();
        break;
    case StepWriteDevice:
        step = StepWriteKeys;
        showStatus(tr("Writing keys..."));
        sendCommand(keysWrite(shownConfig()));
        break;
    case StepWriteKeys:
        // The line may have been edited since the write started; the reader cannot take more.
        if (!formatAccepted()) {
            stopSequence();
            break;
        }
        step = StepWriteFormat;
        sendCommand(formatWrite(shownConfig()));
        break;
    case StepWriteFormat:
        step = StepApply;
        showStatus(tr("Applying..."));
        sendCommand(QByteArray(Apply));
        break;
    case StepApply:
        endSequence(tr("Config written"));
        break;
    }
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
    ui->stopCombo->setCurrentIndex(stopBitsIndexForCode(config.stopBitsCode));
    ui->parityCombo->setCurrentIndex(config.parity);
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
    ui->fmtEdit->setText(config.outputFormat);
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
    config.stopBitsCode = stopBitsCodeForIndex(ui->stopCombo->currentIndex());
    config.parity = ui->parityCombo->currentIndex();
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
    config.outputFormat = ui->fmtEdit->text();
    return config;
}
