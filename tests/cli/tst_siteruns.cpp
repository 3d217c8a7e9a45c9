// plan and apply over a site of several buses against the simulator: what is reported, the exit
// code a script acts on, and the frames that reached each bus.

#include "ctlrun.h"
#include "readerbus.h"
#include "readercommands.h"
#include "sitecommand.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// The opening of every configuration JSON used here, deliberately left without its closing brace:
// each section constant starts with a comma, and fileOf() appends the sections and then the final
// '}'.
const QByteArray Header = R"({"kind": "tagvane-reader-configuration", "version": 1)";
// A fresh simulated reader's device section with another gain.
const QByteArray DeviceGain40 = R"(, "device": {"led": true, "buzzer": true, "gain": 40,
    "scanOnPowerUp": true, "scanIntervalMs": 500})";
// A copy is taken first because QByteArray::replace works in place; this keeps DeviceGain40
// intact. The only "40" in the text is the gain, so the result differs from DeviceGain40 in that
// one value. The expected plan lines ("device.gain 33 → 40") show that 33 is what a fresh
// simulated reader holds, so this section never causes a device write.
const QByteArray DeviceAsFresh = QByteArray(DeviceGain40).replace("40", "33");
// A keys section the fresh reader does not hold. planAsData checks that this key value never
// appears in any report, only the name of the field that changes.
const QByteArray KeysOther = R"(, "keys": {"classicKeyType": "A", "classicKey": "0F1E2D3C4B5A"})";
// A format line the fresh reader does not hold; the expected lines show the reader starting from
// "%u".
const QByteArray FormatOther = R"(, "format": {"line": "%u;%t"})";

// Wraps the sections in Header and a closing brace and parses them. A parse failure only prints a
// warning and returns a default-constructed file, so a malformed constant surfaces later as an
// unexpected plan rather than failing here.
ConfigurationFile fileOf(const QByteArray &sections)
{
    ConfigurationFile file;
    QString error;
    if (!fromJson(Header + sections + '}', file, error))
        qWarning("%s", qPrintable(error));
    return file;
}

// The origin is "site.toml:" followed by the address in decimal, because QString::arg formats the
// integer. For example, 0x10 gives "site.toml:16", which is exactly what planAsData expects.
SiteReader reader(uint8_t address, const QString &name, const QByteArray &sections)
{
    SiteReader out;
    out.address = address;
    out.name = name;
    out.configuration = fileOf(sections);
    out.origin = QStringLiteral("site.toml:%1").arg(address);
    return out;
}

// Every bus runs at 115200 baud; planAsData expects this to be reported as "115200 8N1" with
// parity "none".
SiteBus bus(const QString &name, const QString &port, const QList<SiteReader> &readers)
{
    SiteBus out;
    out.name = name;
    out.port = port;
    out.line = PortLine::fromParameters({{"RS485/Baud", 115200}});
    out.readers = readers;
    return out;
}

// Frames whose payload equals one of the query commands count as reads. An empty payload is also
// treated as a read, so it never shows up among the writes.
bool isRead(const QByteArray &command)
{
    using namespace ReaderCommands;
    for (const char *read : {ReadConnectivity, ReadDevice, ReadKeys, ReadFormat, Identify}) {
        if (command == read)
            return true;
    }
    return command.isEmpty();
}

// Every command that changes something, sent to `address` on `bus`, in order.
QList<QByteArray> writesTo(const ReaderBus &bus, int address)
{
    QList<QByteArray> out;
    // received() is walked in arrival order, so the list keeps the order in which the writes went
    // out. This is why the section comparisons in the tests are order-sensitive.
    for (const UARTMessage &frame : bus.received()) {
        if (frame.addr == address && !isRead(frame.data))
            out << frame.data;
    }
    return out;
}

// The part of each write command that names its section: "AT+[", "AT+L", "AT+K", "AT+F", "AT+P".
QStringList sectionsOf(const QList<QByteArray> &writes)
{
    // Keeps the first four bytes of each command. For example, a device write starting "AT+L"
    // becomes "AT+L", so whole commands with their values need not be spelled out.
    QStringList out;
    for (const QByteArray &write : writes)
        out << QString::fromLatin1(write.left(4));
    return out;
}

// Takes the "status" string of each entry in array order. An entry without one contributes an
// empty string, so the count still matches the number of entries.
QStringList statuses(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue entry : array)
        out << entry.toObject().value("status").toString();
    return out;
}

// Everything run() collects from one SiteCommand. exitCode stays -1 unless finished is seen during
// run()'s wait.
struct SiteOutcome
{
    int exitCode = -1;
    QStringList lines;
    QStringList notices;
    QJsonObject document;
    QString errorKind;

    // Indexes the document's "buses" array. An index past the end yields an undefined value, so
    // the result is an empty list rather than a crash.
    QStringList readerStatuses(int bus) const
    {
        return statuses(
                document.value("buses").toArray().at(bus).toObject().value("readers").toArray());
    }
    QString busStatus(int bus) const
    {
        return document.value("buses").toArray().at(bus).toObject().value("status").toString();
    }
};

} // namespace

// Each test starts with three freshly started simulated buses and a fresh temporary directory from
// init(), and loses them in cleanup(). No state carries from one test to the next.
class TestSiteRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void plan_data();
    void plan();
    void planAsData();
    void checkOfTheSite();
    void applyWritesOnlyWhatDiffers();
    void maxFail_data();
    void maxFail();
    void jobsLimitsTheBusesAtOnce_data();
    void jobsLimitsTheBusesAtOnce();
    void interruptFinishesTheReaderInProgress_data();
    void interruptFinishesTheReaderInProgress();
    void busLostMidApply();
    void applyRefusesWithoutTerminal_data();
    void applyRefusesWithoutTerminal();
    void planAndApplyFromTheSiteFile_data();
    void planAndApplyFromTheSiteFile();
    void interruptedApplyNamesTheReadersNotReached();
    void planAsLines();
    void siteInventoryAndCheck_data();
    void siteInventoryAndCheck();
    void inventoryJobs_data();
    void inventoryJobs();
    void severalBuses_data();
    void severalBuses();
    void oneBusUnderTwoNames();
    void interruptOfSeveralBuses();
    void writeOfWhatTheReaderHolds_data();
    void writeOfWhatTheReaderHolds();

private:
    Site threeBuses() const;
    // A site file of the buses' powered readers, each to hold gain 40.
    QString siteFile(const QList<ReaderBus *> &buses);
    SiteOutcome run(const Site &site, bool apply, SiteRun::Options options = {},
                    const std::function<void(SiteCommand *)> &setUp = {});

    // Floor 1 misses a reader, Floor 2 holds one the site does not name, Floor 3's reader
    // answers ERROR to the keys write.
    ReaderBus *m_floor1 = nullptr;
    ReaderBus *m_floor2 = nullptr;
    ReaderBus *m_floor3 = nullptr;
    // Holds site.toml, the backups folder and any profile files a test writes. It is recreated for
    // every test, so backups from one test never count in another.
    QTemporaryDir *m_dir = nullptr;
};

