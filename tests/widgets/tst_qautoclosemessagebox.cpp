/*
 * Tests a message box that shows a countdown on its default button's label and clicks that button
 * when the count runs out, both as a widget driven directly and through its static helpers. The
 * direct cases show the box themselves and poll its labels with QTRY macros, bounded by
 * TestSupport::timeLimit. The helper cases arm TestSupport::onNextModal before the call, record
 * the box with look from inside its event loop, and shrink its timer with shortenTick so that a
 * count of n lasts about n tenths of a second.
 */
#include "qautoclosemessagebox.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using Helper = std::function<QMessageBox::StandardButton(QWidget *parent)>;
Q_DECLARE_METATYPE(Helper)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

using Button = QMessageBox::StandardButton;
using Buttons = QMessageBox::StandardButtons;

class TestQAutoCloseMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void timeoutProperty();
    void countdownInLabel();
    void setTimeoutWhileCounting();
    void userClickStopsCountdown();
    void defaultButtonAndResult_data();
    void defaultButtonAndResult();
    void helpers_data();
    void helpers();
    void rejectedBoxGivesCancel();
};

namespace {

// What the box looked like when it came up.
struct Seen
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString defaultLabel; // empty: no default button
    // The text of each button as the box came up, with any countdown included.
    QStringList labels;
};

// A widget that is not a QMessageBox gives an empty Seen, so the row fails on its fields instead
// of on a null pointer.
Seen look(QWidget *modal)
{
    Seen seen;
    auto box = qobject_cast<QMessageBox *>(modal);
    if (!box)
        return seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    if (box->defaultButton())
        seen.defaultLabel = box->defaultButton()->text();
    for (QAbstractButton *button : box->buttons())
        seen.labels << button->text();
    return seen;
}

// The countdown's step in the tests that count down but do not check the step itself: the box
// counts whole seconds, and countdownInLabel and userClickStopsCountdown keep that.
constexpr int Tick = 100;

// Sets the interval of the first QTimer child to Tick, so a timeout of 1 clicks after about 100
// ms; a box without a timer is left as it is.
void shortenTick(QWidget *box)
{
    if (auto timer = box->findChild<QTimer *>())
        timer->setInterval(Tick);
}

QAbstractButton *buttonOf(QWidget *modal, Button which)
{
    auto box = qobject_cast<QMessageBox *>(modal);
    // Null for a widget that is not a message box, or for a box without that button.
    return box ? box->button(which) : nullptr;
}

} // namespace

void TestQAutoCloseMessageBox::timeoutProperty()
{
    QAutoCloseMessageBox box(nullptr);
    QCOMPARE(box.timeout(), 0);
    QSignalSpy spy(&box, &QAutoCloseMessageBox::timeoutChanged);

    // Setting the value the box already has emits nothing.
    box.setTimeout(0);
    QCOMPARE(spy.count(), 0);
    box.setTimeout(3);
    QCOMPARE(spy.count(), 1);
    // The signal carries the new value.
    QCOMPARE(spy.at(0).at(0).toInt(), 3);
    // The property goes through the same setter: an equal value stays silent and a new one emits.
    QVERIFY(box.setProperty("timeout", 3));
    QCOMPARE(spy.count(), 1);
    QVERIFY(box.setProperty("timeout", 7));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(box.property("timeout").toInt(), 7);
}

void TestQAutoCloseMessageBox::countdownInLabel()
{
    QAutoCloseMessageBox box(QMessageBox::Information, "Title", "Text", QMessageBox::NoButton);
    QPushButton *ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setTimeout(2);
    // Counts the automatic click, which has to arrive as an ordinary click on the button.
    QSignalSpy clicked(ok, &QAbstractButton::clicked);

    box.show();
    // The count shows as soon as the box is shown, before the first tick.
    QCOMPARE(ok->text(), QString("OK (2)"));
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QString("OK (1)"), TestSupport::timeLimit(1500));
    QVERIFY(box.isVisible());
    // The real one-second tick runs here, and the limit leaves half a second over it.
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, TestSupport::timeLimit(1500));
    // Polled, since the box may hide only after the click has been counted.
    QTRY_VERIFY(!box.isVisible());
    QCOMPARE(box.clickedButton(), ok);
}

void TestQAutoCloseMessageBox::setTimeoutWhileCounting()
{
    QAutoCloseMessageBox box(QMessageBox::Information, "Title", "Text", QMessageBox::Ok);
    QAbstractButton *ok = box.button(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setTimeout(1);
    shortenTick(&box);
    box.show();
    // With the shortened tick, this single count would click after about 100 ms.
    QCOMPARE(ok->text(), QString("OK (1)"));

    // A new timeout set while counting restarts the count at 3, so the label steps to 2 and the
    // box stays up instead of clicking at the old limit.
    box.setTimeout(3);
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QString("OK (2)"), TestSupport::timeLimit(1500));
    QVERIFY(box.isVisible());
}

