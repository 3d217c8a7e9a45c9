/*
 * Tests loadSiteFile, which reads a TOML site file and an optional keys file into a Site of buses
 * and readers, each reader holding one merged ConfigurationFile. Every case builds its files in a
 * fresh temporary directory through Fixture, loads north.toml from it and checks the outcome. The
 * checked outcomes are the resolved reader fields (flattened by described), the site's own
 * settings and source lines, serial line settings, path resolution, and refusals. A refusal must
 * read "file:line: key: reason", where the line is the one marked "# <-" in the case's text. The
 * last case loads the TOML examples from the project's documentation and requires the README to
 * quote the error they produce.
 */
#include "sitefile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Configuration files the sites below start from.
const char DoorJson[] = R"({
    "kind": "tagvane-reader-configuration",
    "version": 1,
    "connectivity": {"baud": 115200, "parity": "none", "stopBits": "1", "linkTimeoutMs": 10},
    "device": {"led": true, "buzzer": true, "gain": 33, "scanOnPowerUp": true,
               "scanIntervalMs": 500}
})";
// Holds only a format section, so readers built on it have no device or connectivity section;
// cases check that with "-device" and "-connectivity".
const char LobbyJson[] = R"({
    "kind": "tagvane-reader-configuration",
    "version": 1,
    "format": {"line": "%1"}
})";
// A saved copy of one reader: it holds that reader's address.
const char GateJson[] = R"({
    "kind": "tagvane-reader-configuration",
    "version": 1,
    "connectivity": {"address": "0x12", "baud": 9600, "parity": "even", "stopBits": "2",
                     "linkTimeoutMs": 20}
})";
// Cut off before its closing brace, so it never parses; used for the "not valid JSON" refusals.
const char BrokenJson[] = R"({"kind": "tagvane-reader-configuration", "version": 1,)";

// Two different key values, so a case can tell which source won; refuses also checks that no error
// message contains either of them.
const char ClassicKey[] = "A0A1A2A3A4A5";
const char OtherKey[] = "B0B1B2B3B4B5";

// The site most cases start from: one profile, one bus; a case adds its readers.
const QString Head = QStringLiteral("[site]\n"
                                    "name = \"North building\"\n"
                                    "\n"
                                    "[profile.door]\n"
                                    "configuration = \"door.json\"\n"
                                    "\n"
                                    "[[bus]]\n"
                                    "name = \"Floor 1\"\n"
                                    "port = \"/dev/ttyS40\"\n");
// TOML attaches any key lines a case appends after this to this reader's table, which is how cases
// give one reader its overrides.
const QString Door = QStringLiteral("[[bus.reader]]\naddress = 0x10\nprofile = \"door\"\n");
// The same site with a keys file.
const QString KeyedHead = QStringLiteral("[site]\nkeys = \"north-keys.toml\"\n") + Head.mid(7);
// A keys file with a classic key and its type for every reader; cases append profile sections or
// bad lines to it.
const QString Keys = QStringLiteral("[keys]\nclassicKeyType = \"A\"\nclassicKey = \"%1\"\n")
                             .arg(QLatin1String(ClassicKey));

// The marked line's number, counted from 1; 0 when no line is marked.
int markedLine(const QString &text)
{
    // A trailing newline adds an empty last element, which holds no marker and changes nothing.
    // For "[[bus]]\nport = \"\" # <-\n" the result is 2. The search runs on raw text, so a marker
    // inside an unterminated string still counts.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(QLatin1String("# <-")))
            return i + 1;
    }
    return 0;
}

// Every field the reader must hold, as "section.field=value", with "-section" for each section
// left out.
QStringList described(const ConfigurationFile &file)
{
    // Renders the configuration as JSON and parses it back, so the test sees the same fields
    // whatever the in-memory form is. A missing section yields an empty object, so it adds only
    // its "-section" entry. Values go through QVariant to text: true becomes "true" and 115200
    // becomes "115200", giving entries such as "device.gain=33".
    const QJsonObject top = QJsonDocument::fromJson(toJson(file, true)).object();
    QStringList out;
    // Only these four sections are listed; other top-level members of the JSON are not.
    for (const char *name : {"connectivity", "device", "keys", "format"}) {
        const QString section = QLatin1String(name);
        if (!top.contains(section))
            out << QLatin1Char('-') + section;
        const QJsonObject fields = top.value(section).toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            out << section + QLatin1Char('.') + it.key() + QLatin1Char('=')
                            + it.value().toVariant().toString();
    }
    return out;
}

// Every ```toml block of a document, in order.
QStringList tomlBlocks(const QString &path)
{
    // An unreadable document yields no blocks, which documentedExamples reports as a failure
    // naming the document.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList blocks;
    const QString open = QStringLiteral("```toml\n");
    // After each block, start moves to its closing fence. Searching again from there finds the
    // next opening fence, because "```\n" never matches "```toml\n". An opening fence with no
    // closing one ends the scan. Each block keeps its own final newline.
    for (int start = text.indexOf(open); start >= 0; start = text.indexOf(open, start)) {
        start += open.size();
        const int end = text.indexOf(QLatin1String("```\n"), start);
        if (end < 0)
            break;
        blocks << text.mid(start, end - start);
        start = end;
    }
    return blocks;
}

