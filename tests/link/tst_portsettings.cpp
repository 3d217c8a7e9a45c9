/*
 * Checks how a serial line is built from a map of RS485 settings. configurePort applies
 * PortLine::fromParameters to a QSerialPort on the slave end of a pseudo-terminal pair, and lineOf
 * reads back what the port actually got. lineSettingsText gives the short form the user is shown.
 * Neither configuring a port nor UARTCommunicator::open may touch the settings store.
 */
#include "portsettings.h"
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

class TestPortSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void mapValues_data();
    void mapValues();
    void unusablePort_data();
    void unusablePort();
    void communicatorTakesOnlyItsLine();

private:
    QScopedPointer<PtyPair> m_pty;
};

void TestPortSettings::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestPortSettings::init()
{
    // Each test starts from an empty store, so mapValues() and communicatorTakesOnlyItsLine() can
    // compare it against exactly what they stored.
    QSettings().clear();
    m_pty.reset(new PtyPair);
    if (!m_pty->isValid())
        QSKIP(qPrintable(m_pty->errorString()));
}

void TestPortSettings::mapValues_data()
{
    QTest::addColumn<QVariantHash>("map");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");

    QTest::newRow("only address") << QVariantHash {{"RS485/Address", 95}} << DefaultLine
                                  << "115200 8N1";
    // Valid values pass through unchanged, and the expected line reads baud/bits/parity/stop/flow.
    // Parity 3 and FlowCtrl 1 come back as 3 and 1, and the short form shows 6 data bits, odd
    // parity and 2 stop bits.
    QTest::newRow("all given") << QVariantHash {{"RS485/Baud", 57600},
                                                {"RS485/Parity", 3},
                                                {"RS485/Bits", 6},
                                                {"RS485/FlowCtrl", 1},
                                                {"RS485/StopBits", 2}}
                               << "57600/6/3/2/1"
                               << "57600 6O2";
    // Each out-of-range value falls back to its default on its own while the valid baud stays:
    // Bits 4 gives 8, Parity 7 gives 0, StopBits 0 gives 1 and FlowCtrl -1 gives 0, so the line is
    // 9600/8/0/1/0 and the short form 9600 8N1.
    QTest::newRow("unusable values fall back") << QVariantHash {{"RS485/Baud", 9600},
                                                                {"RS485/Parity", 7},
                                                                {"RS485/Bits", 4},
                                                                {"RS485/FlowCtrl", -1},
                                                                {"RS485/StopBits", 0}}
                                               << "9600/8/0/1/0"
                                               << "9600 8N1";
    QTest::newRow("other group ignored")
            << QVariantHash {{"Other/Baud", 9600}} << DefaultLine << "115200 8N1";
}

// The map alone counts: whatever the store holds is neither used nor changed. The short form
// the user is shown names what the port really got.
void TestPortSettings::mapValues()
{
    QFETCH(QVariantHash, map);
    QFETCH(QString, line);
    QFETCH(QString, shown);

    // These differ from every row's expected values, so a port or text that took anything from the
    // store would fail the comparisons below.
    const QVariantMap before {{"RS485/Baud", 1200}, {"RS485/Parity", 1}, {"RS485/Bits", 5}};
    store(before);
    QSerialPort port;
    QVERIFY(configurePort(m_pty->slavePath(), PortLine::fromParameters(map, Group), port));
    QCOMPARE(lineOf(port), line);
    QCOMPARE(lineSettingsText(map, Group), shown);
    QCOMPARE(storedTexts(), texts(before));
}

void TestPortSettings::unusablePort_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("unknown name") << "ttyTAGVANE9";
    QTest::newRow("regular file") << "<file>";
}

void TestPortSettings::unusablePort()
{
    QFETCH(QString, name);

    QTemporaryFile file;
    QVERIFY(file.open());
    // The placeholder becomes the path of an existing regular file, so the refusal comes from its
    // not being a serial device.
    if (name == QLatin1String("<file>"))
        name = file.fileName();
    QSerialPort port;
    QVERIFY(!configurePort(name, PortLine::fromParameters({{"RS485/Baud", 9600}}, Group), port));
    QVERIFY(!port.isOpen());
    QCOMPARE(port.portName(), QString());
}

// open() takes the line it is given, the defaults when it is given none, and never reads or
// writes the settings store: that is the front end's. Its baud property stays.
void TestPortSettings::communicatorTakesOnlyItsLine()
{
    store({{"RS485/Baud", 9600}, {"RS485/Parity", 1}});
    UARTCommunicator comm;
    comm.setBaud(4800);
    termios line;
    // Neither an empty map nor one holding only an address gives a baud, so both must reach the
    // 115200 default rather than the stored 9600 or the property's 4800.
    for (const QVariantHash &given : {QVariantHash(), QVariantHash {{"RS485/Address", 3}}}) {
        QVERIFY(comm.open(m_pty->slavePath(), given));
        QCOMPARE(storedTexts(), texts({{"RS485/Baud", 9600}, {"RS485/Parity", 1}}));
        QCOMPARE(tcgetattr(m_pty->slaveFd(), &line), 0);
        QCOMPARE(cfgetospeed(&line), speed_t(B115200));
        QCOMPARE(comm.baud(), 4800);
        comm.close();
    }
    QVERIFY(comm.open(m_pty->slavePath(), QVariantHash {{"RS485/Baud", 19200}}));
    QCOMPARE(tcgetattr(m_pty->slaveFd(), &line), 0);
    QCOMPARE(cfgetospeed(&line), speed_t(B19200));
}

QTEST_GUILESS_MAIN(TestPortSettings)
#include "tst_portsettings.moc"
