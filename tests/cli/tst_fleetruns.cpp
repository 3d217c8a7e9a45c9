// tagvanectl over many readers and buses in one run: each reader a result of its own, the
// worst exit code for the run, key values only when asked for.

#include "ctlrun.h"
#include "inventory.h"
#include "readerbus.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>

namespace {

// The document is left open: tests append sections and then '}', so Header + '}' is a whole file
// with no sections in it.
const QByteArray Header = R"({"kind": "tagvane-reader-configuration", "version": 1)";
// A fresh simulated reader's device section, and one gain away from it.
const QByteArray DeviceAsFresh = R"(, "device": {"led": true, "buzzer": true, "gain": 33,
    "scanOnPowerUp": true, "scanIntervalMs": 500})";
// ReaderKey is put on simulated readers and FileKey only into files, so a file holding FileKey
// drifts on its key; neither string may show in any output unless --keys is given.
const QString ReaderKey = QStringLiteral("A1B2C3D4E5F6");
const QString FileKey = QStringLiteral("0F1E2D3C4B5A");

QByteArray keysSection(const QString &key)
{
    // The section begins with a comma so it can follow Header or any other section directly.
    return QStringLiteral(R"(, "keys": {"classicKeyType": "A", "classicKey": "%1"})")
            .arg(key)
            .toUtf8();
}

QStringList field(const QJsonArray &array, const char *name)
{
    QStringList values;
    // A missing or non-string member gives an empty string, so the result keeps one entry per
    // element and can be compared position by position.
    for (const QJsonValue entry : array)
        values << entry.toObject().value(QLatin1String(name)).toString();
    return values;
}

// The addresses the tool sent frames to, each once, in order.
QList<int> addressed(const ReaderBus &bus)
{
    QList<int> out;
    for (const UARTMessage &frame : bus.received()) {
        // Keeps first-seen order: frames to 1, 1, 2, 1, 3 give {1, 2, 3}.
        if (!out.contains(frame.addr))
            out << frame.addr;
    }
    return out;
}

} // namespace

// Each test drives the tool through CtlRun against a simulated bus and checks the exit code, the
// JSON report and the frames the bus received.
class TestFleetRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void check_data();
    void check();
    void readsEveryReaderOfTheList();
    void oneReaderKeepsItsShape();
    void readToFolder();
    void interruptEndsTheList();
    void inventoryOfTwoBuses();
    void busesRunSideBySide_data();
    void busesRunSideBySide();
    void inventoryNamesBusesByStableName();
    void interruptEndsTheInventory();
    void lostBusIsAResult();
    void inventoryTracesEveryBus();
    void refusedBeforeThePortOpens_data();
    void refusedBeforeThePortOpens();

private:
    // Takes the arguments by value so the substitutions below do not touch the caller's list.
    CtlRun tool(QStringList arguments);
    QString writeFile(const QByteArray &contents, const QString &name = "site.json");

    // Created anew in init() and deleted in cleanup(); lostBusIsAResult deletes it during a run
    // and leaves it null.
    ReaderBus *m_bus = nullptr;
    // Each test gets its own temporary folder for configuration files, saved reads and links.
    QTemporaryDir *m_dir = nullptr;
};

void TestFleetRuns::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestFleetRuns::init()
{
    // A fresh bus per test keeps one row's readers and frame log out of the next.
    m_bus = new ReaderBus(this);
    QVERIFY(m_bus->start());
    m_dir = new QTemporaryDir;
}

void TestFleetRuns::cleanup()
{
    delete m_bus;
    m_bus = nullptr;
    delete m_dir;
}

// On the test's bus unless the arguments name a port; "@dir" is the test's own folder.
CtlRun TestFleetRuns::tool(QStringList arguments)
{
    // Substrings are replaced, so "@dir/one.json" becomes a path inside the test's folder.
    arguments.replaceInStrings(QStringLiteral("@dir"), m_dir->path());
    // A port is added only when none is named, so the inventory tests that list their own ports
    // are not also given the test's bus.
    if (!arguments.contains(QStringLiteral("-d")))
        arguments << QStringLiteral("-d") << m_bus->devicePath();
    return CtlRun::of(arguments);
}

QString TestFleetRuns::writeFile(const QByteArray &contents, const QString &name)
{
    return CtlRun::fileWith(m_dir->filePath(name), contents);
}

