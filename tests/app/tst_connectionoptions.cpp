/*
 * Tests the command-line connection options: how they are listed in the help, how
 * applyConnectionOptions() turns them into stored RS485 values or an error message, and whether
 * any of them counts as given. It also checks that giving the same options again does not rewrite
 * the settings file, and that a port opened from the store afterwards gets the line that was
 * given. Every test starts from an emptied, isolated settings store. parse() knows only these
 * options, so any other argument would make parsing fail.
 */
#include "connectionoptions.h"
#include "connectionsettings.h"
#include "storedportline.h"

#include "portlinecheck.h"
#include "ptypair.h"
#include "testsupport.h"

#include <QCommandLineParser>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Parses `arguments` (without the program name) with only the connection options known.
bool parse(QCommandLineParser &parser, const QStringList &arguments)
{
    // QCommandLineParser::parse() takes the first element as the program name, so a fixed one is
    // put in front of the arguments.
    addConnectionOptions(parser);
    return parser.parse(QStringList {QStringLiteral("tagvanecfg")} + arguments);
}

// Each rewrite of the settings file replaces it with a new one, so its inode tells whether the
// file was written.
ino_t settingsFileInode()
{
    // Returns 0 when the settings file does not exist. The file name is encoded for the local file
    // system before it is passed to stat().
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(QSettings().fileName()).constData(), &info) == 0 ? info.st_ino
                                                                                     : 0;
}

// A snapshot of every stored key. apply() compares it whole, so keys left behind by a rejected
// option are caught as well.
QVariantMap storedValues()
{
    QSettings settings;
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

} // namespace

class TestConnectionOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void helpListsOptions();
    void apply_data();
    void apply();
    void has_data();
    void has();
    void sameOptionsLeaveTheFileAlone();
    void optionsOpenThePort_data();
    void optionsOpenThePort();
};

void TestConnectionOptions::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestConnectionOptions::init()
{
    QSettings().clear();
}

void TestConnectionOptions::helpListsOptions()
{
    QCommandLineParser parser;
    addConnectionOptions(parser);
    const QString help = parser.helpText();
    // The help must hold these texts in this order: each search starts just after the previous
    // match.
    const QStringList lines = {
            QStringLiteral("-b, --baud <baud>"),
            QStringLiteral("Baud <rate> (default: 115200)."),
            QStringLiteral("-p, --parity <parity>"),
            QStringLiteral("Parity (none,odd,even; default: none)"),
            QStringLiteral("-s, --stop <stops>"),
            QStringLiteral("Stop bits (1,1.5,2; default: 1)"),
            QStringLiteral("-a, --address <address>"),
            QStringLiteral("Pre-select the device addrss (default: ask)."),
    };
    int from = 0;
    for (const QString &line : lines) {
        const int at = help.indexOf(line, from);
        QVERIFY2(at >= 0,
                 qPrintable(line + QStringLiteral(" missing or out of order in\n") + help));
        from = at + line.size();
    }

    // Defaults only feed value(); they must not count as given.
    QVERIFY(parser.parse({QStringLiteral("tagvanecfg")}));
    QCOMPARE(parser.value(QStringLiteral("baud")), QStringLiteral("115200"));
    QCOMPARE(parser.value(QStringLiteral("parity")), QStringLiteral("none"));
    QCOMPARE(parser.value(QStringLiteral("stop")), QStringLiteral("1"));
    QCOMPARE(parser.value(QStringLiteral("address")), QString());
}

