// tagvanectl against readers and adapters that misbehave the way real buses do: what the tool
// reports must be what the reader holds, and a write that stopped must say what went out.

#include "ctlrun.h"
#include "readerbus.h"
#include "refusingserialserver.h"
#include "tagvanectl.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Registers ReaderFaults with Qt's meta-type system so that QTest data columns and QFETCH can
// carry whole fault sets from each _data function into its test.
Q_DECLARE_METATYPE(ReaderFaults)

namespace {

// The address every single-reader test gives its simulated reader. In connectivity lines it
// appears in decimal as the first field: "+[=95,..." is 0x5F. The tests also match it as "0x5F" in
// text output, JSON and trace lines.
constexpr uint8_t ReaderAddress = 0x5F;
// A line a scanning reader pushes without being asked. The tests expect the tool never to take it
// as a command's reply, and the trace to mark it "set aside".
const QByteArray CardLine = QByteArrayLiteral("+CARD=04A1B2C3D4");
// The key command the tool sends for DeviceKeysFormat's classic key. Its first five characters are
// "AT+KA", so mid(5) yields the key itself, "A0A1A2A3A4A5". The tests look for it in the command
// log and make the reader answer it with ERROR.
const QByteArray KeysWrite = QByteArrayLiteral("AT+KAA0A1A2A3A4A5");

// A configuration with device, keys and format sections but no connectivity, so a write leaves the
// serial line alone. Its gain of 40 differs from the simulated reader's 33, which gives writes
// something to change.
const char DeviceKeysFormat[] = R"({"kind": "tagvane-reader-configuration", "version": 1,
              "device": {"led": true, "buzzer": false, "gain": 40, "scanOnPowerUp": true,
                         "scanIntervalMs": 500},
              "keys": {"classicKeyType": "A", "classicKey": "A0A1A2A3A4A5"},
              "format": {"line": "%u;new"}})";

using Run = CtlRun;

// Indexes into one trace line cut at its tabs, from Time = 0 to Text = 6. TraceColumns, 7, is the
// column count, which is also how traceLines tells trace lines from other messages.
enum TraceColumn { Time, Direction, Address, Length, Sum, Hex, Text, TraceColumns };

// The trace's lines on standard error, each cut into its columns; other messages left out.
QList<QStringList> traceLines(const QByteArray &err)
{
    // Standard error mixes trace lines with the tool's own messages, and the column count alone
    // separates them.
    QList<QStringList> lines;
    for (const QString &line : QString::fromUtf8(err).split(QLatin1Char('\n'))) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        // Only lines with exactly seven tab-separated fields are kept. An empty or ordinary
        // message splits into one field and is dropped.
        if (columns.size() == TraceColumns)
            lines.append(columns);
    }
    return lines;
}

// Builds the form the trace's Hex column is compared against: upper-case pairs separated by
// spaces, so "OK" becomes "4F 4B".
QByteArray hexOf(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper();
}

} // namespace

namespace {

// A document as two runs give it alike: the times of the run and of its readers left out.
QJsonObject withoutTimes(QJsonObject document)
{
    // Start, end and duration differ between any two runs. Removing them lets a plain and a traced
    // run of the same read compare equal.
    for (const char *name : {"started", "ended", "durationMs"})
        document.remove(QLatin1String(name));
    // Each reader object goes through the same function, so its own times go too. The reader gains
    // an empty "readers" array either way, which is harmless because both documents being compared
    // are treated alike.
    QJsonArray readers;
    for (const QJsonValue reader : document.value("readers").toArray())
        readers.append(withoutTimes(reader.toObject()));
    document.insert("readers", readers);
    return document;
}

} // namespace

// Each test starts a fresh simulated bus, adds readers and sets their faults. It then runs the
// tool through CtlRun against the bus's device path and checks exit codes, standard output and
// error, JSON, the bus's command log and any files written.
class TestHostileBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readTakesOnlyTheReply_data();
    void readTakesOnlyTheReply();
    void incompleteRepliesAreNoValues_data();
    void incompleteRepliesAreNoValues();
    void garbledValuesAreNoValues_data();
    void garbledValuesAreNoValues();
    void firmwareRefusalIsAnError_data();
    void firmwareRefusalIsAnError();
    void writeSaysWhatWentOut();
    void writeKeepsTheAddressItAnsweredAt_data();
    void writeKeepsTheAddressItAnsweredAt();
    void writeLeavesOutKeysTheReaderLacks();
    void readBackComparesConnectivity();
    void commissionSaysWhereTheReaderComesBack();
    void portLostEndsTheRun();
    void malformedConnectivityIsNeverBackedUp();
    void unreadableConnectivityIsStillWritten();
    void traceMarksWhatWasNoReply_data();
    void traceMarksWhatWasNoReply();
    void traceMasksKeys_data();
    void traceMasksKeys();
    void traceCoversEveryCommand_data();
    void traceCoversEveryCommand();
    void traceLeavesJsonAlone();
    void scanListsOnlyProbeReplies_data();
    void scanListsOnlyProbeReplies();
    void scanSkipsRefusedRates_data();
    void scanSkipsRefusedRates();
    void echoingAdapterIsNoReader_data();
    void echoingAdapterIsNoReader();

