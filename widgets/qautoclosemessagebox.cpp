/*
 * Runs a message box that counts down on its default button and presses it when the count reaches
 * zero. Both constructors call setUp, which wires a repeating one-second timer to d_timeout and
 * the dialog's finished signal to d_finished. exec and show first call prepareCountdown, which
 * remembers the default button's plain label, resets the remaining seconds and starts the timer.
 * The static helpers build a box on the stack with no buttons, add the requested standard buttons,
 * set the timeout and run it modally.
 */
#include "qautoclosemessagebox.h"

#include "qtcompat.h"

#include <QDialogButtonBox>
#include <QPushButton>

// The timer is a member with the box as its QObject parent; it does not tick until
// prepareCountdown starts it.
QAutoCloseMessageBox::QAutoCloseMessageBox(QWidget *parent)
    : QMessageBox(parent)
    , m_timer(this)
{
    setUp();
}

QAutoCloseMessageBox::QAutoCloseMessageBox(QMessageBox::Icon icon, const QString &title,
                                           const QString &text,
                                           QMessageBox::StandardButtons buttons, QWidget *parent,
                                           Qt::WindowFlags flags)
    : QMessageBox(icon, title, text, buttons, parent, flags)
    , m_timer(this)
{
    setUp();
}

QAutoCloseMessageBox::~QAutoCloseMessageBox() = default;

void QAutoCloseMessageBox::setUp()
{
    m_timer.setInterval(1000);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &QAutoCloseMessageBox::d_timeout);
    // Stopping on finished keeps a tick from touching the button after the box has been answered
    // or closed.
    connect(this, &QDialog::finished, this, &QAutoCloseMessageBox::d_finished);
}

void QAutoCloseMessageBox::setTimeout(int value)
{
    // An unchanged value returns early, so timeoutChanged is emitted only on a real change.
    if (value == m_timeout)
        return;
    m_timeout = value;
    m_remaining = value;
    emit timeoutChanged(value);
}

int QAutoCloseMessageBox::exec()
{
    prepareCountdown();
    return QDialog::exec();
}

void QAutoCloseMessageBox::show()
{
    prepareCountdown();
    QWidget::show();
}

void QAutoCloseMessageBox::prepareCountdown()
{
    // Without a default button there is nothing to press or label, so no countdown starts even
    // with a positive timeout.
    if (!defaultButton())
        return;
    // The plain label is kept before any suffix is added, so each tick rebuilds it from this text
    // instead of appending another count. It is taken even with a timeout of 0.
    m_buttonText = defaultButton()->text();
    if (m_timeout <= 0)
        return;
    // Example: with timeout 3, a button labelled OK shows "OK (3)", then "OK (2)" and "OK (1)" on
    // the next two ticks, and the third tick presses it.
    m_remaining = m_timeout;
    showRemaining();
    m_timer.start();
}

void QAutoCloseMessageBox::showRemaining()
{
    // Appends the count in parentheses, so "Yes" with 5 seconds left becomes "Yes (5)"; callers
    // check first that a default button exists.
    defaultButton()->setText(m_buttonText + QStringLiteral(" (%1)").arg(m_remaining));
}

void QAutoCloseMessageBox::d_timeout()
{
    // A timeout set to 0 or below while the timer runs turns the remaining ticks into no-ops.
    if (m_timeout <= 0)
        return;
    --m_remaining;
    // At zero the default button is clicked, which finishes the dialog and so stops the timer
    // through d_finished; if the default button has gone meanwhile, the timer is stopped here
    // instead.
    if (m_remaining <= 0) {
        if (defaultButton())
            QtCompat::animateClick(defaultButton(), 1);
        else
            m_timer.stop();
        return;
    }
    if (defaultButton())
        showRemaining();
    else
        m_timer.stop();
}

void QAutoCloseMessageBox::d_finished(int result)
{
    Q_UNUSED(result)
    m_timer.stop();
}

void QAutoCloseMessageBox::addStandardButtons(QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButtonFlag)
{
    // The button box is looked up so each new button's role can be read; if none is found, only an
    // explicit defaultButtonFlag picks a default.
    auto buttonBox = findChild<QDialogButtonBox *>();
    // Walks the standard-button bits from Ok upwards, so buttons are added in ascending flag order
    // and the lowest matching button wins.
    for (uint flag = QMessageBox::Ok; flag <= QMessageBox::RestoreDefaults; flag <<= 1) {
        if (!(buttons & flag))
            continue;
        QPushButton *button = addButton(QMessageBox::StandardButton(flag));
        // Once a default is set, no later button is considered; a flag that adds no button is
        // skipped.
        if (!button || defaultButton())
            continue;
        // With no requested default, the first accept-role button becomes the default. Example:
        // Ok|Cancel with NoButton makes Ok the default, since Ok comes first and has AcceptRole;
        // with Cancel requested, Ok is passed over and Cancel is chosen.
        const bool firstAccept = defaultButtonFlag == QMessageBox::NoButton && buttonBox
                && buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole;
        if (firstAccept || uint(defaultButtonFlag) == flag)
            setDefaultButton(button);
    }
}

