// tagvanectl as a script runs it: options that do what they say or are refused, one JSON object
// on every path, output files that replace only regular files, and messages that show outside
// text as it is.

#include "ctlrun.h"
#include "readerbus.h"
#include "tagvanectl.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Address of the reader most tests add; the commission dry run also reports a factory reader at
// this address.
constexpr uint8_t ReaderAddress = 0x5F;

// Opening of a configuration document without its closing brace; tests append sections and then
// '}'.
const QByteArray Header = R"({"kind": "tagvane-reader-configuration", "version": 1)";
// Device section with gain 40; a fresh simulated reader holds gain 33, so writing this section
// always changes the reader.
const QByteArray DeviceGain40 = R"(, "device": {"led": true, "buzzer": false, "gain": 40,
    "scanOnPowerUp": true, "scanIntervalMs": 500})";

// Builds a connectivity section with numeric address and baud and fixed parity, stop bits and
// time-out; connectivity(2, 115200) asks for address 2 at 115200 baud.
QByteArray connectivity(int address, int baud)
{
    return QStringLiteral(R"(, "connectivity": {"address": %1, "baud": %2, "parity": "none",
        "stopBits": "1", "linkTimeoutMs": 10})")
            .arg(address)
            .arg(baud)
            .toUtf8();
}

using Run = CtlRun;

// True when any logged command begins with prefix; used to check that no command of a given kind
// reached the bus.
bool anyStartsWith(const QStringList &log, const QString &prefix)
{
    for (const QString &line : log) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

class TestScriptedRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void oneJsonObjectOnEveryPath_data();
    void oneJsonObjectOnEveryPath();
    void unwritableOutputFails_data();
    void unwritableOutputFails();
    void optionsNotTakenAreRefused_data();
    void optionsNotTakenAreRefused();
    void commissionDryRunWritesNothing();
    void firmwareProbesFirst();
    void writeKeepsAddressesApart();
    void outsideTextStaysText();
    void addressLists_data();
    void addressLists();
    void outputReplacesOnlyRegularFiles();
    void backupsNeverOverwrite();
    void backupNamedInTheDocument_data();
    void backupNamedInTheDocument();
    void filesThatWriteNothingAreRefused_data();
    void filesThatWriteNothingAreRefused();
    void interruptEndsTheWrite();
    void onlyStandardRates_data();
    void onlyStandardRates();
    void savedFormatLineGoesBack_data();
    void savedFormatLineGoesBack();
    void storedConnectivityPending_data();
    void storedConnectivityPending();

private:
    // Runs the tool against the test's bus; out, when given, replaces standard output.
    Run tool(const QStringList &arguments, QIODevice *out = nullptr);
    // Writes contents into the test's temporary folder and returns the file's path.
    QString writeFile(const QByteArray &contents, const QString &name = "config.json");

    // Both are created in init() and deleted in cleanup(), so each test function and each data row
    // gets a fresh bus and a fresh folder.
    ReaderBus *m_bus = nullptr;
    QTemporaryDir *m_dir = nullptr;
};

void TestScriptedRuns::initTestCase()
{
    // Done once for the whole class, before any init().
    TestSupport::isolateSettings();
}

void TestScriptedRuns::init()
{
    m_bus = new ReaderBus(this);
    // A bus that fails to start ends the test here, before the tool could run against it.
    QVERIFY(m_bus->start());
    m_dir = new QTemporaryDir;
}

void TestScriptedRuns::cleanup()
{
    delete m_bus;
    m_bus = nullptr;
    delete m_dir;
}

// The bus's port unless the arguments name another; "@dir" is the test's own folder.
Run TestScriptedRuns::tool(const QStringList &arguments, QIODevice *out)
{
    QStringList all = arguments;
    // Every "@dir" inside any argument becomes the folder path, so "@dir/one.json" names a file in
    // it.
    all.replaceInStrings(QStringLiteral("@dir"), m_dir->path());
    // first() needs a non-empty argument list; an explicit -d is kept, and the ports command gets
    // no device.
    if (!all.contains(QStringLiteral("-d")) && all.first() != QLatin1String("ports"))
        all << QStringLiteral("-d") << m_bus->devicePath();
    return CtlRun::of(all, out);
}

QString TestScriptedRuns::writeFile(const QByteArray &contents, const QString &name)
{
    return CtlRun::fileWith(m_dir->filePath(name), contents);
}