void TestQAutoCloseMessageBox::userClickStopsCountdown()
{
    QAutoCloseMessageBox box(QMessageBox::Question, "Title", "Text",
                             Buttons(QMessageBox::Ok | QMessageBox::Cancel));
    box.setDefaultButton(QMessageBox::Ok);
    box.setTimeout(5);
    auto timer = box.findChild<QTimer *>();
    QVERIFY(timer);
    // When not shortened, the countdown ticks once a second.
    QCOMPARE(timer->interval(), 1000);

    box.show();
    QVERIFY(timer->isActive());
    // The click is synchronous, so the box is hidden and the timer stopped by the time it returns.
    box.button(QMessageBox::Cancel)->click();
    QVERIFY(!box.isVisible());
    QVERIFY(!timer->isActive());
    QCOMPARE(box.clickedButton(), box.button(QMessageBox::Cancel));
}

void TestQAutoCloseMessageBox::defaultButtonAndResult_data()
{
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<Button>("defaultButton");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("defaultLabel"); // as the box opens; empty: none
    QTest::addColumn<Button>("press");         // NoButton: wait for the automatic click
    QTest::addColumn<Button>("result");

    QTest::newRow("ok counts and clicks itself")
            << Buttons(QMessageBox::Ok) << QMessageBox::NoButton << 1 << "OK (1)"
            << QMessageBox::NoButton << QMessageBox::Ok;
    // With no named default, Ok is chosen over Cancel and counts down.
    QTest::newRow("ok/cancel: ok is the accept button")
            << Buttons(QMessageBox::Ok | QMessageBox::Cancel) << QMessageBox::NoButton << 1
            << "OK (1)" << QMessageBox::NoButton << QMessageBox::Ok;
    // A named default counts down with its mnemonic "&" kept in the label.
    QTest::newRow("yes/no named default no")
            << Buttons(QMessageBox::Yes | QMessageBox::No) << QMessageBox::No << 1 << "&No (1)"
            << QMessageBox::NoButton << QMessageBox::No;
    QTest::newRow("user presses during countdown")
            << Buttons(QMessageBox::Ok | QMessageBox::Cancel) << QMessageBox::NoButton << 5
            << "OK (5)" << QMessageBox::Cancel << QMessageBox::Cancel;
    // A timeout of 0 keeps the default button but shows no count, so the press comes at once.
    QTest::newRow("timeout 0 keeps the plain label")
            << Buttons(QMessageBox::Ok) << QMessageBox::NoButton << 0 << "OK" << QMessageBox::Ok
            << QMessageBox::Ok;
    // Neither has the accept role, so there is nothing to count down on.
    QTest::newRow("yes/no without default")
            << Buttons(QMessageBox::Yes | QMessageBox::No) << QMessageBox::NoButton << 1 << ""
            << QMessageBox::No << QMessageBox::No;
    // A named default that is not among the buttons gives no countdown at all, even though Ok
    // alone would otherwise have been chosen.
    QTest::newRow("named default not among the buttons")
            << Buttons(QMessageBox::Ok) << QMessageBox::Yes << 1 << "" << QMessageBox::Ok
            << QMessageBox::Ok;
}

void TestQAutoCloseMessageBox::defaultButtonAndResult()
{
    QFETCH(Buttons, buttons);
    QFETCH(Button, defaultButton);
    QFETCH(int, timeout);
    QFETCH(QString, defaultLabel);
    QFETCH(Button, press);
    QFETCH(Button, result);

    Seen seen;
    QPointer<QWidget> box;
    TestSupport::onNextModal<QMessageBox>([&](QMessageBox *modal) {
        seen = look(modal);
        box = modal;
        shortenTick(modal);
        // An empty default label means there is no countdown, so the press waits out the timeout
        // to show that the box did not close itself.
        if (press != QMessageBox::NoButton && seen.defaultLabel.isEmpty()) {
            // Without a countdown the box must still be up after the timeout has passed.
            QTimer::singleShot(timeout * Tick + 300, modal, [modal, press] {
                if (auto button = buttonOf(modal, press))
                    button->click();
            });
        } else if (press != QMessageBox::NoButton) {
            // During a countdown the press comes at once, before the first tick.
            buttonOf(modal, press)->click();
        } else {
            // A countdown that never fires fails the row instead of hanging it.
            QTimer::singleShot(timeout * Tick + 2000, modal,
                               [modal] { qobject_cast<QDialog *>(modal)->done(-1); });
        }
    });

    QElapsedTimer clock;
    clock.start();
    // No row depends on the icon; warning is only one of the four helpers.
    const Button answer = QAutoCloseMessageBox::warning(timeout, nullptr, "Title", "Text", buttons,
                                                        defaultButton);

    QCOMPARE(answer, result);
    QCOMPARE(seen.defaultLabel, defaultLabel);
    // Only the default button carries a count in brackets.
    for (const QString &label : qAsConst(seen.labels)) {
        if (label != defaultLabel)
            QVERIFY2(!label.contains('('), qPrintable(label));
    }
    // The automatic click must not come early: for a timeout of 1, it must take at least 90 ms.
    if (press == QMessageBox::NoButton)
        QVERIFY(clock.elapsed() >= timeout * Tick * 9 / 10);
    // For a timeout of 1 this is 300 ms, which only the delayed press in the lambda reaches.
    if (defaultLabel.isEmpty() && timeout > 0)
        QVERIFY(clock.elapsed() >= timeout * Tick + 200);
    // The helper has destroyed the box by the time it returns.
    QVERIFY(box.isNull());
}

