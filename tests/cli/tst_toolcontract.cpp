// What a script keeps relying on from tagvanectl: the exit order every command applies, runs
// ended the same by every stop signal, one JSON shape whatever the count, and the help of each
// command.

#include "ctlrun.h"
#include "readerbus.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs the command-line tool against a simulated reader bus and checks its exit codes, error
// kinds, JSON and JSON-lines output, and help pages. init gives every test row a newly started
// ReaderBus and a new temporary folder, and cleanup deletes both, so readers added and files
// written never carry over to the next row. tool() replaces "@bus" and "@dir" in the arguments and
// adds the bus as "-d" before running through CtlRun::of. Rows that must reach no bus call
// CtlRun::of directly. Signal tests connect to frameReceived and raise the stop signal when a
// chosen frame arrives, so the stop lands at a known point. Configuration files are built from
// Header plus a device section plus a closing brace, because Header leaves the object open.
const QByteArray Header = R"({"kind": "tagvane-reader-configuration", "version": 1)";
// A fresh simulated reader's device section, and one gain away from it.
const QByteArray DeviceAsFresh = R"(, "device": {"led": true, "buzzer": true, "gain": 33,
    "scanOnPowerUp": true, "scanIntervalMs": 500})";
// Readers added to the bus are expected to hold gain 33, so this file differs from them in
// device.gain alone: "check" exits 5 and "write --dry-run" exits 6 against such a reader.
const QByteArray DeviceGain40 = R"(, "device": {"led": true, "buzzer": true, "gain": 40,
    "scanOnPowerUp": true, "scanIntervalMs": 500})";

// Reads the named key of each object as a string, in array order; a missing or non-string value
// gives an empty string, so the result always has as many entries as the array. For example,
// [{"result":"done"},{"result":"interrupted"}] with "result" gives {"done", "interrupted"}.
QStringList field(const QJsonArray &array, const char *name)
{
    QStringList values;
    for (const QJsonValue entry : array)
        values << entry.toObject().value(QLatin1String(name)).toString();
    return values;
}

// Standard input taken from a pipe nobody writes to or closes, for as long as it lives.
class HeldInput
{
public:
    // Keeps a duplicate of the current standard input in m_saved, then puts the pipe's read end on
    // descriptor 0. The write end stays open in m_pipe[1], so a read of standard input blocks with
    // no data and no end of file. If pipe() fails, standard input is left as it was.
    HeldInput()
    {
        m_saved = ::dup(STDIN_FILENO);
        if (::pipe(m_pipe) == 0)
            ::dup2(m_pipe[0], STDIN_FILENO);
    }
    // Puts the saved descriptor back on standard input before closing the pipe, so descriptor 0 no
    // longer refers to the pipe when its ends are closed.
    ~HeldInput()
    {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }

private:
    // Duplicate of the standard input in place before construction; restored by the destructor.
    int m_saved = -1;
    // Read end [0] and write end [1]; neither end is ever written to or closed before destruction.
    int m_pipe[2] = {-1, -1};
};

} // namespace

class TestToolContract : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exitOrder_data();
    void exitOrder();
    void malformedPortIsACommandLineError_data();
    void malformedPortIsACommandLineError();
    void everyStopSignalEndsTheList_data();
    void everyStopSignalEndsTheList();
    void everyStopSignalEndsTheRead_data();
    void everyStopSignalEndsTheRead();
    void stopSignalWhileStandardInputIsRead_data();
    void stopSignalWhileStandardInputIsRead();
    void oneShapeWhateverTheCount_data();
    void oneShapeWhateverTheCount();
    void listEvenWhenNothingWasReached_data();
    void listEvenWhenNothingWasReached();
    void valuesKeepTheirTypes_data();
    void valuesKeepTheirTypes();
    void lineSettingsFieldByField_data();
    void lineSettingsFieldByField();
    void oneObjectALine_data();
    void oneObjectALine();
    void backupNamedInTheText();
    void noSentinelInData();
    void helpOfEachCommand_data();
    void helpOfEachCommand();
    void helpOfAnUnknownCommand();