void TestFleetRuns::check_data()
{
    QTest::addColumn<QByteArray>("sections");
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<bool>("withKeys");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("differing"); // "field reader file" of the first reader

    // The file says gain 40 while a fresh reader has 33, so the difference reads as "device.gain
    // 33 40": the field, then the reader's value, then the file's.
    const QByteArray drifted = QByteArray(DeviceAsFresh).replace("33", "40");
    // Without --keys the key's entry names the field alone: no word stands in for its values.
    const QString keyDiff = QStringLiteral("keys.classicKey  ");
    QTest::newRow("matching bus") << DeviceAsFresh + keysSection(ReaderKey) << "1,2" << false << 0
                                  << QStringList {"matches", "matches"} << QStringList();
    // Exit code 5 marks a run where readers answered but differ from the file.
    QTest::newRow("drifted field")
            << drifted << "1,2" << false << 5 << QStringList {"differs", "differs"}
            << QStringList {"device.gain 33 40"};
    QTest::newRow("drifted key") << keysSection(FileKey) << "1" << false << 5
                                 << QStringList {"differs"} << QStringList {keyDiff};
    QTest::newRow("drifted key, --keys")
            << keysSection(FileKey) << "1" << true << 5 << QStringList {"differs"}
            << QStringList {"keys.classicKey " + ReaderKey + ' ' + FileKey};
    // Statuses follow the order of the address list, "1,3,2", not numeric order; 3 marks the
    // missing reader.
    QTest::newRow("missing reader")
            << DeviceAsFresh << "1,3,2" << false << 3
            << QStringList {"matches", "no-reply", "matches"} << QStringList();
    // A reader missing says more than one that differs, whatever their numbers.
    QTest::newRow("missing and drifted") << drifted << "3,1" << false << 3
                                         << QStringList {"no-reply", "differs"} << QStringList();
    // A file read from reader 1 names its address: each reader of a list keeps its own, but a
    // single reader is held to it.
    const QByteArray fromReader1 = R"(, "connectivity": {"address": "0x01", "baud": 115200,
        "parity": "none", "stopBits": "1", "linkTimeoutMs": 10})";
    // Each reader of a list is compared against its own address, so the file's 0x01 does not count
    // against reader 2, and the run ends with 0.
    QTest::newRow("file's address, a list") << fromReader1 << "1,2" << false << 0
                                            << QStringList {"matches", "matches"} << QStringList();
    // A single reader is compared against the file's address as written: the reader has 0x02 and
    // the file 0x01, so the run ends with 5.
    QTest::newRow("file's address, one reader")
            << fromReader1 << "2" << false << 5 << QStringList {"differs"}
            << QStringList {"connectivity.address 0x02 0x01"};
}

void TestFleetRuns::check()
{
    QFETCH(QByteArray, sections);
    QFETCH(QString, addresses);
    QFETCH(bool, withKeys);
    QFETCH(int, exitCode);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, differing);
    // Only addresses 1 and 2 exist, so a list that names 3 gets no reply; both readers hold
    // ReaderKey, so only FileKey can drift.
    for (uint8_t address : {1, 2}) {
        SimulatedReader *reader = m_bus->addReader(address);
        ReaderState state = reader->state();
        state.classicKey = ReaderKey;
        reader->setState(state);
    }
    QStringList arguments {
            "check", writeFile(Header + sections + '}'), "-a", addresses, "--timeout", "200"};
    if (withKeys)
        arguments << "--keys";

    // The same arguments run once with --json and once as text, against the same bus; both runs
    // must end with the same exit code.
    const CtlRun json = tool(arguments + QStringList {"--json"});
    const CtlRun text = tool(arguments);
    QVERIFY2(json.exitCode == exitCode, json.err.constData());
    QCOMPARE(text.exitCode, exitCode);
    const QJsonObject document = json.json();
    QCOMPARE(document.value("command").toString(), QStringLiteral("check"));
    QCOMPARE(document.value("exitCode").toInt(), exitCode);
    const QJsonArray readers = document.value("readers").toArray();
    QCOMPARE(field(readers, "status"), statuses);
    if (!differing.isEmpty()) {
        QStringList seen;
        for (const QJsonValue difference :
             readers.at(0).toObject().value("differences").toArray()) {
            const QJsonObject entry = difference.toObject();
            // toVariant() turns numbers such as gain 33 into "33" and absent values into empty
            // strings before the three parts are joined with spaces.
            seen << QStringList {entry.value("field").toString(),
                                 entry.value("reader").toVariant().toString(),
                                 entry.value("file").toVariant().toString()}
                            .join(' ');
        }
        QCOMPARE(seen, differing);
    }
    // One line per reader, in the order asked.
    const QList<QByteArray> lines = text.out.trimmed().split('\n');
    QCOMPARE(lines.size(), statuses.size());
    // Without --keys, neither key may appear in the output or the error stream of either run.
    for (const QByteArray &digits : {ReaderKey.toLatin1(), FileKey.toLatin1()}) {
        for (const CtlRun &run : {json, text}) {
            QVERIFY2(withKeys || !(run.out + run.err).contains(digits), run.out.constData());
        }
    }
    if (withKeys)
        QVERIFY2(text.out.contains(FileKey.toLatin1()), text.out.constData());
}

