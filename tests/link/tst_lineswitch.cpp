#include "lineswitch.h"
#include "uartcommunicator.h"

#include "refusingserialserver.h"
#include "testsupport.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr uint8_t ReaderAddress = 0x05;
// The server's port cannot do this rate and keeps the one it has.
constexpr int RefusedRate = 921600;

PortLine line(quint32 baud, LineSettings::Parity parity, int dataBits = 8)
{
    PortLine line;
    line.baud = baud;
    line.parity = parity;
    line.dataBits = dataBits;
    return line;
}

} // namespace

class TestLineSwitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void followsTheLineRules_data();
    void followsTheLineRules();
};

void TestLineSwitch::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestLineSwitch::followsTheLineRules_data()
{
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<PortLine>("to");
    QTest::addColumn<bool>("open");     // at the end
    QTest::addColumn<bool>("reopened"); // closed and opened anew on the way
    QTest::addColumn<bool>("taken");    // line() is `to` at the end
    QTest::addColumn<QString>("refusal");

    const PortLine slow = line(19200, LineSettings::Parity::None);
    const PortLine refused = line(RefusedRate, LineSettings::Parity::None);
    const PortLine evenSlow = line(19200, LineSettings::Parity::Even);
    const PortLine evenRefused = line(RefusedRate, LineSettings::Parity::Even);
    {
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        row("speed on the open port") << true << slow << true << false << true << QString();
        // The port stays open at the line it had.
        row("speed refused") << true << refused << true << false << false
                             << "did not take the line speed 921600: it answered 115200.";
        row("other framing opens anew") << true << evenSlow << true << true << true << QString();
        row("other data bits open anew") << true << line(19200, LineSettings::Parity::None, 7)
                                         << true << true << true << QString();
        // Opened anew, the port would not take the whole line: it is closed.
        row("other framing at a refused speed")
                << true << evenRefused << false << true << false
                << "did not take the line settings 921600 8E1: it answered the speed 115200.";
        row("closed port opened") << false << slow << true << false << true << QString();
    }
}

// A speed alone changes on the open port, other framing opens the port anew, and a speed
// refused leaves the line where it was.
void TestLineSwitch::followsTheLineRules()
{
    QFETCH(bool, openFirst);
    QFETCH(PortLine, to);
    QFETCH(bool, open);
    QFETCH(bool, reopened);
    QFETCH(bool, taken);
    QFETCH(QString, refusal);

    RefusingSerialServer server(ReaderAddress, {RefusedRate});
    QVERIFY(server.isListening());
    const PortLine from = line(115200, LineSettings::Parity::None);
    UARTCommunicator link;
    if (openFirst) {
        QSignalSpy opened(&link, &UARTCommunicator::opened);
        link.startOpen(server.url(), from);
        QVERIFY2(opened.wait(TestSupport::timeLimit(10000)), qPrintable(link.openFailureText()));
    }
    LineSwitch lines(&link, server.url(), from);
    QSignalSpy disconnected(&link, &UARTCommunicator::disconnected);

    QSignalSpy switched(&lines, &LineSwitch::switched);
    lines.startUse(to);
    QCOMPARE(switched.count(), 0);
    QVERIFY(switched.wait(TestSupport::timeLimit(10000)));
    QCOMPARE(switched.count(), 1);
    const bool stillOpen = switched.at(0).at(0).toBool();
    QCOMPARE(stillOpen, open);
    QCOMPARE(link.isOpen(), open);
    QCOMPARE(disconnected.count() > 0, reopened);
    QCOMPARE(lines.line(), taken ? to : from);
    QVERIFY2(lines.refusal().endsWith(refusal), qPrintable(lines.refusal()));
    QCOMPARE(lines.refusal().isEmpty(), refusal.isEmpty());
    if (!open)
        return;
    // The port carries frames at the end, whichever way it got there.
    QVERIFY(link.sendto(ReaderAddress, "ATI"));
    QTRY_VERIFY_WITH_TIMEOUT(link.pending(), TestSupport::timeLimit(5000));
    QCOMPARE(link.get().data, QByteArray("Tagvane test reader\r\nOK\r\n"));
}

QTEST_GUILESS_MAIN(TestLineSwitch)
#include "tst_lineswitch.moc"