void TestConnectionOptions::apply_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QVariantMap>("stored");

    // Marks an error message that was never written. apply() starts its message with the same
    // text, so a success that leaves the message alone compares equal to it.
    const QString untouched = QStringLiteral("untouched");
    // Builds the expected store from key and integer pairs.
    auto stored = [](std::initializer_list<std::pair<const char *, int>> entries) {
        QVariantMap map;
        for (const auto &entry : entries)
            map.insert(QString::fromLatin1(entry.first), entry.second);
        return map;
    };

    QTest::newRow("none given") << QStringList() << true << untouched << QVariantMap();
    // Hexadecimal and decimal forms, and "0X" as well, all store the same 95.
    QTest::newRow("address hex") << QStringList {"-a", "0x5F"} << true << untouched
                                 << stored({{"RS485/Address", 95}});
    QTest::newRow("address decimal") << QStringList {"--address", "95"} << true << untouched
                                     << stored({{"RS485/Address", 95}});
    // 255 is accepted and stored as it is, above the readers' own range of 0..254.
    QTest::newRow("address scan marker")
            << QStringList {"-a", "255"} << true << untouched << stored({{"RS485/Address", 255}});
    QTest::newRow("address upper-case X")
            << QStringList {"-a", "0X5F"} << true << untouched << stored({{"RS485/Address", 95}});
    // A sign is refused even when the number itself would be in range.
    QTest::newRow("address with a sign")
            << QStringList {"-a", "+1"} << false << "Invalid address +1" << QVariantMap();
    QTest::newRow("address too big")
            << QStringList {"-a", "256"} << false << "Invalid address 256" << QVariantMap();
    QTest::newRow("address negative")
            << QStringList {"-a", "-1"} << false << "Invalid address -1" << QVariantMap();
    QTest::newRow("address not a number")
            << QStringList {"-a", "0xZZ"} << false << "Invalid address 0xZZ" << QVariantMap();
    // Parity names are matched in any case. The stored codes are 0 for none, 2 for even and 3 for
    // odd. The error message shows the value in lower case, so "Mark" is reported as "mark".
    QTest::newRow("parity upper case")
            << QStringList {"-p", "EVEN"} << true << untouched << stored({{"RS485/Parity", 2}});
    QTest::newRow("parity odd") << QStringList {"--parity", "odd"} << true << untouched
                                << stored({{"RS485/Parity", 3}});
    QTest::newRow("parity none") << QStringList {"-p", "None"} << true << untouched
                                 << stored({{"RS485/Parity", 0}});
    QTest::newRow("parity mark") << QStringList {"-p", "Mark"} << false
                                 << "Invalid parity value mark" << QVariantMap();
    QTest::newRow("baud") << QStringList {"-b", "9600"} << true << untouched
                          << stored({{"RS485/Baud", 9600}});
    // A baud of 0 is accepted and stored.
    QTest::newRow("baud zero") << QStringList {"--baud", "0"} << true << untouched
                               << stored({{"RS485/Baud", 0}});
    QTest::newRow("baud word") << QStringList {"-b", "fast"} << false << "Invalid baudrate fast"
                               << QVariantMap();
    QTest::newRow("baud negative")
            << QStringList {"-b", "-9600"} << false << "Invalid baudrate -9600" << QVariantMap();
    // Stop bits are stored as 1, 3 and 2 for 1, 1.5 and 2.
    QTest::newRow("stop 1.5") << QStringList {"-s", "1.5"} << true << untouched
                              << stored({{"RS485/StopBits", 3}});
    QTest::newRow("stop 2") << QStringList {"--stop", "2"} << true << untouched
                            << stored({{"RS485/StopBits", 2}});
    QTest::newRow("stop 1") << QStringList {"-s", "1"} << true << untouched
                            << stored({{"RS485/StopBits", 1}});
    QTest::newRow("stop 3") << QStringList {"-s", "3"} << false << "Invalid stop bits value 3"
                            << QVariantMap();
    // All four options together store all four keys.
    QTest::newRow("all valid") << QStringList {"-a", "7", "-p", "odd", "-b", "19200", "-s", "2"}
                               << true << untouched
                               << stored({{"RS485/Address", 7},
                                          {"RS485/Parity", 3},
                                          {"RS485/Baud", 19200},
                                          {"RS485/StopBits", 2}});
    // Address comes first, so it is kept; baud and stop come after the bad parity.
    QTest::newRow("first invalid stops the rest")
            << QStringList {"-s", "9", "-b", "fast", "-p", "mark", "-a", "0x10"} << false
            << "Invalid parity value mark" << stored({{"RS485/Address", 16}});
}

// Keys are compared first, then each value as an int, so a value stored as text still matches its
// number.
void TestConnectionOptions::apply()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    QFETCH(QString, error);
    QFETCH(QVariantMap, stored);

    QCommandLineParser parser;
    QVERIFY(parse(parser, arguments));
    // Seeded to match the data's "untouched" marker.
    QString message = QStringLiteral("untouched");
    QCOMPARE(applyConnectionOptions(parser, message), accepted);
    QCOMPARE(message, error);

    const QVariantMap values = storedValues();
    QCOMPARE(values.keys(), stored.keys());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QCOMPARE(values.value(it.key()).toInt(), it.value().toInt());
}

// "Given" means present on the command line, so a value that applyConnectionOptions() would refuse
// still counts.
void TestConnectionOptions::has_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("given");

    QTest::newRow("none") << QStringList() << false;
    QTest::newRow("baud") << QStringList {"-b", "9600"} << true;
    QTest::newRow("parity") << QStringList {"--parity", "none"} << true;
    QTest::newRow("stop only") << QStringList {"-s", "1"} << true;
    QTest::newRow("address") << QStringList {"-a", "0x5F"} << true;
    QTest::newRow("invalid value still counts") << QStringList {"-b", "fast"} << true;
}

