/*
 * Drives a simulated reader bus end to end. Each test starts a ReaderBus, adds SimulatedReader
 * objects at addresses and opens a SimLine, or a bare descriptor, on the bus's device path. It
 * then checks the framed replies, their timing and what the bus logged. SimLine and the helpers
 * below wait through the event loop, so the in-process bus can read, answer and transmit while a
 * test waits. Faults, line settings and power cycles are set on the reader or the bus before the
 * line talks; line settings written over the wire take effect only at a power cycle.
 */
#include "framecodec.h"
#include "readerbus.h"
#include "simline.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

// Registers both types with the meta-type system so QTest::addColumn and QFETCH can carry them in
// data rows.
Q_DECLARE_METATYPE(ReaderFaults)
Q_DECLARE_METATYPE(ReaderState)

namespace {

// Two distinct reader addresses used throughout; SecondAddress is also the new address written in
// the power-cycle test.
constexpr uint8_t FirstAddress = 95;
constexpr uint8_t SecondAddress = 33;
// Five ';'-separated queries in one command; the reply has one line per part, then a single OK.
const QByteArray ReadDevice = QByteArrayLiteral("AT+L?;+Z?;+G?;+T?;+SCAN?");

QByteArray frame(uint8_t addr, const QByteArray &payload)
{
    // The tests build every expected reply with the same encoder, so raw byte comparisons match
    // exactly.
    return FrameCodec::encode(addr, payload);
}

QByteArray withBadSum(QByteArray frame)
{
    // Adds one to the final byte so the frame no longer checks out; a char of 0xFF wraps to 0x00,
    // so the byte changes in every case.
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) + 1);
    return frame;
}

// Writes all of `bytes` to a non-blocking descriptor, letting the bus read whenever it is full.
bool writeAll(int fd, const QByteArray &bytes, ReaderBus &bus)
{
    // Offset of the first byte not yet written; the 30 s deadline bounds the whole loop.
    int at = 0;
    const QDeadlineTimer deadline(30000);
    while (at < bytes.size() && !deadline.hasExpired()) {
        // The descriptor is non-blocking, so a full buffer shows up as -1 with EAGAIN rather than
        // a stall, and a short write simply advances the offset.
        const ssize_t written = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (written > 0) {
            at += int(written);
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            // Any error other than EAGAIN or EINTR ends the write as failed.
            return false;
        } else {
            // Full buffer or zero bytes written: waiting up to 100 ms on the spy runs the event
            // loop so the bus can read and make room. A timeout just retries.
            QSignalSpy handled(&bus, &ReaderBus::frameReceived);
            handled.wait(100);
        }
    }
    // False when the deadline passed with bytes still unwritten.
    return at == bytes.size();
}

// Everything the bus still has for the line, read until it has nothing more to send.
QByteArray readAll(int fd, ReaderBus &bus)
{
    QByteArray bytes;
    char chunk[4096];
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // Non-blocking: an empty line returns -1 with EAGAIN, which is handled the same as zero
        // bytes.
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, int(got));
            continue;
        }
        // Stops only when nothing is readable and the bus holds nothing more to transmit;
        // otherwise it waits up to 100 ms for the next transmission.
        if (bus.pendingBytes() == 0)
            break;
        QSignalSpy sent(&bus, &ReaderBus::transmitted);
        sent.wait(100);
    }
    return bytes;
}

// A default ReaderState with only the line fields changed. Parity and stop bits use the reader's
// codes, e.g. parity 2 with stop code 15 in the rows named even with 1.5 stop bits.
ReaderState withLine(int baudRate, int parity, int stopBitsCode)
{
    ReaderState state;
    state.baudRate = baudRate;
    state.parity = parity;
    state.stopBitsCode = stopBitsCode;
    return state;
}

} // namespace