void TestScriptedRuns::oneJsonObjectOnEveryPath_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("kind"); // empty: no error

    // A device path used where no port exists, to reach the port-failed path.
    const QString gone = QStringLiteral("/dev/tagvane-none");
    QTest::newRow("read, no reader")
            << QStringList {"read", "-a", "0x21", "--timeout", "200"} << 3 << "no-reply";
    QTest::newRow("read, several addresses to one file")
            << QStringList {"read", "-a", "1,2", "-o", "@dir/one.json"} << 1 << "bad-command-line";
    QTest::newRow("read, unknown option")
            << QStringList {"read", "--frob"} << 1 << "bad-command-line";
    QTest::newRow("write, bad file") << QStringList {"write", "@dir/bad.json"} << 1 << "bad-file";
    QTest::newRow("write, port missing")
            << QStringList {"write", "@dir/good.json", "-d", gone} << 2 << "port-failed";
    QTest::newRow("scan, port missing") << QStringList {"scan", "-d", gone} << 2 << "port-failed";
    QTest::newRow("commission, port missing")
            << QStringList {"commission", "@dir/good.json", "--first", "16", "-d", gone} << 2
            << "port-failed";
    // --wait 20 keeps the scan of the empty addresses 1 to 3 short.
    QTest::newRow("scan, nothing found")
            << QStringList {"scan", "--from", "1", "--to", "3", "--wait", "20"} << 3 << "no-reader";
    // The range 0x5E to 0x5F holds exactly the added reader.
    QTest::newRow("scan, found") << QStringList {"scan", "--from", "0x5E", "--to", "0x5F"} << 0
                                 << "";
    QTest::newRow("firmware") << QStringList {"firmware", "--yes"} << 0 << "";
    QTest::newRow("read") << QStringList {"read"} << 0 << "";
    QTest::newRow("ports") << QStringList {"ports"} << 0 << "";
}

void TestScriptedRuns::oneJsonObjectOnEveryPath()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, kind);
    // Every row gets the reader and both files: bad.json is an unfinished object, good.json a
    // valid document.
    m_bus->addReader(ReaderAddress);
    writeFile("{", "bad.json");
    writeFile(Header + DeviceGain40 + '}', "good.json");

    // "--json" is appended to the row's own list, so first() is still the command name below.
    const Run run = tool(arguments << "--json");
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    // Success or failure, stdout must parse as a single JSON object.
    QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), run.out.constData());
    const QJsonObject object = document.object();
    QCOMPARE(object.value("command").toString(), arguments.first());
    QCOMPARE(object.value("exitCode").toInt(-1), exitCode);
    // kind is empty for rows that succeed, so errorKind() must be empty there too.
    QCOMPARE(run.errorKind(), kind);
    // Any error object must carry a non-empty message beside its kind.
    if (!kind.isEmpty())
        QVERIFY(!object.value("error").toObject().value("message").toString().isEmpty());
    if (arguments.first() == QLatin1String("scan") && exitCode == 0) {
        const QJsonArray readers = object.value("readers").toArray();
        QCOMPARE(readers.size(), 1);
        QCOMPARE(readers.at(0).toObject().value("address").toString(), QStringLiteral("0x5F"));
        QVERIFY(readers.at(0).toObject().value("identified").toBool());
    }
    if (arguments.first() == QLatin1String("firmware"))
        QCOMPARE(object.value("result").toString(), QStringLiteral("sent"));
}

void TestScriptedRuns::unwritableOutputFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");

    // nothingSent covers runs where nothing reached the readers; written covers runs that changed
    // readers before output failed.
    const QByteArray nothingSent = "Cannot write to standard output.";
    const QByteArray written = "Cannot write to standard output; the readers were written";
    QTest::newRow("read --json") << QStringList {"read", "--json"} << 1 << nothingSent;
    QTest::newRow("read, table") << QStringList {"read"} << 1 << nothingSent;
    // Exit 7 is expected when the readers were written but the result could not be reported.
    QTest::newRow("write --json") << QStringList {"write", "@dir/config.json", "--json"} << 7
                                  << written;
    QTest::newRow("write, text") << QStringList {"write", "@dir/config.json"} << 7 << written;
    // unchanged.json holds the values a fresh reader already has, so the write sends nothing and
    // fails only on output with exit 1.
    QTest::newRow("write, nothing to change")
            << QStringList {"write", "@dir/unchanged.json"} << 1 << nothingSent;
}

