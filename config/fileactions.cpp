// The window's file actions: opening a configuration into the form, saving the form, the
// recent files and dropped files.

#include "fileactions.h"

#include "prompter.h"
#include "recentfiles.h"
#include "saveconfigurationdialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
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

FileActions::FileActions(QWidget *window, QAction *open, QAction *save, QMenu *recent,
                         const Host &host, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_openAction(open)
    , m_saveAction(save)
    , m_recent(recent)
    , m_host(host)
{
    connect(open, &QAction::triggered, this, &FileActions::chooseToOpen);
    connect(save, &QAction::triggered, this, &FileActions::chooseWhereToSave);
    updateRecentMenu();
}

bool FileActions::open(const QString &path)
{
    if (!m_host.usable())
        return false;
    ConfigurationFile file;
    QString error;
    if (!loadConfigurationFile(path, file, error)) {
        // A file that is gone, or a folder, pipe or device, never opens; a file that is there
        // but bad may yet be mended.
        if (!QFileInfo(path).isFile())
            RecentFiles::remove(path);
        updateRecentMenu();
        showError(QCoreApplication::translate("TagvaneConfig", "Open Configuration"), error);
        return false;
    }
    // The question whether to take a file that moves the reader may wait for a look at the bus.
    checkAccepted(file, [this, path, file](bool accepted) {
        if (accepted && !m_host.ending())
            apply(path, file);
        emit opened(accepted && !m_host.ending());
    });
    return true;
}

void FileActions::apply(const QString &path, const ConfigurationFile &file)
{
    const ReaderConfig shown = m_host.form();
    ReaderConfig next = overlaid(shown, file);
    // A key the reader has not reported is one it cannot take.
    if (!shown.ultralightKey)
        next.ultralightKey.reset();
    if (!shown.plusKey)
        next.plusKey.reset();
    m_host.showForm(next);
    // The reader gets the file's line as a whole, as if the user had typed it in.
    if (file.hasConnectivity)
        m_host.connectivityEdited();
    RecentFiles::add(path);
    updateRecentMenu();
    m_host.status(QCoreApplication::translate(
            "TagvaneConfig", "Configuration opened; press Write to send it to the reader"));
    const QStringList dropped = keysNotApplied(file, shown);
    if (!dropped.isEmpty()) {
        showError(QCoreApplication::translate("TagvaneConfig", "Open Configuration"),
                  QCoreApplication::translate("TagvaneConfig", "Not taken from the file:")
                          + QLatin1Char('\n') + dropped.join(QLatin1Char('\n')));
    }
}

bool FileActions::load(const QString &path, const QString &title, ConfigurationFile &file)
{
    QString error;
    if (loadConfigurationFile(path, file, error))
        return true;
    showError(title, error);
    return false;
}

bool FileActions::save(const QString &path, bool withKeys)
{
    // A line the reader cannot take would make a file that no one can open again.
    if (!m_host.formatAccepted())
        return false;
    ConfigurationFile file = wholeConfiguration(m_host.form());
    if (!m_host.identification().isEmpty())
        file.identification = m_host.identification();
    QString error;
    if (!saveConfigurationFile(path, file, withKeys, error)) {
        showError(QCoreApplication::translate("TagvaneConfig", "Save Configuration As"), error);
        return false;
    }
    RecentFiles::add(path);
    updateRecentMenu();
    m_host.status(QCoreApplication::translate("TagvaneConfig", "Configuration saved"));
    return true;
}

void FileActions::updateActions()
{
    const bool usable = m_host.usable();
    m_openAction->setEnabled(usable);
    m_saveAction->setEnabled(usable);
    m_recent->setEnabled(usable && !m_recent->actions().isEmpty());
}

void FileActions::updateRecentMenu()
{
    // An entry may be the one being triggered right now; it goes once the menu is done with it.
    const QList<QAction *> old = m_recent->actions();
    for (QAction *action : old) {
        m_recent->removeAction(action);
        action->deleteLater();
    }
    const QStringList paths = RecentFiles::paths();
    const QFontMetrics metrics(m_recent->font());
    for (int i = 0; i < paths.size(); ++i) {
        const QString path = paths.at(i);
        QAction *action = m_recent->addAction(menuEntryText(i + 1, path, metrics));
        action->setStatusTip(QDir::toNativeSeparators(path));
        // Opened from the event loop: its boxes must not run inside the menu's own handling.
        connect(action, &QAction::triggered, this,
                [this, path] { QTimer::singleShot(0, this, [this, path] { open(path); }); });
    }
    updateActions();
}

void FileActions::chooseToOpen()
{
    const QStringList recent = RecentFiles::paths();
    const QString folder = recent.isEmpty() ? QDir::homePath() : QFileInfo(recent.first()).path();
    const QString path = QFileDialog::getOpenFileName(
            m_window, QCoreApplication::translate("TagvaneConfig", "Open Configuration"), folder,
            QCoreApplication::translate("TagvaneConfig", "Reader configurations (*.json)")
                    + QStringLiteral(";;")
                    + QCoreApplication::translate("TagvaneConfig", "All files (*)"),
            nullptr, QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty() && !m_host.ending())
        open(path);
}

void FileActions::chooseWhereToSave()
{
    if (!m_host.usable())
        return;
    SaveConfigurationDialog dialog(m_window);
    const QStringList recent = RecentFiles::paths();
    dialog.setDirectory(recent.isEmpty() ? QDir::homePath() : QFileInfo(recent.first()).path());
    // Named after the reader it came from, so files of several readers tell themselves apart.
    dialog.selectFile(ConfigurationFileFormat::addressText(m_host.target())
                      + QStringLiteral(".json"));
    if (dialog.exec() == QDialog::Accepted && !m_host.ending() && !dialog.chosenPath().isEmpty())
        save(dialog.chosenPath(), dialog.includeKeys());
}

void FileActions::checkAccepted(const ConfigurationFile &file,
                                const std::function<void(bool)> &then)
{
    if (!file.hasConnectivity || !file.hasAddress || !m_host.linkOpen()
        || file.config.busAddress == m_host.target()) {
        then(true);
        return;
    }
    const int address = file.config.busAddress;
    m_host.checkAddressTaken(address, [this, address, then](bool taken) {
        if (m_host.ending()) {
            then(false);
            return;
        }
        const QString text = ConfigurationFileFormat::addressText(address);
        QString question
                = QCoreApplication::translate("TagvaneConfig",
                                              "This file sets the reader's bus address to %1.")
                          .arg(text)
                + QLatin1Char('\n');
        if (taken)
            question += QCoreApplication::translate("TagvaneConfig",
                                                    "Another device already answers at %1.")
                                .arg(text)
                    + QLatin1Char('\n');
        question += QCoreApplication::translate(
                            "TagvaneConfig",
                            "The reader answers at %1 now. Open the file all the same?")
                            .arg(ConfigurationFileFormat::addressText(m_host.target()));
        Prompt prompt;
        prompt.icon = QMessageBox::Question;
        prompt.title = QCoreApplication::translate("TagvaneConfig", "Open Configuration");
        prompt.text = question;
        prompt.choices
                = {Prompt::standard(QMessageBox::Open), Prompt::standard(QMessageBox::Cancel)};
        prompt.defaultChoice = 1;
        then(m_host.prompter().ask(prompt) == 0 && !m_host.ending());
    });
}

void FileActions::showError(const QString &title, const QString &text)
{
    // Paths and the file's own field names are shown as they are, never as markup.
    Prompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = title;
    prompt.text = text;
    m_host.prompter().ask(prompt);
}
