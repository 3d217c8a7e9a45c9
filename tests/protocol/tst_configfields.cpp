#include "configfields.h"

#include <QtTest>

using ReaderCommands::ReaderConfig;
using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;

namespace {

// What a reader reports after a write of address 0x20, 9600 bit/s, even parity, two stop bits.
ReaderConfig storedConfig()
{
    ReaderConfig stored;
    stored.busAddress = 0x20;
    stored.baudRate = 9600;
    stored.parity = 2;
    stored.stopBitsCode = 20;
    stored.linkTimeout = 40;
    return stored;
}

PortLine line(quint32 baud, Parity parity, StopBits stopBits)
{
    PortLine out;
    out.baud = baud;
    out.parity = parity;
    out.stopBits = stopBits;
    return out;
}

} // namespace

class TestConfigFields : public QObject
{
    Q_OBJECT

private slots:
    void pendingConnectivity_data();
    void pendingConnectivity();
};

void TestConfigFields::pendingConnectivity_data()
{
    QTest::addColumn<int>("address"); // the reader answered at
    QTest::addColumn<bool>("lineKnown");
    QTest::addColumn<PortLine>("line");
    QTest::addColumn<QStringList>("pending"); // field, in use, stored

    QTest::newRow("all in use") << 0x20 << true << line(9600, Parity::Even, StopBits::Two)
                                << QStringList();
    QTest::newRow("nothing in use yet")
            << 0x5F << true << line(115200, Parity::None, StopBits::One)
            << QStringList {"connectivity.address 0x5F 0x20", "connectivity.baud 115200 9600",
                            "connectivity.parity none even", "connectivity.stopBits 1 2"};
    // A raw network port leaves the line to its server: only the address tells.
    QTest::newRow("line not known")
            << 0x5F << false << PortLine() << QStringList {"connectivity.address 0x5F 0x20"};
    QTest::newRow("line not known, address in use") << 0x20 << false << PortLine() << QStringList();
    // A reader knows no space or mark parity, so such a port says nothing of the reader's.
    QTest::newRow("space parity on the port")
            << 0x20 << true << line(9600, Parity::Space, StopBits::Two) << QStringList();
    QTest::newRow("speed only") << 0x20 << true << line(19200, Parity::Even, StopBits::Two)
                                << QStringList {"connectivity.baud 19200 9600"};
}

void TestConfigFields::pendingConnectivity()
{
    QFETCH(int, address);
    QFETCH(bool, lineKnown);
    QFETCH(PortLine, line);
    QFETCH(QStringList, pending);

    ConfigFields::ConnectivityInUse inUse {uint8_t(address), std::nullopt};
    if (lineKnown)
        inUse.line = line;
    QStringList seen;
    for (const ConfigFields::Change &change :
         ConfigFields::pendingConnectivity(storedConfig(), inUse)) {
        QVERIFY(!change.secret);
        seen << QStringList {change.name, *change.before, *change.after}.join(' ');
    }
    QCOMPARE(seen, pending);
}

QTEST_GUILESS_MAIN(TestConfigFields)
#include "tst_configfields.moc"
