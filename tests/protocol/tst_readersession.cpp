/*
 * Drives a reader session, a bus scanner and a command-line tool against a simulated RS485 bus,
 * then checks each operation's result code and the exact commands the bus logged. Before every
 * case, init builds a fresh ReaderBus and a UARTCommunicator opened on its device path, and
 * cleanup deletes both, so readers, faults and logs never carry over from one case to the next.
 * Operations only start in their call and end later through a signal, so the helpers spy on that
 * signal, start the operation and wait for it. Fault settings on each simulated reader (error
 * replies, silence, a wrong reply address, repeats, pushes, delays) produce the edge cases that
 * sessions and scans must survive.
 */
#include "busscanner.h"
#include "configfields.h"
#include "editedreaderstate.h"
#include "readerbus.h"
#include "readersession.h"
#include "tagvanectl.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace ReaderCommands;

// Registering ReaderFaults with the meta-type system lets it serve as a QTest data column, which
// addColumn and QFETCH need.
Q_DECLARE_METATYPE(ReaderFaults)

namespace {

// Every single-reader case puts its reader here, and the session addresses it. The scan cases use
// 0x21 and 0x40 instead.
constexpr uint8_t ReaderAddress = 0x5F;
// The four commands a full read sends, in this order and grouping. Cases compare the bus's command
// log against this list, so any change to how a read batches its queries must change this list
// too.
const QStringList ReadCommandTexts = {"AT+[?", "AT+L?;+Z?;+G?;+T?;+SCAN?", "AT+K?", "AT+F?"};

// The session's operations run by signals; a case waits for the one that ends them.
template<typename Signal>
int awaitResult(ReaderSession &session, Signal signal, const std::function<void()> &start)
{
    // The spy exists before start() runs, so an emission inside the call is still recorded. The
    // isEmpty check then skips the wait, because the signal has already arrived.
    QSignalSpy over(&session, signal);
    start();
    // If the limit runs out, -1 is returned in place of a result code, so the case's comparison
    // fails and does not hang.
    if (over.isEmpty() && !over.wait(TestSupport::timeLimit(20000)))
        return -1;
    // The first argument of the first emission is the operation's result code.
    return over.first().first().toInt();
}

int readInto(ReaderSession &session, ReaderConfig &config)
{
    // The caller's config is replaced only on Done, so a failed read leaves whatever it held
    // before.
    const int result = awaitResult(session, &ReaderSession::finished, [&] { session.startRead(); });
    if (result == ReaderSession::Done)
        config = session.config();
    return result;
}

int exchangeOf(ReaderSession &session, const QByteArray &command, QByteArray &reply)
{
    const int result = awaitResult(session, &ReaderSession::exchanged,
                                   [&] { session.startExchange(command); });
    // The reply is copied whatever the result, so a failed exchange hands back whatever the
    // session holds.
    reply = session.reply();
    return result;
}

int runOf(ReaderSession &session, ReaderSequence &sequence)
{
    const int result
            = awaitResult(session, &ReaderSession::finished, [&] { session.startRun(sequence); });
    // The sequence is copied back so the caller can see per-step results and the summary the run
    // filled in.
    sequence = session.sequence();
    return result;
}

QList<uint8_t> probeOf(BusScanner &scanner, int first, int last)
{
    QSignalSpy over(&scanner, &BusScanner::probeFinished);
    scanner.startProbe(first, last);
    // A timeout returns {0xFF}, a list no case expects, so the comparison fails and does not pass
    // by accident.
    if (!over.wait(TestSupport::timeLimit(20000)))
        return {0xFF};
    return scanner.found();
}

} // namespace

class TestReaderSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readsEveryField_data();
    void readsEveryField();
    void writeThenReadBack();
    void failures_data();
    void failures();
    void earlierFramesAreNoReply();
    void toolReportsReadBackMismatch();
    void formatLineShownSafely_data();
    void formatLineShownSafely();
    void differencesHideKeys_data();
    void differencesHideKeys();
    void scanListsReadersOnce_data();
    void scanListsReadersOnce();
    void scanListsOnlyItsProbesReplies_data();
    void scanListsOnlyItsProbesReplies();
    void operationsEndAfterTheirCall_data();
    void operationsEndAfterTheirCall();
    void cancelEndsTheWait_data();
    void cancelEndsTheWait();
    void firmwareHandoff_data();
    void firmwareHandoff();
    void sessionMayBeDeletedWhenOver();