// Each instance owns its own temporary directory, removed with the instance, so cases never see
// each other's files. The constructor supplies the JSON files that sites name and a device file
// with a symbolic link to it.
class Fixture
{
public:
    Fixture()
    {
        write(QStringLiteral("door.json"), DoorJson);
        write(QStringLiteral("lobby.json"), LobbyJson);
        write(QStringLiteral("gate.json"), GateJson);
        write(QStringLiteral("broken.json"), BrokenJson);
        // A device, and a link to it as /dev/serial/by-id/ holds them.
        write(QStringLiteral("ttyS77"), QByteArray());
        // Makes adapter-link point at ttyS77, so two ports can name one device by different paths.
        // A QVERIFY failure here only returns from the constructor, but QtTest still records it
        // for the running case.
        QVERIFY(QFile::link(path(QStringLiteral("ttyS77")), path(QStringLiteral("adapter-link"))));
    }
    // False when the temporary directory could not be created; every case checks this before
    // writing.
    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The explicit chmod after writing sets the exact mode whatever the process umask is, which
    // the keys-file mode cases depend on. Any write or chmod failure is recorded as a test
    // failure.
    void write(const QString &name, const QByteArray &content, int mode = 0644)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
        file.close();
        QCOMPARE(::chmod(QFile::encodeName(path(name)).constData(), mode_t(mode)), 0);
    }
    // The site always goes to north.toml. A null keys string means no keys file is written, and
    // keysMode is then unused; an empty but non-null string would still write an empty keys file.
    void writeSite(const QString &site, const QString &keys, int keysMode)
    {
        write(QStringLiteral("north.toml"), site.toUtf8());
        if (!keys.isNull())
            write(QStringLiteral("north-keys.toml"), keys.toUtf8(), keysMode);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestSiteFile : public QObject
{
    Q_OBJECT

private slots:
    void resolves_data();
    void resolves();
    void describesTheSite();
    void lineSettings_data();
    void lineSettings();
    void pathsFollowTheSiteFile();
    void refuses_data();
    void refuses();
    void documentedExamples_data();
    void documentedExamples();
};

// Each row names the reader to inspect by bus and reader index. expected lists entries that must
// all appear in that reader's described fields; other fields may also be present.
void TestSiteFile::resolves_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("keys"); // null: no keys file
    QTest::addColumn<int>("keysMode");
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("reader");
    QTest::addColumn<QStringList>("expected");

    // A null QString, which writeSite reads as "no keys file".
    const QString none;
    QTest::newRow("profile as it is")
            << Head + Door << none << 0600 << 0 << 0
            << QStringList {"device.gain=33", "device.led=true", "connectivity.baud=115200",
                            "-keys", "-format"};
    // Reader overrides replace single fields and leave the rest of the profile's file alone: gain
    // 33 becomes 40 and baud 9600, while buzzer and parity keep the file's values.
    QTest::newRow("reader override over the profile")
            << Head + Door + "device.gain = 40\nconnectivity.baud = 9600\n"
            << none << 0600 << 0 << 0
            << QStringList {"device.gain=40", "device.buzzer=true", "connectivity.baud=9600",
                            "connectivity.parity=none"};
    // Three layers for one field: door.json gives gain 33, the profile 20 and the reader 44, and
    // the reader's 44 wins. buzzer comes from the profile and led from the file. The reader sits
    // under the second [[bus]], hence bus index 1.
    QTest::newRow("profile override, then the reader's")
            << Head
                    + "[profile.quiet]\nconfiguration = \"door.json\"\ndevice.buzzer = false\n"
                      "device.gain = 20\n[[bus]]\nport = \"/dev/ttyS41\"\n[[bus.reader]]\n"
                      "address = 5\nprofile = \"quiet\"\ndevice.gain = 44\n"
            << none << 0600 << 1 << 0
            << QStringList {"device.buzzer=false", "device.gain=44", "device.led=true"};
    // A profile's overrides may also be given as a sub-table; without Head this site has a single
    // bus, so the reader is at bus 0.
    QTest::newRow("profile override in its own table")
            << "[profile.quiet]\nconfiguration = \"door.json\"\n[profile.quiet.device]\n"
               "buzzer = false\n[[bus]]\nport = \"/dev/ttyS41\"\n[[bus.reader]]\n"
               "address = 5\nprofile = \"quiet\"\n"
            << none << 0600 << 0 << 0 << QStringList {"device.buzzer=false", "device.gain=33"};
    // Non-ASCII letters are accepted inside strings and comments, and a literal multi-line string
    // still names a configuration file.
    QTest::newRow("letters outside ASCII in strings and comments")
            << Head
                    + "[[bus.reader]] # вход\naddress = 0x11\nname = \"Вход 3 ¡\"\n"
                      "configuration = '''lobby.json'''\n"
            << none << 0600 << 0 << 0 << QStringList {"format.line=%1", "-device"};
    QTest::newRow("direct configuration")
            << Head + "[[bus.reader]]\naddress = 0x11\nconfiguration = \"lobby.json\"\n"
            << none << 0600 << 0 << 0 << QStringList {"format.line=%1", "-device", "-connectivity"};
    // An inline table supplies the whole device section, which lobby.json lacks; the "part of a
    // new section" refusal shows that a single dotted field cannot do this.
    QTest::newRow("a whole section added by overrides")
            << Head
                    + "[[bus.reader]]\naddress = 0x11\nconfiguration = \"lobby.json\"\n"
                      "device = { led = false, buzzer = false, gain = 18, scanOnPowerUp = "
                      "false, scanIntervalMs = 0 }\n"
            << none << 0600 << 0 << 0
            << QStringList {"device.gain=18", "device.led=false", "format.line=%1"};
    // A profile without a configuration file is made of its overrides alone, so its readers hold
    // only the format section.
    QTest::newRow("a profile of its own sections")
            << "[profile.bare]\nformat.line = \"<%1>\"\n[[bus]]\nport = \"/dev/ttyS41\"\n"
               "[[bus.reader]]\naddress = 1\nprofile = \"bare\"\n"
            << none << 0600 << 0 << 0 << QStringList {"format.line=<%1>", "-device"};
    // gate.json holds address 0x12, and the reader's own address is also 0x12, so the saved copy
    // is accepted.
    QTest::newRow("saved copy of the reader, at its own address")
            << Head + "[[bus.reader]]\naddress = 0x12\nconfiguration = \"gate.json\"\n"
            << none << 0600 << 0 << 0
            << QStringList {"connectivity.address=0x12", "connectivity.baud=9600",
                            "connectivity.stopBits=2"};
    // Decimal 16 equals the reader's 0x10, so it is accepted, and the resolved configuration shows
    // it as "0x10".
    QTest::newRow("reader's own address written out")
            << Head + Door + "connectivity.address = 16\n"
            << none << 0600 << 0 << 0 << QStringList {"connectivity.address=0x10"};
    QTest::newRow("keys for every reader")
            << KeyedHead + Door << Keys << 0600 << 0 << 0
            << QStringList {"keys.classicKeyType=A",
                            QStringLiteral("keys.classicKey=") + ClassicKey, "device.gain=33"};
    // Mode 0400 is stricter than 0600 and is accepted; the keys reach a reader that uses no
    // profile.
    QTest::newRow("keys for a direct configuration")
            << KeyedHead + "[[bus.reader]]\naddress = 0x11\nconfiguration = \"lobby.json\"\n"
            << Keys << 0400 << 0 << 0
            << QStringList {QStringLiteral("keys.classicKey=") + ClassicKey, "format.line=%1"};
    // The profile section of the keys file replaces only classicKey; the type still comes from
    // [keys].
    QTest::newRow("profile's keys over every reader's")
            << KeyedHead + Door << Keys + "[profile.door.keys]\nclassicKey = \"" + OtherKey + "\"\n"
            << 0600 << 0 << 0
            << QStringList {QStringLiteral("keys.classicKey=") + OtherKey, "keys.classicKeyType=A"};
    // Reader index 1 has no profile, so it keeps the [keys] value rather than the door profile's
    // key.
    QTest::newRow("profile's keys only for its readers")
            << KeyedHead + Door + "[[bus.reader]]\naddress = 0x11\nconfiguration = \"lobby.json\"\n"
            << Keys + "[profile.door.keys]\nclassicKey = \"" + OtherKey + "\"\n"
            << 0600 << 0 << 1 << QStringList {QStringLiteral("keys.classicKey=") + ClassicKey};
    // A keys file may hold only profile sections. The lower-case type and digits come out upper
    // case in the resolved configuration.
    QTest::newRow("keys of a profile alone")
            << KeyedHead + Door
            << QStringLiteral("[profile.door.keys]\nclassicKeyType = \"b\"\nclassicKey = \"%1\"\n"
                              "ultralightKey = \"0badc0de\"\n")
                       .arg(QString::fromLatin1(ClassicKey).toLower())
            << 0600 << 0 << 0
            << QStringList {"keys.classicKeyType=B",
                            QStringLiteral("keys.classicKey=") + ClassicKey,
                            "keys.ultralightKey=0BADC0DE"};
    // A key field set on the reader in the site file wins over the keys file.
    QTest::newRow("reader's key type over the keys file")
            << KeyedHead + Door + "keys.classicKeyType = \"B\"\n"
            << Keys << 0600 << 0 << 0
            << QStringList {"keys.classicKeyType=B",
                            QStringLiteral("keys.classicKey=") + ClassicKey};
    // Addresses only need to differ within one bus, so 0x10 may appear on both buses. The gain
    // line follows the second Door and belongs to reader 0 of bus 1.
    QTest::newRow("one address on two buses")
            << Head + Door + "[[bus]]\nport = \"tcp://10.0.0.7:4001\"\n" + Door
                    + "device.gain = 21\n"
            << none << 0600 << 1 << 0 << QStringList {"device.gain=21"};
}

