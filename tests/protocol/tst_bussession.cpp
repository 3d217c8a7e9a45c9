/*
 * Tests BusSession, both with jobs it never opens a port for and with ReaderBus, which serves
 * simulated readers on a device path. A job is a closure given to enqueue(); it must call
 * jobDone() when it ends, and only then does the next job start. busyChanged reports the change
 * between busy and idle. The tests log what they see and compare the order.
 */
#include "bussession.h"
#include "readerbus.h"
#include "readersession.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QtTest>

namespace {

// The one address each simulated reader answers at and each session sends to.
constexpr uint8_t ReaderAddress = 0x5F;

} // namespace

// A bus runs its jobs one at a time; different buses run side by side.
class TestBusSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::isolateSettings(); }
    void jobsRunInTurn_data();
    void jobsRunInTurn();
    void busesRunSideBySide();
    void lossIsToldOnce();
};

void TestBusSession::jobsRunInTurn_data()
{
    QTest::addColumn<bool>("clearAfterFirst");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("every job, each after the one before")
            << false << QStringList {"busy",   "start 1", "done 1", "start 2",
                                     "done 2", "start 3", "done 3", "idle"};
    QTest::newRow("jobs not started yet are dropped by a clear")
            << true << QStringList {"busy", "start 1", "done 1", "idle"};
}

void TestBusSession::jobsRunInTurn()
{
    QFETCH(bool, clearAfterFirst);
    QFETCH(QStringList, events);
    // No port is opened here; the tests check the queue alone.
    BusSession bus(QStringLiteral("/dev/null"), {});
    QStringList seen;
    connect(&bus, &BusSession::busyChanged, this,
            [&](bool busy) { seen.append(busy ? "busy" : "idle"); });
    for (int job = 1; job <= 3; ++job) {
        bus.enqueue([&, job] {
            seen.append(QStringLiteral("start %1").arg(job));
            // Each job ends later, from the event loop, as one on the bus would.
            QTimer::singleShot(job == 1 ? 30 : 1, this, [&, job] {
                seen.append(QStringLiteral("done %1").arg(job));
                // The clear comes before jobDone(), so jobs 2 and 3 are gone when the bus looks
                // for the next one.
                if (clearAfterFirst)
                    bus.clear();
                bus.jobDone();
            });
        });
    }
    // Nothing starts inside enqueue(): whoever queues a job finishes setting it up first.
    QCOMPARE(seen, QStringList {"busy"});
    // "idle" is the last expected event, so the wait ends once the queue has run dry.
    QTRY_COMPARE_WITH_TIMEOUT(seen.last(), QStringLiteral("idle"), TestSupport::timeLimit(5000));
    QCOMPARE(seen, events);
}

// The slow bus holds up only itself: the quick one's read is over first, though it began last.
void TestBusSession::busesRunSideBySide()
{
    ReaderBus slowBus;
    ReaderBus quickBus;
    QVERIFY(slowBus.start());
    QVERIFY(quickBus.start());
    // A 150 ms delay on one bus against none on the other makes the finishing order show whether
    // the buses wait for each other.
    slowBus.addReader(ReaderAddress)->setLatencyMs(150);
    quickBus.addReader(ReaderAddress)->setLatencyMs(0);
    BusSession slow(slowBus.devicePath(), PortLine());
    BusSession quick(quickBus.devicePath(), PortLine());
    QStringList over;
    // Each bus is opened and given its job before the next one, so the slow read starts first.
    for (BusSession *bus : {&slow, &quick}) {
        QSignalSpy opened(bus, &BusSession::opened);
        bus->open();
        QVERIFY(opened.wait(TestSupport::timeLimit(5000)));
        const QString name = bus == &slow ? QStringLiteral("slow") : QStringLiteral("quick");
        bus->enqueue([bus, name, &over] {
            auto *session = new ReaderSession(bus->link(), ReaderAddress, bus);
            QObject::connect(session, &ReaderSession::finished, bus,
                             [bus, session, name, &over](ReaderSession::Result result) {
                                 over.append(name
                                             + (result == ReaderSession::Done ? "" : " failed"));
                                 // Deleted later because finished is still being emitted.
                                 // jobDone() gives up the turn.
                                 session->deleteLater();
                                 bus->jobDone();
                             });
            session->startRead();
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(over.size(), 2, TestSupport::timeLimit(10000));
    QCOMPARE(over, QStringList({"quick", "slow"}));
}

void TestBusSession::lossIsToldOnce()
{
    // Made on the heap with a parent, so it can be deleted in the middle of the test.
    auto *readers = new ReaderBus(this);
    QVERIFY(readers->start());
    BusSession bus(readers->devicePath(), PortLine());
    QSignalSpy lost(&bus, &BusSession::lost);
    QSignalSpy opened(&bus, &BusSession::opened);
    bus.open();
    QVERIFY(opened.wait(TestSupport::timeLimit(5000)));
    // The other end of the line goes away, as an adapter pulled out.
    delete readers;
    // A send on the broken line is what makes the loss noticed.
    bus.link()->sendto(ReaderAddress, "AT+G?");
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, TestSupport::timeLimit(5000));
    // Closing after the loss must not report it a second time.
    bus.close();
    QCOMPARE(lost.count(), 1);
}

QTEST_GUILESS_MAIN(TestBusSession)
#include "tst_bussession.moc"
