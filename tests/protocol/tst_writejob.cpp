/*
 * Drives WriteJob against a simulated reader bus and checks both the commands the bus logs and
 * what the job reports of them. Each test function gets a fresh ReaderBus and a UARTCommunicator
 * opened on its device path in init, so each row's command log starts empty. A job first sends the
 * four commands of ReadCommands, then any writes, the reset AT+P and the same four reads again.
 * Data-driven rows choose the reader model, injected ReaderFaults, the configuration JSON and the
 * options, and runJob turns the job's finished signal into an outcome code.
 */
#include "configfields.h"
#include "configurationfile.h"
#include "readerbus.h"
#include "testsupport.h"
#include "uartcommunicator.h"
#include "writejob.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace ReaderCommands;

// Lets ReaderFaults serve as a QTest data column and a QFETCH target.
Q_DECLARE_METATYPE(ReaderFaults)

namespace {

constexpr uint8_t ReaderAddress = 0x5F;
// The reads a job makes before writing, in order; a job that writes repeats them after the reset,
// so tests compare the first four logged commands against this list and the rest against each
// row's own list.
const QStringList ReadCommands = {"AT+[?", "AT+L?;+Z?;+G?;+T?;+SCAN?", "AT+K?", "AT+F?"};

// Wraps the given sections in the top-level kind and version, so a device section becomes {"kind":
// ..., "version": 1, "device": {...}}, then parses it; a parse failure aborts the whole run
// through qFatal rather than failing one row.
ConfigurationFile fileOf(const QByteArray &sections)
{
    ConfigurationFile file;
    QString error;
    const QByteArray json
            = R"({"kind": "tagvane-reader-configuration", "version": 1, )" + sections + "}";
    if (!fromJson(json, file, error))
        qFatal("bad test file: %s", qPrintable(error));
    return file;
}

// Only the names are compared, in the order the job reports them.
QStringList changeNames(const QList<ConfigFields::Change> &changes)
{
    QStringList names;
    for (const ConfigFields::Change &change : changes)
        names.append(change.name);
    return names;
}

} // namespace

// The one way a reader is written: what goes out on the bus, and what the job reports of it.
class TestWriteJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void writes_data();
    void writes();
    void backups_data();
    void backups();
    void batchKeepsEachAddress();
    void classicFormToPlusReader_data();
    void classicFormToPlusReader();

private:
    int runJob(WriteJob &job);

    // Created in init and deleted in cleanup, so no bytes or reader state carry over from one test
    // function or row to the next.
    ReaderBus *m_bus = nullptr;
    UARTCommunicator *m_link = nullptr;
};

void TestWriteJob::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestWriteJob::init()
{
    m_bus = new ReaderBus(this);
    QVERIFY(m_bus->start());
    m_link = new UARTCommunicator(this);
    QVERIFY(m_link->open(m_bus->devicePath(), {{"RS485/Baud", 115200}}));
}

void TestWriteJob::cleanup()
{
    // The link goes first, then the bus whose device it has open.
    delete m_link;
    delete m_bus;
}

// Returns the job's outcome from the first argument of finished, -2 if finished fired already
// inside start, or -1 if it did not fire within the time limit.
int TestWriteJob::runJob(WriteJob &job)
{
    QSignalSpy finished(&job, &WriteJob::finished);
    job.start();
    // wait() returns only on a new emission, so a signal already caught during start would
    // otherwise look like a timeout.
    if (finished.count() != 0)
        return -2;
    if (!finished.wait(TestSupport::timeLimit(20000)))
        return -1;
    return finished.first().first().toInt();
}