// The expected fields are checked one by one, so a failure names the first missing entry together
// with all the fields that were present.
void TestSiteFile::resolves()
{
    QFETCH(QString, site);
    QFETCH(QString, keys);
    QFETCH(int, keysMode);
    QFETCH(int, bus);
    QFETCH(int, reader);
    QFETCH(QStringList, expected);

    Fixture fixture;
    QVERIFY(fixture.isValid());
    fixture.writeSite(site, keys, keysMode);
    Site out;
    QString error;
    QVERIFY2(loadSiteFile(fixture.path(QStringLiteral("north.toml")), out, error),
             qPrintable(error));
    // The index checks come first, so a site with too few buses or readers fails the case before
    // at() is called.
    QVERIFY(bus < out.buses.size());
    QVERIFY(reader < out.buses.at(bus).readers.size());
    const QStringList fields = described(out.buses.at(bus).readers.at(reader).configuration);
    for (const QString &field : expected)
        QVERIFY2(
                fields.contains(field),
                qPrintable(field + QStringLiteral(" not in ") + fields.join(QStringLiteral(", "))));
}

// Everything a site says beside the configurations, with its paths made absolute.
void TestSiteFile::describesTheSite()
{
    Fixture fixture;
    QVERIFY(fixture.isValid());
    const QString site = QStringLiteral("[site]\n"
                                        "name = \"North building\"\n"
                                        "backups = \"backups/north\"\n"
                                        "keys = \"north-keys.toml\"\n"
                                        "[profile.door]\n"
                                        "configuration = \"door.json\"\n"
                                        "[[bus]]\n"
                                        "name = \"Floor 1\"\n"
                                        "port = \"rfc2217://gw.example:4001\"\n"
                                        "baud = 9600\n"
                                        "parity = \"even\"\n"
                                        "stop = \"2\"\n"
                                        "  [[bus.reader]]\n" // line 13
                                        "  address = 0x10\n"
                                        "  name = \"Gate 3 entry\"\n"
                                        "  profile = \"door\"\n"
                                        "  [[bus.reader]]\n" // line 17
                                        "  address = 0x11\n"
                                        "  configuration = \"lobby.json\"\n"
                                        "[[bus]]\n" // line 20
                                        "port = \"/dev/ttyS41\"\n");
    // The site names a keys file, so one must exist with a mode the loader accepts.
    fixture.writeSite(site, Keys, 0600);
    Site out;
    QString error;
    const QString path = fixture.path(QStringLiteral("north.toml"));
    QVERIFY2(loadSiteFile(path, out, error), qPrintable(error));
    QCOMPARE(out.name, QStringLiteral("North building"));
    QCOMPARE(out.path, path);
    // Relative paths in the site are resolved against the site file's directory, not the working
    // directory.
    QCOMPARE(out.backupsFolder, fixture.path(QStringLiteral("backups/north")));
    QCOMPARE(out.keysPath, fixture.path(QStringLiteral("north-keys.toml")));
    QCOMPARE(out.buses.size(), 2);

    const SiteBus &first = out.buses.at(0);
    QCOMPARE(first.name, QStringLiteral("Floor 1"));
    QCOMPARE(first.port, QStringLiteral("rfc2217://gw.example:4001"));
    // The short form is speed, data bits, parity letter, stop bits; data bits are not given here
    // and show as 8.
    QCOMPARE(first.line.shortForm(), QStringLiteral("9600 8E2"));
    QCOMPARE(first.origin, path + QStringLiteral(":7"));
    QCOMPARE(first.readers.size(), 2);
    const SiteReader &gate = first.readers.at(0);
    QCOMPARE(int(gate.address), 0x10);
    QCOMPARE(gate.name, QStringLiteral("Gate 3 entry"));
    QCOMPARE(gate.profile, QStringLiteral("door"));
    QCOMPARE(gate.configurationPath, fixture.path(QStringLiteral("door.json")));
    QCOMPARE(gate.origin, path + QStringLiteral(":13"));
    const SiteReader &lobby = first.readers.at(1);
    QCOMPARE(int(lobby.address), 0x11);
    QVERIFY(lobby.name.isEmpty());
    QVERIFY(lobby.profile.isEmpty());
    QCOMPARE(lobby.configurationPath, fixture.path(QStringLiteral("lobby.json")));
    QCOMPARE(lobby.origin, path + QStringLiteral(":17"));

    const SiteBus &second = out.buses.at(1);
    QVERIFY(second.name.isEmpty());
    // A bus with no line settings equals a default PortLine, which lineSettings shows as "115200
    // 8N1".
    QCOMPARE(second.line, PortLine());
    QVERIFY(second.readers.isEmpty());
    QCOMPARE(second.origin, path + QStringLiteral(":20"));
}

