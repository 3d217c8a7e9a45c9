#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QTimer>

namespace TestSupport {

QString isolateSettings()
{
    static QTemporaryDir dir;
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, dir.path() + "/user");
        QSettings::setPath(format, QSettings::SystemScope, dir.path() + "/system");
    }
    return dir.path();
}

void onNextModal(std::function<void(QWidget *)> action, int timeoutMs)
{
    auto timer = new QTimer(qApp);
    auto clock = QSharedPointer<QElapsedTimer>::create();
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, action, timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

static QString plainLabel(QString text)
{
    text.remove('&');
    text.remove(QRegularExpression(" \\(\\d+\\)$"));
    return text;
}

void answerNextModal(const QString &buttonText, QString *seen, int timeoutMs)
{
    onNextModal(
            [buttonText, seen](QWidget *modal) {
                auto box = qobject_cast<QMessageBox *>(modal);
                if (seen)
                    *seen = box ? box->text() : modal->windowTitle();
                if (!buttonText.isEmpty()) {
                    for (auto button : modal->findChildren<QAbstractButton *>()) {
                        if (plainLabel(button->text()) == buttonText) {
                            button->click();
                            return;
                        }
                    }
                }
                if (auto dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            },
            timeoutMs);
}

int timeLimit(int ms)
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("TAGVANE_TEST_TIME_SCALE", &ok);
    return ok && scale > 1 ? ms * scale : ms;
}

} // namespace TestSupport
