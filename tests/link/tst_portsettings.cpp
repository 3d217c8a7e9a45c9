#include "portsettings.h"
#include "uartcommunicator.h"

#include "ptypair.h"
#include "testsupport.h"

#include <QSerialPort>
#include <QSettings>
#include <QTemporaryFile>
#include <QtTest>

#include <termios.h>

namespace {

const QString Group = QStringLiteral("RS485");

// The store's content as text, the form an INI store gives back whatever was written.
QMap<QString, QString> texts(const QVariantMap &values)
{
    QMap<QString, QString> result;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        result.insert(it.key(), it.value().toString());
    return result;
}

QMap<QString, QString> storedTexts()
{
    QSettings settings;
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return texts(values);
}

void store(const QVariantMap &values)
{
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// The port's line parameters in one comparable value: baud/bits/parity/stop/flow.
QString lineOf(const QSerialPort &port)
{
    return QStringLiteral("%1/%2/%3/%4/%5")
            .arg(port.baudRate())
            .arg(port.dataBits())
            .arg(port.parity())
            .arg(port.stopBits())
            .arg(port.flowControl());
}

const QString DefaultLine = QStringLiteral("115200/8/0/1/0");

QVariantMap defaults()
{
    return {{"RS485/Baud", 115200},
            {"RS485/Parity", 0},
            {"RS485/Bits", 8},
            {"RS485/FlowCtrl", 0},
            {"RS485/StopBits", 1}};
}

} // namespace

class TestPortSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void defaultsWrittenToEmptyStore();
    void writeDefaultsOverwrites();
    void repairStoredValues_data();
    void repairStoredValues();
    void mapValues_data();
    void mapValues();
    void unusablePort_data();
    void unusablePort();
    void communicatorChoosesSource();

private:
    QScopedPointer<PtyPair> m_pty;
};

void TestPortSettings::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestPortSettings::init()
{
    QSettings().clear();
    m_pty.reset(new PtyPair);
    if (!m_pty->isValid())
        QSKIP(qPrintable(m_pty->errorString()));
}

void TestPortSettings::defaultsWrittenToEmptyStore()
{
    QSerialPort port;
    {
        QSettings settings;
        QVERIFY(configurePort(m_pty->slavePath(), settings, Group, port));
    }
    QVERIFY(port.isOpen());
    QCOMPARE(lineOf(port), DefaultLine);
    QCOMPARE(storedTexts(), texts(defaults()));
}

void TestPortSettings::writeDefaultsOverwrites()
{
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
void TestPortSettings::repairStoredValues_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QVariantMap>("after");

    const QVariantMap baudOnly {{"RS485/Baud", 9600}};
    QTest::newRow("only baud: not completed") << baudOnly << "9600/8/0/1/0" << baudOnly;
    QTest::newRow("empty baud: defaults")
            << QVariantMap {{"RS485/Baud", ""}, {"RS485/Parity", 2}} << DefaultLine << defaults();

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
    QTest::newRow("address ignored") << with(baudOnly, "RS485/Address", 300) << "9600/8/0/1/0"
                                     << with(baudOnly, "RS485/Address", 300);
}

void TestPortSettings::repairStoredValues()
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

void TestPortSettings::mapValues_data()
{
    QTest::addColumn<QVariantHash>("map");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");

    QTest::newRow("only address") << QVariantHash {{"RS485/Address", 95}} << DefaultLine
                                  << "115200 8N1";
    QTest::newRow("all given") << QVariantHash {{"RS485/Baud", 57600},
                                                {"RS485/Parity", 3},
                                                {"RS485/Bits", 6},
                                                {"RS485/FlowCtrl", 1},
                                                {"RS485/StopBits", 2}}
                               << "57600/6/3/2/1"
                               << "57600 6O2";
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

    const QVariantMap before {{"RS485/Baud", 1200}, {"RS485/Parity", 1}, {"RS485/Bits", 5}};
    store(before);
    QSerialPort port;
    QVERIFY(configurePort(m_pty->slavePath(), map, Group, port));
    QCOMPARE(lineOf(port), line);
    QCOMPARE(lineSettingsText(map, Group), shown);
    QCOMPARE(storedTexts(), texts(before));
}

void TestPortSettings::unusablePort_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fromMap");

    QTest::newRow("unknown name, settings") << "ttyTAGVANE9" << false;
    QTest::newRow("unknown name, map") << "ttyTAGVANE9" << true;
    QTest::newRow("missing path") << "/dev/ttyTAGVANE9" << false;
    QTest::newRow("regular file, settings") << "<file>" << false;
    QTest::newRow("regular file, map") << "<file>" << true;
    QTest::newRow("relative pty path") << "<relative pty>" << false;
}

void TestPortSettings::unusablePort()
{
    QFETCH(QString, name);
    QFETCH(bool, fromMap);

    QTemporaryFile file;
    QVERIFY(file.open());
    if (name == QLatin1String("<file>"))
        name = file.fileName();
    else if (name == QLatin1String("<relative pty>"))
        name = m_pty->slavePath().mid(1);

    QSerialPort port;
    bool opened = true;
    if (fromMap) {
        opened = configurePort(name, QVariantHash {{"RS485/Baud", 9600}}, Group, port);
    } else {
        QSettings settings;
        opened = configurePort(name, settings, Group, port);
    }
    QVERIFY(!opened);
    QVERIFY(!port.isOpen());
    QVERIFY(storedTexts().isEmpty());
    QCOMPARE(port.portName(), QString());
}

// open() takes the store when it gets no map, the map otherwise; its baud property stays.
void TestPortSettings::communicatorChoosesSource()
{
    UARTCommunicator comm;
    comm.setBaud(4800);
    QVERIFY(comm.open(m_pty->slavePath()));
    QCOMPARE(storedTexts(), texts(defaults()));
    QCOMPARE(comm.baud(), 4800);
    comm.close();

    QSettings().clear();
    store({{"RS485/Baud", 9600}});
    QVERIFY(comm.open(m_pty->slavePath(), QVariantHash {{"RS485/Address", 3}}));
    QCOMPARE(storedTexts(), texts({{"RS485/Baud", 9600}}));
    termios line;
    QCOMPARE(tcgetattr(m_pty->slaveFd(), &line), 0);
    QCOMPARE(cfgetospeed(&line), speed_t(B115200));
    QCOMPARE(comm.baud(), 4800);
}

QTEST_GUILESS_MAIN(TestPortSettings)
#include "tst_portsettings.moc"