// Each row's settings are appended under the only bus. Stop bits are accepted both as a string and
// as a TOML number, and parity is read regardless of case.
void TestSiteFile::lineSettings_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("line");

    QTest::newRow("none given") << ""
                                << "115200 8N1";
    QTest::newRow("all given") << "baud = 19200\nbits = 7\nparity = \"odd\"\nstop = \"1.5\"\n"
                               << "19200 7O1.5";
    QTest::newRow("stop bits as a number") << "stop = 2\n"
                                           << "115200 8N2";
    QTest::newRow("stop bits as a fraction") << "stop = 1.5\n"
                                             << "115200 8N1.5";
    QTest::newRow("parity in capitals") << "parity = \"EVEN\"\n"
                                        << "115200 8E1";
    QTest::newRow("lowest speed") << "baud = 1200\n"
                                  << "1200 8N1";
}

void TestSiteFile::lineSettings()
{
    QFETCH(QString, settings);
    QFETCH(QString, line);

    Fixture fixture;
    QVERIFY(fixture.isValid());
    // No keys file, so the mode argument is unused.
    fixture.writeSite(QStringLiteral("[[bus]]\nport = \"/dev/ttyS40\"\n") + settings, QString(), 0);
    Site out;
    QString error;
    QVERIFY2(loadSiteFile(fixture.path(QStringLiteral("north.toml")), out, error),
             qPrintable(error));
    // value(0) gives a default SiteBus when the load produced none, so the comparison fails
    // instead of indexing past the end.
    QCOMPARE(out.buses.value(0).line.shortForm(), line);
}

// Files named in a site file are found beside it wherever the tool runs, and messages name
// them as reached from where the site file was named.
void TestSiteFile::pathsFollowTheSiteFile()
{
    // Loads once through a relative path after changing the working directory, then once through
    // an absolute path after the working directory has been restored.
    Fixture fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(QDir(fixture.path(QString())).mkdir(QStringLiteral("sites")));
    fixture.write(QStringLiteral("sites/door.json"), DoorJson);
    fixture.write(QStringLiteral("sites/north.toml"), (KeyedHead + Door).toUtf8());
    // Mode 0644 is refused, which makes the first load fail with a message whose path text can be
    // checked.
    fixture.write(QStringLiteral("sites/north-keys.toml"), Keys.toUtf8(), 0644);

    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(fixture.path(QString())));
    Site out;
    QString error;
    const bool loaded = loadSiteFile(QStringLiteral("sites/north.toml"), out, error);
    // Restores the working directory before any check, so a failing check cannot leave later cases
    // running in the temporary directory.
    QDir::setCurrent(before);
    QVERIFY(!loaded);
    QVERIFY2(error.startsWith(QStringLiteral("sites/north.toml:2: site.keys: "
                                             "sites/north-keys.toml has mode 0644")),
             qPrintable(error));

    // With the mode now accepted, every stored path is absolute and points beside the site file.
    fixture.write(QStringLiteral("sites/north-keys.toml"), Keys.toUtf8(), 0600);
    QVERIFY2(loadSiteFile(fixture.path(QStringLiteral("sites/north.toml")), out, error),
             qPrintable(error));
    QCOMPARE(out.path, fixture.path(QStringLiteral("sites/north.toml")));
    QCOMPARE(out.keysPath, fixture.path(QStringLiteral("sites/north-keys.toml")));
    QCOMPARE(out.buses.value(0).readers.value(0).configurationPath,
             fixture.path(QStringLiteral("sites/door.json")));
}