QMessageBox::StandardButton QAutoCloseMessageBox::showAutoCloseMessageBox(
        QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
        int timeout)
{
    // The box starts with no buttons; addStandardButtons adds them and sets the default that
    // prepareCountdown needs before exec.
    QAutoCloseMessageBox box(icon, title, text, QMessageBox::NoButton, parent,
                             Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.addStandardButtons(buttons, defaultButton);
    box.setTimeout(timeout);
    // A result of -1 is reported as Cancel; otherwise the clicked button is mapped back to its
    // standard button.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

QString QAutoCloseMessageBox::titleOrParentTitle(const QString &title, QWidget *parent)
{
    // A non-empty title always wins; with an empty title and no parent, the empty title is
    // returned.
    if (title.isEmpty() && parent)
        return parent->windowTitle();
    return title;
}

QMessageBox::StandardButton
QAutoCloseMessageBox::information(int timeout, QWidget *parent, const QString &title,
                                  const QString &text, QMessageBox::StandardButtons buttons,
                                  QMessageBox::StandardButton defaultButton)
{
    return showAutoCloseMessageBox(parent, Information, title, text, buttons, defaultButton,
                                   timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::warning(int timeout, QWidget *parent,
                                                          const QString &title, const QString &text,
                                                          QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton)
{
    return showAutoCloseMessageBox(parent, Warning, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton
QAutoCloseMessageBox::critical(int timeout, QWidget *parent, const QString &title,
                               const QString &text, QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton defaultButton)
{
    return showAutoCloseMessageBox(parent, Critical, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton
QAutoCloseMessageBox::question(int timeout, QWidget *parent, const QString &title,
                               const QString &text, QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton defaultButton)
{
    return showAutoCloseMessageBox(parent, Question, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton
QAutoCloseMessageBox::information(QWidget *parent, const QString &title, const QString &text,
                                  QMessageBox::StandardButtons buttons,
                                  QMessageBox::StandardButton defaultButton, int timeout)
{
    return showAutoCloseMessageBox(parent, Information, title, text, buttons, defaultButton,
                                   timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::warning(QWidget *parent, const QString &title,
                                                          const QString &text,
                                                          QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton,
                                                          int timeout)
{
    return showAutoCloseMessageBox(parent, Warning, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton
QAutoCloseMessageBox::critical(QWidget *parent, const QString &title, const QString &text,
                               QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton defaultButton, int timeout)
{
    return showAutoCloseMessageBox(parent, Critical, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton
QAutoCloseMessageBox::question(QWidget *parent, const QString &title, const QString &text,
                               QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton defaultButton, int timeout)
{
    return showAutoCloseMessageBox(parent, Question, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton
QAutoCloseMessageBox::information(QWidget *parent, const QString &text, int timeout,
                                  const QString &title, QMessageBox::StandardButtons buttons,
                                  QMessageBox::StandardButton defaultButton)
{
    // Only Form C substitutes the parent's window title for an empty title.
    return showAutoCloseMessageBox(parent, Information, titleOrParentTitle(title, parent), text,
                                   buttons, defaultButton, timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::warning(QWidget *parent, const QString &text,
                                                          int timeout, const QString &title,
                                                          QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton)
{
    return showAutoCloseMessageBox(parent, Warning, titleOrParentTitle(title, parent), text,
                                   buttons, defaultButton, timeout);
}

QMessageBox::StandardButton
QAutoCloseMessageBox::critical(QWidget *parent, const QString &text, int timeout,
                               const QString &title, QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton defaultButton)
{
    return showAutoCloseMessageBox(parent, Critical, titleOrParentTitle(title, parent), text,
                                   buttons, defaultButton, timeout);
}

QMessageBox::StandardButton
QAutoCloseMessageBox::question(QWidget *parent, const QString &text, int timeout,
                               const QString &title, QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton defaultButton)
{
    return showAutoCloseMessageBox(parent, Question, titleOrParentTitle(title, parent), text,
                                   buttons, defaultButton, timeout);
}