// A result that never reached the script is no success.
void TestScriptedRuns::unwritableOutputFails()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    m_bus->addReader(ReaderAddress);
    writeFile(Header + DeviceGain40 + '}');
    // buzzer true and gain 33 match the fresh reader.
    writeFile(Header + R"(, "device": {"led": true, "buzzer": true, "gain": 33,
        "scanOnPowerUp": true, "scanIntervalMs": 500}})",
              "unchanged.json");
    QBuffer full; // open for reading only: every write fails, as on /dev/full
    full.open(QIODevice::ReadOnly);

    // The tool's output goes to the read-only buffer, so each write to it fails.
    const Run run = tool(arguments, &full);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(said), run.err.constData());
}

void TestScriptedRuns::optionsNotTakenAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    // named is the text the refusal must quote in stderr.
    QTest::newRow("read --dry-run") << QStringList {"read", "--dry-run"} << "--dry-run";
    QTest::newRow("read --yes --count") << QStringList {"read", "--yes", "--count", "7"} << "--yes";
    QTest::newRow("read, extra argument") << QStringList {"read", "extra"} << "\"extra\"";
    QTest::newRow("commission --backup")
            << QStringList {"commission", "@dir/config.json", "--first", "16", "--backup", "@dir"}
            << "--backup";
    QTest::newRow("commission --no-verify")
            << QStringList {"commission", "@dir/config.json", "--first", "16", "--no-verify"}
            << "--no-verify";
    // The refusal names the long form --address though -a was given.
    QTest::newRow("scan -a") << QStringList {"scan", "-a", "5"} << "--address";
    QTest::newRow("write, two files")
            << QStringList {"write", "@dir/config.json", "@dir/config.json"}
            << "does not take the argument";
    QTest::newRow("firmware --backup")
            << QStringList {"firmware", "--yes", "--backup", "@dir"} << "--backup";
    // -o - puts the document on stdout, where --json also writes its object, so the pair is
    // refused.
    QTest::newRow("-o - with --json") << QStringList {"read", "-o", "-", "--json"} << "-o -";
}

// Refused before the port opens: nothing reaches the bus.
void TestScriptedRuns::optionsNotTakenAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    m_bus->addReader(ReaderAddress);
    writeFile(Header + DeviceGain40 + '}');

    const Run run = tool(arguments);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(named.toUtf8()), run.err.constData());
    // Gives any frame already sent time to reach the bus log before the log is checked to be
    // empty.
    QTest::qWait(50);
    QCOMPARE(m_bus->commandLog(), QStringList());
}

void TestScriptedRuns::commissionDryRunWritesNothing()
{
    // One reader at the factory address.
    m_bus->addFactoryReaders(1);
    const QString file = writeFile(Header + DeviceGain40 + '}');

    const Run run = tool({"commission", file, "--first", "0x10", "--dry-run"});
    // The tests expect exit 6 from a dry run that found changes to make.
    QVERIFY2(run.exitCode == 6, run.err.constData());
    QVERIFY2(run.out.contains("0x5F: would change connectivity.address: 0x5F → 0x10"),
             run.out.constData());
    QVERIFY2(run.out.contains("would change device.gain"), run.out.constData());
    // Queries only: each ends with "?".
    const QStringList log = m_bus->commandLog();
    QVERIFY(!log.isEmpty());
    for (const QString &command : log)
        QVERIFY2(command.endsWith('?'), qPrintable(log.join(' ')));
    // The reader is still at 0x5F after the dry run.
    QCOMPARE(m_bus->reader(ReaderBus::FactoryAddress)->state().busAddress, 0x5F);
}

void TestScriptedRuns::firmwareProbesFirst()
{
    m_bus->addReader(ReaderAddress);

    // No reader at 0x10: the probe fails with exit 3 and no "AT+X" command goes out.
    const Run absent = tool({"firmware", "-a", "0x10", "--yes"});
    QCOMPARE(absent.exitCode, 3);
    QVERIFY(!absent.out.contains("sent"));
    QVERIFY(!m_bus->commandLog().contains("AT+X"));

    // A firmware dry run at a present reader ends with exit 0 and result "dry-run", still without
    // "AT+X".
    const Run dryRun = tool({"firmware", "-a", "0x5F", "--dry-run", "--json"});
    QCOMPARE(dryRun.exitCode, 0);
    QCOMPARE(dryRun.json().value("result").toString(), QStringLiteral("dry-run"));
    QVERIFY(!m_bus->commandLog().contains("AT+X"));
}