// file says which of the two texts carries the marker and which file the message must name. An
// empty key drops the key part from the expected prefix. reason needs only to appear somewhere in
// the message.
void TestSiteFile::refuses_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("keys"); // null: no keys file
    QTest::addColumn<int>("keysMode");
    QTest::addColumn<QString>("file"); // the file the message names
    QTest::addColumn<QString>("key");  // empty: the message names none
    QTest::addColumn<QString>("reason");

    const QString none;
    const QString site = QStringLiteral("north.toml");
    const QString keysFile = QStringLiteral("north-keys.toml");
    const QString reader = QStringLiteral("bus[0].reader[0]");
    // Cases that break the third reader check that reader indexes are counted and not just
    // reported as 0.
    const QString third = QStringLiteral("bus[0].reader[2]");
    // Three readers; the third is the one a case breaks.
    const QString thirdDoor = Head
            + "[[bus.reader]]\naddress = 1\nprofile = \"door\"\n"
              "[[bus.reader]]\naddress = 2\nprofile = \"door\"\n"
              "[[bus.reader]]\naddress = 3\nprofile = \"door\"\n";

    QTest::newRow("TOML syntax") << Head + "[[bus.reader]]\naddress = 0x10\nname = \"Gate 3 # <-\n"
                                 << none << 0 << site << ""
                                 << "not valid TOML";
    // The parser itself must never see these: its own check of them is undefined behaviour.
    QTest::newRow("letter outside ASCII in a bare key")
            << thirdDoor + "дверь = 1 # <-\n" << none << 0 << site << ""
            << "a character outside ASCII stands outside a string and a comment";
    // The escaped quote must not end the string, so the "#" after it is string text and the line
    // following it is outside any string. The expected error is the non-ASCII one even though name
    // repeats the bus's name, so the character check comes before the TOML parse.
    QTest::newRow("after a string ending in an escaped quote")
            << Head + "name = \"a \\\" # \"\n¡ = 1 # <-\n" << none << 0 << site << ""
            << "a character outside ASCII";
    // Head's bus already sets name, so this second name in the same table is a duplicate key.
    QTest::newRow("key given twice") << Head + "name = \"again\" # <-\n"
                                     << none << 0 << site << ""
                                     << "not valid TOML";
    QTest::newRow("unknown top-level key") << Head + "[sites] # <-\nname = \"x\"\n"
                                           << none << 0 << site << "sites"
                                           << "unknown key";
    QTest::newRow("unknown key in [site]")
            << "[site]\nnmae = \"North\" # <-\n" + Head.mid(7) << none << 0 << site << "site.nmae"
            << "unknown key";
    QTest::newRow("misspelt section") << thirdDoor + "devce.gain = 40 # <-\n"
                                      << none << 0 << site << third + ".devce"
                                      << "unknown key";
    // A misspelt section is an "unknown key", while a misspelt field inside a known section is an
    // "unknown field".
    QTest::newRow("misspelt field") << thirdDoor + "device.gian = 40 # <-\n"
                                    << none << 0 << site << third + ".device.gian"
                                    << "unknown field";
    QTest::newRow("gain out of range") << thirdDoor + "device.gain = 99 # <-\n"
                                       << none << 0 << site << third + ".device.gain"
                                       << "out of range, must be 18 to 48";
    QTest::newRow("gain as text") << thirdDoor + "device.gain = \"40\" # <-\n"
                                  << none << 0 << site << third + ".device.gain"
                                  << "must be a whole number";
    // A TOML date is refused as "must be a number", whereas a string is refused as "must be a
    // whole number" in the case above.
    QTest::newRow("date as a value") << thirdDoor + "device.gain = 1979-05-27 # <-\n"
                                     << none << 0 << site << third + ".device.gain"
                                     << "must be a number";
    QTest::newRow("section as a value") << thirdDoor + "device = 40 # <-\n"
                                        << none << 0 << site << third + ".device"
                                        << "must hold the section's fields";
    // lobby.json has no device section, so a lone dotted field cannot start one; the message names
    // led, the first field the new section would lack.
    QTest::newRow("part of a new section")
            << Head
                    + "[[bus.reader]]\naddress = 5\nconfiguration = \"lobby.json\"\n"
                      "device.gain = 40 # <-\n"
            << none << 0 << site << reader + ".device.led"
            << "missing; there is no device section to add to, so it must be given whole";
    // A profile's own overrides are range-checked even though no reader uses the profile.
    QTest::newRow("profile override out of range")
            << "[profile.door]\nconfiguration = \"door.json\"\ndevice.gain = 10 # <-\n"
               "[[bus]]\nport = \"/dev/ttyS40\"\n"
            << none << 0 << site << "profile.door.device.gain"
            << "must be 18 to 48";
    QTest::newRow("profile setting an address")
            << "[profile.door]\nconfiguration = \"door.json\"\nconnectivity.address = 5 # <-\n"
               "[[bus]]\nport = \"/dev/ttyS40\"\n"
            << none << 0 << site << "profile.door.connectivity.address"
            << "a profile is for many";
    // A file holding an address cannot be a profile's file, because the profile may be shared by
    // many readers.
    QTest::newRow("profile file with an address")
            << "[profile.gate]\nconfiguration = \"gate.json\" # <-\n[[bus]]\nport = "
               "\"/dev/ttyS40\"\n"
            << none << 0 << site << "profile.gate.configuration"
            << "sets bus address 0x12";
    QTest::newRow("unknown key in a profile")
            << "[profile.door]\nconfiguration = \"door.json\"\nprofile = \"x\" # <-\n"
               "[[bus]]\nport = \"/dev/ttyS40\"\n"
            << none << 0 << site << "profile.door.profile"
            << "unknown key";
    QTest::newRow("override moving the reader")
            << Head + Door + "connectivity.address = 0x11 # <-\n"
            << none << 0 << site << reader + ".connectivity.address"
            << "0x11 is not the reader's address 0x10";
    // The marker sits on the address line, since the error is reported against the reader's
    // address rather than the file name.
    QTest::newRow("saved copy of another reader")
            << Head + "[[bus.reader]]\naddress = 0x10 # <-\nconfiguration = \"gate.json\"\n"
            << none << 0 << site << reader + ".address"
            << "gate.json sets bus address 0x12, not 0x10";

    // For a missing key the marker, and the reported line, is the header of the table that lacks
    // it.
    QTest::newRow("missing port") << "[[bus]] # <-\nname = \"Floor 1\"\n"
                                  << none << 0 << site << "bus[0].port"
                                  << "missing";
    QTest::newRow("empty port") << "[[bus]]\nport = \"\" # <-\n"
                                << none << 0 << site << "bus[0].port"
                                << "must name a device";
    // An empty reason is contained in any message, so this row checks only the file, line and key
    // prefix.
    QTest::newRow("network port without its port number")
            << "[[bus]]\nport = \"tcp://127.0.0.1\" # <-\n"
            << none << 0 << site << "bus[0].port"
            << "";
    QTest::newRow("speed too low") << "[[bus]]\nport = \"/dev/ttyS40\"\nbaud = 300 # <-\n"
                                   << none << 0 << site << "bus[0].baud"
                                   << "out of range, must be 1200 to 256000";
    QTest::newRow("speed as text") << "[[bus]]\nport = \"/dev/ttyS40\"\nbaud = \"9600\" # <-\n"
                                   << none << 0 << site << "bus[0].baud"
                                   << "must be a whole number";
    QTest::newRow("unknown parity") << "[[bus]]\nport = \"/dev/ttyS40\"\nparity = \"mark\" # <-\n"
                                    << none << 0 << site << "bus[0].parity"
                                    << "must be one of none, odd, even";
    QTest::newRow("unknown stop bits") << "[[bus]]\nport = \"/dev/ttyS40\"\nstop = \"3\" # <-\n"
                                       << none << 0 << site << "bus[0].stop"
                                       << "must be one of \"1\", \"1.5\", \"2\"";
    QTest::newRow("data bits") << "[[bus]]\nport = \"/dev/ttyS40\"\nbits = 9 # <-\n"
                               << none << 0 << site << "bus[0].bits"
                               << "out of range, must be 5 to 8";
    QTest::newRow("misspelt bus key") << "[[bus]]\nport = \"/dev/ttyS40\"\nbuad = 9600 # <-\n"
                                      << none << 0 << site << "bus[0].buad"
                                      << "unknown key";
    // Bus names are compared regardless of case: "floor 1" clashes with Head's "Floor 1".
    QTest::newRow("two buses of one name")
            << Head + "[[bus]]\nname = \"floor 1\" # <-\nport = \"/dev/ttyS41\"\n"
            << none << 0 << site << "bus[1].name"
            << "floor 1 is also the name of bus[0]";
    QTest::newRow("two buses on one port") << Head + "[[bus]]\nport = \"/dev/ttyS40\" # <-\n"
                                           << none << 0 << site << "bus[1].port"
                                           << "/dev/ttyS40 is also the port of bus[0]";
    // Host names are compared regardless of case, and the two schemes at one host and port count
    // as one port.
    QTest::newRow("two buses on one server port")
            << "[[bus]]\nport = \"tcp://GW.example:4001\"\n"
               "[[bus]]\nport = \"rfc2217://gw.example:4001\" # <-\n"
            << none << 0 << site << "bus[1].port"
            << "also the port of bus[0]";
    // refuses replaces %DIR% with the fixture's directory, so these ports name the fixture's
    // device file and its link.
    QTest::newRow("one device, and a link to it")
            << "[[bus]]\nport = \"%DIR%/ttyS77\"\n[[bus]]\nport = \"%DIR%/adapter-link\" # <-\n"
            << none << 0 << site << "bus[1].port"
            << "adapter-link is also the port of bus[0]";
    // %BASE% is the temporary directory's own name, so stepping up to the parent and back in
    // reaches the same file.
    QTest::newRow("one device, by a path through its parent")
            << "[[bus]]\nport = \"%DIR%/ttyS77\"\n[[bus]]\nport = \"%DIR%/../%BASE%/ttyS77\" # <-\n"
            << none << 0 << site << "bus[1].port"
            << "is also the port of bus[0]";
    // A bare device name counts as the same port as the same name under /dev.
    QTest::newRow("one device, by its name and its path")
            << "[[bus]]\nport = \"ttyS93\"\n[[bus]]\nport = \"/dev/ttyS93\" # <-\n"
            << none << 0 << site << "bus[1].port"
            << "/dev/ttyS93 is also the port of bus[0]";
    QTest::newRow("bus as one table") << "[bus] # <-\nport = \"/dev/ttyS40\"\n"
                                      << none << 0 << site << "bus"
                                      << "must be a list of tables";
    // No marked line, so the expected prefix is the site path and ": " alone.
    QTest::newRow("no bus") << "[site]\nname = \"North\"\n"
                            << none << 0 << site << ""
                            << "the site names no bus";
    QTest::newRow("empty file") << "" << none << 0 << site << ""
                                << "the site names no bus";

    // Decimal 16 clashes with 0x10, and the message gives the address in hex and names the first
    // reader.
    QTest::newRow("two readers at one address")
            << Head + Door + "[[bus.reader]]\naddress = 16 # <-\nprofile = \"door\"\n"
            << none << 0 << site << "bus[0].reader[1].address"
            << "0x10 is also the address of " + reader;
    // 255 lies just above the accepted range.
    QTest::newRow("scan marker as an address")
            << Head + "[[bus.reader]]\naddress = 255 # <-\nprofile = \"door\"\n"
            << none << 0 << site << reader + ".address"
            << "out of range, must be 0 to 254";
    QTest::newRow("address as text")
            << Head + "[[bus.reader]]\naddress = \"0x10\" # <-\nprofile = \"door\"\n"
            << none << 0 << site << reader + ".address"
            << "must be a whole number";
    QTest::newRow("reader without an address") << Head + "[[bus.reader]] # <-\nprofile = \"door\"\n"
                                               << none << 0 << site << reader + ".address"
                                               << "missing";
    QTest::newRow("unknown profile")
            << Head + "[[bus.reader]]\naddress = 1\nprofile = \"doro\" # <-\n"
            << none << 0 << site << reader + ".profile"
            << "unknown profile; the site defines door";
    QTest::newRow("profile and configuration")
            << Head + Door + "configuration = \"lobby.json\" # <-\n"
            << none << 0 << site << reader + ".configuration"
            << "not both";
    // The message carries the system's reason for the failed open after the file name.
    QTest::newRow("missing configuration file")
            << Head + "[[bus.reader]]\naddress = 1\nconfiguration = \"missing.json\" # <-\n"
            << none << 0 << site << reader + ".configuration"
            << "missing.json: No such file";
    QTest::newRow("configuration file that does not load")
            << Head + "[[bus.reader]]\naddress = 1\nconfiguration = \"broken.json\" # <-\n"
            << none << 0 << site << reader + ".configuration"
            << "broken.json: not valid JSON";
    QTest::newRow("profile's file that does not load")
            << "[profile.door]\nconfiguration = \"broken.json\" # <-\n[[bus]]\nport = \"x\"\n"
            << none << 0 << site << "profile.door.configuration"
            << "broken.json: not valid JSON";
    // A reader with neither a profile, a configuration nor overrides is refused, even though it
    // has an address and a name.
    QTest::newRow("reader holding nothing")
            << Head + "[[bus.reader]] # <-\naddress = 1\nname = \"Gate\"\n"
            << none << 0 << site << reader << "says nothing the reader must hold";

    // Keys-file mode problems are placed at the site.keys line of the site file, not in the keys
    // file.
    QTest::newRow("keys file open to the group")
            << "[site]\nkeys = \"north-keys.toml\" # <-\n" + Head.mid(7) + Door << Keys << 0640
            << site << "site.keys"
            << "north-keys.toml has mode 0640";
    QTest::newRow("keys file open to all")
            << "[site]\nkeys = \"north-keys.toml\" # <-\n" + Head.mid(7) + Door << Keys << 0604
            << site << "site.keys"
            << "must be 0600 or stricter";
    QTest::newRow("keys file missing")
            << "[site]\nkeys = \"north-keys.toml\" # <-\n" + Head.mid(7) + Door << none << 0 << site
            << "site.keys"
            << "north-keys.toml: No such file";
    // Faults inside the keys file name that file and the marked line within it.
    QTest::newRow("misspelt key field") << KeyedHead + Door << Keys + "classicKye = \"A\" # <-\n"
                                        << 0600 << keysFile << "keys.classicKye"
                                        << "unknown field";
    // The message gives the length but not the digits.
    QTest::newRow("short key") << KeyedHead + Door
                               << "[keys]\nclassicKeyType = \"A\"\nclassicKey = \"A0A1A2\" # <-\n"
                               << 0600 << keysFile << "keys.classicKey"
                               << "must be 12 hexadecimal digits, not 6";
    // A key value in the type field is refused without echoing the value, as refuses checks.
    QTest::newRow("key where its type belongs")
            << KeyedHead + Door
            << QStringLiteral("[keys]\nclassicKeyType = \"%1\" # <-\nclassicKey = \"%1\"\n")
                       .arg(QLatin1String(ClassicKey))
            << 0600 << keysFile << "keys.classicKeyType"
            << "unknown value";
    // When a key value is used as a field's name, the message shows a placeholder in place of the
    // name so the digits are not repeated.
    QTest::newRow("key written as a field's name")
            << KeyedHead + Door
            << Keys + QStringLiteral("%1 = \"A\" # <-\n").arg(QLatin1String(OtherKey)) << 0600
            << keysFile << "keys.<hexadecimal digits>"
            << "unknown field";
    QTest::newRow("key written as a name of the keys file")
            << KeyedHead + Door << QStringLiteral("%1 = 1 # <-\n").arg(QLatin1String(OtherKey))
            << 0600 << keysFile << "<hexadecimal digits>"
            << "unknown key";
    // The key is written unquoted, which is a TOML syntax error, so no key is named.
    QTest::newRow("keys file syntax")
            << KeyedHead + Door
            << QStringLiteral("[keys]\nclassicKeyType = \"A\"\nclassicKey = %1 # <-\n")
                       .arg(QLatin1String(ClassicKey))
            << 0600 << keysFile << ""
            << "not valid TOML";
    // Only the first unknown profile is reported, at its own line.
    QTest::newRow("keys file naming two unknown profiles") << KeyedHead + Door
                                                           << Keys
                    + "[profile.doro.keys] # <-\nclassicKey = \"A0A1A2A3A4A5\"\n"
                      "[profile.dore.keys]\nclassicKey = \"A0A1A2A3A4A5\"\n"
                      "[profile.dora.keys]\nclassicKey = \"A0A1A2A3A4A5\"\n"
                                                           << 0600 << keysFile << "profile.doro"
                                                           << "the site has no such profile";
    QTest::newRow("keys file naming an unknown profile")
            << KeyedHead + Door
            << Keys + "[profile.doro.keys] # <-\nclassicKey = \"A0A1A2A3A4A5\"\n"
            << 0600 << keysFile << "profile.doro"
            << "the site has no such profile";
    QTest::newRow("unknown key in the keys file")
            << KeyedHead + Door << Keys + "[profile.door]\nkey = 1 # <-\n"
            << 0600 << keysFile << "profile.door.key"
            << "unknown key";
    // [keys] without a type cannot be completed by anything, so the missing type is reported.
    QTest::newRow("half a keys section")
            << KeyedHead + Door
            << QStringLiteral("[keys]\nclassicKey = \"%1\" # <-\n").arg(QLatin1String(ClassicKey))
            << 0600 << keysFile << "keys.classicKeyType"
            << "missing; there is no keys section to add to";
    QTest::newRow("key in the site file, short")
            << Head + Door + "keys.classicKeyType = \"A\"\nkeys.classicKey = \"A0A1A2A3A4\" # <-\n"
            << none << 0 << site << reader + ".keys.classicKey"
            << "must be 12 hexadecimal digits";
}