private:
    // Runs the tool with the given arguments. While a bus exists, "-d" and the bus's device path
    // are appended so each run reaches the simulated readers.
    Run tool(const QStringList &arguments);
    // Every call writes to the same "config.json" in this test's temporary directory, so a test
    // that writes twice uses the later contents.
    QString writeFile(const QByteArray &contents);

    // Can be null partway through a test: portLostEndsTheRun deletes the bus itself. tool() and
    // cleanup() both allow for that.
    ReaderBus *m_bus = nullptr;
    QTemporaryDir *m_dir = nullptr;
};

void TestHostileBus::initTestCase()
{
    // Runs once before all tests, so every test and every run of the tool within them shares its
    // effect.
    TestSupport::isolateSettings();
}

void TestHostileBus::init()
{
    m_bus = new ReaderBus(this);
    // A bus that fails to start fails init, and the test function does not run against a missing
    // device.
    QVERIFY(m_bus->start());
    m_dir = new QTemporaryDir;
}

void TestHostileBus::cleanup()
{
    // Reset after deletion so that a test which already deleted the bus is not deleted twice.
    delete m_bus;
    m_bus = nullptr;
    delete m_dir;
}

Run TestHostileBus::tool(const QStringList &arguments)
{
    QStringList all = arguments;
    // After the bus is gone no "-d" is added. A test that needs the port then must pass it itself,
    // as portLostEndsTheRun does.
    if (m_bus)
        all << QStringLiteral("-d") << m_bus->devicePath();
    return CtlRun::of(all);
}

QString TestHostileBus::writeFile(const QByteArray &contents)
{
    // The file sits in the per-test directory, which is removed in cleanup along with whatever the
    // test wrote there.
    return CtlRun::fileWith(m_dir->filePath(QStringLiteral("config.json")), contents);
}

void TestHostileBus::readTakesOnlyTheReply_data()
{
    QTest::addColumn<ReaderFaults>("faults");

    ReaderFaults echo;
    // Each reply is sent again 1 ms later, so a naive reader of the port would take the copy as
    // the next command's answer.
    echo.copyAfterMs = 1;
    QTest::newRow("every reply twice, 1 ms apart") << echo;
    ReaderFaults scanning;
    // Card lines pushed every 2 ms arrive between and during replies for the whole run.
    scanning.pushLine = CardLine;
    scanning.pushEveryMs = 2;
    QTest::newRow("card lines pushed every 2 ms") << scanning;
}

// The identification and the format line are the reader's own, never a key line or a card.
void TestHostileBus::readTakesOnlyTheReply()
{
    QFETCH(ReaderFaults, faults);
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    ReaderState state = reader->state();
    // A format the reader would not have by default. Only the reader's own reply to the format
    // query can carry it, so a misplaced line could not match by chance.
    state.outputFormat = QStringLiteral("%u|%t");
    reader->setState(state);
    reader->setFaults(faults);
    // A reader takes a moment over each command, so pushed lines come in while the tool waits.
    reader->setLatencyMs(5);

    const Run run = tool({"read", "-a", "0x5F", "--json"});
    QCOMPARE(run.exitCode, 0);
    // The first reader entry of the JSON output, narrowed to its configuration object.
    const QJsonObject document = run.json()
                                         .value("readers")
                                         .toArray()
                                         .at(0)
                                         .toObject()
                                         .value("configuration")
                                         .toObject();
    // The identification reply may span lines; the tool reports it with each CR LF replaced by a
    // space, so the expected text is rebuilt the same way.
    QCOMPARE(document.value("identification").toString(),
             reader->identification().replace(QLatin1String("\r\n"), QLatin1String(" ")));
    QCOMPARE(document.value("format").toObject().value("line").toString(), QStringLiteral("%u|%t"));
    // The gain reported must equal the simulated state's gain, not a value taken from some other
    // line.
    QCOMPARE(document.value("device").toObject().value("gain").toInt(), state.gain);
}

void TestHostileBus::incompleteRepliesAreNoValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ReaderFaults>("faults");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    ReaderFaults bareOk;
    bareOk.bareOk = true;
    // Queries that get OK with no value lines make a read fail with exit 3 and the words "lacks
    // the values".
    QTest::newRow("queries answered with a bare OK")
            << QStringList {"read", "-a", "0x5F"} << bareOk << 3 << "lacks the values";
    ReaderFaults empty;
    empty.emptyWriteReplies = true;
    // Empty frames in answer to writes are no reply at all. The first device command, AT+L1, is
    // named, and the run ends with exit 3.
    QTest::newRow("writes answered with an empty frame")
            << QStringList {"write", "-a", "0x5F", "--no-verify", "--timeout", "200"} << empty << 3
            << "no reply to AT+L1";
}

void TestHostileBus::incompleteRepliesAreNoValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(ReaderFaults, faults);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    m_bus->addReader(ReaderAddress)->setFaults(faults);
    // Only write needs a configuration file; it is appended after the options given in the row.
    if (arguments.first() == QLatin1String("write"))
        arguments << writeFile(DeviceKeysFormat);

    const Run run = tool(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(said.toUtf8()), run.err.constData());
    // Whatever failed, no gain value may reach standard output as if it had been read.
    QVERIFY2(!run.out.contains("gain"), run.out.constData());
}