void TestQAutoCloseMessageBox::helpers_data()
{
    QTest::addColumn<Helper>("helper");
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("title");

    using B = QAutoCloseMessageBox;
    const auto ok = Buttons(QMessageBox::Ok);
    const auto none = QMessageBox::NoButton;
    // Form A: timeout first.
    QTest::newRow("A information")
            << Helper([=](QWidget *p) { return B::information(5, p, "T", "Body", ok, none); })
            << true << QMessageBox::Information << "T";
    QTest::newRow("A warning") << Helper(
            [=](QWidget *p) { return B::warning(5, p, "T", "Body", ok, none); })
                               << true << QMessageBox::Warning << "T";
    QTest::newRow("A critical") << Helper(
            [=](QWidget *p) { return B::critical(5, p, "T", "Body", ok, none); })
                                << true << QMessageBox::Critical << "T";
    QTest::newRow("A question") << Helper(
            [=](QWidget *p) { return B::question(5, p, "T", "Body", ok, none); })
                                << true << QMessageBox::Question << "T";
    // Forms A and B keep an empty title as it was given.
    QTest::newRow("A keeps an empty title")
            << Helper([=](QWidget *p) { return B::warning(5, p, QString(), "Body", ok, none); })
            << true << QMessageBox::Warning << "";
    // Form B: timeout last.
    QTest::newRow("B information")
            << Helper([=](QWidget *p) { return B::information(p, "T", "Body", ok, none, 5); })
            << true << QMessageBox::Information << "T";
    QTest::newRow("B warning") << Helper(
            [=](QWidget *p) { return B::warning(p, "T", "Body", ok, none, 5); })
                               << true << QMessageBox::Warning << "T";
    QTest::newRow("B critical") << Helper(
            [=](QWidget *p) { return B::critical(p, "T", "Body", ok, none, 5); })
                                << true << QMessageBox::Critical << "T";
    QTest::newRow("B question") << Helper(
            [=](QWidget *p) { return B::question(p, "T", "Body", ok, none, 5); })
                                << true << QMessageBox::Question << "T";
    QTest::newRow("B keeps an empty title")
            << Helper([=](QWidget *p) { return B::critical(p, QString(), "Body", ok, none, 5); })
            << true << QMessageBox::Critical << "";
    // Form C: text and timeout first; an empty title comes from the parent.
    QTest::newRow("C information")
            << Helper([=](QWidget *p) { return B::information(p, "Body", 5, "T", ok, none); })
            << true << QMessageBox::Information << "T";
    QTest::newRow("C warning") << Helper(
            [=](QWidget *p) { return B::warning(p, "Body", 5, QString(), ok, none); })
                               << true << QMessageBox::Warning << "Parent Title";
    QTest::newRow("C critical") << Helper(
            [=](QWidget *p) { return B::critical(p, "Body", 5, QString(), ok, none); })
                                << true << QMessageBox::Critical << "Parent Title";
    QTest::newRow("C question") << Helper(
            [=](QWidget *p) { return B::question(p, "Body", 5, "T", ok, none); })
                                << true << QMessageBox::Question << "T";
    // Without a parent, an empty title stays empty.
    QTest::newRow("C without parent")
            << Helper([=](QWidget *p) { return B::warning(p, "Body", 5, QString(), ok, none); })
            << false << QMessageBox::Warning << "";
}

void TestQAutoCloseMessageBox::helpers()
{
    QFETCH(Helper, helper);
    QFETCH(bool, withParent);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, title);

    QWidget parent;
    parent.setWindowTitle("Parent Title");
    Seen seen;
    TestSupport::onNextModal<QMessageBox>([&](QMessageBox *modal) {
        seen = look(modal);
        // Clicked at once, so the five-second countdown never runs.
        buttonOf(modal, QMessageBox::Ok)->click();
    });

    QCOMPARE(helper(withParent ? &parent : nullptr), QMessageBox::Ok);
    QCOMPARE(seen.icon, icon);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, QString("Body"));
    // Each helper makes Ok the counting default, starting at the full count of 5.
    QCOMPARE(seen.defaultLabel, QString("OK (5)"));
}

void TestQAutoCloseMessageBox::rejectedBoxGivesCancel()
{
    // A QMessageBox is a QDialog, so this catches the box, and done(-1) closes it with no button.
    TestSupport::onNextModal<QDialog>([](QDialog *dialog) { dialog->done(-1); });
    // A box closed without a button answers Cancel, even though Cancel is not among its buttons.
    QCOMPARE(QAutoCloseMessageBox::question(5, nullptr, "T", "Body",
                                            Buttons(QMessageBox::Yes | QMessageBox::No)),
             QMessageBox::Cancel);
}

QTEST_MAIN(TestQAutoCloseMessageBox)
#include "tst_qautoclosemessagebox.moc"
