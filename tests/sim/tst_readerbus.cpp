#include "framecodec.h"
#include "readerbus.h"
#include "simline.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

Q_DECLARE_METATYPE(ReaderFaults)

namespace {

constexpr uint8_t FirstAddress = 95;
constexpr uint8_t SecondAddress = 33;
const QByteArray ReadDevice = QByteArrayLiteral("AT+L?;+Z?;+G?;+T?;+SCAN?");

QByteArray frame(uint8_t addr, const QByteArray &payload)
{
    return FrameCodec::encode(addr, payload);
}

QByteArray withBadSum(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) + 1);
    return frame;
}

} // namespace

class TestReaderBus : public QObject
{
    Q_OBJECT
private slots:
    void probeIsAnsweredOnlyByTheAddressedReader();
    void badFramesAreIgnored();
    void identification();
    void readingAllQueries();
    void writesRoundTripEveryField();
    void faults_data();
    void faults();
    void firmwareCommandSilencesTheReader();
    void reopeningThePortKeepsTheBusAnswering();
};

void TestReaderBus::probeIsAnsweredOnlyByTheAddressedReader()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    bus.addReader(FirstAddress);
    bus.addReader(SecondAddress);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));
    QSignalSpy seen(&bus, &ReaderBus::frameReceived);

    for (uint8_t address : {FirstAddress, SecondAddress}) {
        QVERIFY(line.send(address, QByteArray()));
        const QList<UARTMessage> replies = line.frames(1);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().addr, address);
        QVERIFY(replies.first().data.isEmpty());
        QVERIFY(line.staysQuiet(100)); // the other reader kept quiet
    }
    QVERIFY(line.send(40, QByteArray()));
    QVERIFY(line.staysQuiet(200));

    // Frames to empty addresses are logged too: a test must see all the program sent.
    QCOMPARE(seen.count(), 3);
    const QList<UARTMessage> received = bus.received();
    QCOMPARE(received.size(), 3);
    QCOMPARE(received.at(0).addr, FirstAddress);
    QCOMPARE(received.at(1).addr, SecondAddress);
    QCOMPARE(received.at(2).addr, uint8_t(40));
    QCOMPARE(bus.commandLog(), QStringList({"", "", ""}));
    bus.clearLog();
    QVERIFY(bus.received().isEmpty());
}

void TestReaderBus::badFramesAreIgnored()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    bus.addReader(FirstAddress);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));

    QVERIFY(line.sendRaw(withBadSum(frame(FirstAddress, "ATI"))));
    QVERIFY(line.staysQuiet(200));
    // Junk and a bad frame do not hide good frames behind them, and two frames in one write
    // get two replies in order.
    QVERIFY(line.sendRaw("\x01junk" + withBadSum(frame(FirstAddress, "AT+P"))
                         + frame(FirstAddress, "AT+P") + frame(FirstAddress, "BOGUS")));
    const QList<UARTMessage> replies = line.frames(2);
    QCOMPARE(replies.size(), 2);
    QCOMPARE(replies.at(0).data, QByteArray("OK\r\n"));
    QCOMPARE(replies.at(1).data, QByteArray("ERROR\r\n"));
    QCOMPARE(bus.commandLog(), QStringList({"AT+P", "BOGUS"}));
}

void TestReaderBus::identification()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    SimulatedReader *reader = bus.addReader(FirstAddress);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));

    const QByteArray reply = line.ask(FirstAddress, "ATI");
    QCOMPARE(reply, reader->identification().toLatin1() + "\r\nOK\r\n");
    QVERIFY(reader->identification().contains("TR-485"));
    QVERIFY(reader->identification().contains("FW "));
}

void TestReaderBus::readingAllQueries()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    bus.addReader(FirstAddress);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));

    QCOMPARE(line.ask(FirstAddress, "AT+[?"), QByteArray("+[=95,10,0,8,115200,10\r\nOK\r\n"));
    QCOMPARE(line.ask(FirstAddress, ReadDevice),
             QByteArray("+L1\r\n+Z1\r\n+G=33\r\n+T500\r\n+SCAN=2\r\nOK\r\n"));
    QCOMPARE(line.ask(FirstAddress, "AT+K?"), QByteArray("+AFFFFFFFFFFFF\r\nOK\r\n"));
    QCOMPARE(line.ask(FirstAddress, "AT+F?"), QByteArray("+F=%u\r\nOK\r\n"));
}