void TestSiteRuns::initTestCase()
{
    TestSupport::isolateSettings();
}

// The buses must be started before readers are added to them. On Floor 1 only 0x10 exists, so the
// site's 0x11 never answers. Floor 2 gets 0x20 and 0x21, and the site names only 0x20, so 0x21 is
// the stray. Floor 3 gets 0x30.
void TestSiteRuns::init()
{
    REQUIRE_PSEUDO_TERMINAL();
    m_dir = new QTemporaryDir;
    m_floor1 = new ReaderBus(this);
    m_floor2 = new ReaderBus(this);
    m_floor3 = new ReaderBus(this);
    for (ReaderBus *each : {m_floor1, m_floor2, m_floor3})
        QVERIFY(each->start());
    m_floor1->addReader(0x10);
    m_floor2->addReader(0x20);
    m_floor2->addReader(0x21);
    m_floor3->addReader(0x30);
    // The faulted command is built from the same keys section the site asks 0x30 to hold, with the
    // ultralight and plus keys cleared. This makes it equal the keys write the run sends, which is
    // why applyWritesOnlyWhatDiffers sees "error-reply" for 0x30.
    ConfigurationFile keys = fileOf(KeysOther);
    keys.config.ultralightKey.reset();
    keys.config.plusKey.reset();
    ReaderFaults faults;
    faults.errorTo = ReaderCommands::keysWrite(keys.config);
    m_floor3->reader(0x30)->setFaults(faults);
}

// The pointers are nulled after deletion. Tests that delete a bus themselves (Floor 3 in several,
// Floor 1 in busLostMidApply) also null it, and deleting a null pointer does nothing, so nothing
// is freed twice.
void TestSiteRuns::cleanup()
{
    delete m_floor1;
    delete m_floor2;
    delete m_floor3;
    m_floor1 = m_floor2 = m_floor3 = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

// Floor 1 names 0x10 with a gain and format change, plus 0x11, which init() never creates. Floor 2
// names only 0x20, leaving 0x21 as a stray. Floor 3 names 0x30 with a keys change that its reader
// refuses. The backups folder is placed in the temporary directory so applyWritesOnlyWhatDiffers
// can count the files.
Site TestSiteRuns::threeBuses() const
{
    Site site;
    site.name = QStringLiteral("North building");
    site.path = m_dir->filePath("site.toml");
    site.backupsFolder = m_dir->filePath("backups");
    site.buses << bus("Floor 1", m_floor1->devicePath(),
                      {reader(0x10, "Gate 3 entry", DeviceGain40 + FormatOther),
                       reader(0x11, QString(), DeviceAsFresh)})
               << bus("Floor 2", m_floor2->devicePath(), {reader(0x20, "Lobby", DeviceAsFresh)})
               << bus("Floor 3", m_floor3->devicePath(),
                      {reader(0x30, "Store room", DeviceAsFresh + KeysOther)});
    return site;
}

// yes is forced on so apply never waits for a confirmation. The bus timeouts are cut short to keep
// failing readers quick. The stray scan is bounded to 0x10..0x30 with a 20 ms wait so plan_data's
// "findStrays" rows finish fast. The run field is copied into the command options only after these
// settings, so every caller's options carry them.
SiteOutcome TestSiteRuns::run(const Site &site, bool apply, SiteRun::Options options,
                              const std::function<void(SiteCommand *)> &setUp)
{
    SiteCommand::Options command;
    command.apply = apply;
    command.yes = true;
    options.bus.timeoutMs = 300;
    options.bus.strayFirst = 0x10;
    options.bus.strayLast = 0x30;
    options.bus.strayWaitMs = 20;
    command.run = options;
    SiteCommand site_(site, command);
    if (setUp)
        setUp(&site_);
    SiteOutcome outcome;
    // Both connections are made before start(), so no line or notice emitted early is lost. The
    // lambdas capture outcome by reference, which is fine because site_ and the connections end
    // with this function.
    connect(&site_, &SiteCommand::line, this, [&](const QString &text) { outcome.lines << text; });
    connect(&site_, &SiteCommand::notice, this,
            [&](const QString &text) { outcome.notices << text; });
    QSignalSpy finished(&site_, &SiteCommand::finished);
    site_.start();
    // The exit code is the first argument of finished, but only when that signal arrives during
    // this wait. On a timeout, exitCode stays -1 and the caller's comparison fails with the lines
    // attached.
    if (finished.isEmpty() && finished.wait(TestSupport::timeLimit(30000)))
        outcome.exitCode = finished.first().first().toInt();
    // Read after the run has finished, so these hold the final report and error kind rather than
    // partial ones.
    outcome.document = site_.document();
    outcome.errorKind = site_.errorKind();
    return outcome;
}

void TestSiteRuns::plan_data()
{
    // The indices pick buses of threeBuses() in the listed order. The printed lines follow that
    // order, as the "keys would change" row shows with Floor 3 before Floor 2.
    QTest::addColumn<QList<int>>("buses"); // of threeBuses(), by index
    QTest::addColumn<bool>("strays");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");

    // "@1".."@3" are placeholders that plan() replaces with the buses' device paths, which are
    // only known once init() has started them. The line markers used in the expectations are "~"
    // would change, "+" not answering, "=" unchanged and "?" stray.
    const QStringList floor1 {"Floor 1 (" + QStringLiteral("@1") + ')',
                              "~ 0x10 Gate 3 entry: device.gain 33 → 40; format.line %u → %u;%t",
                              "+ 0x11 not answering"};
    const QStringList floor2 {"Floor 2 (@2)", "= 0x20 Lobby: unchanged"};
    const QStringList floor3 {"Floor 3 (@3)", "~ 0x30 Store room: keys: change"};
    // A reader that does not answer takes precedence over pending changes, giving exit 3. The
    // stray line comes right after Floor 2's own readers, because it is Floor 2's scan that finds
    // 0x21.
    QTest::newRow("the site: a reader missing wins over changes")
            << QList<int> {0, 1, 2} << true << 3
            << floor1 + floor2 + QStringList {"? 0x21 answers but is not in the site"} + floor3
                    + QStringList {"plan: 2 would change, 1 unchanged, 1 not answering, 1 not "
                                   "in the site"};
    // With strays off, 0x21 is never looked for, and the only reader already holds its file, so
    // the exit code is 0.
    QTest::newRow("nothing would change") << QList<int> {1} << false << 0
                                          << floor2
                    + QStringList {"plan: 0 would change, 1 "
                                   "unchanged"};
    // A stray is reported and counted in the summary, but it does not change the exit code away
    // from 0.
    QTest::newRow("a reader not in the site changes nothing") << QList<int> {1} << true << 0
                                                              << floor2
                    + QStringList {"? 0x21 answers but is not in the site",
                                   "plan: 0 would change, 1 unchanged, 1 not in the site"};
    // 0x30 would change its keys, so the exit code is 6. The run is a plan, so the fault on the
    // keys write is never reached.
    QTest::newRow("keys would change") << QList<int> {2, 1} << false << 6
                                       << floor3 + floor2
                    + QStringList {"plan: 1 would change, 1 "
                                   "unchanged"};
}

// The plan reads every reader and writes none; its exit code says whether apply would change
// something, unless something failed.
void TestSiteRuns::plan()
{
    QFETCH(QList<int>, buses);
    QFETCH(bool, strays);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    // A copy of the whole site with its buses replaced by the chosen ones in row order, so names,
    // paths and the backups folder stay the same.
    const Site whole = threeBuses();
    Site site = whole;
    site.buses.clear();
    for (int index : buses)
        site.buses << whole.buses.at(index);
    lines.replaceInStrings("@1", m_floor1->devicePath());
    lines.replaceInStrings("@2", m_floor2->devicePath());
    lines.replaceInStrings("@3", m_floor3->devicePath());
    SiteRun::Options options;
    options.bus.findStrays = strays;

    const SiteOutcome outcome = run(site, false, options);
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.lines.join('\n')));
    QCOMPARE(outcome.lines, lines);
    // Every address on every bus, including the stray 0x21, must have received only reads.
    for (ReaderBus *each : {m_floor1, m_floor2, m_floor3}) {
        for (int address : {0x10, 0x20, 0x21, 0x30})
            QCOMPARE(writesTo(*each, address), QList<QByteArray>());
    }
}