class TestReaderBus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void probeIsAnsweredOnlyByTheAddressedReader();
    void badFramesAreIgnored();
    void identification();
    void readingAllQueries();
    void writesRoundTripEveryField();
    void faults_data();
    void faults();
    void repeatsItsLastReplyUntilTheFaultIsOff();
    void floodKeepsTheBusBounded_data();
    void floodKeepsTheBusBounded();
    void firmwareCommandSilencesTheReader();
    void reopeningThePortKeepsTheBusAnswering();
    void replyTakesItsLatencyAndWireTime_data();
    void replyTakesItsLatencyAndWireTime();
    void readerHearsOnlyItsOwnLine_data();
    void readerHearsOnlyItsOwnLine();
    void connectivityWriteTakesEffectAtPowerCycle();
    void factoryReadersArePoweredOneAtATime();
};

void TestReaderBus::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestReaderBus::probeIsAnsweredOnlyByTheAddressedReader()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    bus.addReader(FirstAddress);
    bus.addReader(SecondAddress);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));
    // Counts every frame the bus takes off the line, whether or not a reader has that address.
    QSignalSpy seen(&bus, &ReaderBus::frameReceived);

    for (uint8_t address : {FirstAddress, SecondAddress}) {
        QVERIFY(line.send(address, QByteArray()));
        const QList<UARTMessage> replies = line.frames(1);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().addr, address);
        QVERIFY(replies.first().data.isEmpty());
        QVERIFY(line.staysQuiet(100)); // the other reader kept quiet
    }
    // No reader sits at 40: the frame is logged but nobody answers.
    QVERIFY(line.send(40, QByteArray()));
    QVERIFY(line.staysQuiet(200));

    // Frames to empty addresses are logged too: a test must see all the program sent.
    QCOMPARE(seen.count(), 3);
    const QList<UARTMessage> received = bus.received();
    QCOMPARE(received.size(), 3);
    QCOMPARE(received.at(0).addr, FirstAddress);
    QCOMPARE(received.at(1).addr, SecondAddress);
    QCOMPARE(received.at(2).addr, uint8_t(40));
    // Each probe's empty payload logs as an empty command, one per frame.
    QCOMPARE(bus.commandLog(), QStringList({"", "", ""}));
    // clearLog empties the received frames as well as the command log.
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

    // A lone frame with a corrupted last byte draws no reply at all.
    QVERIFY(line.sendRaw(withBadSum(frame(FirstAddress, "ATI"))));
    QVERIFY(line.staysQuiet(200));
    // Junk and a bad frame do not hide good frames behind them, and two frames in one write
    // get two replies in order.
    QVERIFY(line.sendRaw("\x01junk" + withBadSum(frame(FirstAddress, "AT+P"))
                         + frame(FirstAddress, "AT+P") + frame(FirstAddress, "BOGUS")));
    // Only the two intact frames count: AT+P gets OK, the unknown BOGUS gets ERROR, and the log
    // holds just those two.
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

    // ask returns the bare payload: the reader's own identification text followed by the OK
    // trailer.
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

    // Defaults as the reader reports them: six comma-separated connectivity items with no spaces,
    // and only the classic key entry on the default model.
    QCOMPARE(line.ask(FirstAddress, "AT+[?"), QByteArray("+[=95,10,0,8,115200,10\r\nOK\r\n"));
    QCOMPARE(line.ask(FirstAddress, ReadDevice),
             QByteArray("+L1\r\n+Z1\r\n+G=33\r\n+T500\r\n+SCAN=2\r\nOK\r\n"));
    QCOMPARE(line.ask(FirstAddress, "AT+K?"), QByteArray("+AFFFFFFFFFFFF\r\nOK\r\n"));
    // The stored output format is the literal text %u.
    QCOMPARE(line.ask(FirstAddress, "AT+F?"), QByteArray("+F=%u\r\nOK\r\n"));
}

