// The window's file actions: opening a configuration into the form, saving the form, the
// recent files and dropped files.

#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "prompter.h"
#include "readercontroller.h"
#include "readerform.h"
#include "recentfiles.h"
#include "saveconfigurationdialog.h"
#include "uartcommunicator.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

using namespace ReaderCommands;

namespace {

// How wide a recent file's path may get in the menu before its middle is elided.
constexpr int RecentPathWidthChars = 60;

// A path as a menu entry: short enough for the menu, and no "&" taken for a mnemonic.
QString menuEntryText(int number, const QString &path, const QFontMetrics &metrics)
{
    const QString elided = metrics.elidedText(QDir::toNativeSeparators(path), Qt::ElideMiddle,
                                              metrics.averageCharWidth() * RecentPathWidthChars);
    return QStringLiteral("&%1 %2").arg(number).arg(
            QString(elided).replace(QLatin1Char('&'), QLatin1String("&&")));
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
    // The question whether to take a file that moves the reader may wait for a look at the bus.
    checkFileAccepted(file, [this, path, file](bool accepted) {
        if (accepted && !ending())
            applyOpenedFile(path, file);
        emit configurationOpened(accepted && !ending());
    });
    return true;
}

void TagvaneConfig::applyOpenedFile(const QString &path, const ConfigurationFile &file)
{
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
}

bool TagvaneConfig::loadChosenFile(const QString &path, const QString &title,
                                   ConfigurationFile &file)
{
    QString error;
    if (loadConfigurationFile(path, file, error))
        return true;
    showFileError(title, error);
    return false;
}

bool TagvaneConfig::saveConfiguration(const QString &path, bool withKeys)
{
    // A line the reader cannot take would make a file that no one can open again.
    if (!formatAccepted())
        return false;
    ConfigurationFile file = wholeConfiguration(shownConfig());
    if (!m_form->identification().isEmpty())
        file.identification = m_form->identification();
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
    setAcceptDrops(true);
    updateRecentMenu();
}

bool TagvaneConfig::filesUsable() const
{
    // While a sequence runs its replies fill the form; a file put in now would be mixed with
    // them.
    return !ending() && !m_controller->isRunning() && !m_readersBusy;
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

void TagvaneConfig::checkFileAccepted(const ConfigurationFile &file,
                                      const std::function<void(bool)> &then)
{
    if (!file.hasConnectivity || !file.hasAddress || !comm->isOpen()
        || file.config.busAddress == comm->target()) {
        then(true);
        return;
    }
    const int address = file.config.busAddress;
    checkAddressTaken(address, [this, address, then](bool taken) {
        if (ending()) {
            then(false);
            return;
        }
        const QString text = ConfigurationFileFormat::addressText(address);
        QString question = tr("This file sets the reader's bus address to %1.").arg(text)
                + QLatin1Char('\n');
        if (taken)
            question += tr("Another device already answers at %1.").arg(text) + QLatin1Char('\n');
        question += tr("The reader answers at %1 now. Open the file all the same?")
                            .arg(ConfigurationFileFormat::addressText(comm->target()));
        Prompt prompt;
        prompt.icon = QMessageBox::Question;
        prompt.title = tr("Open Configuration");
        prompt.text = question;
        prompt.choices
                = {Prompt::standard(QMessageBox::Open), Prompt::standard(QMessageBox::Cancel)};
        prompt.defaultChoice = 1;
        then(prompter().ask(prompt) == 0 && !ending());
    });
}

void TagvaneConfig::showFileError(const QString &title, const QString &text)
{
    // Paths and the file's own field names are shown as they are, never as markup.
    tell(QMessageBox::Warning, title, text);
}
