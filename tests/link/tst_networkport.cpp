/*
 * Checks how NetworkPort reads port names: parse() either fills in the kind, host and port or
 * fails with error text, and toString() writes a parsed port back in one canonical form.
 * Separately, isNetworkName() tells network names apart from local serial device names, including
 * names that are malformed. Each test is data-driven, with one row per case.
 */
#include "networkport.h"

#include <QtTest>

class TestNetworkPort : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void networkNamesToldFromLocalPorts_data();
    void networkNamesToldFromLocalPorts();
};

void TestNetworkPort::parse_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("canonical");

    // The kind enum values are stored as int to match the int column, and parse() compares them as
    // int too.
    const int raw = NetworkPort::Raw;
    const int rfc = NetworkPort::Rfc2217;
    QTest::newRow("rfc2217 name") << "rfc2217://cabinet-3.example:4001" << true << rfc
                                  << "cabinet-3.example" << 4001
                                  << "rfc2217://cabinet-3.example:4001";
    QTest::newRow("tcp ipv4") << "tcp://10.0.0.7:23" << true << raw << "10.0.0.7" << 23
                              << "tcp://10.0.0.7:23";
    QTest::newRow("socket is tcp")
            << "socket://host:1" << true << raw << "host" << 1 << "tcp://host:1";
    QTest::newRow("scheme any case")
            << "RFC2217://host:2" << true << rfc << "host" << 2 << "rfc2217://host:2";
    // The host is stored without brackets, and toString() puts them back, so the round trip keeps
    // IPv6 addresses unambiguous.
    QTest::newRow("ipv6 bracketed") << "rfc2217://[fe80::1]:4001" << true << rfc << "fe80::1"
                                    << 4001 << "rfc2217://[fe80::1]:4001";
    QTest::newRow("highest port") << "tcp://h:65535" << true << raw << "h" << 65535
                                  << "tcp://h:65535";
    // IPv6 needs brackets, and brackets may hold only an address, never a plain name.
    QTest::newRow("ipv6 without brackets") << "tcp://fe80::1:4001" << false << 0 << "" << 0 << "";
    QTest::newRow("brackets around a name") << "tcp://[host]:1" << false << 0 << "" << 0 << "";
    QTest::newRow("no port") << "tcp://host" << false << 0 << "" << 0 << "";
    QTest::newRow("empty port") << "tcp://host:" << false << 0 << "" << 0 << "";
    // The port must be a bare number from 1 to 65535, with no sign.
    QTest::newRow("port zero") << "tcp://host:0" << false << 0 << "" << 0 << "";
    QTest::newRow("port too big") << "tcp://host:65536" << false << 0 << "" << 0 << "";
    QTest::newRow("port signed") << "tcp://host:+23" << false << 0 << "" << 0 << "";
    QTest::newRow("no host") << "tcp://:23" << false << 0 << "" << 0 << "";
    QTest::newRow("user in host") << "tcp://me@host:23" << false << 0 << "" << 0 << "";
    QTest::newRow("path after port") << "tcp://host:23/x" << false << 0 << "" << 0 << "";
    QTest::newRow("space in host") << "tcp://a b:23" << false << 0 << "" << 0 << "";
    QTest::newRow("other scheme") << "http://host:80" << false << 0 << "" << 0 << "";
}

void TestNetworkPort::parse()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);

    NetworkPort parsed;
    QString error;
    QCOMPARE(NetworkPort::parse(name, &parsed, &error), valid);
    // Failing rows return here, so their remaining columns are never fetched; only the presence of
    // error text is checked.
    if (!valid) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, canonical);
    QCOMPARE(int(parsed.kind), kind);
    QCOMPARE(parsed.host, host);
    QCOMPARE(int(parsed.port), port);
    QCOMPARE(parsed.toString(), canonical);
}

void TestNetworkPort::networkNamesToldFromLocalPorts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("network");

    QTest::newRow("adapter") << "ttyUSB0" << false;
    QTest::newRow("device path") << "/dev/pts/3" << false;
    // This name has a network scheme, so it counts as network even though it has no host or port.
    QTest::newRow("malformed network port") << "tcp://" << true;
    QTest::newRow("rfc2217") << "rfc2217://h:1" << true;
}

void TestNetworkPort::networkNamesToldFromLocalPorts()
{
    QFETCH(QString, name);
    QFETCH(bool, network);
    QCOMPARE(NetworkPort::isNetworkName(name), network);
}

QTEST_GUILESS_MAIN(TestNetworkPort)
#include "tst_networkport.moc"
