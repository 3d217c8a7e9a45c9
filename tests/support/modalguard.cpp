#include "modalguard.h"

#include "testsupport.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int PollMs = 5;
// Long enough for a test that answers a box by other means than the guard (a timer of its own),
// short enough that a box nobody answers shows up as a failure in seconds, not as ctest's limit.
constexpr int UnansweredMs = 5000;

bool isProgress(const QWidget *modal)
{
    return qobject_cast<const QProgressDialog *>(modal) != nullptr;
}

// A box that closes itself (a countdown) is not waiting for anyone until its count is over.
int countdownMs(const QWidget *modal)
{
    return qMax(0, modal->property("timeout").toInt()) * 1000;
}

QString plain(const QString &text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Every guard is started with the application, so even a case that expects no box at all cannot
// hang in one.
void startGuard()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        ModalGuard::instance();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startGuard)

ModalGuard *ModalGuard::instance()
{
    static QPointer<ModalGuard> guard;
    if (!guard)
        guard = new ModalGuard(QCoreApplication::instance());
    return guard;
}

ModalGuard::ModalGuard(QObject *parent)
    : QObject(parent)
    , m_poll(this)
{
    m_clock.start();
    connect(&m_poll, &QTimer::timeout, this, &ModalGuard::poll);
    m_poll.start(PollMs);
}

void ModalGuard::expect(const QMetaObject &kind, std::function<bool(QWidget *)> accepts,
                        std::function<void(QWidget *)> action, int timeoutMs, const QString &what)
{
    Expected expected;
    expected.kind = &kind;
    expected.accepts = std::move(accepts);
    expected.action = std::move(action);
    expected.what = what.isEmpty() ? QString::fromLatin1(kind.className()) : what;
    expected.testCase = currentCase();
    expected.deadline = m_clock.elapsed() + TestSupport::timeLimit(timeoutMs);
    expected.alreadyOpen = openModals();
    m_expected.append(std::move(expected));
    releaseClosedClaims();
}

QString ModalGuard::describe(const QWidget *modal)
{
    if (!modal)
        return QStringLiteral("no box");
    QString text;
    if (auto box = qobject_cast<const QMessageBox *>(modal))
        text = plain(box->text());
    else if (auto input = qobject_cast<const QInputDialog *>(modal))
        text = input->labelText();
    else if (auto progress = qobject_cast<const QProgressDialog *>(modal))
        text = progress->labelText();
    return QStringLiteral("%1 \"%2\"%3")
            .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                 text.isEmpty() ? QString() : QStringLiteral(": \"%1\"").arg(text));
}

void ModalGuard::poll()
{
    dropOtherCases();
    expireLateBoxes();
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        m_unanswered = {};
        return;
    }
    if (!m_failedCase.isEmpty() && m_failedCase == currentCase()) {
        closeEverything();
        return;
    }
    if (claimed(modal) || m_watches > 0)
        return;
    hand(modal);
}

// A case that ended before its box came has nothing more to answer; its failure, if any, is its
// own, and a later case must not be answered by it.
void ModalGuard::dropOtherCases()
{
    const QString now = currentCase();
    if (m_failedCase != now)
        m_failedCase.clear();
    for (auto it = m_expected.begin(); it != m_expected.end();) {
        if (it->testCase == now) {
            ++it;
            continue;
        }
        qWarning("%s: the %s it expected never came", qPrintable(it->testCase),
                 qPrintable(it->what));
        it = m_expected.erase(it);
    }
    releaseClosedClaims();
}

// A claim lasts while its box is up: the same dialog shown again is a new question.
void ModalGuard::releaseClosedClaims()
{
    m_claimed.erase(std::remove_if(m_claimed.begin(), m_claimed.end(),
                                   [](const QPointer<QWidget> &box) {
                                       return !box || !box->isVisible();
                                   }),
                    m_claimed.end());
}