void TestConnectionOptions::has()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, given);

    QCommandLineParser parser;
    QVERIFY(parse(parser, arguments));
    QCOMPARE(hasConnectionOptions(parser), given);
}

// The options are given at every start; rewriting an unchanged file costs a flush to disk.
void TestConnectionOptions::sameOptionsLeaveTheFileAlone()
{
    // Each call builds a fresh parser, just as a new start of the program would.
    const auto apply = [](const QStringList &arguments) {
        QCommandLineParser parser;
        QString error;
        return parse(parser, arguments) && applyConnectionOptions(parser, error);
    };
    const QStringList options = {"-a", "0x5F", "-p", "none", "-b", "115200", "-s", "1"};
    QVERIFY(apply(options));
    // A non-zero inode proves that the first apply created the file.
    const ino_t written = settingsFileInode();
    QVERIFY(written != 0);

    // The same options a second time must leave the same file in place.
    QVERIFY(apply(options));
    QCOMPARE(settingsFileInode(), written);

    // A changed address does rewrite the file, and the baud stored earlier survives the rewrite.
    QVERIFY(apply({"-a", "0x21"}));
    QVERIFY(settingsFileInode() != written);
    QCOMPARE(QSettings().value("RS485/Address").toInt(), 0x21);
    QCOMPARE(QSettings().value("RS485/Baud").toInt(), 115200);
}

void TestConnectionOptions::optionsOpenThePort_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line"); // baud/bits/parity/stop/flow
    QTest::addColumn<QVariantMap>("after");

    // Copies map and overlays the entries of more, which win on equal keys.
    auto with = [](QVariantMap map, const QVariantMap &more) {
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };
    const QVariantMap defaults = PortLineCheck::defaults();
    // On a fresh store, given options are stored together with the default values for the rest.
    QTest::newRow("parity and stop bits, fresh store")
            << QVariantMap() << QStringList {"--parity", "even", "--stop", "2"} << "115200/8/2/2/0"
            << with(defaults, {{"RS485/Parity", 2}, {"RS485/StopBits", 2}});
    QTest::newRow("address only, fresh store")
            << QVariantMap() << QStringList {"-a", "0x5F"} << PortLineCheck::DefaultLine
            << with(defaults, {{"RS485/Address", 95}});
    // A baud given alone on a fresh store is stored by itself. The port still opens at 8 data
    // bits, no parity and 1 stop bit.
    QTest::newRow("baud, fresh store: not completed")
            << QVariantMap() << QStringList {"-b", "9600"} << "9600/8/0/1/0"
            << QVariantMap {{"RS485/Baud", 9600}};
    // The line text uses the same codes as the store, so odd parity and 1.5 stop bits both show as
    // 3.
    QTest::newRow("stop bits beside a stored line")
            << QVariantMap {{"RS485/Baud", 19200}, {"RS485/Parity", 3}} << QStringList {"-s", "1.5"}
            << "19200/8/3/3/0"
            << QVariantMap {{"RS485/Baud", 19200}, {"RS485/Parity", 3}, {"RS485/StopBits", 3}};
}

// The options are stored first and the port opened from the store after: what was given is
// the line the port gets, and what the store lacked is completed around it.
void TestConnectionOptions::optionsOpenThePort()
{
    QFETCH(QVariantMap, before);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QFETCH(QVariantMap, after);

    PtyPair pty;
    // These tests need a pseudo-terminal and are skipped where none can be made.
    if (!pty.isValid())
        QSKIP(qPrintable(pty.errorString()));
    // Fills the store as it stood before the options were applied.
    PortLineCheck::store(before);
    QCommandLineParser parser;
    QVERIFY(parse(parser, arguments));
    QString error;
    QVERIFY(applyConnectionOptions(parser, error));

    QSerialPort port;
    {
        QSettings settings;
        QVERIFY(configurePort(pty.slavePath(), settings, PortLineCheck::Group, port));
    }
    // The port's line must be exactly the one the options asked for.
    QCOMPARE(PortLineCheck::lineOf(port), line);
    // The store afterwards must hold exactly the expected texts, no more and no fewer.
    QCOMPARE(PortLineCheck::storedTexts(), PortLineCheck::texts(after));
}

QTEST_GUILESS_MAIN(TestConnectionOptions)
#include "tst_connectionoptions.moc"