// Values keep their types; keys show only that they change.
void TestSiteRuns::planAsData()
{
    // Even though Floor 1's reader would change, the whole run ends with 3 because of the missing
    // 0x11, and errorKind names that cause.
    const SiteOutcome outcome = run(threeBuses(), false);
    QCOMPARE(outcome.exitCode, 3);
    QCOMPARE(outcome.errorKind, QStringLiteral("not-answering"));
    const QJsonObject document = outcome.document;
    QCOMPARE(document.value("mode").toString(), QStringLiteral("plan"));
    QCOMPARE(document.value("site").toString(), QStringLiteral("North building"));
    const QJsonArray buses = document.value("buses").toArray();
    QCOMPARE(buses.size(), 3);
    QCOMPARE(buses.at(0).toObject().value("name").toString(), QStringLiteral("Floor 1"));
    QCOMPARE(buses.at(0).toObject().value("line").toString(), QStringLiteral("115200 8N1"));
    QCOMPARE(outcome.readerStatuses(0), (QStringList {"would-change", "not-answering"}));
    QCOMPARE(outcome.readerStatuses(1), QStringList {"unchanged"});
    QCOMPARE(outcome.readerStatuses(2), QStringList {"would-change"});
    const QJsonObject gate = buses.at(0).toObject().value("readers").toArray().at(0).toObject();
    QCOMPARE(gate.value("name").toString(), QStringLiteral("Gate 3 entry"));
    // reader() writes the address in decimal, so 0x10 appears as 16.
    QCOMPARE(gate.value("origin").toString(), QStringLiteral("site.toml:16"));
    const QJsonObject gain = gate.value("changes").toArray().at(0).toObject();
    QCOMPARE(gain.value("field").toString(), QStringLiteral("device.gain"));
    // Values keep their JSON types: the gain is compared as a number, not as the text "33".
    QCOMPARE(gain.value("old"), QJsonValue(33));
    QCOMPARE(gain.value("new"), QJsonValue(40));
    // A reader's own exitCode reflects only its own result, here 6 for would-change, while the
    // whole document ends with 3.
    QCOMPARE(gate.value("exitCode").toInt(), 6);
    QCOMPARE(gate.value("bus").toString(), m_floor1->devicePath());
    QCOMPARE(buses.at(0).toObject().value("baud").toInt(), 115200);
    QCOMPARE(buses.at(0).toObject().value("parity").toString(), QStringLiteral("none"));
    const QJsonObject key = buses.at(2)
                                    .toObject()
                                    .value("readers")
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value("changes")
                                    .toArray()
                                    .at(0)
                                    .toObject();
    QCOMPARE(key.value("field").toString(), QStringLiteral("keys.classicKey"));
    // A key change carries only its field name, with no old or new value.
    QCOMPARE(key.keys(), QStringList {"field"});
    // Neither key string may appear anywhere in the serialized document.
    QVERIFY(!QJsonDocument(document).toJson().contains("0F1E2D3C4B5A"));
    QVERIFY(!QJsonDocument(document).toJson().contains("FFFFFFFFFFFF"));
}

// check of a site says of each reader whether it matches, as check of a file does.
void TestSiteRuns::checkOfTheSite()
{
    // Floor 3 is dropped, leaving Floor 1 (one reader differs, one is missing) and Floor 2
    // (matches). The missing reader again makes the exit code 3. check reports "differs"/"matches"
    // where plan says "would change"/"unchanged".
    Site site = threeBuses();
    site.buses.removeLast();
    SiteCommand::Options options;
    options.check = true;
    options.run.bus.timeoutMs = 300;
    SiteCommand command(site, options);
    QStringList lines;
    connect(&command, &SiteCommand::line, this, [&](const QString &text) { lines << text; });
    QSignalSpy finished(&command, &SiteCommand::finished);
    command.start();
    QVERIFY(finished.wait(TestSupport::timeLimit(20000)));
    QCOMPARE(finished.first().first().toInt(), 3);
    QVERIFY2(lines.contains("~ 0x10 Gate 3 entry: differs: device.gain 33 → 40; format.line %u → "
                            "%u;%t"),
             qPrintable(lines.join('\n')));
    QVERIFY(lines.contains("= 0x20 Lobby: matches"));
    QCOMPARE(lines.last(), QStringLiteral("check: 1 differ, 1 match, 1 not answering"));
    QCOMPARE(command.document().value("mode").toString(), QStringLiteral("check"));
    QCOMPARE(statuses(command.document()
                              .value("buses")
                              .toArray()
                              .at(1)
                              .toObject()
                              .value("readers")
                              .toArray()),
             QStringList {"matches"});

    // Without the missing reader, a difference is what the run ends with.
    site.buses.first().readers.removeLast();
    // With 0x11 gone, the only remaining problem is the difference on 0x10, which ends the run
    // with 5 and "differs". check must still leave 0x10 without any write.
    SiteCommand again(site, options);
    QSignalSpy done(&again, &SiteCommand::finished);
    again.start();
    QVERIFY(done.wait(TestSupport::timeLimit(20000)));
    QCOMPARE(done.first().first().toInt(), 5);
    QCOMPARE(again.errorKind(), QStringLiteral("differs"));
    QCOMPARE(writesTo(*m_floor1, 0x10), QList<QByteArray>());
}