void TestReaderBus::writesRoundTripEveryField()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    // The plus model is needed here; a classic reader answers ERROR to the +KU key part.
    SimulatedReader *reader = bus.addReader(FirstAddress, SimulatedReader::PlusModel);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));

    const QByteArray ok("OK\r\n");
    // Written in the program's form, with a space before the baud rate; the query later reports it
    // without the space.
    QCOMPARE(line.ask(FirstAddress, "AT+[=7,15,2,8, 9600,25"), ok);
    QCOMPARE(line.ask(FirstAddress, "AT+L0;+Z0;+G=40;+T1234;+SCAN0"), ok);
    QCOMPARE(line.ask(FirstAddress,
                      "AT+KB0123456789AB;+KU89ABCDEF;+KX00112233445566778899AABBCCDDEEFF"),
             ok);
    QCOMPARE(line.ask(FirstAddress, "AT+F=%u;%t"), ok);
    QCOMPARE(line.ask(FirstAddress, "AT+P"), ok);

    // state() reflects every write at once, including the address and line fields that govern the
    // wire only after a power cycle.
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
    // On the plus model the key query lists three entries, each with its type letter, then OK.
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

    // A probe is answered with an empty frame from the same address; expected values are built
    // from these two frames.
    const QByteArray probeReply = frame(FirstAddress, QByteArray());
    const QByteArray okReply = frame(FirstAddress, "OK\r\n");
    ReaderFaults faults;

    QTest::newRow("none") << faults << QByteArray() << probeReply << 0 << false;

    // Each row starts from default faults, so only the fields set after the reset differ.
    faults = {};
    faults.delayMs = 250;
    QTest::newRow("delay") << faults << QByteArray() << probeReply << 250 << false;

    faults = {};
    faults.pieceSize = 3;
    QTest::newRow("pieces") << faults << QByteArray("AT+P") << okReply << 0 << true;

    faults = {};
    // The junk bytes must reach the line unchanged, just ahead of the reply.
    faults.junkBefore = QByteArray("\x00\xAA\x7E\x05", 4);
    QTest::newRow("junk") << faults << QByteArray() << faults.junkBefore + probeReply << 0 << false;

    faults = {};
    faults.badSumFirst = true;
    // A corrupted copy goes out first, then the good reply; both are in the expected bytes.
    QTest::newRow("bad sum first")
            << faults << QByteArray("AT+P") << withBadSum(okReply) + okReply << 0 << false;

    faults = {};
    // The reply frame carries this address instead of the one the command was sent to.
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
    // silentTo matches the command text: ATI goes unanswered, while the probe in the next row,
    // with the same faults, is answered.
    faults.silentTo = "ATI";
    QTest::newRow("silent to it") << faults << QByteArray("ATI") << QByteArray() << 0 << false;
    QTest::newRow("silent to another") << faults << QByteArray() << probeReply << 0 << false;

    faults = {};
    // Only this exact command gets ERROR; the next row, with the same faults, shows AT+P still
    // answered OK.
    faults.errorTo = "AT+F?";
    QTest::newRow("error to it") << faults << QByteArray("AT+F?")
                                 << frame(FirstAddress, "ERROR\r\n") << 0 << false;
    QTest::newRow("error to another") << faults << QByteArray("AT+P") << okReply << 0 << false;

    faults = {};
    faults.strayStartByte = true;
    QTest::newRow("stray start byte")
            << faults << QByteArray() << "\x7E" + probeReply << 0 << false;
    // Kept on from the previous row: combined with answerTwice, the stray byte comes before each
    // copy.
    faults.answerTwice = true;
    QTest::newRow("stray start byte before each copy")
            << faults << QByteArray("AT+P") << "\x7E" + okReply + "\x7E" + okReply << 0 << false;

    faults = {};
    // Only the empty probe is answered repeatedly; the next row, with the same faults, shows AT+P
    // answered once.
    faults.probeAnswers = 3;
    QTest::newRow("probe answered three times")
            << faults << QByteArray() << probeReply + probeReply + probeReply << 0 << false;
    QTest::newRow("other commands answered once")
            << faults << QByteArray("AT+P") << okReply << 0 << false;

    faults = {};
    // A 240-byte identification replaces the default text in the ATI reply.
    faults.identification = QByteArray(240, 'W');
    QTest::newRow("identification")
            << faults << QByteArray("ATI")
            << frame(FirstAddress, faults.identification + "\r\nOK\r\n") << 0 << false;

    // The faults combine on the wire in this order: junk, the bad copy, the good reply, then its
    // duplicate. The bytes arrive one at a time after at least 100 ms.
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
    // An empty expectation means silence: 300 ms without a single byte passes.
    if (expected.isEmpty()) {
        QVERIFY(line.staysQuiet(300));
        return;
    }
    int reads = 0;
    // Collects exactly the expected number of bytes and counts the reads, so replies sent in
    // pieces can be told apart.
    const QByteArray bytes = line.rawBytes(expected.size(), 3000, &reads);
    // Compared as spaced hex so a failure shows which byte differs.
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    // The delay is a lower bound only; the message prints the elapsed time.
    QVERIFY2(clock.elapsed() >= minDelayMs, qPrintable(QString::number(clock.elapsed())));
    if (inPieces)
        QVERIFY2(reads > 1, "the reply came in a single read");
    // Nothing may follow the expected bytes.
    QVERIFY(line.staysQuiet(50));
}

