#include "lostreaderfinder.h"
#include "portsettings.h"
#include "refusingserialserver.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QtTest>

namespace {

constexpr uint8_t LostAddress = 0x30;
const QString Group = QStringLiteral("RS485");
constexpr int StartBaud = 4800;

PortLine lineAt(int baud)
{
    return PortLine::fromParameters(
            {{"RS485/Baud", baud}, {"RS485/Parity", 0}, {"RS485/StopBits", 1}}, Group);
}

} // namespace

class TestLostReaderFinder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedLinesAreNeverTried_data();
    void refusedLinesAreNeverTried();
};

void TestLostReaderFinder::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestLostReaderFinder::refusedLinesAreNeverTried_data()
{
    QTest::addColumn<QList<int>>("refused");
    QTest::addColumn<int>("foundAt");

    QTest::newRow("nothing refused") << QList<int> {} << 115200;
    QTest::newRow("the first rate refused") << QList<int> {115200} << 9600;
    QTest::newRow("two rates refused") << QList<int> {115200, 9600} << 19200;
}

// The serial server keeps its port at 115200 when it refuses a rate, and the reader behind it
// answers at whatever line: only a line the server took may be offered.
void TestLostReaderFinder::refusedLinesAreNeverTried()
{
    QFETCH(QList<int>, refused);
    QFETCH(int, foundAt);
    RefusingSerialServer server(LostAddress, refused);
    QVERIFY(server.isListening());
    UARTCommunicator link;
    QSignalSpy opened(&link, &UARTCommunicator::opened);
    QSignalSpy openFailed(&link, &UARTCommunicator::openFailed);
    // Away from the rates tried first, so that each of them is asked of the server.
    link.startOpen(server.url(), lineAt(StartBaud));
    QTRY_VERIFY_WITH_TIMEOUT(opened.size() + openFailed.size() > 0, TestSupport::timeLimit(5000));
    QVERIFY2(link.isOpen(), qPrintable(link.openFailureText()));

    LostReaderFinder finder(&link, server.url(), lineAt(StartBaud));
    QSignalSpy finished(&finder, &LostReaderFinder::finished);
    QSignalSpy tried(&finder, &LostReaderFinder::tried);
    finder.start(LostAddress, LostAddress);
    QCOMPARE(finished.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestSupport::timeLimit(30000));
    const std::optional<LostReaderFinder::Found> &found = finder.found();
    QVERIFY(found);
    // Each refused line counts as tried, and the line found as the last.
    QCOMPARE(tried.size(), refused.size() + 1);
    QCOMPARE(found->baud, foundAt);
    QCOMPARE(found->addresses, QList<uint8_t> {LostAddress});
    QCOMPARE(finder.refusals().size(), refused.size());
    for (const QString &refusal : finder.refusals())
        QVERIFY2(refusal.contains(server.url()), qPrintable(refusal));
    QCOMPARE(server.framesAfterRefusal(), 0);
    QVERIFY(!finder.portLost());
    QCOMPARE(link.baud(), StartBaud);
}

QTEST_MAIN(TestLostReaderFinder)
#include "tst_lostreaderfinder.moc"