private:
    // Runs the tool with placeholders resolved and the test's bus as the default port; see its
    // definition.
    CtlRun tool(const QStringList &arguments);
    QString writeFile(const QByteArray &contents, const QString &name);

    // Created and started anew in each init with this object as parent, and deleted in cleanup.
    ReaderBus *m_bus = nullptr;
    // A new folder per test; "@dir" in arguments and writeFile's names resolve inside it.
    QTemporaryDir *m_dir = nullptr;
};

void TestToolContract::initTestCase()
{
    // Called once before the first test, not once per row.
    TestSupport::isolateSettings();
}

void TestToolContract::init()
{
    m_bus = new ReaderBus(this);
    // If the simulated bus cannot start, init fails and that row's test body does not run.
    QVERIFY(m_bus->start());
    m_dir = new QTemporaryDir;
}

void TestToolContract::cleanup()
{
    delete m_bus;
    m_bus = nullptr;
    delete m_dir;
}

// "@bus" is the bus's port, "@dir" the test's folder; the bus's port unless one is named.
CtlRun TestToolContract::tool(const QStringList &arguments)
{
    QStringList all = arguments;
    all.replaceInStrings(QStringLiteral("@bus"), m_bus->devicePath());
    all.replaceInStrings(QStringLiteral("@dir"), m_dir->path());
    // Only the exact token "-d" counts, and it is checked after the replacement, so {"read", "-a",
    // "5"} becomes {"read", "-a", "5", "-d", <bus path>}. The inventory row that names two ports
    // gets no third one.
    if (!all.contains(QStringLiteral("-d")))
        all << QStringLiteral("-d") << m_bus->devicePath();
    return CtlRun::of(all);
}

QString TestToolContract::writeFile(const QByteArray &contents, const QString &name)
{
    // The file lands in the test's folder, so cleanup removes it with the folder; the returned
    // path is what commands take as an argument.
    return CtlRun::fileWith(m_dir->filePath(name), contents);
}

void TestToolContract::exitOrder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("kind");

    // A device path the rows rely on not existing, so opening it fails.
    const QString gone = QStringLiteral("/dev/tagvane-none");
    // Reader 1 answers, 3 does not, 2 holds a gain the file does not give.
    QTest::newRow("check: missing before differs")
            << QStringList {"check", "@dir/gain40.json", "-a", "3,2", "--timeout", "200"} << 3
            << "no-reply";
    // Reader 2 answers with gain 33 where the file says 40, and nothing else goes wrong, so the
    // "differs" code 5 is reported.
    QTest::newRow("check: differs alone")
            << QStringList {"check", "@dir/gain40.json", "-a", "2", "--timeout", "200"} << 5
            << "differs";
    // Two ports: the bus, which has no reader in 0x20–0x21, and one that cannot be opened. The
    // failed port's 2 is what gets reported.
    QTest::newRow("inventory: a failed port before a bus without readers")
            << QStringList {"inventory", "-d",   "@bus", "-d",     gone, "--from",
                            "0x20",      "--to", "0x21", "--wait", "20"}
            << 2 << "port-failed";
    // Reader 1 holds gain 33, the file 40, so a dry run finds a change and exits 6 without
    // writing.
    QTest::newRow("write --dry-run: something would change")
            << QStringList {"write", "@dir/gain40.json", "-a", "1", "--dry-run"} << 6
            << "would-change";
    // Nothing to report gives exit 0 and an empty error kind.
    QTest::newRow("write --dry-run: nothing would change")
            << QStringList {"write", "@dir/fresh.json", "-a", "1", "--dry-run"} << 0 << "";
    // Reader 3 is absent and reader 1 would change: no-reply's 3 wins over would-change's 6,
    // matching the order in write's help codes.
    QTest::newRow("write --dry-run: a missing reader before one that would change")
            << QStringList {"write",     "@dir/gain40.json", "-a", "3,1",
                            "--dry-run", "--timeout",        "200"}
            << 3 << "no-reply";
    // A read has no comparison to make, so the missing reader alone decides the code.
    QTest::newRow("read: a missing reader among answering ones")
            << QStringList {"read", "-a", "1,3", "--timeout", "200"} << 3 << "no-reply";
}