private:
    // Both are owned by the test object and replaced in each init, so each case starts on an empty
    // bus with an empty command log.
    ReaderBus *m_bus = nullptr;
    UARTCommunicator *m_link = nullptr;
};

void TestReaderSession::initTestCase()
{
    // Runs once before every case, so the settings the code under test reads stay separate from
    // the user's own.
    TestSupport::isolateSettings();
}

void TestReaderSession::init()
{
    m_bus = new ReaderBus(this);
    QVERIFY(m_bus->start());
    m_link = new UARTCommunicator(this);
    // The baud rate is passed through the settings-style key map that open() takes.
    QVERIFY(m_link->open(m_bus->devicePath(), {{"RS485/Baud", 115200}}));
}

void TestReaderSession::cleanup()
{
    // The link is deleted before the bus whose device path it has open.
    delete m_link;
    delete m_bus;
}

void TestReaderSession::readsEveryField_data()
{
    QTest::addColumn<int>("model");
    QTest::newRow("classic: no optional keys") << int(SimulatedReader::Classic);
    QTest::newRow("plus: both optional keys") << int(SimulatedReader::PlusModel);
}

void TestReaderSession::readsEveryField()
{
    QFETCH(int, model);
    const bool plus = model == SimulatedReader::PlusModel;
    // The model decides whether the reader holds the two optional keys. The command list checked
    // below is the same for both models.
    SimulatedReader *reader = m_bus->addReader(ReaderAddress, SimulatedReader::Model(model));
    const ReaderState state = TestSupport::editedReaderState();
    reader->setState(state);

    ReaderSession session(m_link, ReaderAddress);
    ReaderConfig config;
    // The stale value tests that a read which finds no optional key clears the field. On the
    // Classic model, has_value() must end up false.
    config.ultralightKey = QStringLiteral("stale");
    QCOMPARE(readInto(session, config), int(ReaderSession::Done));
    QCOMPARE(m_bus->commandLog(), ReadCommandTexts);

    QCOMPARE(config.busAddress, state.busAddress);
    QCOMPARE(config.stopBitsCode, state.stopBitsCode);
    QCOMPARE(config.parity, state.parity);
    QCOMPARE(config.baudRate, state.baudRate);
    QCOMPARE(config.linkTimeout, state.linkTimeout);
    QCOMPARE(config.ledEnabled, state.ledEnabled);
    QCOMPARE(config.buzzerEnabled, state.buzzerEnabled);
    QCOMPARE(config.gain, state.gain);
    QCOMPARE(config.scanOnPowerUp, state.scanOnPowerUp);
    QCOMPARE(config.scanInterval, state.scanInterval);
    QCOMPARE(config.classicKeyType, state.classicKeyType);
    QCOMPARE(config.classicKey, state.classicKey);
    // The optional keys are present exactly when the model is the plus one.
    QCOMPARE(config.ultralightKey.has_value(), plus);
    QCOMPARE(config.plusKey.has_value(), plus);
    if (plus) {
        QCOMPARE(*config.ultralightKey, state.ultralightKey);
        QCOMPARE(*config.plusKey, state.plusKey);
    }
    QCOMPARE(config.outputFormat, state.outputFormat);
}

