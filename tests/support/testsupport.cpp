/*
 * Helpers shared by the test cases. Settings go to a temporary directory. Modal boxes are answered
 * through the guard by button label. A file dialog gets a selection, a check tells whether
 * pseudo-terminals can be opened, and time limits can be scaled from the environment.
 */
#include "testsupport.h"

#include "modalguard.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace TestSupport {

QString isolateSettings()
{
    // Static, so every call in the process uses one directory that lasts until exit.
    static QTemporaryDir dir;
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, dir.path() + "/user");
        QSettings::setPath(format, QSettings::SystemScope, dir.path() + "/system");
    }
    return dir.path();
}

void expectModal(const QMetaObject &kind, std::function<bool(QWidget *)> accepts,
                 std::function<void(QWidget *)> action, int timeoutMs, const QString &what)
{
    ModalGuard::instance()->expect(kind, std::move(accepts), std::move(action), timeoutMs, what);
}

static QString plainLabel(QString text)
{
    text.remove('&');
    // A trailing count is dropped, so "Retry (3)" still matches "Retry".
    text.remove(QRegularExpression(" \\(\\d+\\)$"));
    return text;
}

static QAbstractButton *buttonLabelled(const QWidget *modal, const QString &label)
{
    for (auto button : modal->findChildren<QAbstractButton *>()) {
        if (plainLabel(button->text()) == label)
            return button;
    }
    return nullptr;
}

void answerNextModal(const QString &buttonText, QString *seen, int timeoutMs)
{
    auto hasButton = [buttonText](QWidget *modal) {
        // An empty text accepts any dialog.
        return buttonText.isEmpty() || buttonLabelled(modal, buttonText);
    };
    auto answer = [buttonText, seen](QWidget *modal) {
        auto box = qobject_cast<QMessageBox *>(modal);
        // Gets the message box's text, or the window title of any other dialog.
        if (seen)
            *seen = box ? box->text() : modal->windowTitle();
        if (QAbstractButton *button = buttonLabelled(modal, buttonText))
            button->click();
        else
            static_cast<QDialog *>(modal)->reject();
    };
    const QString what = buttonText.isEmpty()
            ? QStringLiteral("a dialog to reject")
            : QStringLiteral("a box with a \"%1\" button").arg(buttonText);
    // Any QDialog qualifies, so hasButton alone decides which box is taken.
    expectModal(QDialog::staticMetaObject, hasButton, answer, timeoutMs, what);
}

void selectFile(QFileDialog *dialog, const QString &path)
{
    if (QWidget *focused = dialog->focusWidget())
        focused->clearFocus();
    dialog->selectFile(path);
}

bool pseudoTerminalAvailable()
{
    // Only checks that a master can be opened, then closes it at once.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return false;
    ::close(master);
    return true;
}

int timeLimit(int ms)
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("TAGVANE_TEST_TIME_SCALE", &ok);
    // A missing, non-numeric or negative scale, or one of 0 or 1, leaves ms unchanged; a scale of
    // 3 turns 5000 into 15000.
    return ok && scale > 1 ? ms * scale : ms;
}

} // namespace TestSupport