void TestToolContract::exitOrder()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, kind);
    // Only readers 1 and 2 exist; address 3 stays unanswered in every row.
    m_bus->addReader(1);
    m_bus->addReader(2);
    writeFile(Header + DeviceGain40 + '}', "gain40.json");
    writeFile(Header + DeviceAsFresh + '}', "fresh.json");

    const CtlRun text = tool(arguments);
    // The same arguments with "--json" appended. Both output forms must end with the same exit
    // code.
    const CtlRun json = tool(arguments << "--json");
    QVERIFY2(text.exitCode == exitCode, text.err.constData());
    QVERIFY2(json.exitCode == exitCode, json.err.constData());
    // The default -1 makes a missing "exitCode" key fail even in the row that expects 0.
    QCOMPARE(json.json().value("exitCode").toInt(-1), exitCode);
    // An empty kind is expected when the run succeeds.
    QCOMPARE(json.errorKind(), kind);
}

void TestToolContract::malformedPortIsACommandLineError_data()
{
    QTest::addColumn<QString>("port");

    QTest::newRow("tcp without a port number") << "tcp://127.0.0.1";
    QTest::newRow("rfc2217 with an empty port number") << "rfc2217://host:";
    // 70000 is above the largest TCP port number, 65535.
    QTest::newRow("port number too large") << "tcp://127.0.0.1:70000";
    QTest::newRow("port number not a number") << "tcp://127.0.0.1:4x";
    QTest::newRow("port number 0") << "rfc2217://127.0.0.1:0";
}

// Refused before anything is opened: no server could ever answer at such a name.
void TestToolContract::malformedPortIsACommandLineError()
{
    QFETCH(QString, port);
    // Each command that takes a port must refuse these names the same way: exit 1, kind
    // "bad-command-line", and the port quoted back as given.
    for (const QString command : {"read", "scan", "inventory"}) {
        const CtlRun run = tool({command, "-d", port, "--json"});
        QVERIFY2(run.exitCode == 1, qPrintable(command + ": " + run.err));
        QCOMPARE(run.errorKind(), QStringLiteral("bad-command-line"));
        QVERIFY2(run.err.contains(port.toUtf8()), run.err.constData());
    }
}

void TestToolContract::everyStopSignalEndsTheList_data()
{
    QTest::addColumn<int>("signalNumber");

    // Every row expects the same result, exit 130 and kind "interrupted", whichever of these four
    // signals is raised.
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGQUIT") << SIGQUIT;
}

// The reader in progress is interrupted with the steps it got through, the ones after it never
// begun; the document is still written, the port closed and free for the next run.
void TestToolContract::everyStopSignalEndsTheList()
{
    QFETCH(int, signalNumber);
    for (uint8_t address : {1, 2, 3})
        m_bus->addReader(address);
    // The gain differs from the fresh readers, so the write has something to do on every reader.
    const QString file = writeFile(Header + DeviceGain40 + '}', "gain40.json");
    // Context object of the connection: the connection ends with it, and the explicit disconnect
    // ends it before the second run.
    const QObject listening;
    // The signal goes out when reader 2 receives a frame beginning with "AT+L1". By then reader 1
    // is finished and reader 3 is untouched; the checks below expect reader 2's steps to begin
    // with "device".
    connect(m_bus, &ReaderBus::frameReceived, &listening, [signalNumber](const UARTMessage &frame) {
        if (frame.addr == 2 && frame.data.startsWith("AT+L1"))
            ::raise(signalNumber);
    });

    const CtlRun run = tool({"write", file, "-a", "1-3", "--json"});
    QCOMPARE(run.exitCode, 130);
    const QJsonObject document = run.json();
    QVERIFY2(document.value("interrupted").toBool(), run.out.constData());
    QCOMPARE(run.errorKind(), QStringLiteral("interrupted"));
    const QJsonArray readers = document.value("readers").toArray();
    // Results in address order: reader 1 ran through, reader 2 was cut, and reader 3 never began.
    QCOMPARE(field(readers, "result"), (QStringList {"done", "interrupted", "not-started"}));
    const QJsonArray steps = readers.at(1).toObject().value("steps").toArray();
    QVERIFY2(!steps.isEmpty(), run.out.constData());
    QCOMPARE(steps.at(0).toObject().value("step").toString(), QStringLiteral("device"));
    // A reader that never began has neither "steps" nor "started"; the interrupted one has
    // "started".
    QVERIFY(readers.at(2).toObject().value("steps").isUndefined());
    QVERIFY(readers.at(2).toObject().value("started").isUndefined());
    QVERIFY(readers.at(1).toObject().contains("started"));
    // An interruption must be reported as not-started readers, not as a reader that went away.
    QVERIFY2(!run.err.contains("went away before its turn"), run.err.constData());

    // With the hook gone, a plain read of reader 3 on the same port must succeed, which shows the
    // interrupted run released the port.
    disconnect(m_bus, nullptr, &listening, nullptr);
    const CtlRun again = tool({"read", "-a", "3"});
    QVERIFY2(again.exitCode == 0, again.err.constData());
}