void TestWriteJob::writes_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ReaderFaults>("faults");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("sent"); // after the first read
    QTest::addColumn<QStringList>("changes");

    const int classic = SimulatedReader::Classic;
    const int plus = SimulatedReader::PlusModel;
    // The sameGain row shows the simulated reader holds gain 33, so only gain differs here; the
    // device command still carries every device field.
    const QByteArray gain40 = R"("device": {"led": true, "buzzer": true, "gain": 40, )"
                              R"("scanOnPowerUp": true, "scanIntervalMs": 500})";
    const QStringList readBack = ReadCommands;
    // A written device section goes out as one combined command, then the reset, then the four
    // reads again.
    QTest::newRow("a new gain is sent, reset, read back")
            << classic << gain40 << ReaderFaults() << false << int(WriteJob::Written)
            << QStringList {"AT+L1;+Z1;+G=40;+T500;+SCAN2", "AT+P"} + readBack
            << QStringList {"device.gain"};
    // The dry run still reads and still reports the gain as a change, but the log holds only the
    // four reads.
    QTest::newRow("a dry run sends nothing after the read")
            << classic << gain40 << ReaderFaults() << true << int(WriteJob::DryRun) << QStringList()
            << QStringList {"device.gain"};
    const QByteArray sameGain = R"("device": {"led": true, "buzzer": true, "gain": 33, )"
                                R"("scanOnPowerUp": true, "scanIntervalMs": 500})";
    QTest::newRow("values the reader holds are not sent, not even the reset")
            << classic << sameGain << ReaderFaults() << false << int(WriteJob::Unchanged)
            << QStringList() << QStringList();
    // A Classic reader refuses the whole keys command when it carries keys it has not.
    const QByteArray allKeys = R"("keys": {"classicKeyType": "A", "classicKey": "A0A1A2A3A4A5", )"
                               R"("ultralightKey": "0011AABB", )"
                               R"("plusKey": "00112233445566778899AABBCCDDEEFF"})";
    // The Ultralight and Plus keys are left out, so only the classic key goes out: K, the type A,
    // then the key.
    QTest::newRow("keys the reader does not report are left out")
            << classic << allKeys << ReaderFaults() << false << int(WriteJob::Written)
            << QStringList {"AT+KAA0A1A2A3A4A5", "AT+P"} + readBack
            << QStringList {"keys.classicKey"};
    // All three keys share one command joined by semicolons, and all three are reported as
    // changes.
    QTest::newRow("a Plus reader gets every key")
            << plus << allKeys << ReaderFaults() << false << int(WriteJob::Written)
            << QStringList {"AT+KAA0A1A2A3A4A5;+KU0011AABB;+KX00112233445566778899AABBCCDDEEFF",
                            "AT+P"}
                    + readBack
            << QStringList {"keys.classicKey", "keys.ultralightKey", "keys.plusKey"};
    ReaderFaults refusesFormat;
    refusesFormat.errorTo = "AT+F=%u;x";
    // The device command is accepted and the format command refused, so the job stops there: no
    // reset and no read-back follow, and only device.gain is reported.
    QTest::newRow("a step refused: only what reached the reader is a change")
            << classic << gain40 + R"(, "format": {"line": "%u;x"})" << refusesFormat << false
            << int(WriteJob::WriteFailed)
            << QStringList {"AT+L1;+Z1;+G=40;+T500;+SCAN2", "AT+F=%u;x"}
            << QStringList {"device.gain"};
}

void TestWriteJob::writes()
{
    QFETCH(int, model);
    QFETCH(QByteArray, file);
    QFETCH(ReaderFaults, faults);
    QFETCH(bool, dryRun);
    QFETCH(int, outcome);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, changes);
    m_bus->addReader(ReaderAddress, SimulatedReader::Model(model))->setFaults(faults);
    WriteJob job(m_link, ReaderAddress);
    job.setFile(fileOf(file));
    WriteJob::Options options;
    options.dryRun = dryRun;
    job.setOptions(options);
    QCOMPARE(runJob(job), outcome);
    // Every row, dry run and failure included, begins with the same four reads.
    QCOMPARE(m_bus->commandLog().mid(0, 4), ReadCommands);
    QCOMPARE(m_bus->commandLog().mid(4), sent);
    QCOMPARE(changeNames(job.changes()), changes);
    // On failure the step record says how far the job got; the summary text is compared whole.
    if (outcome == WriteJob::WriteFailed) {
        QCOMPARE(job.failure(), ReaderSession::ErrorReply);
        QVERIFY(job.steps());
        QCOMPARE(job.steps()->summary(),
                 QStringLiteral("device written; format: ERROR; reset: not sent"));
    }
}

// An empty reply leaves the reader's own answer to the connectivity read in place.
void TestWriteJob::backups_data()
{
    QTest::addColumn<QByteArray>("connectivityReply");
    QTest::addColumn<bool>("withoutConnectivity");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("connectivitySaved");
    QTest::newRow("a readable reader is saved whole")
            << QByteArray() << false << int(WriteJob::Written) << true;
    // Defaults standing in for an unreadable line are no values of the reader's.
    QTest::newRow("an unreadable connectivity line refuses the backup and the write")
            << QByteArray("+[=95\r\nOK\r\n") << false << int(WriteJob::BackupRefused) << false;
    // With withoutConnectivity set, the backup and the write go ahead with the connectivity
    // section left out.
    QTest::newRow("asked to, the rest is saved without it")
            << QByteArray("+[=95\r\nOK\r\n") << true << int(WriteJob::Written) << false;
}