void TestReaderSession::writeThenReadBack()
{
    SimulatedReader *reader = m_bus->addReader(ReaderAddress, SimulatedReader::PlusModel);
    ReaderSession session(m_link, ReaderAddress);
    ReaderConfig before;
    QCOMPARE(readInto(session, before), int(ReaderSession::Done));

    ReaderConfig wanted = before;
    wanted.gain = 20;
    // The format goes out verbatim in "AT+F=%u;x", as the command log below shows.
    wanted.outputFormat = QStringLiteral("%u;x");
    // Only the second and fourth sections are chosen. The summary names them device and format,
    // followed by the reset. The device command carries the unchanged LED, buzzer, interval and
    // scan values read earlier, next to the new gain.
    const WriteSections sections {false, true, false, true};
    // Clearing the log after the first read leaves only the write's commands to compare.
    m_bus->clearLog();
    ReaderSequence write = ReaderSequence::write(wanted, sections);
    QCOMPARE(runOf(session, write), int(ReaderSession::Done));
    QCOMPARE(write.summary(), QStringLiteral("device, format, reset written"));
    QCOMPARE(m_bus->commandLog(),
             QStringList({"AT+L1;+Z1;+G=20;+T500;+SCAN2", "AT+F=%u;x", "AT+P"}));
    QCOMPARE(reader->state().gain, 20);

    ReaderConfig after;
    QCOMPARE(readInto(session, after), int(ReaderSession::Done));
    // With every section compared, the read-back must equal what was written. Against the first
    // read, only gain (33 to 20) and format (%u to %u;x) differ.
    QCOMPARE(ConfigFields::differences(wanted, after, ConfigFields::allSections()), QStringList());
    QCOMPARE(ConfigFields::differences(before, after, ConfigFields::allSections()),
             QStringList({"device.gain: 33 → 20", "format.line: %u → %u;x"}));
}

void TestReaderSession::failures_data()
{
    QTest::addColumn<ReaderFaults>("faults");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("failedCommand");
    QTest::addColumn<int>("commandsSent");

    ReaderFaults error;
    error.errorTo = "AT+K?";
    // ERROR to the third command stops the read there, so three commands reach the bus and the
    // fourth never goes out.
    QTest::newRow("ERROR stops the sequence")
            << error << int(ReaderSession::ErrorReply) << QByteArray("AT+K?") << 3;
    ReaderFaults silent;
    silent.silentTo = "AT+L?;+Z?;+G?;+T?;+SCAN?";
    // Silence to the second command ends the read with NoReply after two commands.
    QTest::newRow("silence runs out the time")
            << silent << int(ReaderSession::NoReply) << QByteArray("AT+L?;+Z?;+G?;+T?;+SCAN?") << 2;
    ReaderFaults otherAddress;
    otherAddress.replyFromAddress = 0x21;
    // A reply naming 0x21 is not from the addressed reader, so the first command counts as
    // unanswered and nothing more is sent.
    QTest::newRow("another address answers nothing")
            << otherAddress << int(ReaderSession::NoReply) << QByteArray("AT+[?") << 1;
    ReaderFaults broadcast;
    broadcast.replyFromAddress = 0xFF;
    // Address 0xFF is treated as no answer too, in the same way as a wrong address.
    QTest::newRow("address 0xFF answers nothing")
            << broadcast << int(ReaderSession::NoReply) << QByteArray("AT+[?") << 1;
}

void TestReaderSession::failures()
{
    QFETCH(ReaderFaults, faults);
    QFETCH(int, result);
    QFETCH(QByteArray, failedCommand);
    QFETCH(int, commandsSent);
    m_bus->addReader(ReaderAddress)->setFaults(faults);

    ReaderSession session(m_link, ReaderAddress);
    // With a short limit, the NoReply rows end quickly, and the elapsed time can be checked
    // against it.
    session.setTimeout(300);
    ReaderConfig config;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(readInto(session, config), result);
    // failedCommand must name the exact command that failed, as sent.
    QCOMPARE(session.failedCommand(), failedCommand);
    QCOMPARE(m_bus->commandLog().size(), commandsSent);
    if (result == ReaderSession::NoReply)
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
}