void TestToolContract::everyStopSignalEndsTheRead_data()
{
    // The same four signal rows.
    everyStopSignalEndsTheList_data();
}

// An inventory's bus cut short says so, whatever it had found until then.
void TestToolContract::everyStopSignalEndsTheRead()
{
    QFETCH(int, signalNumber);
    m_bus->addReader(0x10);
    const QObject listening;
    // The signal goes out when the keys query reaches the reader, so the read is stopped at its
    // third step.
    connect(m_bus, &ReaderBus::frameReceived, &listening, [signalNumber](const UARTMessage &frame) {
        if (frame.data == "AT+K?")
            ::raise(signalNumber);
    });

    const CtlRun run
            = tool({"inventory", "-d", "@bus", "--from", "0x10", "--to", "0x10", "--json"});
    QCOMPARE(run.exitCode, 130);
    const QJsonArray buses = run.json().value("buses").toArray();
    QCOMPARE(buses.size(), 1);
    const QJsonObject bus = buses.at(0).toObject();
    QCOMPARE(bus.value("status").toString(), QStringLiteral("interrupted"));
    QCOMPARE(field(bus.value("readers").toArray(), "status"), QStringList {"interrupted"});
    // Its read got as far as the keys.
    const QJsonArray steps
            = bus.value("readers").toArray().at(0).toObject().value("steps").toArray();
    // mid() tolerates steps listed after the keys; only the first three must be these, in this
    // order.
    QCOMPARE(field(steps, "step").mid(0, 3), (QStringList {"connectivity", "device", "keys"}));
    QCOMPARE(field(steps, "result").mid(0, 2), (QStringList {"read", "read"}));
    // Whatever the keys step reports, it must not be "read", since the signal arrived during it.
    QVERIFY(steps.at(2).toObject().value("result").toString() != QLatin1String("read"));
}

void TestToolContract::stopSignalWhileStandardInputIsRead_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signalNumber");

    // Each command that can take its file from standard input gets SIGTERM and SIGHUP; write also
    // gets SIGINT and SIGQUIT, which makes eight rows.
    for (const char *command : {"write", "check", "commission"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, SIGTERM").arg(command))) << command << SIGTERM;
        QTest::newRow(qPrintable(QStringLiteral("%1, SIGHUP").arg(command))) << command << SIGHUP;
    }
    QTest::newRow("write, SIGINT") << "write" << SIGINT;
    QTest::newRow("write, SIGQUIT") << "write" << SIGQUIT;
}

// The other end of the pipe never writes nor closes: the signal alone ends the run.
void TestToolContract::stopSignalWhileStandardInputIsRead()
{
    QFETCH(QString, command);
    QFETCH(int, signalNumber);
    // A reader is present, yet the run is expected to send it nothing.
    m_bus->addReader(0x5F);
    // Held until the end of the function, so standard input blocks for the whole run; its
    // destructor then restores the real standard input.
    const HeldInput input;
    // "-" names standard input as the file to read.
    QStringList arguments {command, "-", "--json"};
    if (command == QLatin1String("commission"))
        arguments << "--first"
                  << "16";
    // Queued 100 ms ahead. It can only fire while an event loop runs, that is, while the tool is
    // blocked on the pipe.
    QTimer::singleShot(100, this, [signalNumber] { ::raise(signalNumber); });

    const CtlRun run = tool(arguments);
    QCOMPARE(run.exitCode, 130);
    QCOMPARE(run.errorKind(), QStringLiteral("interrupted"));
    QCOMPARE(run.json().value("command").toString(), command);
    // No frame reached the bus: the run stopped while still reading its input.
    QCOMPARE(m_bus->received().size(), 0);
}

