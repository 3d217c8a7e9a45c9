#ifndef MODALGUARD_H
#define MODALGUARD_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

// Sees every modal dialog of a test process, so that a box a test did not expect, or an expected
// box that never comes, fails the case at once instead of leaving it waiting in the box's own
// loop until ctest kills the whole suite.
//
// A case says which box it expects next (`expect`); the first new modal of that kind is handed to
// the case's action. A modal of another kind fails the case, naming its title and text, and is
// closed, as is everything else still open in that case, so the code under test returns. A
// progress dialog is never taken for a question: it ends by itself. A modal that no case expects
// and no watch handles fails the case once it has been open `UnansweredMs` (after its own
// countdown, for a box that closes by itself).
class ModalGuard : public QObject
{
    Q_OBJECT

public:
    static ModalGuard *instance();

    // `accepts` may refine the kind (a message box with a given button); null takes any.
    void expect(const QMetaObject &kind, std::function<bool(QWidget *)> accepts,
                std::function<void(QWidget *)> action, int timeoutMs, const QString &what);

    // A watch that answers every box by itself (ModalWatch, BoxWatch) holds the guard off while
    // it lives.
    void watchStarted() { ++m_watches; }
    void watchEnded() { --m_watches; }

    static QString describe(const QWidget *modal);

private:
    explicit ModalGuard(QObject *parent);

    struct Expected
    {
        const QMetaObject *kind = nullptr;
        std::function<bool(QWidget *)> accepts;
        std::function<void(QWidget *)> action;
        QString what;
        QString testCase;
        qint64 deadline = 0;
        // Modals already open when the case said what it expects are not the expected one.
        QList<QPointer<QWidget>> alreadyOpen;
    };

    struct Unanswered
    {
        QPointer<QWidget> modal;
        qint64 since = 0;
    };

    void poll();
    void dropOtherCases();
    void releaseClosedClaims();
    void expireLateBoxes();
    void hand(QWidget *modal);
    void checkUnanswered(QWidget *modal);
    void fail(const QString &message);
    void closeEverything();
    bool claimed(const QWidget *modal) const;
    static QString currentCase();
    static QList<QPointer<QWidget>> openModals();

    QTimer m_poll;
    QElapsedTimer m_clock;
    QList<Expected> m_expected;
    QList<QPointer<QWidget>> m_claimed;
    Unanswered m_unanswered;
    QString m_failedCase;
    int m_watches = 0;
};

#endif // MODALGUARD_H