// The file moves reader 1 to address 2, where reader 2 already answers.
void TestScriptedRuns::writeKeepsAddressesApart()
{
    // Readers at 1 and 2; the file moves reader 1 to address 2.
    m_bus->addReader(1);
    m_bus->addReader(2);
    const QString file = writeFile(Header + connectivity(2, 115200) + '}');

    // Refused before any command starting "AT+[=" is sent, and reader 1 stays at address 1.
    const Run refused = tool({"write", "-a", "1", file, "--json"});
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.errorKind(), QStringLiteral("address-taken"));
    QVERIFY(!anyStartsWith(m_bus->commandLog(), "AT+[="));
    QCOMPARE(m_bus->reader(1)->state().busAddress, 1);

    // A file that sets an address can only go to one reader, whatever readers answer.
    const Run several = tool({"write", "-a", "1,3", file});
    QCOMPARE(several.exitCode, 1);
    QVERIFY(several.err.contains("one address"));

    // --force lets the write go ahead, so reader 1 ends up at address 2, beside reader 2.
    const Run forced = tool({"write", "-a", "1", file, "--force"});
    QVERIFY2(forced.exitCode == 0, forced.err.constData());
    QCOMPARE(m_bus->reader(1)->state().busAddress, 2);
}

// "%1" in a format line stays as it is, and so does the timeout after it; control characters
// from a file's name and from the reader come out escaped.
void TestScriptedRuns::outsideTextStaysText()
{
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    // When the reader receives a frame starting "AT+F=", it is set silent to that exact frame, so
    // the format write gets no reply and the run ends with exit 3.
    connect(m_bus, &ReaderBus::frameReceived, reader, [reader](const UARTMessage &frame) {
        if (frame.data.startsWith("AT+F=")) {
            ReaderFaults faults;
            faults.silentTo = frame.data;
            reader->setFaults(faults);
        }
    });
    // The line holds "%1 %2", which chained QString::arg calls would replace if the message were
    // built that way.
    const QString file = writeFile(Header + R"(, "format": {"line": "%1 %2 new"}})");

    const Run run = tool({"write", "-a", "0x5F", "--timeout", "300", file});
    QVERIFY2(run.exitCode == 3, run.err.constData());
    // The message must show the line as written and the timeout given on the command line.
    QVERIFY2(run.err.contains("%1 %2 new within 300 ms"), run.err.constData());

    // A file name holding an ESC byte and "%1"; the unparsable contents make the write fail with
    // exit 1 and quote the name.
    const QString badName = writeFile("{", QStringLiteral("a\x1b[2J%1.json"));
    const Run bad = tool({"write", "-a", "0x5F", badName});
    QCOMPARE(bad.exitCode, 1);
    QVERIFY2(bad.err.contains("a\\x1b[2J%1.json"), bad.err.constData());
    // The ESC byte must appear as the text "\x1b" and never as the raw byte.
    QVERIFY(!bad.err.contains('\x1b'));

    ReaderFaults identity;
    // The identification holds ESC and BEL bytes before its CR LF; scan output must show them as
    // escaped text.
    identity.identification = "Reader\x1b]0;owned\x07\r\nOK\r\n";
    reader->setFaults(identity);
    const Run scan = tool({"scan", "--from", "0x5F", "--to", "0x5F"});
    QCOMPARE(scan.exitCode, 0);
    QVERIFY2(scan.out.contains("Reader\\x1b]0;owned\\x07"), scan.out.constData());
    QVERIFY(!scan.out.contains('\x1b'));
}

void TestScriptedRuns::addressLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("written"); // empty: refused
    QTest::addColumn<QString>("message");

    // An upper-case "0X" prefix is taken, and a range expands to every address in it.
    QTest::newRow("range and hex")
            << "1-3,0X05" << QStringList {"0x01", "0x02", "0x03", "0x05"} << "";
    // A repeated address is written once, in the order it first appears: "2,1-2" gives 0x02 then
    // 0x01.
    QTest::newRow("repeats once") << "2,1-2" << QStringList {"0x02", "0x01"} << "";
    // Refusals quote the item number, and the item text where the row's message includes it.
    QTest::newRow("sign") << "+1" << QStringList() << "item 1, \"+1\"";
    QTest::newRow("empty item") << "1,,3" << QStringList() << "\"1,,3\": item 2 is empty";
    QTest::newRow("falling range") << "3-1" << QStringList() << "item 1";
    QTest::newRow("broadcast") << "250-255" << QStringList() << "item 1";
}