void TestToolContract::oneShapeWhateverTheCount_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("addresses");

    QTest::newRow("read, one") << QStringList {"read", "-a", "5"} << QStringList {"0x05"};
    QTest::newRow("read, two") << QStringList {"read", "-a", "5,6"} << QStringList {"0x05", "0x06"};
    // Duplicate addresses collapse to one entry.
    QTest::newRow("read, one twice") << QStringList {"read", "-a", "5,5"} << QStringList {"0x05"};
    QTest::newRow("read, one twice in a range")
            << QStringList {"read", "-a", "5-6,5"} << QStringList {"0x05", "0x06"};
    QTest::newRow("check, one twice")
            << QStringList {"check", "@dir/fresh.json", "-a", "5,5"} << QStringList {"0x05"};
    QTest::newRow("write, one twice")
            << QStringList {"write", "@dir/fresh.json", "-a", "0x05,5"} << QStringList {"0x05"};
}

void TestToolContract::listEvenWhenNothingWasReached_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("exitCode");

    const QString gone = QStringLiteral("/dev/tagvane-none");
    // An unopenable port exits 2 and still yields an empty "readers" array.
    QTest::newRow("read, no port") << QStringList {"read", "-d", gone, "-a", "5"} << "readers" << 2;
    QTest::newRow("write, no port")
            << QStringList {"write", "@dir/fresh.json", "-d", gone, "-a", "5"} << "readers" << 2;
    QTest::newRow("check, no port")
            << QStringList {"check", "@dir/fresh.json", "-d", gone, "-a", "5"} << "readers" << 2;
    // Commands given a site file that fails to load exit 1 and report an empty "buses" array
    // instead.
    QTest::newRow("check, a site that does not load")
            << QStringList {"check", "@dir/broken.toml"} << "buses" << 1;
    QTest::newRow("plan, a site that does not load")
            << QStringList {"plan", "@dir/broken.toml"} << "buses" << 1;
    QTest::newRow("inventory, a site that does not load")
            << QStringList {"inventory", "@dir/broken.toml"} << "buses" << 1;
}

// A run that ends before any reader has its list all the same, empty: a script reads one shape
// on every path.
void TestToolContract::listEvenWhenNothingWasReached()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, list);
    QFETCH(int, exitCode);
    writeFile(Header + DeviceAsFresh + '}', "fresh.json");
    // A site whose bus has an integer port; every row using it expects loading to fail.
    writeFile("[[bus]]\nport = 12\n", "broken.toml");
    QStringList all = arguments;
    // Only "@dir" is replaced, and CtlRun::of is called directly, so no "-d" with the bus is
    // added: the named port or site is the only source of ports.
    all.replaceInStrings(QStringLiteral("@dir"), m_dir->path());
    const CtlRun run = CtlRun::of(all << "--json");
    QCOMPARE(run.exitCode, exitCode);
    const QJsonObject document = run.json();
    QVERIFY2(document.value(list).isArray(), run.out.constData());
    QCOMPARE(document.value(list).toArray().size(), 0);
}

