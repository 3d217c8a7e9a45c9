/*
 * Tests PortLine, the typed form of the five serial line settings (speed, data bits, parity, stop
 * bits, flow control) that sit under a group prefix in a parameter map. It checks that reading a
 * map applies the same fallbacks as usablePortParameters, and that writing the line back yields
 * exactly five keys that read back to an equal line. It also checks that sameFraming ignores speed
 * but not the other four settings, while == and != compare all five.
 */
#include "portline.h"
#include "portsettings.h"

#include <QSerialPort>
#include <QtTest>

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;
using Flow = PortLine::Flow;

namespace {

// The key prefix used by most rows: a key reads as RS485/Baud.
const QString Group = QStringLiteral("RS485");

PortLine lineOf(quint32 baud, int dataBits, Parity parity, StopBits stopBits, Flow flow)
{
    PortLine line;
    line.baud = baud;
    line.dataBits = dataBits;
    line.parity = parity;
    line.stopBits = stopBits;
    line.flow = flow;
    return line;
}

// The five line keys of a parameter map, the rest left out.
QVariantHash lineKeys(const QVariantHash &parameters)
{
    // Keys missing from the input are still inserted, as empty QVariants. The comparison with
    // toParameters therefore covers exactly these five keys and nothing else from the map.
    QVariantHash keys;
    for (const char *name : {"Baud", "Bits", "Parity", "StopBits", "FlowCtrl"}) {
        const QString key = Group + QLatin1Char('/') + QLatin1String(name);
        keys.insert(key, parameters.value(key));
    }
    return keys;
}

} // namespace

namespace QTest {
// Gives QCOMPARE a readable form of a PortLine for failure messages. QTest frees the returned
// string with delete[], hence qstrdup.
template<>
char *toString(const PortLine &line)
{
    return qstrdup(QStringLiteral("%1 flow %2")
                           .arg(line.shortForm())
                           .arg(PortLine::portValue(line.flow))
                           .toUtf8()
                           .constData());
}
} // namespace QTest

class TestPortLine : public QObject
{
    Q_OBJECT

private slots:
    void fromParameters_data();
    void fromParameters();
    void roundTrip_data();
    void roundTrip();
    void sameFraming_data();
    void sameFraming();
};

// Values are the serial port's, written out as the settings store holds them; what a port
// cannot take reads as what opening the port puts in its place.
void TestPortLine::fromParameters_data()
{
    QTest::addColumn<QVariantHash>("parameters");
    QTest::addColumn<PortLine>("line");
    QTest::addColumn<QString>("shortForm");

    QTest::newRow("empty map is the defaults")
            << QVariantHash() << lineOf(115200, 8, Parity::None, StopBits::One, Flow::None)
            << "115200 8N1";
    // The numbers are serial port enum values: parity 2 is even, stop bits 2 is two, flow 1 is
    // hardware. Short form: speed, data bits, parity letter, stop bits.
    QTest::newRow("every value given")
            << QVariantHash {{"RS485/Baud", 57600},
                             {"RS485/Bits", 7},
                             {"RS485/Parity", 2},
                             {"RS485/StopBits", 2},
                             {"RS485/FlowCtrl", 1}}
            << lineOf(57600, 7, Parity::Even, StopBits::Two, Flow::Hardware) << "57600 7E2";
    // Parity 5 is mark, stop bits 3 is one and a half, and flow 2 is software. The short form
    // writes the stop bits as 1.5.
    QTest::newRow("port-only parities and software flow")
            << QVariantHash {{"RS485/Parity", 5}, {"RS485/StopBits", 3}, {"RS485/FlowCtrl", 2}}
            << lineOf(115200, 8, Parity::Mark, StopBits::OneAndHalf, Flow::Software)
            << "115200 8M1.5";
    // Parity 7, 4 data bits, flow -1 and stop bits 0 are no valid values, so each falls back to
    // its default. The valid speed 9600 is kept.
    QTest::newRow("unusable values fall back")
            << QVariantHash {{"RS485/Baud", 9600},
                             {"RS485/Parity", 7},
                             {"RS485/Bits", 4},
                             {"RS485/FlowCtrl", -1},
                             {"RS485/StopBits", 0}}
            << lineOf(9600, 8, Parity::None, StopBits::One, Flow::None) << "9600 8N1";
    // Numbers stored as strings convert as numbers: parity "3" is odd.
    QTest::newRow("values as text")
            << QVariantHash {{"RS485/Baud", "19200"}, {"RS485/Bits", "6"}, {"RS485/Parity", "3"}}
            << lineOf(19200, 6, Parity::Odd, StopBits::One, Flow::None) << "19200 6O1";
    // A speed that does not convert reads as 0, not as the 115200 default.
    QTest::newRow("baud that is no number")
            << QVariantHash {{"RS485/Baud", "fast"}}
            << lineOf(0, 8, Parity::None, StopBits::One, Flow::None) << "0 8N1";
    // Keys under another group are not read, so every setting keeps its default.
    QTest::newRow("other group ignored")
            << QVariantHash {{"Other/Baud", 9600}, {"Other/Parity", 2}}
            << lineOf(115200, 8, Parity::None, StopBits::One, Flow::None) << "115200 8N1";
}