void TestHostileBus::garbledValuesAreNoValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("field");

    const QByteArray device = ReaderCommands::ReadDevice;
    // The reads in these rows ask for JSON, so the error can also be checked as a JSON object.
    const QStringList read {"read", "-a", "0x5F", "--json"};
    QTest::newRow("read, gain no number")
            << read << device << QByteArray("+G=abc") << "device.gain";
    QTest::newRow("read, gain empty") << read << device << QByteArray("+G=") << "device.gain";
    QTest::newRow("read, gain above range")
            << read << device << QByteArray("+G=999") << "device.gain";
    QTest::newRow("read, interval negative")
            << read << device << QByteArray("+T-1") << "device.scanIntervalMs";
    // The second field of the connectivity line goes from the reader's 10 to 12. That value must
    // be rejected and reported under connectivity.stopBits.
    QTest::newRow("read, connectivity stop code")
            << read << QByteArray(ReaderCommands::ReadConnectivity)
            << QByteArray("+[=95,12,0,8,115200,10") << "connectivity.stopBits";
    // The reader's text reaches the terminal with its control characters escaped.
    QTest::newRow("read, interval with an escape")
            << QStringList {"read", "-a", "0x5F"} << device << QByteArray("+T\x1b[2J")
            << "device.scanIntervalMs";
    // check compares the reader against a file, so a garbled value must not produce a "matches"
    // verdict.
    QTest::newRow("check, gain below range")
            << QStringList {"check", "@file", "-a", "0x5F", "--json"} << device
            << QByteArray("+G=5") << "device.gain";
    // With --backup, a garbled value must not be saved into a backup file as the reader's.
    QTest::newRow("write --backup, gain no number")
            << QStringList {"write", "@file", "-a", "0x5F", "--backup", "@backups", "--json"}
            << device << QByteArray("+G=abc") << "device.gain";
}

// A value the field cannot hold is never reported, compared or saved as the reader's: the run
// fails with the field and the reader's line named.
void TestHostileBus::garbledValuesAreNoValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, line);
    QFETCH(QString, field);
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    ReaderFaults faults;
    faults.answerTo = query;
    // The device reply and the connectivity reply as the reader would give them, with every value
    // valid.
    faults.answerWith = query == ReaderCommands::ReadDevice
            ? "+L1\r\n+Z0\r\n+G=33\r\n+T500\r\n+SCAN=2\r\nOK\r\n"
            : "+[=95,10,0,8,115200,10\r\nOK\r\n";
    // The reader's own reply with the one line garbled.
    const QByteArray good = line.startsWith("+G=") ? "+G=33"
            : line.startsWith("+T")                ? "+T500"
                                                   : "+[=95,10,0,8,115200,10";
    faults.answerWith.replace(good, line);
    reader->setFaults(faults);
    const QString backups = m_dir->filePath(QStringLiteral("backups"));
    // The @file and @backups placeholders in the row's arguments become real paths only here,
    // inside the test's temporary directory.
    arguments.replaceInStrings(QStringLiteral("@file"), writeFile(DeviceKeysFormat));
    arguments.replaceInStrings(QStringLiteral("@backups"), backups);

    const Run run = tool(arguments);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(field.toUtf8()), run.err.constData());
    // The expected error text shows the escape byte as two backslashes followed by "x1b". The next
    // check makes sure the raw byte itself never reaches standard error.
    const QByteArray shown = QByteArray(line).replace("\x1b", "\\\\x1b");
    QVERIFY2(run.err.contains(shown), run.err.constData());
    QVERIFY2(!run.err.contains("\x1b"), run.err.constData());
    QVERIFY2(!run.out.contains("matches"), run.out.constData());
    QVERIFY2(!run.out.contains("\"configuration\""), run.out.constData());
    // Rows with --json must carry the failure as error kind "malformed-reply" naming the field.
    // Text rows must not print the interval at all.
    if (arguments.contains("--json")) {
        const QJsonObject error = run.json().value("error").toObject();
        QCOMPARE(error.value("kind").toString(), QStringLiteral("malformed-reply"));
        QVERIFY(error.value("message").toString().contains(field));
    } else {
        QVERIFY2(!run.out.contains("scanIntervalMs"), run.out.constData());
    }
    // AT+P must be absent from the log, as it is when writeSaysWhatWentOut's reset is "not sent".
    QVERIFY(!m_bus->commandLog().contains("AT+P"));
    // Not one backup file may exist, even for the write that asked for one.
    QVERIFY(QDir(backups).entryList(QDir::Files).isEmpty());
}

void TestHostileBus::firmwareRefusalIsAnError_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("result");

    QTest::newRow("OK") << QByteArray("OK\r\n") << 0 << "sent";
    // A boot loader may say nothing at all; that is no refusal.
    QTest::newRow("no answer") << QByteArray() << 0 << "sent";
    QTest::newRow("ERROR") << QByteArray("ERROR\r\n") << 4 << "error-reply";
}

void TestHostileBus::firmwareRefusalIsAnError()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(QString, result);
    ReaderFaults faults;
    // The OK row leaves the faults at their defaults. An empty answer makes the reader silent to
    // the command, and ERROR makes it answer ERROR.
    if (answer.isEmpty())
        faults.silentTo = ReaderCommands::FirmwareUpgrade;
    else if (answer.startsWith("ERROR"))
        faults.errorTo = ReaderCommands::FirmwareUpgrade;
    m_bus->addReader(ReaderAddress)->setFaults(faults);

    const Run run = tool({"firmware", "-a", "0x5F", "--yes", "--json"});
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.json().value("result").toString(), result);
    // In every row the upgrade command reached the bus, whatever the answer was.
    QVERIFY(m_bus->commandLog().contains("AT+X"));
    if (exitCode != 0) {
        // On refusal, the same word is both the overall result and the JSON error's kind.
        QCOMPARE(run.json().value("error").toObject().value("kind").toString(), result);
        QVERIFY2(run.err.contains("ERROR to AT+X"), run.err.constData());
    }
}