void TestScriptedRuns::addressLists()
{
    QFETCH(QString, list);
    QFETCH(QStringList, written);
    QFETCH(QString, message);
    // Readers at 1, 2, 3 and 5, so each accepted list finds a reply at every address.
    for (uint8_t address : {1, 2, 3, 5})
        m_bus->addReader(address);
    const QString file = writeFile(Header + DeviceGain40 + '}');

    // --no-verify keeps the run to the write itself; the readers array lists addresses in the
    // order they were written.
    const Run run = tool({"write", "-a", list, file, "--no-verify", "--json"});
    if (written.isEmpty()) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        return;
    }
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QStringList addresses;
    for (const QJsonValue reader : run.json().value("readers").toArray())
        addresses << reader.toObject().value("address").toString();
    QCOMPARE(addresses, written);
}

void TestScriptedRuns::outputReplacesOnlyRegularFiles()
{
    m_bus->addReader(ReaderAddress);
    const QString fifo = m_dir->filePath("fifo");
    // A named pipe, a symbolic link to a regular file, and /dev/null are the three paths each read
    // -o must refuse.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString target = writeFile("kept");
    const QString link = m_dir->filePath("link.json");
    QVERIFY(QFile::link(target, link));
    // A folder is no file to replace: it gets a file of its own for the reader.
    for (const QString &path : {fifo, link, QStringLiteral("/dev/null")}) {
        const Run run = tool({"read", "-o", path});
        QVERIFY2(run.exitCode == 1, qPrintable(path));
        QVERIFY2(run.err.contains("not a regular file"), run.err.constData());
    }
    // After the refusals the pipe is still a pipe, the link still a link, and the link's target
    // still holds "kept".
    QVERIFY(QFileInfo(fifo).fileName() == "fifo" && !QFileInfo(fifo).isFile());
    QVERIFY(QFileInfo(link).isSymLink());
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept"));
    kept.close();

    // An existing file keeps its mode.
    const QByteArray name = QFile::encodeName(target);
    // The target gets mode 0640 first; after the read replaces its contents, the mode must still
    // be 0640.
    QCOMPARE(::chmod(name.constData(), 0640), 0);
    QCOMPARE(tool({"read", "-o", target}).exitCode, 0);
    struct stat info
    {
    };
    QCOMPARE(::stat(name.constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0640));

    // "-" as the output path sends the document to stdout instead of a file.
    const Run toStdout = tool({"read", "-o", "-"});
    QCOMPARE(toStdout.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(toStdout.out).object().value("kind").toString(),
             QStringLiteral("tagvane-reader-configuration"));
}

// Backups already there for this reader and port, in this second and the next ones, stay as
// they are: the new one takes the next free name.
void TestScriptedRuns::backupsNeverOverwrite()
{
    m_bus->addReader(ReaderAddress);
    const QString file = writeFile(Header + DeviceGain40 + '}');
    const QDir folder(m_dir->filePath("backups"));
    QVERIFY(QDir().mkpath(folder.path()));
    // Port part of a backup name: the device path without its first five characters, with '/'
    // turned into '_', so "/dev/pts/3" gives "pts_3".
    const QString port = m_bus->devicePath().mid(5).replace('/', '_');
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList taken;
    for (int second = 0; second < 5; ++second) {
        // Names stamped with this second and the next four, in UTC, so the run finds its own
        // second already taken if it lands within that window.
        const QString stamp = now.addSecs(second).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        taken << QStringLiteral("%1-0x5F-%2.json").arg(port, stamp);
        QFile old(folder.filePath(taken.last()));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older backup");
    }

    const Run run = tool({"write", "-a", "0x5F", file, "--backup", folder.path()});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    for (const QString &name : taken) {
        QFile old(folder.filePath(name));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("older backup"));
    }
    const QStringList now2 = folder.entryList(QDir::Files);
    // Exactly one new file, and the loop below checks that it is the one not in taken.
    QCOMPARE(now2.size(), taken.size() + 1);
    for (const QString &name : now2) {
        // The new name keeps the port and address prefix and ends in "-2.json" instead of
        // overwriting a taken name.
        if (!taken.contains(name))
            QVERIFY2(name.startsWith(port + "-0x5F-") && name.endsWith("-2.json"),
                     qPrintable(name));
    }
}