// Reader 3 is missing: the others are read all the same, and the run ends with 3.
void TestFleetRuns::readsEveryReaderOfTheList()
{
    // Address 3 is left out of the bus.
    for (uint8_t address : {1, 2, 4, 5})
        m_bus->addReader(address);

    // The range "1-5" covers 1 to 5 inclusive, as the address list checked below shows.
    const CtlRun run = tool({"read", "-a", "1-5", "--timeout", "200", "--json"});
    QCOMPARE(run.exitCode, 3);
    const QJsonObject document = run.json();
    QCOMPARE(document.value("command").toString(), QStringLiteral("read"));
    QCOMPARE(document.value("exitCode").toInt(), 3);
    QCOMPARE(run.errorKind(), QStringLiteral("no-reply"));
    const QJsonArray readers = document.value("readers").toArray();
    QCOMPARE(field(readers, "address"), (QStringList {"0x01", "0x02", "0x03", "0x04", "0x05"}));
    QCOMPARE(field(readers, "status"), (QStringList {"done", "done", "no-reply", "done", "done"}));
    for (const QJsonValue reader : readers) {
        const QJsonObject entry = reader.toObject();
        const QJsonObject configuration = entry.value("configuration").toObject();
        // A reader that answered carries its own address in its configuration; a reader with no
        // reply has no configuration, so the address read back is empty.
        QCOMPARE(configuration.value("connectivity").toObject().value("address").toString(),
                 entry.value("status") == "done" ? entry.value("address").toString() : QString());
    }
    // Reader 3 was still sent frames: a missing reader is tried, not skipped.
    QCOMPARE(addressed(*m_bus), (QList<int> {1, 2, 3, 4, 5}));
}

// One reader is a list of one: a script reads any count the same way.
void TestFleetRuns::oneReaderKeepsItsShape()
{
    m_bus->addReader(0x5F);

    const QJsonObject document = tool({"read", "-a", "0x5F", "--json"}).json();
    const QJsonArray readers = document.value("readers").toArray();
    QCOMPARE(readers.size(), 1);
    QCOMPARE(readers.at(0).toObject().value("address").toString(), QStringLiteral("0x5F"));
    QVERIFY(readers.at(0).toObject().value("configuration").toObject().contains("device"));
    // Even a single reader sits in the readers array, with nothing about it at the top level.
    QVERIFY(!document.contains("address"));
    QVERIFY(!document.contains("configuration"));
}