// A reply repeated at an interval keeps arriving between commands; only what comes after a
// command may answer it, or each command would take the previous one's reply.
void TestReaderSession::earlierFramesAreNoReply()
{
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    ReaderState state;
    state.gain = 44;
    reader->setState(state);
    ReaderSession session(m_link, ReaderAddress);
    QByteArray reply;
    QCOMPARE(exchangeOf(session, "AT+G?", reply), int(ReaderSession::Done));
    QVERIFY(reply.contains("+G=44"));
    // The same reply again, on the line before the next command goes out.
    m_link->sendto(ReaderAddress, "AT+G?");
    // Waits until the stale +G reply is pending on the link, so the next exchange starts with it
    // already queued.
    QTRY_VERIFY(m_link->pending());
    QCOMPARE(exchangeOf(session, "AT+F?", reply), int(ReaderSession::Done));
    // The exchange must skip the queued +G frame and return the reply to AT+F?.
    QVERIFY2(reply.startsWith("+F="), reply.constData());
}

// The simulator's readers keep what they are told, so a reader that loses a value is made here:
// it takes the write, then falls back to its old gain when told to apply.
void TestReaderSession::toolReportsReadBackMismatch()
{
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    // With the reader as context object, the handler goes when the reader does. Seeing the apply
    // command resets gain to 33, undoing the written 40.
    connect(m_bus, &ReaderBus::frameReceived, reader, [reader](const UARTMessage &frame) {
        if (frame.data == "AT+P") {
            ReaderState state = reader->state();
            state.gain = 33;
            reader->setState(state);
        }
    });
    QTemporaryDir dir;
    QFile file(dir.filePath("gain.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A configuration file with only a device section, with gain 40, so the tool writes that
    // section and then reads it back.
    file.write(R"({"kind": "tagvane-reader-configuration", "version": 1, "device": {"led": true, )"
               R"("buzzer": true, "gain": 40, "scanOnPowerUp": true, "scanIntervalMs": 500}})");
    file.close();
    // The tool opens the port itself.
    m_link->close();

    TagvaneCtl tool;
    QSignalSpy finished(&tool, &TagvaneCtl::finished);
    tool.start({"tagvanectl", "write", "-d", m_bus->devicePath(), file.fileName()});
    QVERIFY(finished.wait(TestSupport::timeLimit(10000)));
    // The tool must find 33 where it wrote 40 and end with ReadBackDiffers.
    QCOMPARE(finished.first().first().toInt(), int(TagvaneCtl::ReadBackDiffers));
    // Confirms the apply went out, so the mismatch comes from the fallback and not from a write
    // that never reached the apply step.
    QVERIFY(m_bus->commandLog().contains("AT+P"));
}

void TestReaderSession::formatLineShownSafely_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "%u;%t"
                           << "%u;%t";
    // Control characters turn into \x plus two lowercase hex digits, so an escape sequence cannot
    // act on a terminal showing the value.
    QTest::newRow("terminal escape") << "\x1b[2J%u"
                                     << "\\x1b[2J%u";
    QTest::newRow("tab and DEL") << "a\tb\x7f"
                                 << "a\\x09b\\x7f";
    // 0x9B is escaped even though it is above 0x7F, while é in the last row passes through
    // unchanged.
    QTest::newRow("C1 control") << QString(QChar(0x9B)) + "31m"
                                << "\\x9b31m";
    // A literal backslash is doubled, so typed text "\x1b" shows as "\\x1b" and cannot be mistaken
    // for an escaped ESC.
    QTest::newRow("backslash doubled, so \\x1b typed stays apart") << "\\x1b"
                                                                   << "\\\\x1b";
    QTest::newRow("Latin-1 letters") << "caf\u00e9"
                                     << "caf\u00e9";
}

void TestReaderSession::formatLineShownSafely()
{
    QFETCH(QString, format);
    QFETCH(QString, shown);
    ReaderConfig config;
    config.outputFormat = format;
    const QList<ConfigFields::Field> fields
            = ConfigFields::fields(config, WriteSections {false, false, false, true});
    QCOMPARE(fields.size(), 1);
    QCOMPARE(fields.first().value, shown);
}

void TestReaderSession::differencesHideKeys_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("expected");
    // Keys compare without regard to case, so differing letter case yields no difference at all.
    QTest::newRow("same digits, other case") << "a0a1a2a3a4a5"
                                             << "A0A1A2A3A4A5" << QStringList();
    QTest::newRow("changed key, digits hidden")
            << "A0A1A2A3A4A5"
            << "FFFFFFFFFFFF" << QStringList {"keys.classicKey: changed"};
    // The empty string leaves the optional key unset. Setting it then reads "added", and clearing
    // it reads "removed".
    QTest::newRow("added optional key") << ""
                                        << "0011AABB" << QStringList {"keys.ultralightKey: added"};
    QTest::newRow("removed optional key") << "0011AABB"
                                          << "" << QStringList {"keys.ultralightKey: removed"};
}