// Always a list of readers, each with its bus and its times; the run's times and the version of
// the shape at the top.
void TestToolContract::oneShapeWhateverTheCount()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, addresses);
    m_bus->addReader(5);
    m_bus->addReader(6);
    writeFile(Header + DeviceAsFresh + '}', "fresh.json");

    const CtlRun run = tool(arguments << "--json");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonObject document = run.json();
    // The top-level shape is version 2.
    QCOMPARE(document.value("shapeVersion").toInt(), 2);
    // Single-reader fields stay off the top level even when only one reader was asked for.
    QVERIFY(!document.contains("address"));
    QVERIFY(!document.contains("configuration"));
    const QDateTime started
            = QDateTime::fromString(document.value("started").toString(), Qt::ISODateWithMs);
    const QDateTime ended
            = QDateTime::fromString(document.value("ended").toString(), Qt::ISODateWithMs);
    // Both times parse as ISO 8601 with milliseconds, in UTC, with the start no later than the
    // end.
    QVERIFY2(started.isValid() && ended.isValid() && started <= ended, run.out.constData());
    QCOMPARE(started.timeSpec(), Qt::UTC);
    QVERIFY(document.value("durationMs").isDouble());
    const QJsonArray readers = document.value("readers").toArray();
    QCOMPARE(field(readers, "address"), addresses);
    for (const QJsonValue reader : readers) {
        const QJsonObject entry = reader.toObject();
        // Each entry names the port it was reached through, here the bus's device path.
        QCOMPARE(entry.value("bus").toString(), m_bus->devicePath());
        const QDateTime readerStarted
                = QDateTime::fromString(entry.value("started").toString(), Qt::ISODateWithMs);
        QVERIFY2(readerStarted.isValid() && started <= readerStarted, run.out.constData());
        // The default -1 makes a missing duration fail the check.
        QVERIFY(entry.value("durationMs").toDouble(-1) >= 0);
    }
}

void TestToolContract::valuesKeepTheirTypes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("list");
    // Key of the reader's value in each entry: "reader" for check's "differences", "old" for
    // write's "changes".
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("file");

    QTest::newRow("check") << QStringList {"check", "@dir/changed.json", "-a", "1"} << "differences"
                           << "reader"
                           << "file";
    QTest::newRow("write --dry-run")
            << QStringList {"write", "@dir/changed.json", "-a", "1", "--dry-run"} << "changes"
            << "old"
            << "new";
    QTest::newRow("write") << QStringList {"write", "@dir/changed.json", "-a", "1"} << "changes"
                           << "old"
                           << "new";
}

// Numbers and booleans as the configuration file has them; the address stays its text.
void TestToolContract::valuesKeepTheirTypes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, list);
    QFETCH(QString, reader);
    QFETCH(QString, file);
    m_bus->addReader(1);
    // Against a reader holding led true and gain 33, this file changes led to false and gain to
    // 40.
    writeFile(Header + R"(, "device": {"led": false, "buzzer": true, "gain": 40,
        "scanOnPowerUp": true, "scanIntervalMs": 500}})",
              "changed.json");

    const CtlRun run = tool(arguments << "--json");
    const QJsonArray entries
            = run.json().value("readers").toArray().at(0).toObject().value(list).toArray();
    // contains() compares whole objects, so an entry must have exactly these three keys, with 33
    // and 40 as JSON numbers and the booleans as JSON booleans.
    QVERIFY2(entries.contains(QJsonObject {{"field", "device.gain"}, {reader, 33}, {file, 40}}),
             run.out.constData());
    QVERIFY2(entries.contains(QJsonObject {{"field", "device.led"}, {reader, true}, {file, false}}),
             run.out.constData());
}

void TestToolContract::lineSettingsFieldByField_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("where"); // the object that holds them

    // Scan puts the line settings on each reader object; inventory puts them on each bus object.
    QTest::newRow("scan") << QStringList {"scan", "--from", "0x10", "--to", "0x10"} << "reader";
    QTest::newRow("inventory") << QStringList {"inventory", "--from", "0x10", "--to", "0x10"}
                               << "bus";
}

void TestToolContract::lineSettingsFieldByField()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, where);
    m_bus->addReader(0x10);

    const CtlRun run = tool(arguments << "--json");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonObject document = run.json();
    const QJsonObject object = where == QLatin1String("bus")
            ? document.value("buses").toArray().at(0).toObject()
            : document.value("readers").toArray().at(0).toObject();
    // The baud rate must be a JSON number, not text.
    QCOMPARE(object.value("baud").toVariant(), QVariant(115200.0));
    QCOMPARE(object.value("dataBits").toInt(), 8);
    QCOMPARE(object.value("parity").toString(), QStringLiteral("none"));
    // Stop bits are text, unlike the numeric data bits.
    QCOMPARE(object.value("stopBits").toString(), QStringLiteral("1"));
    // The summary form joins the baud rate with data bits, parity letter and stop bits.
    QCOMPARE(object.value("line").toString(), QStringLiteral("115200 8N1"));
}