void TestScriptedRuns::backupNamedInTheDocument_data()
{
    QTest::addColumn<int>("gain"); // what the file gives; a fresh reader holds 33
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QString>("result");

    // Gain 40 changes the reader and writes a backup; gain 33 changes nothing; a dry run changes
    // nothing and ends with exit 6.
    QTest::newRow("written") << 40 << false << "done";
    QTest::newRow("nothing to write") << 33 << false << "unchanged";
    QTest::newRow("dry run") << 40 << true << "dry-run";
}

// The reader's entry names the file its configuration was saved in, and only when one was.
void TestScriptedRuns::backupNamedInTheDocument()
{
    QFETCH(int, gain);
    QFETCH(bool, dryRun);
    QFETCH(QString, result);
    m_bus->addReader(ReaderAddress);
    const QString file = writeFile(Header
                                   + QStringLiteral(R"(, "device": {"led": true, "buzzer": true,
        "gain": %1, "scanOnPowerUp": true, "scanIntervalMs": 500}})")
                                             .arg(gain)
                                             .toUtf8());
    const QDir folder(m_dir->filePath("backups"));
    // The backups folder is not created beforehand.
    QStringList arguments {"write", "-a", "0x5F", file, "--backup", folder.path(), "--json"};
    if (dryRun)
        arguments << "--dry-run";

    const Run run = tool(arguments);
    QVERIFY2(run.exitCode == (dryRun ? 6 : 0), run.err.constData());
    const QJsonObject entry = run.json().value("readers").toArray().at(0).toObject();
    QCOMPARE(entry.value("result").toString(), result);
    const QStringList saved = folder.entryList(QDir::Files);
    // Only a completed write leaves a backup file and a "backup" key in its entry.
    if (result != QLatin1String("done")) {
        QVERIFY(saved.isEmpty());
        QVERIFY(!entry.contains("backup"));
        return;
    }
    QCOMPARE(saved.size(), 1);
    // The entry's "backup" value is the full path of the one saved file.
    QCOMPARE(entry.value("backup").toString(), folder.filePath(saved.first()));
}

void TestScriptedRuns::filesThatWriteNothingAreRefused_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");

    // Two device sections are refused naming "device"; a key given twice is refused naming the
    // full key, "device.gain".
    QTest::newRow("two device sections") << Header + DeviceGain40 + DeviceGain40 + '}' << "device";
    QTest::newRow("gain twice") << Header
                    + R"(, "device": {"led": true, "buzzer": false, "gain": 18, "gain": 48,
                 "scanOnPowerUp": true, "scanIntervalMs": 500}})"
                                << "device.gain";
    // A document with only its header has nothing to write and is refused.
    QTest::newRow("no section") << Header + '}' << "nothing to write";
}

void TestScriptedRuns::filesThatWriteNothingAreRefused()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    m_bus->addReader(ReaderAddress);

    const Run run = tool({"write", "-a", "0x5F", writeFile(contents)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    // Each refusal comes before any command is sent.
    QCOMPARE(m_bus->commandLog(), QStringList());
}

// Ctrl+C as the device write goes out: nothing after it, the port closed, 130.
void TestScriptedRuns::interruptEndsTheWrite()
{
    m_bus->addReader(ReaderAddress);
    const QString file = writeFile(Header + DeviceGain40 + '}');
    // SIGINT is raised in this process as soon as the bus receives a frame starting "AT+L1".
    connect(m_bus, &ReaderBus::frameReceived, this, [](const UARTMessage &frame) {
        if (frame.data.startsWith("AT+L1"))
            ::raise(SIGINT);
    });

    const Run run = tool({"write", "-a", "0x5F", file, "--json"});
    // Exit 130 for the interrupt, with "interrupted" in the JSON object and as the error kind.
    QCOMPARE(run.exitCode, 130);
    QVERIFY(run.json().value("interrupted").toBool());
    QCOMPARE(run.errorKind(), QStringLiteral("interrupted"));
    // No "AT+P" command follows the interrupt.
    QVERIFY(!m_bus->commandLog().contains("AT+P"));
}

void TestScriptedRuns::onlyStandardRates_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("contents");

    // 11520 is refused as a rate, whether it comes from a file, from read -b or from one item of
    // scan -b.
    QTest::newRow("file") << QStringList {"write", "-a", "0x5F"}
                          << Header + connectivity(0x5F, 11520) + '}';
    QTest::newRow("read -b") << QStringList {"read", "-b", "11520"} << QByteArray();
    QTest::newRow("scan -b") << QStringList {"scan", "-b",   "9600,11520", "--from",
                                             "0x5F", "--to", "0x5F"}
                             << QByteArray();
}