// Only the sections that differ go out, each reader backed up first; a second apply right after
// sends nothing but reads.
void TestSiteRuns::applyWritesOnlyWhatDiffers()
{
    // Three things happen in one apply. 0x10 is written, 0x11 is missing, and 0x30's keys write is
    // refused, so the exit code is the not-answering 3.
    const SiteOutcome first = run(threeBuses(), true);
    QVERIFY2(first.exitCode == 3, qPrintable(first.lines.join('\n')));
    QCOMPARE(first.document.value("mode").toString(), QStringLiteral("apply"));
    QCOMPARE(first.readerStatuses(0), (QStringList {"written", "not-answering"}));
    QCOMPARE(first.readerStatuses(1), QStringList {"unchanged"});
    QCOMPARE(first.readerStatuses(2), QStringList {"error-reply"});
    // The writes to 0x10 cover only device and format, as differing sections. AT+P follows them,
    // while keys, which already match, never go out.
    QCOMPARE(sectionsOf(writesTo(*m_floor1, 0x10)), (QStringList {"AT+L", "AT+F", "AT+P"}));
    QCOMPARE(writesTo(*m_floor2, 0x20), QList<QByteArray>());
    // The keys write is refused; nothing after it goes out.
    QCOMPARE(sectionsOf(writesTo(*m_floor3, 0x30)), QStringList {"AT+K"});
    QVERIFY2(first.lines.contains("* 0x10 Gate 3 entry: written: device.gain 33 → 40; "
                                  "format.line %u → %u;%t"),
             qPrintable(first.lines.join('\n')));
    // Confirms the simulated reader really took the new gain, not only that the commands went out.
    QCOMPARE(m_floor1->reader(0x10)->state().gain, 40);
    // One backup for each reader a write was begun on, under the tool's names.
    const QStringList backups = QDir(m_dir->filePath("backups")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(backups.size(), 2);
    // The name part is the device path without its first five characters, with the remaining
    // slashes turned into underscores. For example, a path /dev/pts/7 would give "pts_7", followed
    // by "-0x10-" in the backup's name.
    const QString port1 = m_floor1->devicePath().mid(5).replace('/', '_');
    QVERIFY2(backups.filter(port1 + "-0x10-").size() == 1, qPrintable(backups.join(' ')));
    const QJsonObject gate = first.document.value("buses")
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value("readers")
                                     .toArray()
                                     .at(0)
                                     .toObject();
    QVERIFY(gate.value("backup").toString().startsWith(m_dir->filePath("backups")));

    // The logs are cleared so that the second run's writes are counted on their own.
    for (ReaderBus *each : {m_floor1, m_floor2, m_floor3})
        each->clearLog();
    // 0x10 now holds its file, so only reads reach it. 0x30 still refuses, so its keys write is
    // tried again and refused again. The missing 0x11 keeps the exit code at 3.
    const SiteOutcome second = run(threeBuses(), true);
    QCOMPARE(second.exitCode, 3);
    QCOMPARE(second.readerStatuses(0), (QStringList {"unchanged", "not-answering"}));
    QCOMPARE(writesTo(*m_floor1, 0x10), QList<QByteArray>());
    QCOMPARE(writesTo(*m_floor2, 0x20), QList<QByteArray>());
    QCOMPARE(sectionsOf(writesTo(*m_floor3, 0x30)), QStringList {"AT+K"});
}

void TestSiteRuns::maxFail_data()
{
    QTest::addColumn<int>("maxFail");
    QTest::addColumn<QStringList>("floor1");
    QTest::addColumn<QStringList>("floor2");
    QTest::addColumn<QStringList>("floor1Writes");

    // Floor 1 lists the absent 0x11 first, so the first failure happens before any write. With no
    // limit, 0x10 and Floor 2 are still written with their device section, followed by AT+P.
    QTest::newRow("no limit") << 0 << QStringList {"not-answering", "written"}
                              << QStringList {"written"} << QStringList {"AT+L", "AT+P"};
    // The count is the run's: the next bus starts no reader either.
    QTest::newRow("--max-fail 1") << 1 << QStringList {"not-answering", "not-started"}
                                  << QStringList {"not-started"} << QStringList();
    // One failure does not reach a limit of two, so the run goes on as if unlimited.
    QTest::newRow("--max-fail 2") << 2 << QStringList {"not-answering", "written"}
                                  << QStringList {"written"} << QStringList {"AT+L", "AT+P"};
}

// One bus at a time, so the failure comes before the second bus begins.
void TestSiteRuns::maxFail()
{
    // jobs is 1 so Floor 2 cannot begin before Floor 1's failure is counted. Every row ends with 3
    // because 0x11 never answers.
    QFETCH(int, maxFail);
    QFETCH(QStringList, floor1);
    QFETCH(QStringList, floor2);
    QFETCH(QStringList, floor1Writes);
    Site site = threeBuses();
    site.buses = {bus("Floor 1", m_floor1->devicePath(),
                      {reader(0x11, QString(), DeviceGain40), reader(0x10, "Gate", DeviceGain40)}),
                  bus("Floor 2", m_floor2->devicePath(), {reader(0x20, "Lobby", DeviceGain40)})};
    SiteRun::Options options;
    options.jobs = 1;
    options.maxFail = maxFail;

    const SiteOutcome outcome = run(site, true, options);
    QCOMPARE(outcome.exitCode, 3);
    QCOMPARE(outcome.readerStatuses(0), floor1);
    QCOMPARE(outcome.readerStatuses(1), floor2);
    QCOMPARE(sectionsOf(writesTo(*m_floor1, 0x10)), floor1Writes);
    // Floor 2 received writes exactly when its reader was started.
    QCOMPARE(writesTo(*m_floor2, 0x20).isEmpty(), floor2.first() == "not-started");
}

void TestSiteRuns::jobsLimitsTheBusesAtOnce_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("sideBySide");

    // 0 places no limit on the buses handled at once.
    QTest::newRow("all at once") << 0 << true;
    QTest::newRow("--jobs 2") << 2 << true;
    QTest::newRow("--jobs 1") << 1 << false;
}