void TestReaderBus::repeatsItsLastReplyUntilTheFaultIsOff()
{
    constexpr int IntervalMs = 40;
    ReaderBus bus;
    QVERIFY(bus.start());
    SimulatedReader *reader = bus.addReader(FirstAddress);
    ReaderFaults faults;
    // The reader re-sends its latest reply every 40 ms until the faults are cleared.
    faults.repeatEveryMs = IntervalMs;
    reader->setFaults(faults);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(line.send(FirstAddress, "AT+P"));
    QList<UARTMessage> replies = line.frames(4);
    QCOMPARE(replies.size(), 4);
    for (const UARTMessage &reply : replies)
        QCOMPARE(reply.data, QByteArray("OK\r\n"));
    // The answer, then three repetitions that each waited for the interval.
    QVERIFY2(clock.elapsed() >= 3 * IntervalMs, qPrintable(QString::number(clock.elapsed())));

    // From a newer reply on, that one is repeated.
    const QByteArray formatReply("+F=%u\r\nOK\r\n");
    QVERIFY(line.send(FirstAddress, "AT+F?"));
    replies = line.frames(6);
    QCOMPARE(replies.size(), 6);
    while (!replies.isEmpty() && replies.first().data != formatReply)
        replies.removeFirst(); // repetitions of the old reply still on their way
    // Of six frames, at least two must be the new reply, its first sending included.
    QVERIFY(replies.size() >= 2);
    for (const UARTMessage &reply : replies)
        QCOMPARE(reply.data, formatReply);

    // Clearing the faults stops the repetitions: nothing is transmitted for five intervals.
    reader->setFaults({});
    QSignalSpy sent(&bus, &ReaderBus::transmitted);
    QVERIFY(!sent.wait(5 * IntervalMs));
}

void TestReaderBus::floodKeepsTheBusBounded_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("answers at once") << 0; // replies wait for room on the line
    QTest::newRow("answers late") << 1000; // replies also wait for their turn in the queue
}

// A program that sends frames without end and never reads the replies: the bus keeps the last
// frames and a bounded backlog of replies, not everything it ever saw.
void TestReaderBus::floodKeepsTheBusBounded()
{
    QFETCH(int, delayMs);
    // Far more commands than the log keeps, so the log can only hold the most recent ones.
    constexpr int FloodFrames = 40000;
    ReaderBus bus;
    QVERIFY(bus.start());
    ReaderFaults faults;
    faults.delayMs = delayMs;
    bus.addReader(FirstAddress)->setFaults(faults);
    // A bare descriptor: a serial port object would read the replies behind our back.
    const int fd = ::open(QFile::encodeName(bus.devicePath()).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });

    // The closing AT+F? marks the end: once it is the last received frame, the bus has read the
    // whole flood.
    const QByteArray flood
            = frame(FirstAddress, "AT+P").repeated(FloodFrames) + frame(FirstAddress, "AT+F?");
    QVERIFY(writeAll(fd, flood, bus));
    QTRY_COMPARE_WITH_TIMEOUT(bus.received().last().data, QByteArray("AT+F?"),
                              TestSupport::timeLimit(10000));

    const QList<UARTMessage> log = bus.received();
    // The log holds exactly its cap, still led by AT+P frames, and the untransmitted replies stay
    // within MaxPendingBytes.
    QCOMPARE(log.size(), int(ReaderBus::MaxLoggedFrames));
    QCOMPARE(log.first().data, QByteArray("AT+P"));
    QCOMPARE(bus.commandLog().size(), int(ReaderBus::MaxLoggedFrames));
    QVERIFY2(bus.pendingBytes() <= ReaderBus::MaxPendingBytes,
             qPrintable(QString::number(bus.pendingBytes())));
    if (delayMs > 0)
        return; // the backlog would take minutes to drain at that pace

    // What did reach the line is whole frames, fewer than were asked for, and the bus still
    // answers once the program reads again.
    QByteArray backlog = readAll(fd, bus);
    const QList<UARTMessage> replies = FrameCodec::decode(backlog);
    // Nothing is left over after decoding, so only whole frames reached the line.
    QVERIFY(backlog.isEmpty());
    QVERIFY(!replies.isEmpty());
    // Fewer replies than commands: some were dropped to keep the backlog bounded.
    QVERIFY2(replies.size() < FloodFrames, qPrintable(QString::number(replies.size())));
    for (const UARTMessage &reply : replies)
        QVERIFY(reply.data == "OK\r\n" || reply.data == "+F=%u\r\nOK\r\n");
    // After the drain, a fresh command gets exactly one OK frame.
    QVERIFY(writeAll(fd, frame(FirstAddress, "AT+P"), bus));
    QSignalSpy answered(&bus, &ReaderBus::transmitted);
    QVERIFY(answered.wait(5000));
    QCOMPARE(readAll(fd, bus), frame(FirstAddress, "OK\r\n"));
}