// Checks the whole shape of each refusal: which file, which line, which key and reason. It also
// checks that no key value leaks into the message and that a failed load leaves the Site as it
// was.
void TestSiteFile::refuses()
{
    QFETCH(QString, site);
    QFETCH(QString, keys);
    QFETCH(int, keysMode);
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(QString, reason);

    Fixture fixture;
    QVERIFY(fixture.isValid());
    // QString::replace returns the string itself, so the two replacements chain on site before it
    // is written.
    site.replace(QStringLiteral("%DIR%"), fixture.path(QString()))
            .replace(QStringLiteral("%BASE%"), QFileInfo(fixture.path(QString())).fileName());
    fixture.writeSite(site, keys, keysMode);
    // A keys-file case looks for its marker in the keys text; with a null keys string the search
    // finds none and returns 0.
    const int line = markedLine(file == QLatin1String("north.toml") ? site : keys);
    QString place = fixture.path(file);
    if (line > 0)
        place += QStringLiteral(":%1").arg(line);
    const QString prefix = key.isEmpty()
            ? place + QStringLiteral(": ")
            : place + QStringLiteral(": ") + key + QStringLiteral(": ");

    Site out;
    // A value the load would overwrite on success, so the later comparison shows that a failed
    // load changed nothing.
    out.name = QStringLiteral("untouched");
    QString error;
    QVERIFY(!loadSiteFile(fixture.path(QStringLiteral("north.toml")), out, error));
    QVERIFY2(error.startsWith(prefix), qPrintable(error + QStringLiteral("\nexpected: ") + prefix));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Besides the two full keys, the check also rejects a message holding the six-digit value the
    // short-key row writes.
    QVERIFY2(!error.contains(QLatin1String(ClassicKey)) && !error.contains(QLatin1String(OtherKey))
                     && !error.contains(QLatin1String("A0A1A2")),
             qPrintable(error));
    QCOMPARE(out.name, QStringLiteral("untouched"));
    QVERIFY(out.buses.isEmpty());
}