// Floor 1's reader takes its time over every reply: with room for both buses Floor 2 is done
// meanwhile; with one bus at a time it hears nothing before Floor 1 is over.
void TestSiteRuns::jobsLimitsTheBusesAtOnce()
{
    QFETCH(int, jobs);
    QFETCH(bool, sideBySide);
    // 150 ms on each reply of 0x10 keeps Floor 1 busy long enough for overlap to be seen.
    m_floor1->reader(0x10)->setLatencyMs(150);
    Site site = threeBuses();
    site.buses = {bus("Floor 1", m_floor1->devicePath(), {reader(0x10, "A", DeviceAsFresh)}),
                  bus("Floor 2", m_floor2->devicePath(), {reader(0x20, "B", DeviceAsFresh)})};
    QStringList heard;
    // The local QObject is the connections' context, so they end when this test returns and the
    // lambdas never touch heard after it is gone.
    const QObject listening;
    for (ReaderBus *each : {m_floor1, m_floor2}) {
        const QString name = each == m_floor1 ? QStringLiteral("1") : QStringLiteral("2");
        connect(each, &ReaderBus::frameReceived, &listening,
                [&heard, name](const UARTMessage &) { heard << name; });
    }
    SiteRun::Options options;
    options.jobs = jobs;

    const SiteOutcome outcome = run(site, false, options);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.readerStatuses(0), QStringList {"unchanged"});
    QCOMPARE(outcome.readerStatuses(1), QStringList {"unchanged"});
    // Overlap means Floor 2's first frame arrived before Floor 1's last one. With one job, every
    // Floor 1 frame comes first.
    const bool overlapped = heard.indexOf("2") < heard.lastIndexOf("1");
    QVERIFY2(overlapped == sideBySide, qPrintable(heard.join(' ')));
}

void TestSiteRuns::interruptFinishesTheReaderInProgress_data()
{
    QTest::addColumn<int>("interrupts");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("secondWrites");

    // After one interrupt, 0x12, which is being read at that moment, is still written to the end.
    // 0x13 is then not started.
    QTest::newRow("Ctrl+C: the reader in progress is seen through")
            << 1 << QStringList {"written", "written", "not-started"}
            << QStringList {"AT+L", "AT+P"};
    // The second comes as the first step of its write is under way: nothing after it goes out.
    QTest::newRow("Ctrl+C twice: cut short")
            << 2 << QStringList {"written", "write-failed", "not-started"} << QStringList {"AT+L"};
}

// Ctrl+C while the second reader is read; the third is never contacted and is named as not
// started.
void TestSiteRuns::interruptFinishesTheReaderInProgress()
{
    // 0x12 and 0x13 are added so that Floor 1 has a reader before, during and after the interrupt.
    // All three are asked for gain 40, which differs from what they hold, so each would be
    // written.
    QFETCH(int, interrupts);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, secondWrites);
    for (uint8_t address : {0x12, 0x13})
        m_floor1->addReader(address);
    Site site = threeBuses();
    site.buses = {bus("Floor 1", m_floor1->devicePath(),
                      {reader(0x10, "A", DeviceGain40), reader(0x12, "B", DeviceGain40),
                       reader(0x13, "C", DeviceGain40)})};
    // The second reader stays silent to its device write, so a second Ctrl+C finds it there.
    if (interrupts == 2) {
        // 0x12 stays silent to its device write, so the run is still waiting inside that write
        // when the second interrupt comes. That wait makes the write end as "write-failed" with
        // only AT+L sent.
        ReaderFaults faults;
        ConfigurationFile wanted = fileOf(DeviceGain40);
        faults.silentTo = ReaderCommands::deviceWrite(wanted.config);
        m_floor1->reader(0x12)->setFaults(faults);
    }
    int told = 0;
    // The connection uses the command as its context, so it ends with it. Only frames to 0x12
    // count. The first interrupt comes when 0x12 is asked for its keys during reading. The second
    // comes when its device write (AT+L without '?') arrives, and only in the two-interrupt row.
    // told makes each fire once.
    const SiteOutcome outcome = run(site, true, {}, [&](SiteCommand *command) {
        connect(m_floor1, &ReaderBus::frameReceived, command,
                [&, command](const UARTMessage &frame) {
                    if (frame.addr != 0x12)
                        return;
                    const bool first = frame.data == "AT+K?" && told == 0;
                    const bool second = frame.data.startsWith("AT+L") && !frame.data.contains('?')
                            && told == 1 && interrupts == 2;
                    if (first || second) {
                        ++told;
                        command->interrupt();
                    }
                });
    });
    // 130 is the interrupt exit code in both rows.
    QCOMPARE(outcome.exitCode, 130);
    QCOMPARE(told, interrupts);
    QCOMPARE(outcome.readerStatuses(0), statuses);
    QCOMPARE(sectionsOf(writesTo(*m_floor1, 0x12)), secondWrites);
    // 0x13 must never receive a single frame, not even a read.
    for (const UARTMessage &frame : m_floor1->received())
        QVERIFY(frame.addr != 0x13);
    QVERIFY(outcome.lines.contains("- 0x13 C: not started"));
}

// Floor 1's adapter goes away during its first reader's write: that reader is lost, the next
// one not started, and Floor 2 is written all the same.
void TestSiteRuns::busLostMidApply()
{
    // 0x12 is added so there is a reader after the one that is lost. All readers are asked for
    // gain 40, so each needs a device write.
    m_floor1->addReader(0x12);
    Site site = threeBuses();
    site.buses = {bus("Floor 1", m_floor1->devicePath(),
                      {reader(0x10, "A", DeviceGain40), reader(0x12, "B", DeviceGain40)}),
                  bus("Floor 2", m_floor2->devicePath(), {reader(0x20, "Lobby", DeviceGain40)})};
    // On the first device write seen on Floor 1, the bus is deleted on the next turn of the event
    // loop rather than inside its own signal. After that, m_floor1 is null, so the lambda cannot
    // fire again, and cleanup() skips it.
    connect(m_floor1, &ReaderBus::frameReceived, this, [this](const UARTMessage &frame) {
        if (frame.data.startsWith("AT+L") && !frame.data.contains('?'))
            QTimer::singleShot(0, this, [this] {
                delete m_floor1;
                m_floor1 = nullptr;
            });
    });

    const SiteOutcome outcome = run(site, true);
    // A lost port gives exit 2. Floor 2 is still done and really holds gain 40, so one bus failing
    // does not stop the others.
    QCOMPARE(outcome.exitCode, 2);
    QCOMPARE(outcome.busStatus(0), QStringLiteral("port-lost"));
    QCOMPARE(outcome.readerStatuses(0), (QStringList {"port-lost", "not-started"}));
    QCOMPARE(outcome.busStatus(1), QStringLiteral("done"));
    QCOMPARE(outcome.readerStatuses(1), QStringList {"written"});
    QCOMPARE(m_floor2->reader(0x20)->state().gain, 40);
}

void TestSiteRuns::applyRefusesWithoutTerminal_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("answer"); // what the person says, if asked
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("written");

    // Without a terminal and without --yes, apply refuses with 1 and nothing is asked.
    QTest::newRow("no terminal, no --yes") << false << false << "" << 1 << false;
    QTest::newRow("no terminal, --yes") << true << false << "" << 0 << true;
    QTest::newRow("terminal, yes") << false << true << "y" << 0 << true;
    QTest::newRow("terminal, no") << false << true << "n" << 1 << false;
    QTest::newRow("terminal, --yes: not asked") << true << true << "" << 0 << true;
    // yes is set but the backups folder is cleared, so apply refuses with 1 before anything
    // reaches the bus. The test picks this row out by its data tag.
    QTest::newRow("no backups folder") << true << false << "" << 1 << false;
}

