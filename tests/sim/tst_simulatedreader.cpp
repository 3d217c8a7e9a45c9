/*
 * Exercises SimulatedReader on its own, with no bus or serial line: each test calls handle with a
 * command payload and checks the reply text, the state it leaves and the effect of faults. handle
 * returns an optional; no value means the reader stays silent, while an empty array is the answer
 * to the empty probe. The data table covers queries, writes in the program's exact forms,
 * malformed writes that must answer ERROR, and unknown commands, on the classic or plus model.
 */
#include "simulatedreader.h"
#include "testsupport.h"

#include <QtTest>

namespace {

// The two trailers replies end with; each reply is compared whole, trailer included.
const QByteArray Ok = QByteArrayLiteral("OK\r\n");
const QByteArray Error = QByteArrayLiteral("ERROR\r\n");

} // namespace

class TestSimulatedReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void handle_data();
    void handle();
    void failedWriteChangesNothing();
    void silenceAndErrorFaults();
    void identificationFault_data();
    void identificationFault();
};

void TestSimulatedReader::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestSimulatedReader::handle_data()
{
    QTest::addColumn<bool>("plus");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    // A plus-model key of 32 hex digits, matching the default value the plus model reports for +X.
    const QByteArray keyX = QByteArray(32, 'F');
    // The probe is answered with an empty reply, not with silence.
    QTest::newRow("probe") << false << QByteArray() << QByteArray("");
    QTest::newRow("ATI") << false << QByteArray("ATI")
                         << QByteArray("Tagvane RFID reader TR-485\r\nFW 2.4.1\r\nOK\r\n");
    QTest::newRow("connectivity query")
            << false << QByteArray("AT+[?") << QByteArray("+[=95,10,0,8,115200,10\r\nOK\r\n");
    QTest::newRow("device query") << false << QByteArray("AT+L?;+Z?;+G?;+T?;+SCAN?")
                                  << QByteArray(
                                             "+L1\r\n+Z1\r\n+G=33\r\n+T500\r\n+SCAN=2\r\nOK\r\n");
    QTest::newRow("keys, classic")
            << false << QByteArray("AT+K?") << QByteArray("+AFFFFFFFFFFFF\r\n") + Ok;
    // Only the plus model lists the +U and +X keys after the classic entry.
    QTest::newRow("keys, plus") << true << QByteArray("AT+K?")
                                << "+AFFFFFFFFFFFF\r\n+UFFFFFFFF\r\n+X" + keyX + "\r\n" + Ok;
    QTest::newRow("format query") << false << QByteArray("AT+F?") << QByteArray("+F=%u\r\nOK\r\n");
    QTest::newRow("apply") << false << QByteArray("AT+P") << Ok;
    QTest::newRow("firmware") << false << QByteArray("AT+X") << Ok;

    // Writes in the forms the program sends them.
    QTest::newRow("connectivity write") << false << QByteArray("AT+[=1,10,0,8, 9600,10") << Ok;
    QTest::newRow("device write") << false << QByteArray("AT+L1;+Z0;+G=33;+T500;+SCAN2") << Ok;
    QTest::newRow("classic key write") << false << QByteArray("AT+KB112233445566") << Ok;
    QTest::newRow("all keys write") << true << "AT+KA112233445566;+KU11223344;+KX" + keyX << Ok;
    // 32 characters is the longest format accepted; the 33-character row further down answers
    // ERROR.
    QTest::newRow("format write, 32 chars") << false << "AT+F=" + QByteArray(32, 'x') << Ok;
    QTest::newRow("format write, empty") << false << QByteArray("AT+F=") << Ok;
    // Characters outside Latin-1 reach the reader as "?", which must not read as a query.
    QTest::newRow("format write ending in ?") << false << "AT+F=" + QByteArray(32, '?') << Ok;

    // Malformed writes.
    QTest::newRow("five connectivity items") << false << QByteArray("AT+[=1,10,0,8, 9600") << Error;
    // The stop-bit codes accepted in these tests are 10 and 15; 12 is rejected.
    QTest::newRow("stop bits 12") << false << QByteArray("AT+[=1,12,0,8, 9600,10") << Error;
    QTest::newRow("address 255") << false << QByteArray("AT+[=255,10,0,8, 9600,10") << Error;
    // The scan setting reads back as +SCAN=2 by default, yet writing 1 answers ERROR.
    QTest::newRow("scan on as 1") << false << QByteArray("AT+SCAN1") << Error;
    QTest::newRow("led 2") << false << QByteArray("AT+L2") << Error;
    QTest::newRow("gain 60") << false << QByteArray("AT+G=60") << Error;
    QTest::newRow("interval not a number") << false << QByteArray("AT+Tabc") << Error;
    QTest::newRow("short classic key") << false << QByteArray("AT+KA1122334455") << Error;
    QTest::newRow("key not hex") << false << QByteArray("AT+KAGG2233445566") << Error;
    QTest::newRow("key type C") << false << QByteArray("AT+KC112233445566") << Error;
    // +KU is accepted only by the plus model, so this combined write fails on a classic reader.
    QTest::newRow("ultralight key on classic")
            << false << QByteArray("AT+KA112233445566;+KU11223344") << Error;
    QTest::newRow("format write, 33 chars") << false << "AT+F=" + QByteArray(33, 'x') << Error;
    // A trailing ';' leaves an empty part, which fails the whole command.
    QTest::newRow("trailing semicolon") << false << QByteArray("AT+L1;") << Error;

    // Unknown commands.
    QTest::newRow("unknown query") << false << QByteArray("AT+Q?") << Error;
    // Command names are case-sensitive.
    QTest::newRow("lower case") << false << QByteArray("ati") << Error;
    QTest::newRow("bare AT") << false << QByteArray("AT") << Error;
    QTest::newRow("not a command") << false << QByteArray("hello") << Error;
}

