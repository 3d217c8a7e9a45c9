#include "simline.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <time.h>

namespace {

qint64 monotonicMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

// The simulator as a program: what scripts and the demo rely on.
class TestTagvaneSim : public QObject
{
    Q_OBJECT
private slots:
    void answersOnThePrintedDevice();
    void stampsFramesAndRepliesOnTheMonotonicClock();
    void rejectsBadOptions_data();
    void rejectsBadOptions();
};

void TestTagvaneSim::answersOnThePrintedDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("reader");
    const QString log = dir.filePath("frames.log");
    QVERIFY(QFile::link("/nonexistent", link)); // left by an earlier run: replaced

    QProcess sim;
    sim.start(TAGVANE_SIM_PATH,
              {"--address", "95", "--address", "0x21", "--model", "33:plus", "--link", link,
               "--log", log});
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine() || sim.state() == QProcess::NotRunning, 5000);
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(device.startsWith("/dev/"), qPrintable(device));
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);

    SimLine line;
    QVERIFY(line.open(link));
    for (uint8_t address : {uint8_t(95), uint8_t(0x21)}) {
        QVERIFY(line.send(address, QByteArray()));
        const QList<UARTMessage> replies = line.frames(1);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().addr, address);
        QVERIFY(replies.first().data.isEmpty());
    }
    QCOMPARE(line.ask(95, "ATI"), QByteArray("Tagvane RFID reader TR-485\r\nFW 2.4.1\r\nOK\r\n"));
    QVERIFY(line.ask(33, "AT+K?").contains("\r\n+U"));
    line.close();

    QFile frames(log);
    QVERIFY(frames.open(QIODevice::ReadOnly));
    QCOMPARE(frames.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QList<QByteArray> lines = frames.readAll().split('\n');
    QCOMPARE(lines.size(), 5); // four frames and the end of the last line
    QCOMPARE(lines.at(0), QByteArray("7E 00 5F DD\t"));
    QCOMPARE(lines.at(2), QByteArray("7E 03 5F 41 54 49 BE\tATI"));
    QVERIFY(lines.at(3).endsWith("\tAT+K?"));

    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(sim.readAllStandardOutput().trimmed().isEmpty()); // nothing after the path
}

// A benchmark sets these stamps against its own clock readings, so they must share that clock
// and a reply's stamp must come after the frame it answers.
void TestTagvaneSim::stampsFramesAndRepliesOnTheMonotonicClock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString timingPath = dir.filePath("timing.log");
    QProcess sim;
    sim.start(TAGVANE_SIM_PATH, {"--timing", timingPath});
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine() || sim.state() == QProcess::NotRunning, 5000);
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    SimLine line;
    QVERIFY(line.open(device));

    const qint64 before = monotonicMicroseconds();
    QVERIFY(!line.ask(95, "ATI").isNull());
    const qint64 after = monotonicMicroseconds();
    QVERIFY(line.send(40, QByteArray())); // nobody there: arrives, nothing leaves
    const auto eventCount = [&timingPath] {
        QFile file(timingPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    QTRY_COMPARE_WITH_TIMEOUT(eventCount(), 3, 5000);
    line.close();
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));

    QFile timing(timingPath);
    QVERIFY(timing.open(QIODevice::ReadOnly));
    QCOMPARE(timing.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QList<QByteArray> lines = timing.readAll().split('\n');
    QCOMPARE(lines.size(), 4); // three events and the end of the last line
    QList<qint64> stamps;
    QList<QByteArray> events;
    for (int i = 0; i < 3; ++i) {
        const int tab = lines.at(i).indexOf('\t');
        bool ok = false;
        stamps.append(lines.at(i).left(tab).toLongLong(&ok));
        QVERIFY2(ok, lines.at(i).constData());
        events.append(lines.at(i).mid(tab + 1));
    }
    QCOMPARE(events, QList<QByteArray>({"RX\tATI", "TX", "RX\t"}));
    QVERIFY(before <= stamps.at(0));
    QVERIFY(stamps.at(0) <= stamps.at(1));
    QVERIFY(stamps.at(1) <= after);
    QVERIFY(after <= stamps.at(2));
}

void TestTagvaneSim::rejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("address 255") << QStringList({"--address", "255"});
    QTest::newRow("address not a number") << QStringList({"--address", "five"});
    QTest::newRow("repeated address") << QStringList({"--address", "95", "--address", "0x5f"});
    QTest::newRow("model of a missing reader") << QStringList({"--model", "5:plus"});
    QTest::newRow("unknown model") << QStringList({"--model", "95:gold"});
}

void TestTagvaneSim::rejectsBadOptions()
{
    QFETCH(QStringList, arguments);
    QProcess sim;
    sim.start(TAGVANE_SIM_PATH, arguments);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 1);
    QVERIFY(sim.readAllStandardOutput().isEmpty()); // no device path printed
}

QTEST_GUILESS_MAIN(TestTagvaneSim)
#include "tst_tagvanesim.moc"