void TestSiteRuns::applyRefusesWithoutTerminal()
{
    QFETCH(bool, yes);
    QFETCH(bool, terminal);
    QFETCH(QString, answer);
    QFETCH(int, exitCode);
    QFETCH(bool, written);
    Site site = threeBuses();
    site.buses = {bus("Floor 2", m_floor2->devicePath(), {reader(0x20, "Lobby", DeviceGain40)})};
    if (QByteArray(QTest::currentDataTag()) == "no backups folder")
        site.backupsFolder.clear();
    SiteCommand::Options options;
    options.apply = true;
    options.yes = yes;
    // options.yes comes from the row, unlike run(), which always sets it, so the confirmation path
    // is exercised here.
    options.run.bus.timeoutMs = 300;
    QStringList asked;
    if (terminal)
        options.confirm = [&](const QString &question, const SiteCommand::Answer &answered) {
            asked << question;
            QTimer::singleShot(0, [answered, answer] { answered(answer == "y"); });
        };
    SiteCommand command(site, options);
    QSignalSpy finished(&command, &SiteCommand::finished);
    command.start();
    QVERIFY(finished.wait(TestSupport::timeLimit(20000)));
    QCOMPARE(finished.first().first().toInt(), exitCode);
    // A question is asked exactly when the row supplies an answer, never when --yes is given.
    QCOMPARE(asked.size(), answer.isEmpty() ? 0 : 1);
    QCOMPARE(!writesTo(*m_floor2, 0x20).isEmpty(), written);
    // A refusal without asking sends nothing at all, not even the reads.
    if (exitCode == 1 && answer.isEmpty())
        QVERIFY(m_floor2->received().isEmpty());
}

// Writes a "door" profile holding gain 40, then one [[bus]] per given bus named Floor 1, Floor 2,
// … and one [[bus.reader]] per powered simulated reader using that profile. Unpowering a reader
// before the call leaves it out of the site. The backups folder is relative, "backups". Returns
// the path fileWith gives back, which callers check is not empty.
QString TestSiteRuns::siteFile(const QList<ReaderBus *> &buses)
{
    CtlRun::fileWith(m_dir->filePath("gain40.json"), Header + DeviceGain40 + '}');
    QByteArray text = "[site]\nname = \"North building\"\nbackups = \"backups\"\n\n"
                      "[profile.door]\nconfiguration = \"gain40.json\"\n\n";
    int number = 1;
    for (ReaderBus *each : buses) {
        text += "[[bus]]\nname = \"Floor " + QByteArray::number(number++) + "\"\nport = \""
                + each->devicePath().toUtf8() + "\"\nbaud = 115200\n\n";
        for (SimulatedReader *simulated : each->readers()) {
            if (!simulated->isPowered())
                continue;
            text += "  [[bus.reader]]\n  address = " + QByteArray::number(simulated->address())
                    + "\n  profile = \"door\"\n\n";
        }
    }
    return CtlRun::fileWith(m_dir->filePath("site.toml"), text);
}

void TestSiteRuns::planAndApplyFromTheSiteFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("written");

    // Both 0x10 and 0x20 hold gain 33 and the profile asks 40, so plan ends with 6.
    QTest::newRow("plan") << QStringList {"plan"} << 6 << false;
    QTest::newRow("plan --jobs 1") << QStringList {"plan", "--jobs", "1"} << 6 << false;
    // No terminal in here: apply asks none, and refuses.
    QTest::newRow("apply") << QStringList {"apply"} << 1 << false;
    QTest::newRow("apply --yes") << QStringList {"apply", "--yes"} << 0 << true;
    // A --jobs value that is not a number, or --yes given to plan, is rejected with 1 before any
    // bus is touched.
    QTest::newRow("apply --jobs x") << QStringList {"apply", "--yes", "--jobs", "x"} << 1 << false;
    QTest::newRow("plan takes no --yes") << QStringList {"plan", "--yes"} << 1 << false;
}

void TestSiteRuns::planAndApplyFromTheSiteFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, written);
    // Floor 3 is removed and 0x21 unpowered before siteFile(), so the site names exactly 0x10 and
    // 0x20.
    delete m_floor3;
    m_floor3 = nullptr;
    m_floor2->reader(0x21)->setPowered(false);
    const QString site = siteFile({m_floor1, m_floor2});
    QVERIFY(!site.isEmpty());
    // The site file goes right after the command word, before any option of the row.
    arguments.insert(1, site);

    const CtlRun text = CtlRun::of(arguments);
    QVERIFY2(text.exitCode == exitCode, text.err.constData());
    QCOMPARE(!writesTo(*m_floor1, 0x10).isEmpty(), written);
    // Readers from a site file carry no names, so the text line holds only the address and the
    // change.
    if (exitCode == 6)
        QVERIFY2(text.out.contains("~ 0x10 device.gain 33 → 40\n"), text.out.constData());
    for (ReaderBus *each : {m_floor1, m_floor2})
        each->clearLog();
    const CtlRun json = CtlRun::of(arguments + QStringList {"--json"});
    const QJsonObject document = json.json();
    QCOMPARE(document.value("command").toString(), arguments.first());
    // A row that wrote the first time finds nothing to change the second time and ends with 0.
    // Other rows repeat their exit code. A refused run (exit 1) is not checked for its bus count.
    QCOMPARE(document.value("exitCode").toInt(), written ? 0 : exitCode);
    if (exitCode != 1)
        QCOMPARE(document.value("buses").toArray().size(), 2);
    // Written once already: the second apply sends nothing.
    QCOMPARE(writesTo(*m_floor1, 0x10), QList<QByteArray>());
}

// SIGINT while the second reader of Floor 1 is read: it is written to the end, the third is
// named as not reached.
void TestSiteRuns::interruptedApplyNamesTheReadersNotReached()
{
    // 0x12 and 0x13 are added so the interrupt lands on the middle reader. Floor 3 is removed and
    // 0x21 unpowered so the site is Floor 1's three readers alone.
    for (uint8_t address : {0x12, 0x13})
        m_floor1->addReader(address);
    delete m_floor3;
    m_floor3 = nullptr;
    m_floor2->reader(0x21)->setPowered(false);
    const QString site = siteFile({m_floor1});
    bool interrupted = false;
    // SIGINT is raised in this process once, when 0x12 is asked for its keys, which means while it
    // is being read.
    connect(m_floor1, &ReaderBus::frameReceived, this, [&](const UARTMessage &frame) {
        if (frame.addr == 0x12 && frame.data == "AT+K?" && !interrupted) {
            interrupted = true;
            ::raise(SIGINT);
        }
    });

    const CtlRun run = CtlRun::of({"apply", site, "--yes", "--json"});
    QCOMPARE(run.exitCode, 130);
    const QJsonObject document = run.json();
    QVERIFY(document.value("interrupted").toBool());
    // 0x12 is still written to the end, and 0x13 is reported as not started without a single frame
    // reaching it.
    QCOMPARE(
            statuses(document.value("buses").toArray().at(0).toObject().value("readers").toArray()),
            (QStringList {"written", "written", "not-started"}));
    for (const UARTMessage &frame : m_floor1->received())
        QVERIFY(frame.addr != 0x13);
}