void ModalGuard::expireLateBoxes()
{
    const qint64 now = m_clock.elapsed();
    auto late = std::find_if(m_expected.cbegin(), m_expected.cend(),
                             [now](const Expected &expected) { return expected.deadline < now; });
    if (late == m_expected.cend())
        return;
    fail(QStringLiteral("expected %1, but none came in time (open: %2)")
                 .arg(late->what, describe(QApplication::activeModalWidget())));
}

// The first expectation for which this box is new answers it; a box it does not expect ends
// the case. Expectations are taken in the order the case gave them.
void ModalGuard::hand(QWidget *modal)
{
    auto next = std::find_if(m_expected.begin(), m_expected.end(), [modal](const Expected &e) {
        return !e.alreadyOpen.contains(modal);
    });
    if (next == m_expected.end()) {
        checkUnanswered(modal);
        return;
    }
    const bool kindMatches = next->kind->cast(modal) != nullptr;
    if (kindMatches && (!next->accepts || next->accepts(modal))) {
        auto action = next->action;
        m_expected.erase(next);
        m_claimed.append(modal);
        // Run from a timer of its own: an action that opens a box of its own waits in that
        // box's loop, and the guard must go on polling meanwhile. The short delay lets the box
        // finish the set-up it queues on showing (a file dialog would undo a selection made
        // before).
        QPointer<QWidget> box(modal);
        QTimer::singleShot(PollMs, this, [action, box] {
            if (box)
                action(box);
        });
        return;
    }
    if (isProgress(modal)) {
        checkUnanswered(modal);
        return;
    }
    fail(QStringLiteral("expected %1, but %2 came").arg(next->what, describe(modal)));
    closeEverything();
}

void ModalGuard::checkUnanswered(QWidget *modal)
{
    const qint64 now = m_clock.elapsed();
    if (m_unanswered.modal != modal) {
        m_unanswered = {modal, now};
        return;
    }
    // Progress ends by itself; the case's own limits say when it has taken too long.
    if (isProgress(modal))
        return;
    if (now - m_unanswered.since < TestSupport::timeLimit(UnansweredMs) + countdownMs(modal))
        return;
    fail(QStringLiteral("%1 was left open with nobody to answer it").arg(describe(modal)));
    closeEverything();
}

void ModalGuard::fail(const QString &message)
{
    const QString testCase = currentCase();
    m_expected.erase(std::remove_if(m_expected.begin(), m_expected.end(),
                                    [&testCase](const Expected &e) {
                                        return e.testCase == testCase;
                                    }),
                     m_expected.end());
    m_failedCase = testCase;
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    else
        qWarning("%s", qPrintable(message));
}

// Rejected from the top down, so each box's own loop returns and the code under test goes on
// to its end.
void ModalGuard::closeEverything()
{
    QList<QPointer<QWidget>> open = openModals();
    std::reverse(open.begin(), open.end());
    if (QWidget *active = QApplication::activeModalWidget())
        open.prepend(active);
    for (const QPointer<QWidget> &modal : open) {
        if (!modal || !modal->isVisible())
            continue;
        if (auto dialog = qobject_cast<QDialog *>(modal.data()))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
    }
}

bool ModalGuard::claimed(const QWidget *modal) const
{
    return std::any_of(m_claimed.cbegin(), m_claimed.cend(),
                       [modal](const QPointer<QWidget> &box) { return box == modal; });
}

QString ModalGuard::currentCase()
{
    const char *function = QTest::currentTestFunction();
    if (!function)
        return QString();
    const char *tag = QTest::currentDataTag();
    return tag ? QStringLiteral("%1(%2)").arg(QLatin1String(function), QLatin1String(tag))
               : QString::fromLatin1(function);
}

QList<QPointer<QWidget>> ModalGuard::openModals()
{
    QList<QPointer<QWidget>> open;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isModal())
            open.append(widget);
    }
    return open;
}