void TestReaderBus::firmwareCommandSilencesTheReader()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    SimulatedReader *reader = bus.addReader(FirstAddress);
    bus.addReader(SecondAddress);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));

    // AT+X answers OK, then puts that reader in its boot loader.
    QCOMPARE(line.ask(FirstAddress, "AT+X"), QByteArray("OK\r\n"));
    QVERIFY(reader->inBootLoader());
    // Neither a probe nor ATI is answered from now on.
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
    // Three open, ask and close rounds check that a hang-up on the program's side does not stop
    // the bus.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(line.open(bus.devicePath()));
        QCOMPARE(line.ask(FirstAddress, "AT+P"), QByteArray("OK\r\n"));
        line.close();
    }
    // With no one on the line the simulator must not busy-loop on a hang-up: an idle spell of
    // the event loop costs next to no CPU time.
    const std::clock_t before = std::clock();
    QTest::qWait(300);
    // std::clock counts this process's CPU time, so 300 ms of waiting must use under 100 ms of it.
    const double cpuMs = 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
    QVERIFY2(cpuMs < 100, qPrintable(QString::number(cpuMs)));
    QVERIFY(line.open(bus.devicePath()));
    QCOMPARE(line.ask(FirstAddress, "AT+P"), QByteArray("OK\r\n"));
}

void TestReaderBus::replyTakesItsLatencyAndWireTime_data()
{
    QTest::addColumn<bool>("paced");
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBitsCode");
    QTest::addColumn<int>("bitsPerByte"); // in halves
    // bitsPerByte counts half-bits so that 1.5 stop bits stays a whole number: 1 start + 8 data +
    // 1 parity + 1.5 stop = 11.5 bits gives 23. The unpaced row uses 0, which removes wire time
    // from the bound.
    QTest::newRow("latency only") << false << 150 << 115200 << 0 << 10 << 0;
    QTest::newRow("paced at 9600, 8N1") << true << 0 << 9600 << 0 << 10 << 20;
    QTest::newRow("paced at 9600, even, two stop bits") << true << 0 << 9600 << 2 << 20 << 24;
    QTest::newRow("paced at 9600, odd, 1.5 stop bits, latency")
            << true << 40 << 9600 << 1 << 15 << 23;
}

