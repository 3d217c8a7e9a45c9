/*
 * Checks, against a pseudo-terminal pair, how configurePort opens a serial port from a settings
 * group and completes or repairs the stored line, and how writeDefaultPortSettings overwrites it.
 * Before each test, init clears the store and makes a fresh PtyPair, skipping the test when none
 * can be made. Each test fills the store, runs the call with a QSettings that goes out of scope
 * first, then compares lineOf on the port and storedTexts with the expected map. A line reads
 * baud/bits/parity/stop/flow, so 19200 with 7 bits, parity 5, stop code 3 and flow 2 is
 * 19200/7/5/3/2.
 */
#include "storedportline.h"
#include "uartcommunicator.h"

#include "portlinecheck.h"
#include "ptypair.h"
#include "testsupport.h"

#include <QSerialPort>
#include <QSettings>
#include <QTemporaryFile>
#include <QtTest>

#include <termios.h>

using namespace PortLineCheck;

// The window's line in its settings store: completed and repaired as a port opens with it.
class TestStoredPortLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void defaultsWrittenToEmptyStore();
    void writeDefaultsOverwrites();
    void repairStoredValues_data();
    void repairStoredValues();
    void unusablePort_data();
    void unusablePort();

private:
    // Replaced in every init, so no test works on a terminal another test has used.
    QScopedPointer<PtyPair> m_pty;
};

void TestStoredPortLine::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestStoredPortLine::init()
{
    QSettings().clear();
    m_pty.reset(new PtyPair);
    if (!m_pty->isValid())
        QSKIP(qPrintable(m_pty->errorString()));
}

void TestStoredPortLine::defaultsWrittenToEmptyStore()
{
    QSerialPort port;
    {
        // The QSettings lives in its own scope so that it is destroyed, and its changes written,
        // before storedTexts reads the store back.
        QSettings settings;
        QVERIFY(configurePort(m_pty->slavePath(), settings, Group, port));
    }
    QVERIFY(port.isOpen());
    QCOMPARE(lineOf(port), DefaultLine);
    QCOMPARE(storedTexts(), texts(defaults()));
}

void TestStoredPortLine::writeDefaultsOverwrites()
{
    // A group key the defaults do not cover and a key of another group must both survive, while
    // Baud and Parity are overwritten.
    store({{"RS485/Baud", 9600}, {"RS485/Parity", 2}, {"RS485/Address", 7}, {"Other/Baud", 1}});
    {
        QSettings settings;
        writeDefaultPortSettings(settings, Group);
    }
    QVariantMap expected = defaults();
    expected.insert("RS485/Address", 7);
    expected.insert("Other/Baud", 1);
    QCOMPARE(storedTexts(), texts(expected));
}

// Values already in the store (with "RS485/Baud" present, so no defaults are written):
// the line the port gets, and the store afterwards.
void TestStoredPortLine::repairStoredValues_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QVariantMap>("after");

    const QVariantMap baudOnly {{"RS485/Baud", 9600}};
    // With Baud present the store is left as it is, though the port still takes defaults for the
    // fields that are missing.
    QTest::newRow("only baud: not completed") << baudOnly << "9600/8/0/1/0" << baudOnly;
    // Only what is missing is completed: a parity stored without a rate is the port's parity.
    auto completed = [](const char *key, const QVariant &value) {
        QVariantMap map = defaults();
        map.insert(QString::fromLatin1(key), value);
        return map;
    };
    // An empty Baud counts as missing, so the defaults are written, but the stored Parity 2 is
    // kept and used on the port.
    QTest::newRow("empty baud: completed") << QVariantMap {{"RS485/Baud", ""}, {"RS485/Parity", 2}}
                                           << "115200/8/2/1/0" << completed("RS485/Parity", 2);
    QTest::newRow("no baud: completed") << QVariantMap {{"RS485/StopBits", 2}} << "115200/8/0/2/0"
                                        << completed("RS485/StopBits", 2);
    QTest::newRow("no baud, bad parity: completed and repaired")
            << QVariantMap {{"RS485/Parity", 1}} << DefaultLine << defaults();

    const QVariantMap good {{"RS485/Baud", 19200},
                            {"RS485/Parity", 5},
                            {"RS485/Bits", 7},
                            {"RS485/FlowCtrl", 2},
                            {"RS485/StopBits", 3}};
    QTest::newRow("valid values kept") << good << "19200/7/5/3/2" << good;

    auto with = [](QVariantMap map, const char *key, const QVariant &value) {
        map.insert(QString::fromLatin1(key), value);
        return map;
    };
    // An out-of-range or non-numeric field falls back to its default: parity 1 to 0, stop 0 to 1,
    // bits 9 to 8, flow 3 to 0. The repaired value is written back, and the other fields stay.
    QTest::newRow("parity 1 repaired")
            << with(good, "RS485/Parity", 1) << "19200/7/0/3/2" << with(good, "RS485/Parity", 0);
    QTest::newRow("stop 0 repaired") << with(good, "RS485/StopBits", 0) << "19200/7/5/1/2"
                                     << with(good, "RS485/StopBits", 1);
    QTest::newRow("bits 9 repaired")
            << with(good, "RS485/Bits", 9) << "19200/8/5/3/2" << with(good, "RS485/Bits", 8);
    QTest::newRow("flow 3 repaired") << with(good, "RS485/FlowCtrl", 3) << "19200/7/5/3/0"
                                     << with(good, "RS485/FlowCtrl", 0);
    QTest::newRow("text repaired")
            << with(good, "RS485/Bits", "eight") << "19200/8/5/3/2" << with(good, "RS485/Bits", 8);
    // The address is not part of the line, so even 300 is left in the store untouched.
    QTest::newRow("address ignored") << with(baudOnly, "RS485/Address", 300) << "9600/8/0/1/0"
                                     << with(baudOnly, "RS485/Address", 300);
}

void TestStoredPortLine::repairStoredValues()
{
    QFETCH(QVariantMap, before);
    QFETCH(QString, line);
    QFETCH(QVariantMap, after);

    store(before);
    QSerialPort port;
    {
        QSettings settings;
        QVERIFY(configurePort(m_pty->slavePath(), settings, Group, port));
    }
    QCOMPARE(lineOf(port), line);
    QCOMPARE(storedTexts(), texts(after));
}

void TestStoredPortLine::unusablePort_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("unknown name") << "ttyTAGVANE9";
    QTest::newRow("missing path") << "/dev/ttyTAGVANE9";
    // Placeholders the test replaces with a real temporary file and with the slave path minus its
    // leading slash.
    QTest::newRow("regular file") << "<file>";
    QTest::newRow("relative pty path") << "<relative pty>";
}

// A port that cannot be opened leaves the store as it was: no defaults, no repairs.
void TestStoredPortLine::unusablePort()
{
    QFETCH(QString, name);

    QTemporaryFile file;
    QVERIFY(file.open());
    if (name == QLatin1String("<file>"))
        name = file.fileName();
    else if (name == QLatin1String("<relative pty>"))
        name = m_pty->slavePath().mid(1);

    QSerialPort port;
    {
        QSettings settings;
        QVERIFY(!configurePort(name, settings, Group, port));
    }
    QVERIFY(!port.isOpen());
    QVERIFY(storedTexts().isEmpty());
    // A failed open leaves no name behind on the port.
    QCOMPARE(port.portName(), QString());
}

QTEST_GUILESS_MAIN(TestStoredPortLine)
#include "tst_storedportline.moc"