void TestFleetRuns::readToFolder()
{
    for (uint8_t address : {1, 2})
        m_bus->addReader(address);
    const QDir folder(m_dir->filePath("site"));
    QVERIFY(QDir().mkpath(folder.path()));

    // --keys makes the saved files include the keys section, which is checked below.
    const CtlRun run = tool({"read", "-a", "1,2", "-o", folder.path(), "--keys", "--json"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    // A device path such as /dev/pts/3 loses its first five characters and its slashes, giving
    // pts_3 as the start of each file name.
    const QString port = m_bus->devicePath().mid(5).replace('/', '_');
    const QJsonArray readers = run.json().value("readers").toArray();
    // Files are listed sorted by name, and with the same port prefix 0x01 sorts before 0x02, so
    // file i belongs to reader i.
    for (int i = 0; i < 2; ++i) {
        const QString address = QStringLiteral("0x0%1").arg(i + 1);
        QVERIFY2(files.at(i).startsWith(port + '-' + address + '-'), qPrintable(files.at(i)));
        QCOMPARE(readers.at(i).toObject().value("file").toString(), folder.filePath(files.at(i)));
        QFile file(folder.filePath(files.at(i)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(saved.value("connectivity").toObject().value("address").toString(), address);
        QVERIFY(saved.contains("keys"));
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(file.fileName()).constData(), &info), 0);
        // Saved files carry key values, and only their owner may read or write them.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    // Again in the same second: new names, the first files as they were.
    QCOMPARE(tool({"read", "-a", "1,2", "-o", folder.path()}).exitCode, 0);
    // Four files means the second run added new files and did not write over the first ones.
    QCOMPARE(folder.entryList(QDir::Files).size(), 4);
}

// Ctrl+C while reader 2 is read: reader 3 is never asked, the port closed, 130.
void TestFleetRuns::interruptEndsTheList()
{
    for (uint8_t address : {1, 2, 3})
        m_bus->addReader(address);
    // SIGINT is raised inside the test process, as soon as reader 2 is sent "AT+K?", so the tool
    // is interrupted partway through that reader.
    connect(m_bus, &ReaderBus::frameReceived, this, [](const UARTMessage &frame) {
        if (frame.addr == 2 && frame.data == "AT+K?")
            ::raise(SIGINT);
    });

    const CtlRun run = tool({"read", "-a", "1-3", "--json"});
    QCOMPARE(run.exitCode, 130);
    const QJsonObject document = run.json();
    QVERIFY(document.value("interrupted").toBool());
    QCOMPARE(run.errorKind(), QStringLiteral("interrupted"));
    QCOMPARE(field(document.value("readers").toArray(), "status"),
             (QStringList {"done", "interrupted", "not-started"}));
    // Reader 3 never received a frame, even though it is on the bus.
    QCOMPARE(addressed(*m_bus), (QList<int> {1, 2}));
}

// A second bus, and a port that is not there between them: reported, and the run goes on.
void TestFleetRuns::inventoryOfTwoBuses()
{
    for (uint8_t address : {0x10, 0x11})
        m_bus->addReader(address);
    ReaderBus other;
    QVERIFY(other.start());
    other.addReader(0x20);
    // Nothing exists at this path, so opening it fails and that bus is reported as port-failed.
    const QString missing = QStringLiteral("/dev/tagvane-none");
    const QDir folder(m_dir->filePath("kept"));
    QVERIFY(QDir().mkpath(folder.path()));

    // The range 0x0E to 0x22 takes in all three readers and empty addresses on both working buses.
    const CtlRun run = tool({"inventory", "-d", m_bus->devicePath(), "-d", missing, "-d",
                             other.devicePath(), "--from", "0x0E", "--to", "0x22", "--wait", "20",
                             "-o", folder.path(), "--json"});
    // The run ends with 2 although two of the three buses are done: one failed port is enough.
    QCOMPARE(run.exitCode, 2);
    const QJsonObject document = run.json();
    QCOMPARE(document.value("command").toString(), QStringLiteral("inventory"));
    QCOMPARE(run.errorKind(), QStringLiteral("port-failed"));
    const QJsonArray buses = document.value("buses").toArray();
    QCOMPARE(field(buses, "port"),
             (QStringList {m_bus->devicePath(), missing, other.devicePath()}));
    QCOMPARE(field(buses, "status"), (QStringList {"done", "port-failed", "done"}));
    QCOMPARE(buses.at(0).toObject().value("line").toString(), QStringLiteral("115200 8N1"));
    QVERIFY(!buses.at(1).toObject().value("message").toString().isEmpty());
    const QJsonArray first = buses.at(0).toObject().value("readers").toArray();
    QCOMPARE(field(first, "address"), (QStringList {"0x10", "0x11"}));
    QVERIFY(field(first, "identification").first().startsWith("Tagvane"));
    const QJsonArray second = buses.at(2).toObject().value("readers").toArray();
    QCOMPARE(field(second, "address"), QStringList {"0x20"});
    QCOMPARE(second.at(0)
                     .toObject()
                     .value("configuration")
                     .toObject()
                     .value("connectivity")
                     .toObject()
                     .value("address")
                     .toString(),
             QStringLiteral("0x20"));
    // Three files, one for each reader found on the two buses that opened.
    QCOMPARE(folder.entryList(QDir::Files).size(), 3);

    // The table shows a reader's own text with its control characters escaped.
    ReaderFaults faults;
    // The identification holds control characters and line ends that the table must not pass
    // through raw.
    faults.identification = "Reader\x1b]0;owned\x07\r\nOK\r\n";
    m_bus->reader(0x11)->setFaults(faults);
    const CtlRun table = tool({"inventory", "-d", m_bus->devicePath(), "-d", other.devicePath(),
                               "--from", "0x10", "--to", "0x20", "--wait", "20"});
    QVERIFY2(table.exitCode == 0, table.err.constData());
    QVERIFY2(table.out.contains("0x10  Tagvane"), table.out.constData());
    // The escape and bell bytes appear as the text \x1b and \x07.
    QVERIFY2(table.out.contains("0x11  Reader\\x1b]0;owned\\x07"), table.out.constData());
    QVERIFY(!table.out.contains('\x1b'));
    QVERIFY2(table.out.contains(other.devicePath().toUtf8()), table.out.constData());
}

void TestFleetRuns::busesRunSideBySide_data()
{
    QTest::addColumn<bool>("slowFirst");

    QTest::newRow("slow bus given first") << true;
    QTest::newRow("slow bus given second") << false;
}

// One bus's reader takes its time over every reply: the other bus is scanned and read meanwhile,
// done before the slow one is, and the report still names the buses in the order given.
void TestFleetRuns::busesRunSideBySide()
{
    QFETCH(bool, slowFirst);
    ReaderBus quick;
    QVERIFY(quick.start());
    m_bus->addReader(0x10)->setLatencyMs(250);
    quick.addReader(0x11);
    // Every frame either bus heard, in the one order they came in.
    QStringList heard;
    // The lambdas capture heard by reference; listening is their context object and is destroyed
    // before heard, which ends the connections first.
    const QObject listening;
    for (ReaderBus *bus : {m_bus, &quick}) {
        const QString name = bus == m_bus ? QStringLiteral("slow ") : QStringLiteral("quick ");
        connect(bus, &ReaderBus::frameReceived, &listening,
                [&heard, name](const UARTMessage &frame) {
                    // Both buses append to one list, so a frame's index gives its order across the
                    // two buses.
                    heard << name + QString::fromLatin1(frame.data);
                });
    }
    QStringList ports {m_bus->devicePath(), quick.devicePath()};
    // The second row gives the slow bus second, so report order is tested against the order of the
    // -d options, not against finishing order.
    if (!slowFirst)
        ports.swapItemsAt(0, 1);

    const CtlRun run = tool({"inventory", "-d", ports.at(0), "-d", ports.at(1), "--from", "0x10",
                             "--to", "0x11", "--wait", "400", "--json"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonArray buses = run.json().value("buses").toArray();
    QCOMPARE(field(buses, "port"), ports);
    QCOMPARE(field(buses, "status"), (QStringList {"done", "done"}));
    for (const QJsonValue bus : buses) {
        const QJsonArray readers = bus.toObject().value("readers").toArray();
        QCOMPARE(field(readers, "status"), QStringList {"done"});
        QVERIFY(field(readers, "identification").first().startsWith("Tagvane"));
    }
    // The quick bus's last command, its reader's identification, went out after the slow bus's
    // first and before the slow bus's own last one.
    const int quickDone = heard.lastIndexOf("quick ATI");
    // This is the first frame the slow bus received.
    const int slowBegun = heard.indexOf(QRegularExpression("^slow "));
    // The quick bus finished after the slow one had started, which shows the two buses were not
    // handled one after the other.
    QVERIFY2(slowBegun >= 0 && slowBegun < quickDone, qPrintable(heard.join(" | ")));
    QVERIFY2(quickDone < heard.lastIndexOf("slow ATI"), qPrintable(heard.join(" | ")));
}

// A bus behind a by-id link is named by the link, in the report and, made safe, in file names.
void TestFleetRuns::inventoryNamesBusesByStableName()
{
    m_bus->addReader(0x10);
    const QDir links(m_dir->filePath("by-id"));
    QVERIFY(QDir().mkpath(links.path()));
    // Its dashes come back as underscores in the saved file name checked below.
    const QString link = links.filePath("usb-Maker_Adapter_A1-if00-port0");
    QVERIFY(QFile::link(m_bus->devicePath(), link));
    const QString folder = m_dir->filePath("kept");
    QVERIFY(QDir().mkpath(folder));
    // Inventory is driven directly so the test can give it its own by-id folder.
    Inventory::Plan plan;
    // The same bus under its two names is looked at once.
    plan.ports = QStringList {m_bus->devicePath(), link};
    plan.line = PortLine::fromParameters({{"RS485/Baud", 115200}});
    plan.first = 0x10;
    plan.last = 0x10;
    plan.waitMs = 20;
    plan.folder = folder;
    // The link is looked up in this folder, which lets the device be reported under the link's
    // name.
    plan.byIdFolder = links.path();

    Inventory inventory(plan);
    QSignalSpy finished(&inventory, &Inventory::finished);
    inventory.start();
    QVERIFY(finished.wait(TestSupport::timeLimit(10000)));
    const QList<BusReport> buses = inventory.buses();
    QCOMPARE(buses.size(), 1);
    // The report names the bus by its link, even though its device path was listed first.
    QCOMPARE(buses.first().port, link);
    QCOMPARE(buses.first().device, QFileInfo(m_bus->devicePath()).canonicalFilePath());
    QCOMPARE(buses.first().readers.size(), 1);
    const QString saved = QFileInfo(buses.first().readers.first().savedPath).fileName();
    QCOMPARE(QFileInfo(buses.first().readers.first().savedPath).absolutePath(), folder);
    QVERIFY2(saved.contains("usb_Maker_Adapter_A1_if00_port0-0x10-"), qPrintable(saved));
}

// Ctrl+C while both buses' readers are read: every port closed, nothing more sent on either.
// Each reader keeps its keys to itself, so both are caught in the middle of their read.
void TestFleetRuns::interruptEndsTheInventory()
{
    ReaderBus other;
    QVERIFY(other.start());
    int keysAsked = 0;
    // Context object for both connections, which end when it goes out of scope.
    const QObject listening;
    for (ReaderBus *bus : {m_bus, &other}) {
        ReaderFaults faults;
        faults.silentTo = "AT+K?";
        bus->addReader(0x10)->setFaults(faults);
        connect(bus, &ReaderBus::frameReceived, &listening, [&keysAsked](const UARTMessage &frame) {
            // The signal goes out only when the second "AT+K?" arrives, so both buses are waiting
            // on a reader that does not answer.
            if (frame.data == "AT+K?" && ++keysAsked == 2)
                ::raise(SIGINT);
        });
    }

    const CtlRun run = tool({"inventory", "-d", m_bus->devicePath(), "-d", other.devicePath(),
                             "--from", "0x10", "--to", "0x10", "--json"});
    QCOMPARE(run.exitCode, 130);
    const QJsonObject document = run.json();
    QVERIFY(document.value("interrupted").toBool());
    const QJsonArray buses = document.value("buses").toArray();
    QCOMPARE(field(buses, "port"), (QStringList {m_bus->devicePath(), other.devicePath()}));
    QCOMPARE(field(buses, "status"), (QStringList {"interrupted", "interrupted"}));
    for (const QJsonValue bus : buses)
        QCOMPARE(field(bus.toObject().value("readers").toArray(), "status"),
                 QStringList {"interrupted"});
    // Frames counted right after the run are compared with the count 50 ms later; equal counts
    // mean nothing more went out on either bus.
    const int sent = m_bus->received().size() + other.received().size();
    QTest::qWait(50);
    QCOMPARE(m_bus->received().size() + other.received().size(), sent);
    QVERIFY(!m_bus->commandLog().contains("AT+F?"));
    QVERIFY(!other.commandLog().contains("AT+F?"));
}

// The first bus's adapter goes away as its first reader is read: that bus is reported lost, its
// second reader not contacted, and the next bus is looked at all the same.
void TestFleetRuns::lostBusIsAResult()
{
    for (uint8_t address : {0x10, 0x11})
        m_bus->addReader(address);
    ReaderBus other;
    QVERIFY(other.start());
    other.addReader(0x10);
    // The path is taken now because m_bus is null by the time the run ends.
    const QString port = m_bus->devicePath();
    connect(m_bus, &ReaderBus::frameReceived, this, [this](const UARTMessage &frame) {
        if (frame.data == "AT+K?")
            QTimer::singleShot(0, this, [this] {
                delete m_bus;
                // Left null so cleanup()'s delete does nothing.
                m_bus = nullptr;
            });
    });

    const CtlRun run = tool({"inventory", "-d", port, "-d", other.devicePath(), "--from", "0x10",
                             "--to", "0x11", "--timeout", "500", "--json"});
    QCOMPARE(run.exitCode, 2);
    const QJsonArray buses = run.json().value("buses").toArray();
    QCOMPARE(field(buses, "status"), (QStringList {"port-lost", "done"}));
    // The first reader's read ended with the port; 0x11 was never sent a frame.
    QCOMPARE(field(buses.at(0).toObject().value("readers").toArray(), "status"),
             (QStringList {"port-lost", "not-contacted"}));
    QCOMPARE(field(buses.at(1).toObject().value("readers").toArray(), "status"),
             QStringList {"done"});
}

// --verbose traces each bus's frames from its own opening, keys masked, the JSON untouched.
void TestFleetRuns::inventoryTracesEveryBus()
{
    SimulatedReader *reader = m_bus->addReader(0x10);
    ReaderState state = reader->state();
    state.classicKey = ReaderKey;
    // The reader holds a known key so the trace can be searched for it.
    reader->setState(state);
    ReaderBus other;
    QVERIFY(other.start());
    other.addReader(0x11);

    const CtlRun run
            = tool({"inventory", "-d", m_bus->devicePath(), "-d", other.devicePath(), "--from",
                    "0x10", "--to", "0x11", "--wait", "20", "--verbose", "--json"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.json().value("buses").toArray().size(), 2);
    // A trace line with the same five-byte frame for the reader on each bus shows both buses are
    // traced.
    QVERIFY2(run.err.contains("\tSent\t0x10\t5\t\t41 54 2B 4B 3F"), run.err.constData());
    QVERIFY2(run.err.contains("\tSent\t0x11\t5\t\t41 54 2B 4B 3F"), run.err.constData());
    // The key the reader sent back must not appear in the trace.
    QVERIFY2(!run.err.contains(ReaderKey.toLatin1()), run.err.constData());
}

void TestFleetRuns::refusedBeforeThePortOpens_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    // In each row the run must be refused, and its error must contain the words in the second
    // column.
    QTest::newRow("-o FILE, several readers")
            << QStringList {"read", "-a", "1,2", "-o", "@dir/one.json"} << "no folder";
    QTest::newRow("scan, two ports")
            << QStringList {"scan", "-d", "@dir/a", "-d", "@dir/b"} << "one port";
    QTest::newRow("check, no file") << QStringList {"check", "-a", "1"} << "configuration file";
    QTest::newRow("check, no section")
            << QStringList {"check", "@dir/empty.json", "-a", "1"} << "nothing to check";
    QTest::newRow("inventory, -d and --all-ports")
            << QStringList {"inventory", "-d", "@dir/a", "--all-ports"} << "--all-ports";
    QTest::newRow("inventory, two rates")
            << QStringList {"inventory", "-b", "9600,19200"} << "one baud rate";
    QTest::newRow("inventory -o FILE")
            << QStringList {"inventory", "-o", "@dir/empty.json"} << "no folder";
    QTest::newRow("check -o") << QStringList {"check", "@dir/empty.json", "-o", "@dir"}
                              << "--output";
}

void TestFleetRuns::refusedBeforeThePortOpens()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    // A reader is present, so any frame sent before the refusal would show in the command log.
    m_bus->addReader(1);
    // A header with no sections is a readable file that has nothing to check.
    writeFile(Header + '}', "empty.json");

    // Every refusal must still produce a JSON document that carries the exit code.
    const CtlRun run = tool(arguments << "--json");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(named.toUtf8()), run.err.constData());
    QCOMPARE(run.json().value("exitCode").toInt(), 1);
    QTest::qWait(50);
    // The wait gives late frames time to arrive; an empty log means the run stopped before the
    // port was used.
    QCOMPARE(m_bus->commandLog(), QStringList());
}

// The tests need an event loop for the signal waits but no GUI.
QTEST_GUILESS_MAIN(TestFleetRuns)
#include "tst_fleetruns.moc"