// Lower bounds only: a loaded machine may always be slower, never faster than the wire.
void TestReaderBus::replyTakesItsLatencyAndWireTime()
{
    QFETCH(bool, paced);
    QFETCH(int, latencyMs);
    QFETCH(int, baudRate);
    QFETCH(int, parity);
    QFETCH(int, stopBitsCode);
    QFETCH(int, bitsPerByte);
    ReaderBus bus;
    QVERIFY(bus.start());
    // When paced, the bus sends each reply at the reader's line speed instead of all at once.
    bus.setPaced(paced);
    SimulatedReader *reader = bus.addReader(FirstAddress);
    // Line settings apply at a power cycle, so powerCycle must follow setState.
    reader->setState(withLine(baudRate, parity, stopBitsCode));
    reader->powerCycle();
    reader->setLatencyMs(latencyMs);
    ReaderFaults faults;
    faults.identification = QByteArray(240, 'x'); // a long reply: its wire time dominates
    reader->setFaults(faults);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));

    const QByteArray reply = frame(FirstAddress, faults.identification + "\r\nOK\r\n");
    // Wire time in ms is bytes × half-bits × 1000 / (2 × baud). For a 252-byte frame at 9600 8N1
    // that is 252 × 20 × 1000 / 19200 = 262 after integer division.
    const qint64 wireMs = qint64(reply.size()) * bitsPerByte * 1000 / (2 * baudRate);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(line.send(FirstAddress, "ATI"));
    // The 10 s timeout leaves room for the slowest row; only the lower bound below is checked.
    QCOMPARE(line.rawBytes(reply.size(), 10000), reply);
    const qint64 elapsedMs = clock.elapsed();
    QVERIFY2(elapsedMs >= latencyMs + wireMs,
             qPrintable(QStringLiteral("%1 ms, expected at least %2 + %3 ms")
                                .arg(elapsedMs)
                                .arg(latencyMs)
                                .arg(wireMs)));
}

void TestReaderBus::readerHearsOnlyItsOwnLine_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<ReaderState>("readerLine");
    QTest::addColumn<int>("portBaud");
    QTest::addColumn<int>("portParity");
    QTest::addColumn<int>("portStopBits");
    QTest::addColumn<bool>("answers");
    using P = QSerialPort;
    const ReaderState factory;
    // A default ReaderState is the factory line, matching the port's opening settings of 115200,
    // no parity, one stop bit.
    QTest::newRow("factory line") << true << factory << 115200 << int(P::NoParity)
                                  << int(P::OneStop) << true;
    QTest::newRow("other speed") << true << factory << 9600 << int(P::NoParity) << int(P::OneStop)
                                 << false;
    QTest::newRow("other parity") << true << factory << 115200 << int(P::OddParity)
                                  << int(P::OneStop) << false;
    QTest::newRow("other stop bits")
            << true << factory << 115200 << int(P::NoParity) << int(P::TwoStop) << false;
    // A reader set to 1.5 stop bits hears a port set to two stop bits.
    QTest::newRow("19200 even 1.5 stop, heard as two")
            << true << withLine(19200, 2, 15) << 19200 << int(P::EvenParity) << int(P::TwoStop)
            << true;
    QTest::newRow("odd is not even") << true << withLine(19200, 2, 10) << 19200 << int(P::OddParity)
                                     << int(P::OneStop) << false;
    // 115201 has no named QSerialPort baud constant but must still match by value.
    QTest::newRow("a speed without a constant") << true << withLine(115201, 0, 10) << 115201
                                                << int(P::NoParity) << int(P::OneStop) << true;
    // With line checking off, the reader answers whatever the port's settings.
    QTest::newRow("not checked: any line")
            << false << factory << 9600 << int(P::OddParity) << int(P::TwoStop) << true;
}

void TestReaderBus::readerHearsOnlyItsOwnLine()
{
    QFETCH(bool, checked);
    QFETCH(ReaderState, readerLine);
    QFETCH(int, portBaud);
    QFETCH(int, portParity);
    QFETCH(int, portStopBits);
    QFETCH(bool, answers);
    ReaderBus bus;
    QVERIFY(bus.start());
    bus.setLineChecked(checked);
    SimulatedReader *reader = bus.addReader(FirstAddress);
    // The state carries an address too; setting it keeps the reader at FirstAddress after the
    // power cycle.
    readerLine.busAddress = FirstAddress;
    reader->setState(readerLine);
    reader->powerCycle();
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));
    QVERIFY(line.setLine(portBaud, QSerialPort::Parity(portParity),
                         QSerialPort::StopBits(portStopBits)));

    QVERIFY(line.send(FirstAddress, "AT+P"));
    if (answers)
        QCOMPARE(line.frames(1).size(), 1);
    else
        QVERIFY(line.staysQuiet(300));
    QCOMPARE(bus.commandLog(), QStringList({"AT+P"})); // the frame was on the wire either way
}