// --json-lines: each reader on a line of its own as it is done with, then the summary, whose
// buses keep their count of readers.
void TestSiteRuns::planAsLines()
{
    // Floor 3 is removed and 0x21 unpowered, so each of the two buses has one reader, and each
    // reader would change its gain.
    delete m_floor3;
    m_floor3 = nullptr;
    m_floor2->reader(0x21)->setPowered(false);
    const QString site = siteFile({m_floor1, m_floor2});

    const CtlRun run = CtlRun::of({"plan", site, "--json-lines"});
    QVERIFY2(run.exitCode == 6, run.err.constData());
    // Two reader lines and one summary make three. The reader lines are sorted before the
    // comparison because the two buses run at once and either may finish first.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QStringList seen;
    for (const QByteArray &line : lines.mid(0, 2)) {
        const QJsonObject reader = QJsonDocument::fromJson(line).object();
        QCOMPARE(reader.value("type").toString(), QStringLiteral("reader"));
        seen << reader.value("bus").toString() + ' ' + reader.value("status").toString();
    }
    seen.sort();
    QStringList expected {m_floor1->devicePath() + " would-change",
                          m_floor2->devicePath() + " would-change"};
    expected.sort();
    QCOMPARE(seen, expected);
    const QJsonObject summary = QJsonDocument::fromJson(lines.last()).object();
    QCOMPARE(summary.value("type").toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value("exitCode").toInt(), 6);
    // Floor 1 has one reader in the site, so readerCount is 1.
    QCOMPARE(summary.value("buses").toArray().at(0).toObject().value("readerCount").toInt(), 1);
}

void TestSiteRuns::siteInventoryAndCheck_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("statuses"); // of Floor 1's readers

    // Only the readers the site names are asked, with no stray scan. The absent 0x11 gives
    // "no-reply" and exit 3.
    QTest::newRow("inventory SITE reads the readers named, no scan")
            << QStringList {"inventory"} << 3 << QStringList {"done", "no-reply"};
    QTest::newRow("inventory SITE --jobs 1")
            << QStringList {"inventory", "--jobs", "1"} << 3 << QStringList {"done", "no-reply"};
    QTest::newRow("check SITE") << QStringList {"check"} << 3
                                << QStringList {"differs", "not-answering"};
    // Both -d and -a conflict with a site, which names its own ports and addresses, so each is
    // rejected with 1 and has no statuses to check.
    QTest::newRow("a site names its own ports")
            << QStringList {"inventory", "-d", "/dev/null"} << 1 << QStringList();
    QTest::newRow("and its own addresses")
            << QStringList {"check", "-a", "0x10"} << 1 << QStringList();
}

// Floor 1 is named with a reader that is not there; neither command writes.
void TestSiteRuns::siteInventoryAndCheck()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, statuses);
    delete m_floor3;
    m_floor3 = nullptr;
    m_floor2->reader(0x21)->setPowered(false);
    // 0x11 is added powered so that siteFile() names it, then powered off so the site names a
    // reader that does not answer.
    SimulatedReader *missing = m_floor1->addReader(0x11);
    const QString site = siteFile({m_floor1, m_floor2});
    missing->setPowered(false);
    arguments.insert(1, site);

    const CtlRun run = CtlRun::of(arguments + QStringList {"--timeout", "300", "--json"});
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    QCOMPARE(run.json().value("exitCode").toInt(), exitCode);
    for (ReaderBus *each : {m_floor1, m_floor2}) {
        QCOMPARE(writesTo(*each, 0x10), QList<QByteArray>());
        // Nothing but the readers named is asked.
        for (const UARTMessage &frame : each->received())
            QVERIFY2(QList<int>({0x10, 0x11, 0x20}).contains(frame.addr),
                     qPrintable(QString::number(frame.addr)));
    }
    if (statuses.isEmpty())
        return;
    const QJsonArray buses = run.json().value("buses").toArray();
    QCOMPARE(buses.size(), 2);
    QCOMPARE(::statuses(buses.at(0).toObject().value("readers").toArray()), statuses);
}

void TestSiteRuns::inventoryJobs_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<bool>("sideBySide");

    // "0" gives no limit, as the jobs column does in jobsLimitsTheBusesAtOnce.
    QTest::newRow("all at once") << "0" << true;
    QTest::newRow("--jobs 1") << "1" << false;
}

// inventory -d A -d B --jobs 1 looks at one bus after the other.
void TestSiteRuns::inventoryJobs()
{
    QFETCH(QString, jobs);
    QFETCH(bool, sideBySide);
    m_floor1->reader(0x10)->setLatencyMs(150);
    QStringList heard;
    const QObject listening;
    for (ReaderBus *each : {m_floor1, m_floor2}) {
        const QString name = each == m_floor1 ? QStringLiteral("1") : QStringLiteral("2");
        connect(each, &ReaderBus::frameReceived, &listening,
                [&heard, name](const UARTMessage &) { heard << name; });
    }

    // Each bus is scanned only at 0x10. Floor 2 has no reader there, which gives exit 3 while both
    // buses still appear in the document.
    const CtlRun run = CtlRun::of({"inventory", "-d", m_floor1->devicePath(), "-d",
                                   m_floor2->devicePath(), "--from", "0x10", "--to", "0x10",
                                   "--wait", "200", "--jobs", jobs, "--json"});
    QVERIFY2(run.exitCode == 3, run.err.constData()); // nothing at 0x10 on Floor 2
    QCOMPARE(run.json().value("buses").toArray().size(), 2);
    // The same overlap test as in jobsLimitsTheBusesAtOnce: overlap means Floor 2's first frame
    // came before Floor 1's last one.
    const bool overlapped = heard.indexOf("2") < heard.lastIndexOf("1");
    QVERIFY2(overlapped == sideBySide, qPrintable(heard.join(' ')));
}