void TestReaderSession::differencesHideKeys()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, expected);
    // Eight digits go to the optional key, others to the Classic key.
    auto configWith = [](const QString &key) {
        ReaderConfig config;
        config.classicKey = QStringLiteral("A0A1A2A3A4A5");
        // For example, "0011AABB" has eight characters and becomes ultralightKey. "FFFFFFFFFFFF"
        // has twelve and replaces classicKey. "" leaves the default Classic key and no optional
        // key.
        if (key.size() == 8)
            config.ultralightKey = key;
        else if (!key.isEmpty())
            config.classicKey = key;
        return config;
    };
    QCOMPARE(ConfigFields::differences(configWith(before), configWith(after),
                                       ConfigFields::allSections()),
             expected);
}

void TestReaderSession::scanListsReadersOnce_data()
{
    QTest::addColumn<ReaderFaults>("faults");
    QTest::addColumn<QList<uint8_t>>("found");

    ReaderFaults often;
    // A reader answering one probe three times must appear in the list once.
    often.probeAnswers = 3;
    QTest::newRow("a probe answered three times") << often << QList<uint8_t> {0x21};
    ReaderFaults repeating;
    // Repeats keep arriving through later probes' waits, and still only one entry is allowed.
    repeating.repeatEveryMs = 5;
    QTest::newRow("a reply repeated for ever") << repeating << QList<uint8_t> {0x21};
    // Asking 255 who it is would make every reader on the bus answer at once.
    ReaderFaults broadcast;
    broadcast.replyFromAddress = 255;
    // A reply that names 255 is never listed.
    QTest::newRow("a reply from the broadcast address") << broadcast << QList<uint8_t> {};
}

void TestReaderSession::scanListsReadersOnce()
{
    QFETCH(ReaderFaults, faults);
    QFETCH(QList<uint8_t>, found);
    m_bus->addReader(0x21)->setFaults(faults);
    BusScanner scanner(m_link);
    // A short per-probe wait keeps the five-address walk from 0x1F to 0x23 fast.
    scanner.setWait(30);
    QCOMPARE(probeOf(scanner, 0x1F, 0x23), found);
}

void TestReaderSession::scanListsOnlyItsProbesReplies_data()
{
    QTest::addColumn<ReaderFaults>("inRange");    // the reader at 0x21
    QTest::addColumn<QByteArray>("outsideAsked"); // what 0x40, outside the range, was sent first
    QTest::addColumn<ReaderFaults>("outside");
    QTest::addColumn<QList<uint8_t>>("found");

    const ReaderFaults plain;
    ReaderFaults floods;
    floods.repeatEveryMs = 3;
    // An empty QByteArray("") is not null, so this row still sends an empty frame to 0x40,
    // starting the flood of repeats.
    QTest::newRow("empty frames flooding from outside the range")
            << plain << QByteArray("") << floods << QList<uint8_t> {0x21};
    ReaderFaults pushes;
    pushes.pushLine = "+CARD=04A1B2C3D4";
    pushes.pushEveryMs = 3;
    QTest::newRow("card lines from outside the range")
            << plain << QByteArray("AT+G?") << pushes << QList<uint8_t> {0x21};
    ReaderFaults silent;
    silent.silent = true;
    ReaderFaults beyond;
    beyond.replyFromAddress = 0x30;
    // The reader at 0x21 replies under 0x30, outside the range, so nothing is listed.
    QTest::newRow("a reply naming an address outside the range")
            << beyond << QByteArray() << silent << QList<uint8_t> {};
    ReaderFaults ahead;
    ahead.replyFromAddress = 0x23;
    // A reply naming 0x23 arrives while 0x21 is being probed. It does not answer 0x23's own probe,
    // so it is not listed either.
    QTest::newRow("a reply naming an address not probed yet")
            << ahead << QByteArray() << silent << QList<uint8_t> {};
    ReaderFaults late;
    late.delayMs = 45;
    // A delay of 45 is longer than the wait of 30, so the reply to 0x21 lands in the next probe's
    // wait, yet it is still listed as 0x21.
    QTest::newRow("a late reply, heard during the next wait")
            << late << QByteArray() << silent << QList<uint8_t> {0x21};
}