void TestHostileBus::writeSaysWhatWentOut()
{
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    const QString oldKey = reader->state().classicKey;
    ReaderFaults faults;
    faults.pushLine = CardLine;
    // Card lines keep arriving throughout the write, so step results must come from real replies.
    faults.pushEveryMs = 7;
    // Only the key command is refused. Device goes through first, and format and reset are never
    // sent.
    faults.errorTo = KeysWrite;
    reader->setFaults(faults);
    const QString file = writeFile(DeviceKeysFormat);

    const Run text = tool({"write", "-a", "0x5F", "--no-verify", file});
    QCOMPARE(text.exitCode, 4);
    QVERIFY2(text.out.contains("0x5F: device written; keys: ERROR; format, reset: not sent"),
             text.out.constData());
    // The fields that did reach the reader, and none of those that did not.
    QVERIFY2(text.out.contains("0x5F: device.gain: 33 \u2192 40"), text.out.constData());
    QVERIFY2(!text.out.contains("format.line"), text.out.constData());
    QCOMPARE(reader->state().classicKey, oldKey);
    QVERIFY(!m_bus->commandLog().contains("AT+P"));

    // The device took its values in the first run: the second leaves it out.
    const Run json = tool({"write", "-a", "0x5F", "--no-verify", "--json", file});
    QCOMPARE(json.exitCode, 4);
    const QJsonObject entry = json.json().value("readers").toArray().at(0).toObject();
    QCOMPARE(entry.value("result").toString(), QStringLiteral("error-reply"));
    QCOMPARE(entry.value("unchanged").toArray(), QJsonArray {QStringLiteral("device")});
    // QJsonObject stores keys in sorted order, which is why "result" comes before "step" in each
    // compact object.
    QCOMPARE(QJsonDocument(entry.value("steps").toArray()).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"result":"error","step":"keys"},)"
                        R"({"result":"not-sent","step":"format"},)"
                        R"({"result":"not-sent","step":"reset"}])"));
}

void TestHostileBus::writeKeepsTheAddressItAnsweredAt_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("dry run") << true;
    QTest::newRow("write") << false;
}

// A connectivity reply altered on the way names another address: a file without one keeps the
// address the reader answered at, so the reader is not moved after its power cycle.
void TestHostileBus::writeKeepsTheAddressItAnsweredAt()
{
    QFETCH(bool, dryRun);
    // 0x81 is 129 in decimal, the number the expected command carries in its first field.
    SimulatedReader *reader = m_bus->addReader(0x81);
    ReaderFaults faults;
    faults.answerTo = "AT+[?";
    // The reply names address 32 (0x20) instead of 129. The space before the baud rate matches the
    // form of the command the tool sends.
    faults.answerWith = "+[=32,10,0,8, 115200,10\r\nOK\r\n";
    reader->setFaults(faults);
    const QString file = writeFile(R"({"kind": "tagvane-reader-configuration", "version": 1,
        "connectivity": {"baud": 19200, "parity": "none", "stopBits": "1", "linkTimeoutMs": 10}})");

    QStringList arguments {"write", "-a", "0x81", "--no-verify", "--json", file};
    if (dryRun)
        arguments << "--dry-run";
    const Run run = tool(arguments);
    // The baud rate would change.
    QCOMPARE(run.exitCode, dryRun ? 6 : 0);
    const QJsonObject entry = run.json().value("readers").toArray().at(0).toObject();
    if (dryRun) {
        // The change list says the reader stays where it answered, against what its reply named.
        const QByteArray changes
                = QJsonDocument(entry.value("changes").toArray()).toJson(QJsonDocument::Compact);
        // The change list names 0x20 as the reported address and keeps 0x81, where the reader
        // actually answered.
        QVERIFY2(changes.contains(R"({"field":"connectivity.address","new":"0x81","old":"0x20"})"),
                 changes.constData());
    } else {
        // The connectivity command keeps address 129 (0x81) and takes the file's baud rate of
        // 19200.
        QVERIFY2(m_bus->commandLog().contains("AT+[=129,10,0,8, 19200,10"),
                 qPrintable(m_bus->commandLog().join(" | ")));
    }
}

// A reader that reports no Ultralight or Plus key would refuse the whole key command with them:
// the file's are left out, and the user told.
void TestHostileBus::writeLeavesOutKeysTheReaderLacks()
{
    m_bus->addReader(ReaderAddress);
    const QString file = writeFile(R"({"kind": "tagvane-reader-configuration", "version": 1,
        "keys": {"classicKeyType": "A", "classicKey": "A0A1A2A3A4A5", "ultralightKey": "11223344",
                 "plusKey": "00112233445566778899AABBCCDDEEFF"}})");

    const Run run = tool({"write", "-a", "0x5F", file});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // QStringList::contains matches whole entries, so the key command sent holds exactly the
    // classic key type and key and nothing more.
    QVERIFY(m_bus->commandLog().contains(QString::fromLatin1(KeysWrite)));
    for (const char *field : {"keys.ultralightKey", "keys.plusKey"})
        QVERIFY2(run.err.contains(QByteArray("0x5F: the reader reports no ") + field),
                 run.err.constData());
}

