#ifndef FILEACTIONS_H
#define FILEACTIONS_H

#include "configurationfile.h"
#include "readercommands.h"

#include <QObject>
#include <QString>

#include <functional>

class Prompter;
class QAction;
class QMenu;
class QWidget;

// The window's file actions: opening a configuration into the form, saving the form, the
// recent files. What they need of the window, they ask of their host; questions go through
// the window's prompter.
class FileActions : public QObject
{
    Q_OBJECT

public:
    struct Host
    {
        // No sequence fills the form now, and the program is not ending.
        std::function<bool()> usable;
        std::function<bool()> ending;
        std::function<ReaderCommands::ReaderConfig()> form;
        std::function<void(const ReaderCommands::ReaderConfig &)> showForm;
        std::function<QString()> identification;
        // The form's format line is one the reader can take, or the user was told.
        std::function<bool()> formatAccepted;
        std::function<int()> target;
        std::function<bool()> linkOpen;
        // Whether something answers at the address; the answer comes later.
        std::function<void(int address, const std::function<void(bool taken)> &then)>
                checkAddressTaken;
        // The form's line is to go to the reader as a whole, as if typed in.
        std::function<void()> connectivityEdited;
        std::function<void(const QString &)> status;
        std::function<Prompter &()> prompter;
    };

    FileActions(QWidget *window, QAction *open, QAction *save, QMenu *recent, const Host &host,
                QObject *parent = nullptr);

    // Puts the file's sections into the form; nothing goes to the reader until Write. False
    // when the file was refused; else opened() tells whether it went into the form.
    bool open(const QString &path);
    // Saves what the form shows; keys only when asked for.
    bool save(const QString &path, bool withKeys);
    // A file the user chose for another action; a refused one is said under `title`.
    bool load(const QString &path, const QString &title, ConfigurationFile &file);
    void showError(const QString &title, const QString &text);
    void updateActions();
    void updateRecentMenu();

signals:
    void opened(bool opened);

private:
    void chooseToOpen();
    void chooseWhereToSave();
    // Whether the user takes a file that moves the reader to another address; `then` hears it.
    void checkAccepted(const ConfigurationFile &file,
                       const std::function<void(bool accepted)> &then);
    void apply(const QString &path, const ConfigurationFile &file);

    QWidget *m_window;
    QAction *m_openAction;
    QAction *m_saveAction;
    QMenu *m_recent;
    Host m_host;
};

#endif // FILEACTIONS_H