// Only the readers in the range that answered their own probe are listed.
void TestReaderSession::scanListsOnlyItsProbesReplies()
{
    QFETCH(ReaderFaults, inRange);
    QFETCH(QByteArray, outsideAsked);
    QFETCH(ReaderFaults, outside);
    QFETCH(QList<uint8_t>, found);
    m_bus->addReader(0x21)->setFaults(inRange);
    m_bus->addReader(0x40)->setFaults(outside);
    // The rows with a null QByteArray() skip the send, because 0x40 is silent in them.
    if (!outsideAsked.isNull()) {
        m_link->sendto(0x40, outsideAsked);
        // Under way before the walk begins.
        QTRY_VERIFY_WITH_TIMEOUT(m_link->queue() >= 2, TestSupport::timeLimit(5000));
    }
    BusScanner scanner(m_link);
    scanner.setWait(30);
    QCOMPARE(probeOf(scanner, 0x1F, 0x23), found);
}

void TestReaderSession::operationsEndAfterTheirCall_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<int>("result");
    QTest::newRow("exchange on a closed port")
            << "exchange" << false << false << int(ReaderSession::PortLost);
    // A cancel before the start makes exchange and read end with NoReply, and makes the hand-off
    // end with NotSent.
    QTest::newRow("exchange once cancelled")
            << "exchange" << true << true << int(ReaderSession::NoReply);
    QTest::newRow("read on a closed port")
            << "read" << false << false << int(ReaderSession::PortLost);
    QTest::newRow("read once cancelled") << "read" << true << true << int(ReaderSession::NoReply);
    QTest::newRow("hand-off on a closed port")
            << "handoff" << false << false << int(FirmwareHandoff::NotSent);
    QTest::newRow("hand-off once cancelled")
            << "handoff" << true << true << int(FirmwareHandoff::NotSent);
}

// A caller connects to the outcome after starting: one told inside the call would be lost.
void TestReaderSession::operationsEndAfterTheirCall()
{
    QFETCH(QString, operation);
    QFETCH(bool, portOpen);
    QFETCH(bool, cancelled);
    QFETCH(int, result);
    m_bus->addReader(ReaderAddress);
    if (!portOpen)
        m_link->close();
    ReaderSession session(m_link, ReaderAddress);
    // Cancelling before any start shows that a cancel persists and stops the next operation before
    // it sends anything.
    if (cancelled)
        session.cancel();
    QSignalSpy exchanged(&session, &ReaderSession::exchanged);
    QSignalSpy finished(&session, &ReaderSession::finished);
    QSignalSpy handedOff(&session, &ReaderSession::handedOff);
    if (operation == "exchange")
        session.startExchange("AT+G?");
    else if (operation == "read")
        session.startRead();
    else
        session.startFirmwareHandoff();
    QSignalSpy &spy = operation == "exchange" ? exchanged
            : operation == "read"             ? finished
                                              : handedOff;
    // Right after the call no outcome has been signalled. It must come later, through the event
    // loop.
    QCOMPARE(spy.count(), 0);
    QVERIFY(spy.wait(TestSupport::timeLimit(5000)));
    QCOMPARE(spy.first().first().toInt(), result);
    // In every row, nothing reaches the bus.
    QCOMPARE(m_bus->commandLog(), QStringList());
}

void TestReaderSession::cancelEndsTheWait_data()
{
    QTest::addColumn<bool>("closePort");
    QTest::addColumn<int>("result");
    QTest::newRow("a cancel") << false << int(ReaderSession::NoReply);
    QTest::newRow("the port closed") << true << int(ReaderSession::PortLost);
}