// The reader takes "AT+[=" with OK but keeps its old line: a query already reports new values
// before the reset, so the read-back shows it.
void TestHostileBus::readBackComparesConnectivity()
{
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    const ReaderState kept = reader->state();
    // Each frame the bus receives is checked. When the connectivity write "AT+[=" arrives, the
    // reader is told to answer that exact frame with a bare OK, which replaces any faults it had.
    connect(m_bus, &ReaderBus::frameReceived, reader, [reader, kept](const UARTMessage &frame) {
        if (frame.data.startsWith("AT+[=")) {
            ReaderFaults faults;
            faults.answerTo = frame.data;
            faults.answerWith = "OK\r\n";
            reader->setFaults(faults);
        }
    });
    const QString file = writeFile(R"({"kind": "tagvane-reader-configuration", "version": 1,
        "connectivity": {"baud": 19200, "parity": "even", "stopBits": "1",
                         "linkTimeoutMs": 10}})");

    const Run run = tool({"write", "-a", "0x5F", file});
    // Exit 5: the write was acknowledged, but reading back shows different values.
    QCOMPARE(run.exitCode, 5);
    // The read-back reports the file's 19200 against the 115200 the reader kept.
    QVERIFY2(run.err.contains("connectivity.baud: 19200 → 115200"), run.err.constData());
    QCOMPARE(reader->state().baudRate, kept.baudRate);
}

void TestHostileBus::commissionSaysWhereTheReaderComesBack()
{
    m_bus->addFactoryReaders(1);
    const QString file = writeFile(DeviceKeysFormat);
    ReaderFaults faults;
    // The device write is the first command after the connectivity.
    faults.errorTo = "AT+L1;+Z0;+G=40;+T500;+SCAN2";
    m_bus->reader(ReaderBus::FactoryAddress)->setFaults(faults);

    // --first 16 gives the new reader address 16, which the message names as 0x10.
    const Run run = tool({"commission", file, "--first", "16", "--wait-timeout", "5"});
    // The run still fails with exit 4, but it must say where the reader will answer after its next
    // power cycle.
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains("after its next power cycle it answers at 0x10"),
             run.err.constData());
    QVERIFY2(run.err.contains("connectivity written; device: ERROR"), run.err.constData());
}

void TestHostileBus::portLostEndsTheRun()
{
    for (uint8_t address : {1, 2, 3})
        m_bus->addReader(address);
    // Kept now, because m_bus is null by the time anything else could ask for the path.
    const QString port = m_bus->devicePath();
    // The adapter goes away as the first reader's write begins.
    connect(m_bus, &ReaderBus::frameReceived, this, [this](const UARTMessage &frame) {
        if (frame.data.startsWith("AT+L1"))
            QTimer::singleShot(0, this, [this] {
                delete m_bus;
                m_bus = nullptr;
            });
    });
    const QString file = writeFile(DeviceKeysFormat);

    // The explicit "-d" names the same path tool() adds while the bus still exists.
    const Run run = tool({"write", "-a", "1,2,3", "--json", file, "-d", port});
    // Exit 2: the port went away. The first reader's entry says port-lost and keeps its steps, and
    // the others were never contacted.
    QCOMPARE(run.exitCode, 2);
    const QJsonArray readers = run.json().value("readers").toArray();
    QCOMPARE(readers.size(), 3);
    QCOMPARE(readers.at(0).toObject().value("result").toString(), QStringLiteral("port-lost"));
    QVERIFY(readers.at(0).toObject().contains("steps"));
    QCOMPARE(readers.at(1).toObject().value("result").toString(), QStringLiteral("not-contacted"));
    QCOMPARE(readers.at(2).toObject().value("result").toString(), QStringLiteral("not-contacted"));
    QVERIFY2(run.err.contains(port.toUtf8()), run.err.constData());
}

void TestHostileBus::malformedConnectivityIsNeverBackedUp()
{
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    ReaderFaults faults;
    faults.answerTo = "AT+[?";
    // A connectivity reply with four fields instead of the six of a good one.
    faults.answerWith = "+[=95,20,1,8\r\nOK\r\n";
    reader->setFaults(faults);
    const QString file = writeFile(DeviceKeysFormat);
    const QString backups = m_dir->filePath(QStringLiteral("backups"));

    // Without --force, the write stops with exit 3. Nothing is applied and no backup is made.
    const Run refused = tool({"write", "-a", "0x5F", "--backup", backups, file});
    QCOMPARE(refused.exitCode, 3);
    QVERIFY2(refused.err.contains("+[=95,20,1,8"), refused.err.constData());
    QVERIFY(!m_bus->commandLog().contains("AT+P"));
    QVERIFY(QDir(backups).entryList(QDir::Files).isEmpty());

    // With --force, the write goes ahead. The backup keeps the device section read from the reader
    // but omits connectivity, which it could not read.
    const Run forced = tool({"write", "-a", "0x5F", "--backup", backups, "--force", file});
    QCOMPARE(forced.exitCode, 0);
    const QStringList saved = QDir(backups).entryList(QDir::Files);
    QCOMPARE(saved.size(), 1);
    QFile backup(QDir(backups).filePath(saved.first()));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    const QJsonObject contents = QJsonDocument::fromJson(backup.readAll()).object();
    QVERIFY(!contents.contains("connectivity"));
    QVERIFY(contents.contains("device"));
}