void TestScriptedRuns::onlyStandardRates()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, contents);
    m_bus->addReader(ReaderAddress);
    if (!contents.isEmpty())
        arguments << writeFile(contents);

    const Run refused = tool(arguments);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("11520 baud is not a standard rate"), refused.err.constData());
    // The refusal comes before anything reaches the bus.
    QCOMPARE(m_bus->commandLog(), QStringList());

    // With --force the rate is accepted; --timeout 300 keeps the run short when no reader answers
    // at 11520.
    const Run forced = tool(arguments << "--force"
                                      << "--timeout"
                                      << "300");
    // Only the usage error is ruled out; the forced run may still end with no reply.
    QVERIFY2(forced.exitCode != 1, forced.err.constData());
}

void TestScriptedRuns::savedFormatLineGoesBack_data()
{
    QTest::addColumn<QByteArray>("line");
    // Each row puts bytes in the format line that could be mangled as text: ESC, DEL, C1 controls,
    // a lone CR and LF, and Latin-1 letters.
    QTest::newRow("terminal escape") << QByteArray("\x1b[2J%u");
    QTest::newRow("DEL") << QByteArray("%u\x7f");
    QTest::newRow("C1 controls") << QByteArray("\x80%u\x85\x9f");
    QTest::newRow("lone CR and LF") << QByteArray("%u\r;\n");
    QTest::newRow("Latin-1 letters") << QByteArray("\xe9%u\xff");
}

// What read saves, check takes as a match and write sends back as it was read.
void TestScriptedRuns::savedFormatLineGoesBack()
{
    QFETCH(QByteArray, line);
    SimulatedReader *reader = m_bus->addReader(ReaderAddress);
    ReaderState state = reader->state();
    // fromLatin1 maps every byte to one character, and toLatin1 below maps it back.
    state.outputFormat = QString::fromLatin1(line);
    reader->setState(state);
    const QString saved = m_dir->filePath("saved.json");

    // The read saves the line, and a check against the saved file must report a match with exit 0.
    const Run read = tool({"read", "-a", "0x5F", "-o", saved});
    QVERIFY2(read.exitCode == 0, read.err.constData());
    const Run check = tool({"check", "-a", "0x5F", saved});
    QVERIFY2(check.exitCode == 0, (check.out + check.err).constData());

    // A write that replaces the line keeps it in its backup, which brings it back.
    const QString other = writeFile(Header + R"(, "format": {"line": "%u"}})", "other.json");
    const QDir backups(m_dir->filePath("backups"));
    const Run replace = tool({"write", "-a", "0x5F", other, "--backup", backups.path()});
    QVERIFY2(replace.exitCode == 0, replace.err.constData());
    // The write has replaced the odd line with plain "%u".
    QCOMPARE(reader->state().outputFormat, QStringLiteral("%u"));
    const QStringList backup = backups.entryList(QDir::Files);
    QCOMPARE(backup.size(), 1);

    // The backup and the saved file each restore the original line: the reader is set back to "%u"
    // and the log cleared before each write.
    for (const QString &file : {backups.filePath(backup.first()), saved}) {
        state.outputFormat = QStringLiteral("%u");
        reader->setState(state);
        m_bus->clearLog();
        const Run write = tool({"write", "-a", "0x5F", file});
        QVERIFY2(write.exitCode == 0, write.err.constData());
        QCOMPARE(reader->state().outputFormat.toLatin1(), line);
        // The exact bytes are sent after "AT+F=", unchanged by saving and loading.
        QVERIFY(m_bus->commandLog().contains(QString::fromLatin1("AT+F=" + line)));
    }
}

