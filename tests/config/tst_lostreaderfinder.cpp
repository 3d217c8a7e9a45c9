#include "lostreaderfinder.h"
#include "portsettings.h"
#include "refusingserialserver.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QSet>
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
    void commonRatesFirst_data();
    void commonRatesFirst();
    void progressMovesWithTimeLeft();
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

void TestLostReaderFinder::commonRatesFirst_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity"); // LineSettings::Parity

    const int none = int(LineSettings::Parity::None);
    const int odd = int(LineSettings::Parity::Odd);
    const int even = int(LineSettings::Parity::Even);
    QTest::newRow("first") << 0 << 115200 << none;
    QTest::newRow("second") << 1 << 9600 << none;
    QTest::newRow("third") << 2 << 19200 << none;
    QTest::newRow("fourth") << 3 << 38400 << none;
    QTest::newRow("fifth") << 4 << 57600 << none;
    QTest::newRow("the common rates again, odd") << 5 << 115200 << odd;
    QTest::newRow("and even") << 10 << 115200 << even;
    QTest::newRow("the slowest, last of all") << LostReaderFinder::attempts() - 1 << 1200 << even;
}

// The rates readers are given most, without parity first, so that a search over every address
// finds them in minutes; the slow rates, whose probes take longest, come last.
void TestLostReaderFinder::commonRatesFirst()
{
    QFETCH(int, attempt);
    QFETCH(int, baud);
    QFETCH(int, parity);
    const QList<PortLine> lines = LostReaderFinder::lines(lineAt(StartBaud));
    QCOMPARE(lines.size(), LostReaderFinder::attempts());
    QCOMPARE(int(lines.at(attempt).baud), baud);
    QCOMPARE(int(lines.at(attempt).parity), parity);
    // Every line once.
    QSet<QString> distinct;
    for (const PortLine &line : lines)
        distinct.insert(line.shortForm());
    QCOMPARE(distinct.size(), lines.size());
}

// The share done grows with every address probed, not only with each line, and the time left
// is known once the search has a pace.
void TestLostReaderFinder::progressMovesWithTimeLeft()
{
    RefusingSerialServer server(LostAddress, {});
    QVERIFY(server.isListening());
    UARTCommunicator link;
    QSignalSpy opened(&link, &UARTCommunicator::opened);
    link.startOpen(server.url(), lineAt(StartBaud));
    QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), TestSupport::timeLimit(5000));

    LostReaderFinder finder(&link, server.url(), lineAt(StartBaud));
    QList<qint64> done;
    bool estimated = false;
    connect(&finder, &LostReaderFinder::progressed, this, [&] {
        done << finder.doneMs();
        estimated = estimated || finder.estimatedMsLeft().has_value();
        // Stopped within the first line: a few addresses are enough.
        if (done.size() == 3)
            finder.stop();
    });
    QSignalSpy finished(&finder, &LostReaderFinder::finished);
    // Nobody answers below the reader's address.
    finder.start(0, LostAddress - 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestSupport::timeLimit(30000));
    QVERIFY(done.size() >= 3);
    QVERIFY2(done.at(0) > 0 && done.at(0) < done.at(1), qPrintable(QString::number(done.at(0))));
    QVERIFY(done.last() < LostReaderFinder::plannedMs(0, LostAddress - 1));
    QVERIFY(estimated);
    QVERIFY(finder.wasStopped());
    QVERIFY(!finder.found());
    QCOMPARE(finder.triedCount(), 1);
    QCOMPARE(link.baud(), StartBaud);
}

QTEST_MAIN(TestLostReaderFinder)
#include "tst_lostreaderfinder.moc"
