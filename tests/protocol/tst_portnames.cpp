// A port's stable name and the part of a file name made of it.

#include "backupfile.h"
#include "stableportname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestPortNames : public QObject
{
    Q_OBJECT

private slots:
    void stableName();
    void portPart_data();
    void portPart();
};

// A by-id link stands for the device it leads to; a port without one keeps the name given.
void TestPortNames::stableName()
{
    QTemporaryDir dir;
    QFile device(dir.filePath("ttyUSB7"));
    QVERIFY(device.open(QIODevice::WriteOnly));
    QFile other(dir.filePath("ttyUSB8"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    const QDir links(dir.filePath("by-id"));
    QVERIFY(QDir().mkpath(links.path()));
    const QString link = links.filePath("usb-Maker_Adapter_A1-if00-port0");
    QVERIFY(QFile::link(device.fileName(), link));
    QVERIFY(QFile::link(dir.filePath("gone"), links.filePath("usb-Broken-if00-port0")));
    const QString canonical = QFileInfo(device.fileName()).canonicalFilePath();

    QCOMPARE(StablePortName::of(device.fileName(), links.path()), link);
    QCOMPARE(StablePortName::of(link, links.path()), link);
    QCOMPARE(StablePortName::devicePath(link), canonical);
    QCOMPARE(StablePortName::of(other.fileName(), links.path()), other.fileName());
    QCOMPARE(StablePortName::of(dir.filePath("absent"), links.path()), dir.filePath("absent"));
    QCOMPARE(StablePortName::of("rfc2217://127.0.0.1:4001", links.path()),
             QStringLiteral("rfc2217://127.0.0.1:4001"));
    QCOMPARE(StablePortName::of(device.fileName(), dir.filePath("none")), device.fileName());
}

void TestPortNames::portPart_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("part");

    QTest::newRow("device") << "/dev/ttyUSB0"
                            << "ttyUSB0";
    QTest::newRow("pty") << "/dev/pts/3"
                         << "pts_3";
    QTest::newRow("by-id") << "/dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0"
                           << "usb_Maker_Adapter_A1_if00_port0";
    QTest::newRow("network") << "rfc2217://10.0.0.5:4001"
                             << "10.0.0.5_4001";
    QTest::newRow("climbing out") << "/dev/serial/by-id/../../../etc/x"
                                  << ".._.._.._etc_x";
    QTest::newRow("long") << "/dev/serial/by-id/" + QString(300, 'a') << QString(120, 'a');
}

// Never a '/' or a control character, and short enough for the address and time after it.
void TestPortNames::portPart()
{
    QFETCH(QString, port);
    QFETCH(QString, part);
    QCOMPARE(BackupFile::portPart(port), part);
}

QTEST_GUILESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