void TestSiteRuns::severalBuses_data()
{
    QTest::addColumn<QStringList>("arguments"); // @file: a file of gain 40, @none: no port
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QList<bool>>("written"); // on each bus

    // Both buses are asked at 0x10 only. In severalBuses, Floor 2 gets its own 0x10 already at
    // gain 40.
    const QStringList buses {"-d", "@1", "-d", "@2", "-a", "0x10"};
    QTest::newRow("read") << QStringList {"read"} + buses << 0 << QStringList {"done", "done"}
                          << QList<bool> {false, false};
    // Floor 1 differs and Floor 2 already matches, and a difference anywhere ends check with 5.
    QTest::newRow("check: Floor 2 holds the file already")
            << QStringList {"check", "@file"} + buses << 5 << QStringList {"differs", "matches"}
            << QList<bool> {false, false};
    QTest::newRow("write: only where it differs")
            << QStringList {"write", "@file"} + buses << 0 << QStringList {"done", "unchanged"}
            << QList<bool> {true, false};
    QTest::newRow("write --jobs 1")
            << QStringList {"write", "@file", "--jobs", "1"} + buses << 0
            << QStringList {"done", "unchanged"} << QList<bool> {true, false};
    // Floor 1 would change: as with one bus, that is what the run ends with.
    QTest::newRow("write --dry-run")
            << QStringList {"write", "@file", "--dry-run"} + buses << 6
            << QStringList {"dry-run", "dry-run"} << QList<bool> {false, false};
    // A port that cannot be opened is reported as "port-failed" with exit 2, while Floor 1 is
    // still read.
    QTest::newRow("a port that is not there")
            << QStringList {"read", "-d", "@1", "-d", "@none", "-a", "0x10"} << 2
            << QStringList {"done", "port-failed"} << QList<bool> {false, false};
}

// read, check and write given -d more than once: the same readers on each bus, each reader
// reported with its port, in the order given.
void TestSiteRuns::severalBuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, statuses);
    QFETCH(QList<bool>, written);
    // Floor 2's 0x10 is set to gain 40 so it already holds the file, which lets one run show both
    // a write and an unchanged reader.
    SimulatedReader *second = m_floor2->addReader(0x10);
    ReaderState state = second->state();
    state.gain = 40;
    second->setState(state);
    const QString none = QStringLiteral("/dev/tagvane-none");
    arguments.replaceInStrings(
            "@file", CtlRun::fileWith(m_dir->filePath("gain40.json"), Header + DeviceGain40 + '}'));
    arguments.replaceInStrings("@1", m_floor1->devicePath());
    arguments.replaceInStrings("@2", m_floor2->devicePath());
    arguments.replaceInStrings("@none", none);

    const CtlRun run = CtlRun::of(arguments + QStringList {"--timeout", "300", "--json"});
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    const QJsonArray readers = run.json().value("readers").toArray();
    QCOMPARE(::statuses(readers).size(), 2);
    QStringList seen;
    QStringList ports;
    for (const QJsonValue reader : readers) {
        const QJsonObject entry = reader.toObject();
        // A reader's "result" is preferred; "status" is used only when there is no result.
        seen << entry.value("result").toString(entry.value("status").toString());
        ports << entry.value("bus").toString();
    }
    // Reports keep the order of the -d options. The port that does not exist is still named by the
    // path given.
    QCOMPARE(ports,
             (QStringList {m_floor1->devicePath(),
                           arguments.contains(none) ? none : m_floor2->devicePath()}));
    QCOMPARE(seen, statuses);
    QCOMPARE(!writesTo(*m_floor1, 0x10).isEmpty(), written.at(0));
    QCOMPARE(!writesTo(*m_floor2, 0x10).isEmpty(), written.at(1));
}

// Its device and a link to it are one bus: read once, not twice over one another.
void TestSiteRuns::oneBusUnderTwoNames()
{
    // A symbolic link in the temporary directory names Floor 1's device a second time.
    const QString link = m_dir->filePath("usb-Maker_Adapter_A1-if00-port0");
    QVERIFY(QFile::link(m_floor1->devicePath(), link));

    const CtlRun run = CtlRun::of(
            {"read", "-d", m_floor1->devicePath(), "-d", link, "-a", "0x10", "--json"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The two names resolve to one bus, so 0x10 is read and reported once.
    QCOMPARE(::statuses(run.json().value("readers").toArray()), QStringList {"done"});
}

// Ctrl+C while Floor 1's reader is read, one bus at a time: Floor 2 is never begun, and says so.
void TestSiteRuns::interruptOfSeveralBuses()
{
    // Floor 2 has a 0x10 to read, so its silence shows that it was never begun rather than that it
    // had nothing to ask.
    m_floor2->addReader(0x10);
    bool interrupted = false;
    // SIGINT is raised once, when the first keys query is seen on Floor 1, meaning while its 0x10
    // is being read.
    connect(m_floor1, &ReaderBus::frameReceived, this, [&](const UARTMessage &frame) {
        if (frame.data == "AT+K?" && !interrupted) {
            interrupted = true;
            ::raise(SIGINT);
        }
    });

    const CtlRun run = CtlRun::of({"read", "-d", m_floor1->devicePath(), "-d",
                                   m_floor2->devicePath(), "-a", "0x10", "--jobs", "1", "--json"});
    QCOMPARE(run.exitCode, 130);
    QVERIFY(run.json().value("interrupted").toBool());
    const QJsonArray readers = run.json().value("readers").toArray();
    // Floor 1's reader is reported as interrupted, and Floor 2's reader as not started while still
    // naming its port.
    QCOMPARE(::statuses(readers), (QStringList {"interrupted", "not-started"}));
    QCOMPARE(readers.at(1).toObject().value("bus").toString(), m_floor2->devicePath());
    QVERIFY(m_floor2->received().isEmpty());
}

void TestSiteRuns::writeOfWhatTheReaderHolds_data()
{
    QTest::addColumn<QByteArray>("sections");

    // Each row holds only values a fresh simulated reader already has: gain 33, the "%u" format
    // line, and in one row a keys section.
    QTest::newRow("device") << DeviceAsFresh;
    QTest::newRow("device and keys")
            << DeviceAsFresh + R"(, "keys": {"classicKeyType": "A", "classicKey": "FFFFFFFFFFFF"})";
    QTest::newRow("format") << QByteArray(R"(, "format": {"line": "%u"})");
}

// write of a file whose every value the reader holds already: read, and nothing sent.
void TestSiteRuns::writeOfWhatTheReaderHolds()
{
    QFETCH(QByteArray, sections);
    // The file is written to the temporary directory, because write takes a file path rather than
    // JSON text.
    const QString file = CtlRun::fileWith(m_dir->filePath("same.json"), Header + sections + '}');

    const CtlRun run
            = CtlRun::of({"write", file, "-d", m_floor1->devicePath(), "-a", "0x10", "--json"});
    // Even with a keys section present, the reader is only read, and the run ends with 0.
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(writesTo(*m_floor1, 0x10), QList<QByteArray>());
}

QTEST_GUILESS_MAIN(TestSiteRuns)
#include "tst_siteruns.moc"