// Paths are relative to the source tree. Only the README is expected to quote the error the
// example produces.
void TestSiteFile::documentedExamples_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("quotesItsError");

    QTest::newRow("site file format") << "docs/site-file.md" << false;
    QTest::newRow("README") << "README.md" << true;
}

// The examples people copy from must be sites the program takes, and the error the README
// quotes one it gives.
void TestSiteFile::documentedExamples()
{
    QFETCH(QString, document);
    QFETCH(bool, quotesItsError);

    // The macro must expand to a string literal, since it is joined to "/" by literal
    // concatenation.
    const QString source = QStringLiteral(TAGVANE_SOURCE_DIR "/");
    const QStringList blocks = tomlBlocks(source + document);
    QVERIFY2(!blocks.isEmpty(), qPrintable(document));
    // The first toml block of each document is taken as its example site.
    const QString site = blocks.first();
    // Both documents take their keys from the one [keys] block in site-file.md; more or fewer than
    // one such block fails the case.
    const QStringList keysBlocks = tomlBlocks(source + QStringLiteral("docs/site-file.md"))
                                           .filter(QStringLiteral("[keys]"));
    QCOMPARE(keysBlocks.size(), 1);

    Fixture fixture;
    QVERIFY(fixture.isValid());
    // This file has DoorJson's gain of 33, so the device.gain=40 checked below must come from the
    // example's own override.
    fixture.write(QStringLiteral("front-desk.json"), DoorJson);
    fixture.writeSite(site, keysBlocks.first(), 0600);
    const QString path = fixture.path(QStringLiteral("north.toml"));
    Site out;
    QString error;
    QVERIFY2(loadSiteFile(path, out, error), qPrintable(error));
    QVERIFY(!out.buses.isEmpty() && !out.buses.first().readers.isEmpty());
    const SiteReader &gate = out.buses.first().readers.first();
    QCOMPARE(gate.name, QStringLiteral("Gate 3 entry"));
    QVERIFY(described(gate.configuration).contains(QStringLiteral("device.gain=40")));
    QVERIFY(gate.configuration.hasKeys);
    // The example's backups folder resolves to "backups" beside the site file.
    QCOMPARE(out.backupsFolder, fixture.path(QStringLiteral("backups")));

    if (!quotesItsError)
        return;
    // Raises the example's gain beyond 48. If the text "device.gain = 40" is absent, the site is
    // unchanged, loads, and the next check fails.
    QString broken = site;
    broken.replace(QStringLiteral("device.gain = 40"), QStringLiteral("device.gain = 99"));
    fixture.writeSite(broken, keysBlocks.first(), 0600);
    QVERIFY(!loadSiteFile(path, out, error));
    QFile readme(source + document);
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString quoted = QString::fromUtf8(readme.readAll());
    // The message starts with the absolute temporary directory. Dropping it and its slash leaves
    // "north.toml:line: ...", which the README must show exactly, between backticks.
    QVERIFY2(error.startsWith(fixture.path(QString()) + QLatin1Char('/')), qPrintable(error));
    const QString shown = error.mid(fixture.path(QString()).size() + 1);
    QVERIFY2(quoted.contains(QLatin1Char('`') + shown + QLatin1Char('`')), qPrintable(shown));
}

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestSiteFile)
#include "tst_sitefile.moc"