// A reader that never answers holds a read for its whole time limit unless the wait can be
// ended: then nothing more may go out.
void TestReaderSession::cancelEndsTheWait()
{
    QFETCH(bool, closePort);
    QFETCH(int, result);
    ReaderFaults silent;
    silent.silent = true;
    m_bus->addReader(ReaderAddress)->setFaults(silent);
    ReaderSession session(m_link, ReaderAddress);
    // The very long limit means that only the cancel or the closed port can end the read within
    // the wait below.
    session.setTimeout(600000);
    QSignalSpy finished(&session, &ReaderSession::finished);
    session.startRead();
    // The cancel or close has to come after the first command is out, while the session waits on
    // the silent reader.
    QTRY_COMPARE_WITH_TIMEOUT(m_bus->commandLog().size(), 1, TestSupport::timeLimit(5000));
    if (closePort)
        m_link->close();
    else
        session.cancel();
    QVERIFY(finished.wait(TestSupport::timeLimit(5000)));
    QCOMPARE(finished.first().first().toInt(), result);
    // The first step's own result also records why the wait ended.
    QCOMPARE(session.sequence().steps().first().result,
             closePort ? ReaderSequence::PortLost : ReaderSequence::NoReply);
    // The pause gives any queued next command time to go out. The log must still hold only the
    // first one.
    QTest::qWait(100);
    QCOMPARE(m_bus->commandLog().size(), 1);
}

void TestReaderSession::firmwareHandoff_data()
{
    QTest::addColumn<ReaderFaults>("faults");
    QTest::addColumn<int>("outcome");
    // A silent reader counts as Sent, because a boot loader is not expected to answer.
    QTest::newRow("the boot loader says nothing") << ReaderFaults() << int(FirmwareHandoff::Sent);
    ReaderFaults refuses;
    refuses.errorTo = "AT+X";
    QTest::newRow("ERROR: the reader refused") << refuses << int(FirmwareHandoff::Refused);
    ReaderFaults elsewhere = refuses;
    elsewhere.replyFromAddress = 0x21;
    // ERROR from another address is ignored, so the hand-off still counts as Sent.
    QTest::newRow("another reader's ERROR is no answer") << elsewhere << int(FirmwareHandoff::Sent);
}

void TestReaderSession::firmwareHandoff()
{
    QFETCH(ReaderFaults, faults);
    QFETCH(int, outcome);
    m_bus->addReader(ReaderAddress)->setFaults(faults);
    ReaderSession session(m_link, ReaderAddress);
    QSignalSpy handedOff(&session, &ReaderSession::handedOff);
    session.startFirmwareHandoff();
    QVERIFY(handedOff.wait(TestSupport::timeLimit(10000)));
    QCOMPARE(handedOff.first().first().toInt(), outcome);
    // The hand-off sends AT+X once and nothing else, whatever the outcome.
    QCOMPARE(m_bus->commandLog(), QStringList {"AT+X"});
}

// A front end drops a session in the slot that hears its outcome.
void TestReaderSession::sessionMayBeDeletedWhenOver()
{
    m_bus->addReader(ReaderAddress);
    auto *session = new ReaderSession(m_link, ReaderAddress);
    // The QPointer turns null once the session is deleted, which the wait below polls for.
    QPointer<ReaderSession> watch(session);
    // With the session as context, the connection goes away with it. Deleting it inside its own
    // finished slot is what this case exercises.
    connect(session, &ReaderSession::finished, session, [session] { delete session; });
    session->startRead();
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), TestSupport::timeLimit(10000));
    // The full read completed before the deletion.
    QCOMPARE(m_bus->commandLog(), ReadCommandTexts);
    // Nothing of the deleted session may still run.
    QTest::qWait(50);
}

// A main without a GUI. The event loop it runs is what QSignalSpy::wait and QTRY_* spin while
// operations proceed.
QTEST_GUILESS_MAIN(TestReaderSession)
#include "tst_readersession.moc"