void TestReaderBus::connectivityWriteTakesEffectAtPowerCycle()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    bus.setLineChecked(true);
    SimulatedReader *reader = bus.addReader(FirstAddress);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));
    QVERIFY(line.setLine(115200, QSerialPort::NoParity, QSerialPort::OneStop));

    // Writes address 33, parity code 2 and 19200 baud; the reply is OK, but nothing changes on the
    // wire yet.
    QCOMPARE(line.ask(FirstAddress, "AT+[=33,10,2,8, 19200,10"), QByteArray("OK\r\n"));
    QCOMPARE(line.ask(FirstAddress, "AT+P"), QByteArray("OK\r\n"));
    // It reports what it will use, and goes on listening where it was.
    QCOMPARE(line.ask(FirstAddress, "AT+[?"), QByteArray("+[=33,10,2,8,19200,10\r\nOK\r\n"));
    QCOMPARE(reader->address(), FirstAddress);
    // The new address is not live yet: a probe to it goes unanswered.
    QVERIFY(line.send(SecondAddress, QByteArray()));
    QVERIFY(line.staysQuiet(200));

    // The power cycle applies the written address and line, and the bus's address lookup follows
    // it.
    bus.powerCycle();
    QCOMPARE(reader->address(), SecondAddress);
    QCOMPARE(bus.reader(SecondAddress), reader);
    QVERIFY(!bus.reader(FirstAddress));
    QVERIFY(line.send(SecondAddress, QByteArray())); // still at the old line: not heard
    QVERIFY(line.staysQuiet(200));
    // Only once the port matches the new line does the reader hear again, and only at its new
    // address.
    QVERIFY(line.setLine(19200, QSerialPort::EvenParity, QSerialPort::OneStop));
    QVERIFY(line.send(FirstAddress, QByteArray()));
    QVERIFY(line.staysQuiet(200));
    QCOMPARE(line.ask(SecondAddress, "AT+P"), QByteArray("OK\r\n"));
}

void TestReaderBus::factoryReadersArePoweredOneAtATime()
{
    ReaderBus bus;
    QVERIFY(bus.start());
    // The returned readers take turns at ReaderBus::FactoryAddress in list order.
    const QList<SimulatedReader *> fresh = bus.addFactoryReaders(3);
    QCOMPARE(fresh.size(), 3);
    SimLine line;
    QVERIFY(line.open(bus.devicePath()));
    // Passes only when exactly one frame answers the probe and 150 ms of silence follows it.
    const auto probeFactoryAddress = [&line] {
        return line.send(ReaderBus::FactoryAddress, QByteArray()) && line.frames(1).size() == 1
                && line.staysQuiet(150); // one answer only: no two readers powered there
    };

    QVERIFY(probeFactoryAddress());
    QCOMPARE(bus.reader(ReaderBus::FactoryAddress), fresh.at(0));
    // Commissions the first reader to address 1, keeping the factory line settings so the
    // unchanged port still reaches it.
    QCOMPARE(line.ask(ReaderBus::FactoryAddress, "AT+[=1,10,0,8, 115200,10"), QByteArray("OK\r\n"));
    bus.powerCycle(); // the first, commissioned, stays on at its new address
    QVERIFY(fresh.at(0)->isPowered());
    QCOMPARE(bus.reader(1), fresh.at(0));
    QCOMPARE(bus.reader(ReaderBus::FactoryAddress), fresh.at(1));
    QVERIFY(probeFactoryAddress());
    QCOMPARE(line.ask(1, "AT+P"), QByteArray("OK\r\n"));

    bus.powerCycle(); // the second was left as it came: it is unplugged for the third
    QVERIFY(!fresh.at(1)->isPowered());
    QCOMPARE(bus.reader(ReaderBus::FactoryAddress), fresh.at(2));
    QVERIFY(probeFactoryAddress());
    QCOMPARE(line.ask(1, "AT+P"), QByteArray("OK\r\n"));
}

QTEST_GUILESS_MAIN(TestReaderBus)
#include "tst_readerbus.moc"
