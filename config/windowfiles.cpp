// The window's side of its file actions: the host they work for, dropped files, and the
// entry points the tests and the readers panel use.

#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "fileactions.h"
#include "readercontroller.h"
#include "readerform.h"
#include "uartcommunicator.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

void TagvaneConfig::setupFileMenu()
{
    FileActions::Host host;
    host.usable = [this] { return filesUsable(); };
    host.ending = [this] { return ending(); };
    host.form = [this] { return shownConfig(); };
    host.showForm = [this](const ReaderCommands::ReaderConfig &config) { showConfig(config); };
    host.identification = [this] { return m_form->identification(); };
    host.formatAccepted = [this] { return formatAccepted(); };
    host.target = [this] { return int(comm->target()); };
    host.linkOpen = [this] { return comm->isOpen(); };
    host.checkAddressTaken = [this](int address, const std::function<void(bool)> &then) {
        checkAddressTaken(address, then);
    };
    host.connectivityEdited = [this] { connectivityChanged = true; };
    host.status = [this](const QString &text) { showStatus(text); };
    host.prompter = [this]() -> Prompter & { return prompter(); };
    m_files = new FileActions(this, ui->actionOpenConfiguration, ui->actionSaveConfiguration,
                              ui->menuRecent, host, this);
    connect(m_files, &FileActions::opened, this, &TagvaneConfig::configurationOpened);
    setAcceptDrops(true);
}

bool TagvaneConfig::filesUsable() const
{
    // While a sequence runs its replies fill the form; a file put in now would be mixed with
    // them.
    return !ending() && !m_controller->isRunning() && !m_readersBusy;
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

bool TagvaneConfig::openConfiguration(const QString &path)
{
    return m_files->open(path);
}

bool TagvaneConfig::saveConfiguration(const QString &path, bool withKeys)
{
    return m_files->save(path, withKeys);
}

bool TagvaneConfig::loadChosenFile(const QString &path, const QString &title,
                                   ConfigurationFile &file)
{
    return m_files->load(path, title, file);
}

void TagvaneConfig::showFileError(const QString &title, const QString &text)
{
    m_files->showError(title, text);
}

void TagvaneConfig::updateFileActions()
{
    if (m_files)
        m_files->updateActions();
}
