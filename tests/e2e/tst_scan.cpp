#include "simprocess.h"
#include "tagvaneprocess.h"
#include "testsupport.h"

#include <QtTest>

namespace {

constexpr uint8_t ReaderAddress = 0x02;
constexpr int LastBusAddress = 254;
// In place of the program's half second for each silent address.
constexpr int ShortMarginMs = 25;

} // namespace

// The address scan through the built program, on its own. Every silent address costs the
// program about half a second, so a full scan would take over two minutes; the test shortens
// that margin.
class TestScan : public QObject
{
    Q_OBJECT

private slots:
    void scanReadsTheOnlyReader();
};

// One reader on the bus: the whole bus is probed in order, then that reader is identified and
// read at once, with no choice to make.
void TestScan::scanReadsTheOnlyReader()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "0x02"}), qPrintable(sim.errorString()));

    TagvaneProcess program;
    program.setEnvironmentValue(QStringLiteral("TAGVANE_TEST_SCAN_MARGIN_MS"),
                                QString::number(TestSupport::timeLimit(ShortMarginMs)));
    program.start({"--device", sim.devicePath(), "--address", "255"});

    // Whether the adapter echoes what it sends, asked at the first address.
    QStringList expected {SimProcess::expectedLine(0, "ATI")};
    for (int address = 0; address <= LastBusAddress; ++address)
        expected.append(SimProcess::expectedLine(uint8_t(address), QByteArray()));
    for (const char *payload : {"ATI", "AT+[?", "AT+L?;+Z?;+G?;+T?;+SCAN?", "AT+K?", "AT+F?"})
        expected.append(SimProcess::expectedLine(ReaderAddress, payload));

    QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().size() >= expected.size(),
                             TestSupport::timeLimit(60000));
    QCOMPARE(program.process().state(), QProcess::Running);
    QVERIFY(program.terminate());
    QCOMPARE(sim.logLines(), expected);
}

QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