// A connectivity reply that cannot be read leaves defaults in its place, which are no values
// of the reader's: a file whose line equals them is still written, not taken as unchanged.
void TestHostileBus::unreadableConnectivityIsStillWritten()
{
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    ReaderFaults faults;
    faults.answerTo = "AT+[?";
    // The same four-field reply as in malformedConnectivityIsNeverBackedUp.
    faults.answerWith = "+[=95,20,1,8\r\nOK\r\n";
    reader->setFaults(faults);
    const QString file = writeFile(R"({"kind": "tagvane-reader-configuration", "version": 1,
        "connectivity": {"baud": 115200, "parity": "none", "stopBits": "1", "linkTimeoutMs": 10}})");

    // The file's connectivity equals the defaults left in place of the unreadable reply. The tool
    // must still send it, not report it as unchanged.
    const Run run = tool({"write", "-a", "0x5F", "--no-verify", file});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The connectivity command is sent with the reader's own address, 95 (0x5F).
    QVERIFY2(m_bus->commandLog().contains("AT+[=95,10,0,8, 115200,10"),
             qPrintable(m_bus->commandLog().join(" | ")));
}

void TestHostileBus::traceMarksWhatWasNoReply_data()
{
    QTest::addColumn<ReaderFaults>("faults");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<QString>("text");

    ReaderFaults scanning;
    scanning.pushLine = CardLine;
    scanning.pushEveryMs = 2;
    QTest::newRow("pushed card line") << scanning << "set aside" << QString::fromLatin1(CardLine);
    ReaderFaults copied;
    copied.copyAfterMs = 1;
    // The trace shows CR and LF as dots, so a copied "OK\r\n" reads "OK.." and is marked set
    // aside.
    QTest::newRow("reply copied") << copied << "set aside"
                                  << "OK..";
    ReaderFaults badSum;
    // The first frame has a bad checksum and is marked "bad". A good frame must still follow,
    // since every command needs one good reply.
    badSum.badSumFirst = true;
    QTest::newRow("bad sum first") << badSum << "bad"
                                   << "OK..";
    ReaderFaults junk;
    // The trace shows the leading control byte as a dot, and the extra bytes are marked junk.
    junk.junkBefore = "\x01garbage";
    QTest::newRow("junk before the reply") << junk << "junk"
                                           << ".garbage";
}

// Every frame in order, the one reply of each command as received and what was none marked.
void TestHostileBus::traceMarksWhatWasNoReply()
{
    QFETCH(ReaderFaults, faults);
    QFETCH(QString, sum);
    QFETCH(QString, text);
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    reader->setFaults(faults);
    reader->setLatencyMs(5);

    // --verbose writes the trace to standard error.
    const Run run = tool({"read", "-a", "0x5F", "--verbose"});
    QCOMPARE(run.exitCode, 0);
    const QList<QStringList> lines = traceLines(run.err);
    QVERIFY2(!lines.isEmpty(), run.err.constData());
    const QStringList first = lines.first();
    // The first trace line is the first command the read sends, the connectivity query. Its length
    // column equals its text length, and its hex column is the text in hexOf's form.
    QCOMPARE(first.at(Direction), QStringLiteral("Sent"));
    QCOMPARE(first.at(Address), QStringLiteral("0x5F"));
    QCOMPARE(first.at(Text), QString::fromLatin1(ReaderCommands::ReadConnectivity));
    QCOMPARE(first.at(Length).toInt(), first.at(Text).size());
    QCOMPARE(first.at(Hex).toLatin1(), hexOf(first.at(Text).toLatin1()));
    int sent = 0;
    int good = 0;
    bool marked = false;
    qint64 previousMs = 0;
    for (const QStringList &line : lines) {
        // Times never go backwards from one line to the next.
        QVERIFY2(line.at(Time).toLongLong() >= previousMs, qPrintable(line.join(' ')));
        previousMs = line.at(Time).toLongLong();
        // Each comparison adds 1 when true and 0 when false.
        sent += line.at(Direction) == QLatin1String("Sent");
        good += line.at(Sum) == QLatin1String("good");
        marked = marked || (line.at(Sum) == sum && line.at(Text).contains(text));
    }
    QVERIFY2(marked, run.err.constData());
    // Four reads and the identification, each answered once.
    QCOMPARE(sent, 5);
    QCOMPARE(good, sent);
}

void TestHostileBus::traceMasksKeys_data()
{
    QTest::addColumn<bool>("withKeys");

    QTest::newRow("masked") << false;
    QTest::newRow("--keys") << true;
}