void TestReaderBus::writesRoundTripEveryField()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    SimulatedReader *reader = bus.addReader(FirstAddress, SimulatedReader::PlusModel);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));

    const QByteArray ok("OK\r\n");
    QCOMPARE(line.ask(FirstAddress, "AT+[=7,15,2,8, 9600,25"), ok);
    QCOMPARE(line.ask(FirstAddress, "AT+L0;+Z0;+G=40;+T1234;+SCAN0"), ok);
    QCOMPARE(line.ask(FirstAddress,
                      "AT+KB0123456789AB;+KU89ABCDEF;+KX00112233445566778899AABBCCDDEEFF"),
             ok);
    QCOMPARE(line.ask(FirstAddress, "AT+F=%u;%t"), ok);
    QCOMPARE(line.ask(FirstAddress, "AT+P"), ok);

    const ReaderState state = reader->state();
    QCOMPARE(state.busAddress, 7);
    QCOMPARE(state.stopBitsCode, 15);
    QCOMPARE(state.parity, 2);
    QCOMPARE(state.dataBits, 8);
    QCOMPARE(state.baudRate, 9600);
    QCOMPARE(state.linkTimeout, 25);
    QCOMPARE(state.ledEnabled, false);
    QCOMPARE(state.buzzerEnabled, false);
    QCOMPARE(state.gain, 40);
    QCOMPARE(state.scanOnPowerUp, false);
    QCOMPARE(state.scanInterval, 1234);
    QCOMPARE(state.classicKeyType, 'B');
    QCOMPARE(state.classicKey, QString("0123456789AB"));
    QCOMPARE(state.ultralightKey, QString("89ABCDEF"));
    QCOMPARE(state.plusKey, QString("00112233445566778899AABBCCDDEEFF"));
    QCOMPARE(state.outputFormat, QString("%u;%t"));

    // The new address takes effect only after a device reset: the reader still answers at 95.
    QCOMPARE(line.ask(FirstAddress, "AT+[?"), QByteArray("+[=7,15,2,8,9600,25\r\nOK\r\n"));
    QCOMPARE(line.ask(FirstAddress, ReadDevice),
             QByteArray("+L0\r\n+Z0\r\n+G=40\r\n+T1234\r\n+SCAN=0\r\nOK\r\n"));
    QCOMPARE(line.ask(FirstAddress, "AT+K?"),
             QByteArray("+B0123456789AB\r\n+U89ABCDEF\r\n"
                        "+X00112233445566778899AABBCCDDEEFF\r\nOK\r\n"));
    QCOMPARE(line.ask(FirstAddress, "AT+F?"), QByteArray("+F=%u;%t\r\nOK\r\n"));
}