void TestSimulatedReader::handle()
{
    QFETCH(bool, plus);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);

    // Same address for every row; only the model comes from the data.
    SimulatedReader reader(95, plus ? SimulatedReader::PlusModel : SimulatedReader::Classic);
    const std::optional<QByteArray> answer = reader.handle(command);
    // Every row expects an answer, so has_value must hold even for the probe.
    QVERIFY(answer.has_value());
    QCOMPARE(*answer, reply);
}

void TestSimulatedReader::failedWriteChangesNothing()
{
    SimulatedReader reader(95);
    // The first part is fine, the second is not: the reader keeps none of it.
    QCOMPARE(*reader.handle("AT+L0;+G=99"), Error);
    // The defaults, LED on and gain 33, survive the ERROR.
    QCOMPARE(reader.state().ledEnabled, true);
    QCOMPARE(reader.state().gain, 33);
    // The same first part with a valid gain succeeds, so the failure came from gain 99 alone.
    QCOMPARE(*reader.handle("AT+L0;+G=18"), Ok);
    QCOMPARE(reader.state().ledEnabled, false);
    QCOMPARE(reader.state().gain, 18);
}

void TestSimulatedReader::silenceAndErrorFaults()
{
    SimulatedReader reader(95);
    ReaderFaults faults;
    // An empty, non-null silentTo matches only the empty probe. errorTo matches one exact command,
    // so AT+F=abd, one character off, is accepted.
    faults.silentTo = QByteArray("");
    faults.errorTo = "AT+F=abc";
    reader.setFaults(faults);

    QVERIFY(!reader.handle(QByteArray()).has_value()); // empty, not null: the probe
    QCOMPARE(*reader.handle("AT+F=abc"), Error);
    QCOMPARE(reader.state().outputFormat, QString("%u")); // an error reply applies nothing
    QCOMPARE(*reader.handle("AT+F=abd"), Ok);

    faults = {};
    // silent drops every command, so the AT+X below never reaches the boot loader.
    faults.silent = true;
    reader.setFaults(faults);
    QVERIFY(!reader.handle("ATI").has_value());
    QVERIFY(!reader.handle("AT+X").has_value());
    QVERIFY(!reader.inBootLoader()); // a command it did not hear does nothing
}

void TestSimulatedReader::identificationFault_data()
{
    QTest::addColumn<QByteArray>("identification");
    QTest::addColumn<QByteArray>("lines"); // what the reader answers before its OK

    QTest::newRow("one line") << QByteArray("Other reader") << QByteArray("Other reader");
    QTest::newRow("two lines") << QByteArray("A\r\nB") << QByteArray("A\r\nB");
    QTest::newRow("empty, not null") << QByteArray("") << QByteArray("");
    // 249 characters plus the 6-byte trailer make exactly 255.
    QTest::newRow("fills a frame") << QByteArray(249, 'W') << QByteArray(249, 'W');
    // A reply is one frame of at most 255 bytes, "\r\nOK\r\n" included.
    QTest::newRow("longer than a frame") << QByteArray(300, 'W') << QByteArray(249, 'W');
}

void TestSimulatedReader::identificationFault()
{
    QFETCH(QByteArray, identification);
    QFETCH(QByteArray, lines);

    SimulatedReader reader(95);
    ReaderFaults faults;
    faults.identification = identification;
    reader.setFaults(faults);
    QCOMPARE(*reader.handle("ATI"), lines + "\r\nOK\r\n");
    // identification() reports the text as the reader sends it, after any cut.
    QCOMPARE(reader.identification(), QString::fromLatin1(lines));
}

QTEST_GUILESS_MAIN(TestSimulatedReader)
#include "tst_simulatedreader.moc"
