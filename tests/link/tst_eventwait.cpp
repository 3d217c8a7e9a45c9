#include "eventwait.h"
#include "uartcommunicator.h"

#include "ptypair.h"
#include "testsupport.h"

#include <QTimer>
#include <QtTest>

namespace {

// Stands in for whatever the waits listen to: the link's readyRead, a stop request.
class Bell : public QObject
{
    Q_OBJECT

signals:
    void rung();
    void halted();
};

constexpr int NoDeadline = -1;

} // namespace

class TestEventWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void endsBy_data();
    void endsBy();
    void conditionAskedUntilMet();
    void nestedWaitsEndInTurn();
    void closedLinkDoesNotWait();

private:
    QScopedPointer<PtyPair> m_pty;
    QScopedPointer<UARTCommunicator> m_link;
};

void TestEventWait::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestEventWait::init()
{
    m_pty.reset(new PtyPair);
    if (!m_pty->isValid())
        QSKIP(qPrintable(m_pty->errorString()));
    m_link.reset(new UARTCommunicator);
    QVERIFY(m_link->open(m_pty->slavePath(), QVariantHash {{"RS485/Baud", 115200}}));
}

void TestEventWait::cleanup()
{
    m_link.reset();
    m_pty.reset();
}

void TestEventWait::endsBy_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("deadline");
    QTest::addColumn<bool>("met");

    QTest::newRow("condition met") << "ring" << NoDeadline << true;
    QTest::newRow("stop signal") << "halt" << NoDeadline << false;
    QTest::newRow("link closed") << "close" << NoDeadline << false;
    QTest::newRow("deadline") << QString() << 20 << false;
}

// Each of the four ends the wait by itself: none of the others is ever coming.
void TestEventWait::endsBy()
{
    QFETCH(QString, event);
    QFETCH(int, deadline);
    QFETCH(bool, met);

    Bell bell;
    EventWait wait(m_link.data());
    wait.setCondition([] { return true; });
    wait.checkOn(&bell, &Bell::rung);
    wait.stopOn(&bell, &Bell::halted);
    QTimer::singleShot(10, this, [&] {
        if (event == "ring")
            emit bell.rung();
        else if (event == "halt")
            emit bell.halted();
        else if (event == "close")
            m_link->close();
    });
    QCOMPARE(wait.wait(deadline), met);
    // A stopped wait stays stopped: a stop that came first is not lost.
    if (event == "halt")
        QVERIFY(!wait.wait(NoDeadline));
}

// The condition is asked at each signal until it holds, then never again: a burst of signals
// (one readyRead per frame of a read) must not take a second reply.
void TestEventWait::conditionAskedUntilMet()
{
    Bell bell;
    EventWait wait(m_link.data());
    int asked = 0;
    wait.setCondition([&asked] { return ++asked == 3; });
    wait.checkOn(&bell, &Bell::rung);
    QTimer::singleShot(0, this, [&bell] {
        for (int i = 0; i < 5; ++i)
            emit bell.rung();
    });
    QVERIFY(wait.wait(NoDeadline));
    QCOMPARE(asked, 3);
    emit bell.rung();
    QCOMPARE(asked, 3);
}

// A handler inside one wait starts another; the outer one, met meanwhile, ends once the inner
// one has.
void TestEventWait::nestedWaitsEndInTurn()
{
    Bell bell;
    EventWait outer(m_link.data());
    outer.setCondition([] { return true; });
    outer.checkOn(&bell, &Bell::halted);
    bool innerMet = false;
    bool outerRunningAfterInner = false;
    QTimer::singleShot(0, this, [&] {
        EventWait inner(m_link.data());
        inner.setCondition([] { return true; });
        inner.checkOn(&bell, &Bell::rung);
        QTimer::singleShot(10, this, [&bell] {
            emit bell.halted();
            emit bell.rung();
        });
        innerMet = inner.wait(NoDeadline);
        outerRunningAfterInner = true;
    });
    QVERIFY(outer.wait(NoDeadline));
    QVERIFY(innerMet);
    QVERIFY(outerRunningAfterInner);
}

// A wait without a deadline on a link that is gone would never end.
void TestEventWait::closedLinkDoesNotWait()
{
    m_link->close();
    EventWait wait(m_link.data());
    bool loopRan = false;
    QTimer::singleShot(0, this, [&] {
        loopRan = true;
        wait.stop();
    });
    QVERIFY(!wait.wait(NoDeadline));
    QVERIFY(!loopRan);
    QTRY_VERIFY(loopRan);
}

QTEST_GUILESS_MAIN(TestEventWait)
#include "tst_eventwait.moc"