void TestWriteJob::backups()
{
    QFETCH(QByteArray, connectivityReply);
    QFETCH(bool, withoutConnectivity);
    QFETCH(int, outcome);
    QFETCH(bool, connectivitySaved);
    ReaderFaults faults;
    // Only a non-empty reply replaces the reader's answer to AT+[?, the first of the reads.
    if (!connectivityReply.isEmpty()) {
        faults.answerTo = "AT+[?";
        faults.answerWith = connectivityReply;
    }
    m_bus->addReader(ReaderAddress)->setFaults(faults);
    QTemporaryDir dir;
    WriteJob job(m_link, ReaderAddress);
    job.setFile(fileOf(R"("device": {"led": true, "buzzer": true, "gain": 40, )"
                       R"("scanOnPowerUp": true, "scanIntervalMs": 500})"));
    WriteJob::Options options;
    // Built positionally; the fourth member carries the row's withoutConnectivity flag.
    options.backup
            = WriteJob::Backup {dir.path(), m_bus->devicePath(), false, withoutConnectivity, {}};
    job.setOptions(options);
    QCOMPARE(runJob(job), outcome);
    const QStringList saved = QDir(dir.path()).entryList(QDir::Files);
    // A refused backup writes no file, and the job sends nothing past the initial reads.
    if (outcome == WriteJob::BackupRefused) {
        QCOMPARE(saved, QStringList());
        QCOMPARE(m_bus->commandLog(), ReadCommands);
        return;
    }
    QCOMPARE(saved.size(), 1);
    QCOMPARE(job.backupPath(), dir.filePath(saved.first()));
    ConfigurationFile backup;
    QString error;
    QVERIFY2(loadConfigurationFile(job.backupPath(), backup, error), qPrintable(error));
    QCOMPARE(backup.hasConnectivity, connectivitySaved);
    // The backup holds the reader's gain from before the write, 33, not the file's 40.
    QCOMPARE(backup.config.gain, 33);
}

// Written to several readers, a file's address would put them all on one.
void TestWriteJob::batchKeepsEachAddress()
{
    m_bus->addReader(0x21);
    m_bus->addReader(0x22);
    const ConfigurationFile file
            = fileOf(R"("connectivity": {"address": 48, "baud": 115200, "parity": "none", )"
                     R"("stopBits": "1", "linkTimeoutMs": 0})");
    // One job per reader with the same file; keepAddress makes each plan target the job's own
    // address instead of the file's 48.
    for (uint8_t address : {uint8_t(0x21), uint8_t(0x22)}) {
        WriteJob job(m_link, address);
        job.setFile(file);
        WriteJob::Options options;
        options.keepAddress = true;
        job.setOptions(options);
        // The outcome is not checked; only the planned and resulting addresses are.
        runJob(job);
        QCOMPARE(job.plan().wanted.busAddress, int(address));
    }
    QCOMPARE(m_bus->reader(0x21)->state().busAddress, 0x21);
    QCOMPARE(m_bus->reader(0x22)->state().busAddress, 0x22);
}

void TestWriteJob::classicFormToPlusReader_data()
{
    QTest::addColumn<QString>("classicKey");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("changes");

    // The row expects FFFFFFFFFFFF to match the Plus reader's own classic key, so the job finds
    // nothing to change.
    QTest::newRow("its own keys: nothing to send")
            << "FFFFFFFFFFFF" << int(WriteJob::Unchanged) << QStringList() << QStringList();
    QTest::newRow("a new classic key: only that one sent")
            << "A0A1A2A3A4A5" << int(WriteJob::Written)
            << QStringList {"AT+KAA0A1A2A3A4A5", "AT+P"} + ReadCommands
            << QStringList {"keys.classicKey"};
}

// A form read from a Classic reader has no Plus or Ultralight key: written to a Plus reader it
// sends none, so the reader keeps its own and nothing reads as removed or differs afterwards.
void TestWriteJob::classicFormToPlusReader()
{
    QFETCH(QString, classicKey);
    QFETCH(int, outcome);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, changes);
    SimulatedReader *reader = m_bus->addReader(ReaderAddress, SimulatedReader::PlusModel);
    ReaderConfig form;
    // The key type is taken from the reader, so only the key value can differ.
    form.classicKeyType = reader->state().classicKeyType;
    form.classicKey = classicKey;
    WriteJob job(m_link, ReaderAddress);
    job.setForm(form, {false, false, true, false});
    QCOMPARE(runJob(job), outcome);
    QCOMPARE(m_bus->commandLog().mid(4), sent);
    QCOMPARE(changeNames(job.changes()), changes);
    // Nothing asked for goes unmet and no key is dropped from the plan, and each change below must
    // have an after value, so no key reads as removed.
    QVERIFY(job.unmet().isEmpty());
    QVERIFY(job.plan().droppedKeys.isEmpty());
    for (const ConfigFields::Change &change : job.changes())
        QVERIFY2(change.after, qPrintable(change.name));
}

QTEST_GUILESS_MAIN(TestWriteJob)
#include "tst_writejob.moc"