void TestReaderBus::faults_data()
{
    QTest::addColumn<ReaderFaults>("faults");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("expected"); // every byte on the line; empty: silence
    QTest::addColumn<int>("minDelayMs");
    QTest::addColumn<bool>("inPieces");

    const QByteArray probeReply = frame(FirstAddress, QByteArray());
    const QByteArray okReply = frame(FirstAddress, "OK\r\n");
    ReaderFaults faults;

    QTest::newRow("none") << faults << QByteArray() << probeReply << 0 << false;

    faults = {};
    faults.delayMs = 250;
    QTest::newRow("delay") << faults << QByteArray() << probeReply << 250 << false;

    faults = {};
    faults.pieceSize = 3;
    QTest::newRow("pieces") << faults << QByteArray("AT+P") << okReply << 0 << true;

    faults = {};
    faults.junkBefore = QByteArray("\x00\xAA\x7E\x05", 4);
    QTest::newRow("junk") << faults << QByteArray() << faults.junkBefore + probeReply << 0 << false;

    faults = {};
    faults.badSumFirst = true;
    QTest::newRow("bad sum first")
            << faults << QByteArray("AT+P") << withBadSum(okReply) + okReply << 0 << false;

    faults = {};
    faults.replyFromAddress = 0x21;
    QTest::newRow("other address")
            << faults << QByteArray() << frame(0x21, QByteArray()) << 0 << false;

    faults = {};
    faults.answerTwice = true;
    QTest::newRow("twice") << faults << QByteArray("AT+P") << okReply + okReply << 0 << false;

    faults = {};
    faults.silent = true;
    QTest::newRow("silent") << faults << QByteArray() << QByteArray() << 0 << false;

    faults = {};
    faults.silentTo = "ATI";
    QTest::newRow("silent to it") << faults << QByteArray("ATI") << QByteArray() << 0 << false;
    QTest::newRow("silent to another") << faults << QByteArray() << probeReply << 0 << false;

    faults = {};
    faults.errorTo = "AT+F?";
    QTest::newRow("error to it") << faults << QByteArray("AT+F?")
                                 << frame(FirstAddress, "ERROR\r\n") << 0 << false;
    QTest::newRow("error to another") << faults << QByteArray("AT+P") << okReply << 0 << false;

    faults = {};
    faults.delayMs = 100;
    faults.pieceSize = 1;
    faults.junkBefore = "zz";
    faults.badSumFirst = true;
    faults.answerTwice = true;
    QTest::newRow("all at once") << faults << QByteArray("AT+P")
                                 << "zz" + withBadSum(okReply) + okReply + okReply << 100 << true;
}

void TestReaderBus::faults()
{
    QFETCH(ReaderFaults, faults);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, expected);
    QFETCH(int, minDelayMs);
    QFETCH(bool, inPieces);

    ReaderBus bus;
    QVERIFY(bus.start());
    bus.addReader(FirstAddress)->setFaults(faults);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(line.send(FirstAddress, command));
    if (expected.isEmpty()) {
        QVERIFY(line.staysQuiet(300));
        return;
    }
    int reads = 0;
    const QByteArray bytes = line.rawBytes(expected.size(), 3000, &reads);
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    QVERIFY2(clock.elapsed() >= minDelayMs, qPrintable(QString::number(clock.elapsed())));
    if (inPieces)
        QVERIFY2(reads > 1, "the reply came in a single read");
    QVERIFY(line.staysQuiet(50));
}

void TestReaderBus::firmwareCommandSilencesTheReader()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    SimulatedReader *reader = bus.addReader(FirstAddress);
    bus.addReader(SecondAddress);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));

    QCOMPARE(line.ask(FirstAddress, "AT+X"), QByteArray("OK\r\n"));
    QVERIFY(reader->inBootLoader());
    QVERIFY(line.send(FirstAddress, QByteArray()));
    QVERIFY(line.send(FirstAddress, "ATI"));
    QVERIFY(line.staysQuiet(300));
    // Only that reader went away; the bus itself still carries replies.
    QCOMPARE(line.ask(SecondAddress, "AT+P"), QByteArray("OK\r\n"));
}

void TestReaderBus::reopeningThePortKeepsTheBusAnswering()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    bus.addReader(FirstAddress);
    SimLine line;
    for (int round = 0; round < 3; ++round) {
        QVERIFY(line.open(bus.devicePath()));
        QCOMPARE(line.ask(FirstAddress, "AT+P"), QByteArray("OK\r\n"));
        line.close();
    }
    // With no one on the line the simulator must not busy-loop on a hang-up: an idle spell of
    // the event loop costs next to no CPU time.
    const std::clock_t before = std::clock();
    QTest::qWait(300);
    const double cpuMs = 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
    QVERIFY2(cpuMs < 100, qPrintable(QString::number(cpuMs)));
    QVERIFY(line.open(bus.devicePath()));
    QCOMPARE(line.ask(FirstAddress, "AT+P"), QByteArray("OK\r\n"));
}

QTEST_GUILESS_MAIN(TestReaderBus)
#include "tst_readerbus.moc"