// The key the reader had and the key the file gives, in the text and in the hex alike.
void TestHostileBus::traceMasksKeys()
{
    QFETCH(bool, withKeys);
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    const QByteArray oldKey = reader->state().classicKey.toLatin1();
    // "AT+KA" is five characters, so this is the key the file writes.
    const QByteArray newKey = KeysWrite.mid(5);
    QStringList arguments {"write", "-a", "0x5F", "--verbose", writeFile(DeviceKeysFormat)};
    if (withKeys)
        arguments << "--keys";

    const Run run = tool(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(reader->state().classicKey.toLatin1(), newKey);
    QStringList keyLines;
    for (const QStringList &line : traceLines(run.err)) {
        // Only the key write is kept; the key query "AT+K?" is excluded.
        if (line.at(Text).startsWith(QLatin1String("AT+K")) && line.at(Text) != "AT+K?")
            keyLines << line.join(QLatin1Char('\t'));
    }
    QCOMPARE(keyLines.size(), 1);
    // Masked, the line keeps "AT+KA" followed by asterisks, with the key type shown and the key
    // hidden.
    QCOMPARE(keyLines.first().contains(QStringLiteral("\tAT+KA*")), !withKeys);
    QCOMPARE(keyLines.first().contains(QStringLiteral("**")), !withKeys);
    // Masked, neither the old nor the new key appears in text or hex anywhere on standard error.
    // With --keys, both do.
    for (const QByteArray &key : {oldKey, newKey}) {
        QCOMPARE(run.err.contains(key), withKeys);
        QCOMPARE(run.err.contains(hexOf(key)), withKeys);
    }
}

void TestHostileBus::traceCoversEveryCommand_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("scan") << QStringList {"scan", "--from", "0x5E", "--to", "0x5F"};
    // firmware and scan get no "-a" here; only the bus's path is added.
    QTest::newRow("firmware") << QStringList {"firmware", "--yes"};
    QTest::newRow("write") << QStringList {"write", "@file", "--dry-run"};
    QTest::newRow("commission") << QStringList {"commission", "@file",          "--first",
                                                "1",          "--wait-timeout", "5"};
}

void TestHostileBus::traceCoversEveryCommand()
{
    QFETCH(QStringList, arguments);
    // A new reader comes back at its new address after the power cycle the bus gives it.
    if (arguments.first() == QLatin1String("commission")) {
        m_bus->addFactoryReaders(1);
        connect(m_bus, &ReaderBus::frameReceived, this, [this](const UARTMessage &frame) {
            if (frame.data == ReaderCommands::Apply)
                QTimer::singleShot(0, m_bus, &ReaderBus::powerCycle);
        });
    } else
        m_bus->addReader(ReaderAddress);
    arguments.replaceInStrings(QStringLiteral("@file"), writeFile(DeviceKeysFormat));

    // "--verbose" is appended to the arguments themselves, before the dry-run check below reads
    // them.
    const Run run = tool(arguments << "--verbose");
    // The dry run finds the file's sections to change.
    const int expected = arguments.contains("--dry-run") ? 6 : 0;
    QVERIFY2(run.exitCode == expected, run.err.constData());
    bool answered = false;
    for (const QStringList &line : traceLines(run.err))
        answered = answered || (line.at(Address) == "0x5F" && line.at(Sum) == "good");
    QVERIFY2(answered, run.err.constData());
    // Trace lines never go to standard output.
    QVERIFY(!run.out.contains("\tSent\t"));
}

