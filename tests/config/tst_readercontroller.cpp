#include "bussession.h"
#include "readerbus.h"
#include "readercontroller.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QSignalSpy>
#include <QtTest>

// The controller on a simulated bus, without a window.
class TestReaderController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stoppedBeforeItsTurn_data();
    void stoppedBeforeItsTurn();
};

void TestReaderController::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestReaderController::stoppedBeforeItsTurn_data()
{
    QTest::addColumn<int>("stopped"); // sequences started and stopped before the one that runs
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
}

// A sequence stopped while it waited for the bus never reaches the reader, and gives the bus back:
// the one started after it runs to its end, and the bus is free once that is over.
void TestReaderController::stoppedBeforeItsTurn()
{
    QFETCH(int, stopped);
    REQUIRE_PSEUDO_TERMINAL();
    ReaderBus readers;
    QVERIFY(readers.start());
    readers.addReader(0x5F);
    UARTCommunicator link;
    QVERIFY(link.open(readers.devicePath()));
    link.setTarget(0x5F);
    BusSession bus(&link, readers.devicePath(), PortLine());
    ReaderController controller(&link, &bus);
    QSignalSpy finished(&controller, &ReaderController::finished);
    QSignalSpy busy(&bus, &BusSession::busyChanged);

    for (int i = 0; i < stopped; ++i) {
        controller.start(ReaderSequence::read());
        QVERIFY(controller.holdsBus());
        controller.stop();
        QVERIFY(!controller.holdsBus());
    }
    controller.start(ReaderSequence::read());
    QVERIFY(finished.wait(TestSupport::timeLimit(5000)));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<ReaderSession::Result>(), ReaderSession::Done);
    QVERIFY(!controller.holdsBus());
    QTRY_VERIFY_WITH_TIMEOUT(!bus.isBusy(), TestSupport::timeLimit(2000));
    QCOMPARE(busy.last().first().toBool(), false);
    // One read reached the reader: four queries, nothing of the stopped ones.
    QCOMPARE(readers.commandLog().size(), 4);
}

QTEST_MAIN(TestReaderController)
#include "tst_readercontroller.moc"