void TestScriptedRuns::storedConnectivityPending_data()
{
    QTest::addColumn<QByteArray>("connectivity"); // the file's, written to the reader
    QTest::addColumn<QStringList>("after");       // how the reader is reached after its power cycle
    QTest::addColumn<QStringList>("pending");     // field, value stored, value in use

    // Unlike connectivity(), this section gives the address as a quoted string and lets each test
    // set parity, stop bits and time-out.
    const auto section = [](const char *address, int baud, const char *parity, const char *stop,
                            int timeout) {
        return QStringLiteral(R"(, "connectivity": {"address": "%1", "baud": %2, "parity": "%3",
            "stopBits": "%4", "linkTimeoutMs": %5})")
                .arg(QLatin1String(address))
                .arg(baud)
                .arg(QLatin1String(parity), QLatin1String(stop))
                .arg(timeout)
                .toUtf8();
    };
    // Each pending entry reads as "field stored in-use": here 9600 is stored while 115200 is still
    // in use.
    QTest::newRow("speed") << section("0x5F", 9600, "none", "1", 10)
                           << QStringList {"-a", "0x5F", "-b", "9600"}
                           << QStringList {"connectivity.baud 9600 115200"};
    QTest::newRow("address") << section("0x20", 115200, "none", "1", 10)
                             << QStringList {"-a", "0x20"}
                             << QStringList {"connectivity.address 0x20 0x5F"};
    QTest::newRow("parity") << section("0x5F", 115200, "even", "1", 10)
                            << QStringList {"-a", "0x5F", "-p", "even"}
                            << QStringList {"connectivity.parity even none"};
    // Two changed fields give two entries, address before baud.
    QTest::newRow("speed and address")
            << section("0x21", 57600, "none", "1", 10) << QStringList {"-a", "0x21", "-b", "57600"}
            << QStringList {"connectivity.address 0x21 0x5F", "connectivity.baud 57600 115200"};
    QTest::newRow("stop bits") << section("0x5F", 115200, "none", "2", 10)
                               << QStringList {"-a", "0x5F", "-s", "2"}
                               << QStringList {"connectivity.stopBits 2 1"};
    // The time-out does not show on the bus: the stored value is all there is to compare.
    QTest::newRow("time-out") << section("0x5F", 115200, "none", "1", 40)
                              << QStringList {"-a", "0x5F"} << QStringList();
}

// Connectivity a write stored is no match before the reader's power cycle puts it to use.
void TestScriptedRuns::storedConnectivityPending()
{
    QFETCH(QByteArray, connectivity);
    QFETCH(QStringList, after);
    QFETCH(QStringList, pending);
    m_bus->addReader(ReaderAddress);
    const QString file = writeFile(Header + connectivity + '}');
    // The write stores the new connectivity; the reader keeps using its old values until it is
    // power cycled.
    const Run write = tool({"write", "-a", "0x5F", file});
    QVERIFY2(write.exitCode == 0, write.err.constData());

    // Both output forms are checked against the same stored state before the power cycle.
    const Run json = tool({"check", "-a", "0x5F", file, "--json"});
    const Run text = tool({"check", "-a", "0x5F", file});
    const QJsonObject entry = json.json().value("readers").toArray().at(0).toObject();
    QStringList seen;
    // toVariant().toString() turns a number such as 9600 into "9600" and keeps strings as they
    // are.
    for (const QJsonValue value : entry.value("pending").toArray()) {
        const QJsonObject field = value.toObject();
        // Typed as the configuration types them: a speed is a number.
        seen << QStringList {field.value("field").toString(),
                             field.value("stored").toVariant().toString(),
                             field.value("inUse").toVariant().toString()}
                        .join(' ');
    }
    QCOMPARE(seen, pending);
    // Pending values are not counted as differences.
    QVERIFY(entry.value("differences").toArray().isEmpty());
    if (pending.isEmpty()) {
        QCOMPARE(json.exitCode, 0);
        QCOMPARE(entry.value("status").toString(), QStringLiteral("matches"));
        return;
    }
    // Exit 5 marks a reader whose stored values are pending, in both JSON and text output.
    QCOMPARE(json.exitCode, 5);
    QCOMPARE(text.exitCode, 5);
    QCOMPARE(entry.value("status").toString(), QStringLiteral("pending"));
    QVERIFY2(text.out.contains("pending (after a power cycle)"), text.out.constData());
    QVERIFY2(!text.out.contains("matches"), text.out.constData());

    // Put to use, the same values match.
    m_bus->powerCycle();
    // The row's options reach the reader at its new address and line; tool() adds only -d.
    const Run later = tool(QStringList {"check", file, "--json"} + after);
    QVERIFY2(later.exitCode == 0, (later.out + later.err).constData());
    const QJsonObject now = later.json().value("readers").toArray().at(0).toObject();
    QCOMPARE(now.value("status").toString(), QStringLiteral("matches"));
    QVERIFY(now.value("pending").toArray().isEmpty());
}

// Runs the test class without a GUI application; the moc include below is needed because Q_OBJECT
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestScriptedRuns)
#include "tst_scriptedruns.moc"