void TestHostileBus::traceLeavesJsonAlone()
{
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    ReaderFaults faults;
    faults.pushLine = CardLine;
    faults.pushEveryMs = 3;
    reader->setFaults(faults);

    // A run without --verbose supplies the document the traced run must equal.
    const Run plain = tool({"read", "-a", "0x5F", "--json"});
    const Run traced = tool({"read", "-a", "0x5F", "--json", "--verbose"});
    QCOMPARE(traced.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(traced.out, &error);
    // The trace must not break the JSON on standard output.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(withoutTimes(document.object()), withoutTimes(plain.json()));
    QVERIFY(!traceLines(traced.err).isEmpty());
    // Without --verbose, standard error holds no trace lines.
    QVERIFY(traceLines(plain.err).isEmpty());
}

void TestHostileBus::scanListsOnlyProbeReplies_data()
{
    QTest::addColumn<int>("replyFrom"); // what the reader at 0x22 puts in its replies
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("exitCode");

    // The reader at 0x22 answers under 0x40, outside the scanned range 0x20 to 0x23.
    QTest::newRow("an address outside the range") << 0x40 << QStringList {"0x21"} << 0;
    // Per the row's name, the reader at 0x22 answers under 0x23 before that address has been
    // probed.
    QTest::newRow("an address not probed yet") << 0x23 << QStringList {"0x21"} << 0;
    QTest::newRow("its own") << 0x22 << QStringList {"0x21", "0x22"} << 0;
}

// The reader at 0x21 answers as it should; the one at 0x22 names another address in its replies.
void TestHostileBus::scanListsOnlyProbeReplies()
{
    QFETCH(int, replyFrom);
    QFETCH(QStringList, listed);
    QFETCH(int, exitCode);
    m_bus->addReader(0x21);
    ReaderFaults faults;
    faults.replyFromAddress = replyFrom;
    m_bus->addReader(0x22)->setFaults(faults);

    // Scanning 0x20 to 0x23 with JSON and the trace lets the test check both the list and the
    // frame marks.
    const Run run = tool(
            {"scan", "--from", "0x20", "--to", "0x23", "--wait", "30", "--json", "--verbose"});
    QCOMPARE(run.exitCode, exitCode);
    QStringList addresses;
    for (const QJsonValue reader : run.json().value("readers").toArray())
        addresses << reader.toObject().value("address").toString();
    QCOMPARE(addresses, listed);
    bool setAside = false;
    for (const QStringList &line : traceLines(run.err))
        setAside = setAside || line.at(Sum) == QLatin1String("set aside");
    // A frame is set aside exactly when 0x22's replies name an address other than its own.
    QCOMPARE(setAside, replyFrom != 0x22);
}

void TestHostileBus::scanSkipsRefusedRates_data()
{
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QList<int>>("refused");
    QTest::addColumn<QList<int>>("foundAt");
    QTest::addColumn<int>("exitCode");

    // 115200 is tried first and finds the reader. 19200 is refused and must be listed as skipped,
    // not scanned.
    QTest::newRow("a later rate refused")
            << "115200,19200" << QList<int> {19200} << QList<int> {115200} << 0;
    QTest::newRow("the first rate refused as the port opens")
            << "19200,115200" << QList<int> {19200} << QList<int> {115200} << 0;
    // With every rate refused, nothing is found and the run exits PortFailed.
    QTest::newRow("every rate refused") << "19200,9600" << QList<int> {19200, 9600} << QList<int> {}
                                        << int(TagvaneCtl::PortFailed);
}

// The server keeps its port at 115200 when it refuses a rate; the reader behind it answers
// whatever was asked, so a scan at a refused rate would list it there.
void TestHostileBus::scanSkipsRefusedRates()
{
    QFETCH(QString, rates);
    QFETCH(QList<int>, refused);
    QFETCH(QList<int>, foundAt);
    QFETCH(int, exitCode);
    // The server refuses the given rates and keeps its port at 115200.
    RefusingSerialServer server(ReaderAddress, refused);
    QVERIFY(server.isListening());
    const QStringList arguments {"scan", "-d",     server.url(), "--from", "0x5E", "--to",
                                 "0x5F", "--wait", "30",         "-b",     rates};

    const Run json = CtlRun::of(QStringList(arguments) << "--json");
    QVERIFY2(json.exitCode == exitCode, json.out.constData());
    QList<int> found;
    // Each found reader contributes the baud rate it was listed at, in order.
    for (const QJsonValue reader : json.json().value("readers").toArray())
        found << reader.toObject().value("baud").toInt();
    QCOMPARE(found, foundAt);
    QList<int> skipped;
    for (const QJsonValue rate : json.json().value("skipped").toArray()) {
        skipped << rate.toObject().value("baud").toInt();
        const QString reason = rate.toObject().value("reason").toString();
        // Every skipped rate names the server's URL and says what it answered.
        QVERIFY2(reason.contains(server.url()) && reason.contains("it answered"),
                 qPrintable(reason));
    }
    QCOMPARE(skipped, refused);
    // After a refusal, no frame may be sent at that rate.
    QCOMPARE(server.framesAfterRefusal(), 0);

    const Run text = CtlRun::of(arguments);
    QCOMPARE(text.exitCode, exitCode);
    for (const int rate : refused) {
        // For example, "-  19200 8N1  skipped: The serial server " followed by the URL.
        const QByteArray line = "-  " + QByteArray::number(rate)
                + " 8N1  skipped: The serial server " + server.url().toUtf8();
        QVERIFY2(text.out.contains(line), text.out.constData());
    }
    // Named once, in the listing.
    QVERIFY2(!text.err.contains("did not take"), text.err.constData());
    // The reader is listed once per rate that found it, so twice would mean a refused rate was
    // scanned.
    QCOMPARE(text.out.count("0x5F  "), foundAt.size());
}

void TestHostileBus::echoingAdapterIsNoReader_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("echoing");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("listed"); // by a scan

    // Scans 0x5C to 0x60, with 0x5F inside the range.
    const QStringList scan {"scan", "--from", "0x5C", "--to", "0x60", "--wait", "30", "--json"};
    QTest::newRow("scan, echoing") << scan << true << 0 << QStringList {"0x5F"};
    QTest::newRow("scan, no echo") << scan << false << 0 << QStringList {"0x5F"};
    // No reader is in range, so even with every frame echoed back, the scan exits NoReader with an
    // empty list.
    QTest::newRow("scan of a range without readers, echoing")
            << QStringList {"scan", "--from", "1", "--to", "4", "--wait", "30", "--json"} << true
            << int(TagvaneCtl::NoReader) << QStringList {};
    // Its first command is no probe, so its own echo shows the adapter.
    QTest::newRow("read, echoing")
            << QStringList {"read", "-a", "0x5F"} << true << 0 << QStringList {};
}

// Every frame the tool writes comes back to it once before any reply: only the reader at 0x5F
// answers, and it is identified at once.
void TestHostileBus::echoingAdapterIsNoReader()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, echoing);
    QFETCH(int, exitCode);
    QFETCH(QStringList, listed);
    // Set before the reader is added, so every frame in the run is echoed.
    m_bus->setEchoing(echoing);
    m_bus->addReader(ReaderAddress);

    // "--timeout 2000" is added to every row's arguments.
    const Run run = tool(arguments << "--timeout"
                                   << "2000");
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    // The adapter's echo is reported exactly once when present and never otherwise.
    QCOMPARE(run.err.count("the adapter echoes what it sends"), echoing ? 1 : 0);
    if (arguments.first() == QLatin1String("read")) {
        // The read went ahead despite the echo and shows the reader's real address.
        QVERIFY2(run.out.contains("connectivity.address        0x5F"), run.out.constData());
        return;
    }
    QStringList addresses;
    for (const QJsonValue reader : run.json().value("readers").toArray()) {
        addresses << reader.toObject().value("address").toString();
        // Every listed reader carries the identification of the reader at 0x5F, with CR LF
        // replaced by spaces.
        QCOMPARE(reader.toObject().value("identification").toString(),
                 m_bus->reader(ReaderAddress)->identification().replace("\r\n", " "));
    }
    QCOMPARE(addresses, listed);
    // Asked once for its name, and nobody else.
    QCOMPARE(m_bus->commandLog().count("ATI") - 1, listed.size());
}

// Provides a main() that runs the test object under QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestHostileBus)
#include "tst_hostilebus.moc"
