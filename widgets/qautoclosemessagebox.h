/*
 * Declares a QMessageBox subclass that counts down on its default button and presses it when time
 * runs out, along with static helpers shaped like QMessageBox's. setTimeout stores the timeout,
 * and exec and show read it when they start a repeating one-second timer. d_timeout relabels the
 * button on each tick, and d_finished stops the timer once the box closes. All three helper forms
 * end in one private function that builds, configures and runs a box.
 */
#ifndef QAUTOCLOSEMESSAGEBOX_H
#define QAUTOCLOSEMESSAGEBOX_H

#include <QMessageBox>
#include <QTimer>

// A message box that presses its own default button after `timeout` seconds, counting down
// in the button's label. With a timeout of 0 it is a plain QMessageBox.
class QAutoCloseMessageBox : public QMessageBox
{
    Q_OBJECT
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)

public:
    explicit QAutoCloseMessageBox(QWidget *parent = nullptr);
    // Buttons given here are added by QMessageBox itself; the static helpers pass none and add
    // their own so they can pick the default.
    QAutoCloseMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                         QMessageBox::StandardButtons buttons = QMessageBox::NoButton,
                         QWidget *parent = nullptr,
                         Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    ~QAutoCloseMessageBox() override;

    // Seconds before the default button is pressed; 0 or less means no countdown.
    int timeout() const { return m_timeout; }
    // Emits timeoutChanged only when the value differs from the current one.
    void setTimeout(int value);

    // Form A: timeout first.
    static QMessageBox::StandardButton
    information(int timeout, QWidget *parent, const QString &title, const QString &text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton
    warning(int timeout, QWidget *parent, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton
    critical(int timeout, QWidget *parent, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // Unlike the others, question offers Yes and No by default; Yes has YesRole rather than
    // AcceptRole, so with NoButton as the default, no default is picked and no countdown runs.
    static QMessageBox::StandardButton
    question(int timeout, QWidget *parent, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons
             = QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No),
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Form B: the arguments of QMessageBox's own helpers, timeout last.
    static QMessageBox::StandardButton information(QWidget *parent, const QString &title,
                                                   const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton,
                                                   int timeout);
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &title,
                                               const QString &text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton,
                                               int timeout);
    static QMessageBox::StandardButton critical(QWidget *parent, const QString &title,
                                                const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton,
                                                int timeout);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title,
                                                const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton,
                                                int timeout);

    // Form C: text and timeout first; an empty title falls back to the parent's window title.
    static QMessageBox::StandardButton
    information(QWidget *parent, const QString &text, int timeout, const QString &title = QString(),
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton
    warning(QWidget *parent, const QString &text, int timeout, const QString &title = QString(),
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton
    critical(QWidget *parent, const QString &text, int timeout, const QString &title = QString(),
             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton
    question(QWidget *parent, const QString &text, int timeout, const QString &title = QString(),
             QMessageBox::StandardButtons buttons
             = QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No),
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

signals:
    // Carries the new timeout and is emitted from setTimeout.
    void timeoutChanged(int value);

public slots:
    // Starts the countdown before running the modal loop; the return value is QDialog's.
    int exec() override;
    // QWidget::show is not virtual, so the countdown starts only when show is called through this
    // class.
    virtual void show();

protected slots:
    // Called each second by the timer; an override changes what a tick does.
    virtual void d_timeout();
    // Connected to finished; stops the timer whatever the result.
    virtual void d_finished(int result);

private:
    // Shared body of all helper forms; returns Cancel when exec gives -1.
    static QMessageBox::StandardButton
    showAutoCloseMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                            const QString &text, QMessageBox::StandardButtons buttons,
                            QMessageBox::StandardButton defaultButton, int timeout);
    static QString titleOrParentTitle(const QString &title, QWidget *parent);

    void setUp();
    // Makes defaultButton the default when it is added; with NoButton, the first accept-role
    // button becomes the default.
    void addStandardButtons(QMessageBox::StandardButtons buttons,
                            QMessageBox::StandardButton defaultButton);
    // Needs the buttons in place, since without a default button it does nothing.
    void prepareCountdown();
    void showRemaining();

    // Repeats every second while a countdown runs.
    QTimer m_timer;
    // Stays 0 until setTimeout is called, so a box built directly does not count down.
    int m_timeout = 0;
    // Seconds left, reset to m_timeout each time the box is shown.
    int m_remaining = 0;
    // The default button's label without the count suffix.
    QString m_buttonText;
};

#endif // QAUTOCLOSEMESSAGEBOX_H