void TestToolContract::oneObjectALine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("exitCode");

    // Lines follow the order of the addresses given, not numeric order. Absent reader 3 still gets
    // its line, and the run exits 3.
    QTest::newRow("read") << QStringList {"read", "-a", "1,3,2", "--timeout", "200"}
                          << QStringList {"0x01", "0x03", "0x02"} << 3;
    QTest::newRow("read, one") << QStringList {"read", "-a", "2"} << QStringList {"0x02"} << 0;
    QTest::newRow("check") << QStringList {"check", "@dir/fresh.json", "-a", "1,2"}
                           << QStringList {"0x01", "0x02"} << 0;
    QTest::newRow("write") << QStringList {"write", "@dir/fresh.json", "-a", "2,1"}
                           << QStringList {"0x02", "0x01"} << 0;
    QTest::newRow("scan") << QStringList {"scan", "--from", "1", "--to", "2"}
                          << QStringList {"0x01", "0x02"} << 0;
    QTest::newRow("inventory") << QStringList {"inventory", "--from", "1", "--to", "2"}
                               << QStringList {"0x01", "0x02"} << 0;
}

// Each reader a compact object of its own line, the summary last; every line parses alone.
void TestToolContract::oneObjectALine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, addresses);
    QFETCH(int, exitCode);
    m_bus->addReader(1);
    m_bus->addReader(2);
    writeFile(Header + DeviceAsFresh + '}', "fresh.json");

    const CtlRun run = tool(arguments << "--json-lines");
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    // Every line, the summary included, ends with a newline.
    QVERIFY(run.out.endsWith('\n'));
    // N readers give N + 1 lines; the last line is the summary.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), addresses.size() + 1);
    QJsonArray readers;
    for (const QByteArray &line : lines) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        QCOMPARE(object.value("command").toString(), arguments.first());
        QCOMPARE(object.value("shapeVersion").toInt(), 2);
        // Compares element addresses, so the last list element is singled out without comparing
        // line contents.
        if (&line != &lines.last()) {
            QCOMPARE(object.value("type").toString(), QStringLiteral("reader"));
            readers.append(object);
        }
    }
    QCOMPARE(field(readers, "address"), addresses);
    const QJsonObject summary = QJsonDocument::fromJson(lines.last()).object();
    QCOMPARE(summary.value("type").toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value("exitCode").toInt(-1), exitCode);
    // The summary does not repeat the readers already printed line by line.
    QVERIFY(!summary.contains("readers"));
}