// The typed line reads a map as the parameter map's own fallbacks do, so a port opened from
// either gets the same line.
void TestPortLine::fromParameters()
{
    QFETCH(QVariantHash, parameters);
    QFETCH(PortLine, line);
    QFETCH(QString, shortForm);

    const PortLine read = PortLine::fromParameters(parameters, Group);
    QCOMPARE(read, line);
    QCOMPARE(read.shortForm(), shortForm);
    // Both readers must yield the same five values for the same map, whether the values were
    // given, fell back or were missing.
    QCOMPARE(read.toParameters(Group), lineKeys(usablePortParameters(parameters, Group)));
}

void TestPortLine::roundTrip_data()
{
    QTest::addColumn<PortLine>("line");
    QTest::addColumn<QString>("group");

    QTest::newRow("defaults") << PortLine() << "RS485";
    QTest::newRow("odd, two stop bits, hardware flow")
            << lineOf(9600, 7, Parity::Odd, StopBits::Two, Flow::Hardware) << "RS485";
    QTest::newRow("space parity, software flow")
            << lineOf(230400, 5, Parity::Space, StopBits::OneAndHalf, Flow::Software) << "RS485";
    QTest::newRow("another group")
            << lineOf(4800, 6, Parity::Even, StopBits::One, Flow::None) << "Bench";
}

void TestPortLine::roundTrip()
{
    QFETCH(PortLine, line);
    QFETCH(QString, group);

    // Writing the line under the group and reading it back must give an equal line.
    const QVariantHash parameters = line.toParameters(group);
    // Exactly the five line keys are written, and nothing else.
    QCOMPARE(parameters.size(), 5);
    QVERIFY(parameters.contains(group + QLatin1String("/Baud")));
    QCOMPARE(PortLine::fromParameters(parameters, group), line);
}

void TestPortLine::sameFraming_data()
{
    QTest::addColumn<PortLine>("other");
    QTest::addColumn<bool>("sameFraming");
    QTest::addColumn<bool>("equal");

    // Each variant below changes one setting of this base line.
    const PortLine base = lineOf(9600, 8, Parity::None, StopBits::One, Flow::None);
    PortLine faster = base;
    faster.baud = 115200;
    PortLine sevenBits = base;
    sevenBits.dataBits = 7;
    PortLine even = base;
    even.parity = Parity::Even;
    PortLine twoStop = base;
    twoStop.stopBits = StopBits::Two;
    PortLine hardware = base;
    hardware.flow = Flow::Hardware;

    QTest::newRow("same line") << base << true << true;
    // Only the speed differs, so the framing matches but the lines are not equal.
    QTest::newRow("speed only") << faster << true << false;
    QTest::newRow("data bits") << sevenBits << false << false;
    QTest::newRow("parity") << even << false << false;
    QTest::newRow("stop bits") << twoStop << false << false;
    // Flow control counts as part of the framing, just as data bits, parity and stop bits do.
    QTest::newRow("flow control") << hardware << false << false;
}

void TestPortLine::sameFraming()
{
    QFETCH(PortLine, other);
    QFETCH(bool, sameFraming);
    QFETCH(bool, equal);

    const PortLine base = lineOf(9600, 8, Parity::None, StopBits::One, Flow::None);
    // Checked in both directions, so the relation must be symmetric.
    QCOMPARE(base.sameFraming(other), sameFraming);
    QCOMPARE(other.sameFraming(base), sameFraming);
    QCOMPARE(base == other, equal);
    QCOMPARE(base != other, !equal);
}

QTEST_GUILESS_MAIN(TestPortLine)
#include "tst_portline.moc"