void TestToolContract::backupNamedInTheText()
{
    m_bus->addReader(1);
    const QString file = writeFile(Header + DeviceGain40 + '}', "gain40.json");

    // Text output, not JSON; "@dir" makes the test folder the backup folder.
    const CtlRun run = tool({"write", file, "-a", "1", "--backup", "@dir"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Exactly one backup file carries the reader's address, "0x01", between dashes in its name.
    const QStringList saved = QDir(m_dir->path()).entryList({"*-0x01-*"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    // The text output names that backup by its full path, after the reader's address.
    QVERIFY2(run.out.contains("0x01: backup: "
                              + QDir(m_dir->path()).filePath(saved.first()).toUtf8()),
             run.out.constData());
}

// A reader that answered the probe and not "ATI": its identification is no text at all.
void TestToolContract::noSentinelInData()
{
    ReaderFaults faults;
    // The reader answers the probe but stays silent to "ATI".
    faults.silentTo = "ATI";
    m_bus->addReader(0x10)->setFaults(faults);

    const CtlRun run
            = tool({"scan", "--from", "0x10", "--to", "0x10", "--timeout", "200", "--json"});
    const QJsonObject reader = run.json().value("readers").toArray().at(0).toObject();
    QCOMPARE(reader.value("address").toString(), QStringLiteral("0x10"));
    // The identification is JSON null, not a placeholder string.
    QVERIFY2(reader.value("identification").isNull(), run.out.constData());
    QVERIFY2(!run.out.contains("no answer"), run.out.constData());
}

void TestToolContract::helpOfEachCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("takes");
    QTest::addColumn<QStringList>("refuses");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("read") << "read" << QStringList {"--address", "--output", "--json-lines"}
                          << QStringList {"--dry-run", "--first"}
                          << QStringList {"1", "130", "2", "3", "4", "0"};
    QTest::newRow("write") << "write" << QStringList {"--dry-run", "--backup", "--no-verify"}
                           << QStringList {"--output", "--first"}
                           << QStringList {"1", "7", "130", "2", "3", "4", "5", "6", "0"};
    QTest::newRow("check") << "check" << QStringList {"--address", "--keys"}
                           << QStringList {"--dry-run", "--backup"}
                           << QStringList {"1", "130", "2", "3", "4", "5", "0"};
    QTest::newRow("scan") << "scan" << QStringList {"--from", "--to", "--wait"}
                          << QStringList {"--address", "--keys"}
                          << QStringList {"1", "130", "2", "3", "0"};
}

// "help COMMAND" and "COMMAND --help" print the same page: that command's usage, only the
// options it takes, and its exit codes in the order a run reports them.
void TestToolContract::helpOfEachCommand()
{
    QFETCH(QString, command);
    QFETCH(QStringList, takes);
    QFETCH(QStringList, refuses);
    QFETCH(QStringList, codes);

    const CtlRun asked = CtlRun::of({"help", command});
    const CtlRun option = CtlRun::of({command, "--help"});
    QCOMPARE(asked.exitCode, 0);
    QCOMPARE(option.exitCode, 0);
    // Both ways of asking must give identical bytes.
    QCOMPARE(asked.out, option.out);
    const QString page = QString::fromUtf8(asked.out);
    // Compared against this test process's application name.
    QVERIFY2(page.startsWith("Usage: " + QCoreApplication::applicationName() + ' ' + command),
             qPrintable(page));
    // An option heads a line of its own; others' descriptions may name it.
    const auto listsOption = [&page](const QString &name) {
        // Matches a line starting with two spaces, an optional short form such as "-a, ", and then
        // the option name followed by a space, '<' or a line end. "  -a, --address <list>" matches
        // "--address", while a description naming "--dry-run" mid-line does not. Names are escaped
        // because of their dashes.
        return QRegularExpression(QStringLiteral("^  (?:-\\w, )?%1[ <\\n]")
                                          .arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption)
                .match(page)
                .hasMatch();
    };
    for (const QString &name : takes)
        QVERIFY2(listsOption(name), qPrintable(name + '\n' + page));
    for (const QString &name : refuses)
        QVERIFY2(!listsOption(name), qPrintable(name + '\n' + page));
    QStringList listed;
    // Lines of two spaces, a number, spaces and text; the captured number is the code.
    const QRegularExpression code(QStringLiteral("^  (\\d+) +\\S"),
                                  QRegularExpression::MultilineOption);
    // Keeps only the text after the first "Exit codes" and before any later "Options:", so the
    // numbers matched come from the exit-code list alone.
    const QString exitCodes
            = page.section(QStringLiteral("Exit codes"), 1).section("Options:", 0, 0);
    for (auto match = code.globalMatch(exitCodes); match.hasNext();)
        listed << match.next().captured(1);
    QCOMPARE(listed, codes);
    // The page of one command is not the tool's whole help.
    QVERIFY(!page.contains("Commands ("));
}

void TestToolContract::helpOfAnUnknownCommand()
{
    const CtlRun run = CtlRun::of({"help", "frob"});
    // An unknown command is a command-line error, exit 1, named in the message.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Unknown command frob."), run.err.constData());
    // Plain "help" succeeds and shows the general page with the command list.
    const CtlRun all = CtlRun::of({"help"});
    QCOMPARE(all.exitCode, 0);
    QVERIFY(all.out.contains("Commands ("));
}

// Runs the tests under a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestToolContract)
#include "tst_toolcontract.moc"
