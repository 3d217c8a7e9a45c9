/*
 * Checks the reader configuration file code from end to end: JSON written by toJson and read back
 * by fromJson, the documented example, which sections a document marks as present, how accepted
 * spellings are written back, the errors for refused values and documents, every byte of a format
 * line, and how files are saved and loaded on disk. One helper builds a file with every field at
 * the edge of its range. Another rewrites a single member of that file's JSON. A third compares
 * two files field by field, but only within the sections both of them hold.
 */
#include "configurationfile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using ReaderCommands::ReaderConfig;

// Registering the type lets a whole ConfigurationFile be a QTest data column and be fetched with
// QFETCH in roundTrip.
Q_DECLARE_METATYPE(ConfigurationFile)

namespace {

// Every field away from its default and at the edge of its range, so a field that is dropped,
// swapped with another or clamped on the way shows.
ConfigurationFile fullFile()
{
    ConfigurationFile file;
    // All five section flags are set, so toJson writes every section and differences compares
    // every field.
    file.hasConnectivity = file.hasAddress = file.hasDevice = file.hasKeys = file.hasFormat = true;
    // CR LF, double quotes, a backslash and angle brackets all have to come back unchanged through
    // the JSON escaping.
    file.identification = QStringLiteral("Tagvane RFID reader TR-485 Plus\r\nFW \"2.4\" <b>\\</b>");
    ReaderConfig &c = file.config;
    // 254 is the top of the address range that refusedValues enforces (0 to 254).
    c.busAddress = 254;
    c.stopBitsCode = 15;
    c.parity = 2;
    // 256000 is the top of the baud range, 1200 to 256000; lowEnds in roundTrip_data takes the
    // bottom.
    c.baudRate = 256000;
    c.linkTimeout = 99;
    c.ledEnabled = true;
    c.buzzerEnabled = false;
    // 18 is the bottom of the gain range, 18 to 48; lowEnds uses 48.
    c.gain = 18;
    c.scanOnPowerUp = true;
    // The top of the scan interval range, 0 to 65535, checked in refusedValues.
    c.scanInterval = 65535;
    c.classicKeyType = 'B';
    // The three keys have 12, 8 and 32 hex digits, the lengths refusedValues demands of Classic,
    // Ultralight and Plus keys.
    c.classicKey = QStringLiteral("A0A1A2A3A4A5");
    c.ultralightKey = QStringLiteral("0BADC0DE");
    c.plusKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    // Markup, a quote, a backslash and two characters above ASCII but still within Latin-1, all
    // well under the 32-character limit.
    c.outputFormat = QStringLiteral("<i>%1</i> \"\\\" \xe9\xff");
    return file;
}

// Names of the fields that differ; the values of an absent section mean nothing and are
// not compared.
QStringList differences(const ConfigurationFile &a, const ConfigurationFile &b)
{
    QStringList out;
    // Records the field's name on a mismatch instead of stopping, so one failing comparison lists
    // every field that differs.
    auto check = [&out](bool same, const char *name) {
        if (!same)
            out << QLatin1String(name);
    };
    const ReaderConfig &x = a.config, &y = b.config;
    // The flags and the identification are always compared; only the fields under a flag depend on
    // it.
    check(a.hasConnectivity == b.hasConnectivity, "hasConnectivity");
    check(a.hasAddress == b.hasAddress, "hasAddress");
    check(a.hasDevice == b.hasDevice, "hasDevice");
    check(a.hasKeys == b.hasKeys, "hasKeys");
    check(a.hasFormat == b.hasFormat, "hasFormat");
    check(a.identification == b.identification, "identification");
    if (a.hasConnectivity && b.hasConnectivity) {
        // The address is compared only when a holds one. If b differs in hasAddress, that
        // difference has already been listed above.
        check(!a.hasAddress || x.busAddress == y.busAddress, "busAddress");
        check(x.stopBitsCode == y.stopBitsCode, "stopBitsCode");
        check(x.parity == y.parity, "parity");
        check(x.baudRate == y.baudRate, "baudRate");
        check(x.linkTimeout == y.linkTimeout, "linkTimeout");
    }
    if (a.hasDevice && b.hasDevice) {
        check(x.ledEnabled == y.ledEnabled, "ledEnabled");
        check(x.buzzerEnabled == y.buzzerEnabled, "buzzerEnabled");
        check(x.gain == y.gain, "gain");
        check(x.scanOnPowerUp == y.scanOnPowerUp, "scanOnPowerUp");
        check(x.scanInterval == y.scanInterval, "scanInterval");
    }
    if (a.hasKeys && b.hasKeys) {
        check(x.classicKeyType == y.classicKeyType, "classicKeyType");
        check(x.classicKey == y.classicKey, "classicKey");
        check(x.ultralightKey == y.ultralightKey, "ultralightKey");
        check(x.plusKey == y.plusKey, "plusKey");
    }
    if (a.hasFormat && b.hasFormat)
        check(x.outputFormat == y.outputFormat, "outputFormat");
    return out;
}

QJsonValue jsonValue(const QByteArray &text)
{
    // QJsonDocument parses only an object or an array at the top level, so the text is wrapped in
    // an array to parse a bare scalar such as 95 or "0x5F". Text that does not parse gives an
    // undefined value from at(0).
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

// The full document with the value at `path` ("device.gain" or "kind") replaced, or removed
// when `value` is empty.
QByteArray fullDocumentWith(const QString &path, const QByteArray &value)
{
    // Starts from the full file written with keys, so every section and member exists to be
    // replaced or removed.
    QJsonObject top = QJsonDocument::fromJson(toJson(fullFile(), true)).object();
    const QStringList parts = path.split(QLatin1Char('.'));
    // QJsonObject hands back a copy, so the section is edited here and must be put back into top
    // afterwards.
    QJsonObject section = top.value(parts.first()).toObject();
    // A one-part path such as "kind" or "device" edits the top-level object itself, so "device" =
    // [] replaces the whole section.
    QJsonObject &target = parts.size() == 1 ? top : section;
    // An empty value removes the member; the "missing" rows in refusedValues use this.
    if (value.isEmpty())
        target.remove(parts.last());
    else
        target.insert(parts.last(), jsonValue(value));
    // Without putting the edited copy back, the change to a section member would be lost.
    if (parts.size() > 1)
        top.insert(parts.first(), section);
    return QJsonDocument(top).toJson();
}

QJsonValue valueAt(const QByteArray &json, const QString &path)
{
    // Walks the dotted path one object at a time; a missing part yields an undefined value, which
    // then compares unequal to any written value.
    QJsonValue value = QJsonDocument::fromJson(json).object();
    for (const QString &part : path.split(QLatin1Char('.')))
        value = value.toObject().value(part);
    return value;
}

QString sectionNames(const ConfigurationFile &file)
{
    QStringList names;
    if (file.hasConnectivity)
        names << (file.hasAddress ? "connectivity+address" : "connectivity");
    if (file.hasDevice)
        names << "device";
    if (file.hasKeys)
        names << "keys";
    if (file.hasFormat)
        names << "format";
    // The optional is tested, not its text, so an empty identification still counts as present;
    // sectionsPresent relies on this.
    if (file.identification)
        names << "identification";
    return names.join(' ');
}

int fileMode(const QString &path)
{
    // Zero-initialised so nothing is left undefined if stat fails.
    struct stat info
    {
    };
    // Keeps the permission bits together with setuid, setgid and sticky. The value is -1 when stat
    // fails, so a missing file never matches an expected mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QByteArray header()
{
    // The two members a valid document must have; tests splice this into hand-written objects
    // between braces.
    return R"("kind": "tagvane-reader-configuration", "version": 1)";
}

} // namespace

class TestConfigurationFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void documentedExample();
    void sectionsPresent_data();
    void sectionsPresent();
    void acceptedSpellings_data();
    void acceptedSpellings();
    void refusedValues_data();
    void refusedValues();
    void refusedDocuments_data();
    void refusedDocuments();
    void formatLineByte_data();
    void formatLineByte();
    void savedFileMode_data();
    void savedFileMode();
    void readOnlyFileKept_data();
    void readOnlyFileKept();
    void failedSaveLeavesNothing();
    void loadOnlySmallRegularFiles_data();
    void loadOnlySmallRegularFiles();
};

void TestConfigurationFile::initTestCase()
{
    // Runs once, before any test in this class.
    TestSupport::isolateSettings();
}

void TestConfigurationFile::roundTrip_data()
{
    QTest::addColumn<ConfigurationFile>("file");
    QTest::addColumn<bool>("withKeys");

    // The same file twice: once saved with keys, once with the keys left out, where roundTrip also
    // checks that no secret leaks.
    QTest::newRow("everything, with keys") << fullFile() << true;
    QTest::newRow("everything, keys left out") << fullFile() << false;

    ConfigurationFile shared = fullFile();
    // Without the address, the optional keys and the identification, so absent optional members
    // survive the round trip as absent.
    shared.hasAddress = false;
    shared.config.ultralightKey.reset();
    shared.config.plusKey.reset();
    shared.identification.reset();
    QTest::newRow("no address, Classic key only") << shared << true;

    ConfigurationFile lowEnds = fullFile();
    ReaderConfig &c = lowEnds.config;
    c.busAddress = 0;
    c.stopBitsCode = 20;
    c.parity = 1;
    c.baudRate = 1200;
    c.linkTimeout = 0;
    c.ledEnabled = false;
    c.buzzerEnabled = true;
    c.gain = 48;
    c.scanOnPowerUp = false;
    c.scanInterval = 0;
    c.classicKeyType = 'A';
    // 32 copies of the highest Latin-1 character: the longest format line allowed (33 is refused)
    // made of the last byte that line can hold.
    c.outputFormat = QString(32, QChar(0xff));
    QTest::newRow("other ends of the ranges") << lowEnds << true;

    // A default file has no sections, so only the header is written and read back.
    QTest::newRow("header only") << ConfigurationFile() << true;
}

void TestConfigurationFile::roundTrip()
{
    QFETCH(ConfigurationFile, file);
    QFETCH(bool, withKeys);

    const QByteArray json = toJson(file, withKeys);
    // The writer finishes each document with the closing brace on its own line and a final
    // newline.
    QVERIFY(json.endsWith("\n}\n"));

    ConfigurationFile loaded;
    QString error;
    QVERIFY2(fromJson(json, loaded, error), qPrintable(error));
    ConfigurationFile expected = file;
    // The keys are expected back only when the file held them and the save asked for them.
    expected.hasKeys = file.hasKeys && withKeys;
    // Compares against an empty list, so a failure prints the names of the differing fields rather
    // than a bare false.
    QCOMPARE(differences(expected, loaded), QStringList());

    if (!withKeys) {
        const ReaderConfig &c = file.config;
        // Only the fullFile row reaches this loop, and it holds both optional keys, so
        // dereferencing them is sound here. Each secret must be absent in upper and in lower case.
        for (const QString &secret : {c.classicKey, *c.ultralightKey, *c.plusKey}) {
            QVERIFY(!json.contains(secret.toLatin1()));
            QVERIFY(!json.contains(secret.toLower().toLatin1()));
        }
        QVERIFY(!json.contains("\"keys\""));
        // No member name containing "Key" may appear either, so classicKeyType goes along with the
        // keys.
        QVERIFY(!json.contains("Key"));
    }
}

// The example people copy from must be a file the program takes, laid out as it writes one.
void TestConfigurationFile::documentedExample()
{
    // The path is built from the source directory macro, so the test reads the documentation file
    // in the source tree.
    const QString path = QStringLiteral(TAGVANE_SOURCE_DIR "/docs/configuration-file.md");
    QFile doc(path);
    QVERIFY2(doc.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray text = doc.readAll();
    // 8 is the length of the opening fence with its newline. If the fence is missing, indexOf
    // gives -1 and start becomes 7, which the next check catches.
    const int start = text.indexOf("```json\n") + 8;
    QVERIFY(start >= 8);
    // The example runs from just after the opening fence up to the next closing fence line.
    const QByteArray example = text.mid(start, text.indexOf("```\n", start) - start);

    ConfigurationFile file;
    QString error;
    QVERIFY2(fromJson(example, file, error), qPrintable(error));
    QCOMPARE(sectionNames(file), QString("connectivity+address device keys format identification"));
    // Writing the loaded example again must reproduce it byte for byte, layout included.
    QCOMPARE(QString::fromUtf8(toJson(file, true)), QString::fromUtf8(example));
}

void TestConfigurationFile::sectionsPresent_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<QString>("sections");

    QTest::newRow("none") << QByteArray() << "";
    QTest::newRow("device only") << QByteArray(R"("device": {"led": true, "buzzer": true,
            "gain": 20, "scanOnPowerUp": false, "scanIntervalMs": 100})")
                                 << "device";
    QTest::newRow("connectivity without address")
            << QByteArray(R"("connectivity": {"baud": 9600, "parity": "odd", "stopBits": "2",
            "linkTimeoutMs": 5})")
            << "connectivity";
    // An empty format line and an empty identification still mark their sections as present.
    QTest::newRow("format and identification")
            << QByteArray(R"("format": {"line": ""}, "identification": "")")
            << "format identification";
}

void TestConfigurationFile::sectionsPresent()
{
    QFETCH(QByteArray, members);
    QFETCH(QString, sections);
    // A comma follows the header only when there are members, so the "none" row stays valid JSON.
    const QByteArray json = "{" + header() + (members.isEmpty() ? "" : ", ") + members + "}";
    ConfigurationFile file;
    QString error;
    QVERIFY2(fromJson(json, file, error), qPrintable(error));
    QCOMPARE(sectionNames(file), sections);
}

void TestConfigurationFile::acceptedSpellings_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("written");

    // A decimal address, given as a number or as text, is always written back as "0x" followed by
    // two upper-case hex digits: 95 becomes "0x5F".
    QTest::newRow("address as a number")
            << "connectivity.address" << QByteArray("95") << QByteArray(R"("0x5F")");
    QTest::newRow("address in decimal text")
            << "connectivity.address" << QByteArray(R"("95")") << QByteArray(R"("0x5F")");
    QTest::newRow("address, lower-case hex")
            << "connectivity.address" << QByteArray(R"("0x5f")") << QByteArray(R"("0x5F")");
    // An upper-case X prefix is taken, and one digit is padded to two: "0X1" is written as "0x01".
    QTest::newRow("address, upper-case X")
            << "connectivity.address" << QByteArray(R"("0X1")") << QByteArray(R"("0x01")");
    QTest::newRow("address 0") << "connectivity.address" << QByteArray("0")
                               << QByteArray(R"("0x00")");
    // 1e4 is a whole number in JSON terms, so it is taken as 10000.
    QTest::newRow("baud written 1e4")
            << "connectivity.baud" << QByteArray("1e4") << QByteArray("10000");
    QTest::newRow("parity in capitals")
            << "connectivity.parity" << QByteArray(R"("EVEN")") << QByteArray(R"("even")");
    // Stop bits given as a number are written back as text.
    QTest::newRow("stop bits as a number")
            << "connectivity.stopBits" << QByteArray("1.5") << QByteArray(R"("1.5")");
    QTest::newRow("two stop bits as a number")
            << "connectivity.stopBits" << QByteArray("2") << QByteArray(R"("2")");
    QTest::newRow("key type in lower case")
            << "keys.classicKeyType" << QByteArray(R"("b")") << QByteArray(R"("B")");
    QTest::newRow("Classic key in lower case")
            << "keys.classicKey" << QByteArray(R"("a0a1a2a3a4a5")")
            << QByteArray(R"("A0A1A2A3A4A5")");
    QTest::newRow("Plus key in mixed case")
            << "keys.plusKey" << QByteArray(R"("aBcDeF0123456789abcdef0123456789")")
            << QByteArray(R"("ABCDEF0123456789ABCDEF0123456789")");
    QTest::newRow("empty format line")
            << "format.line" << QByteArray(R"("")") << QByteArray(R"("")");
    QTest::newRow("format line with a tab")
            << "format.line" << QByteArray(R"("%1\t%2")") << QByteArray(R"("%1\t%2")");
}

// What a person may write, and how the program writes it back.
void TestConfigurationFile::acceptedSpellings()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, written);
    ConfigurationFile file;
    QString error;
    QVERIFY2(fromJson(fullDocumentWith(path, value), file, error), qPrintable(error));
    // Loads the edited full document, writes it again and compares only the member at the path
    // with the expected spelling.
    QCOMPARE(valueAt(toJson(file, true), path), jsonValue(written));
}

void TestConfigurationFile::refusedValues_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("value"); // empty: the field is left out
    QTest::addColumn<QString>("reason");

    struct Row
    {
        const char *path;
        QByteArray value;
        const char *reason;
    };
    // Each row gives a member path, the JSON text put there (empty removes the member) and a
    // fragment the error must contain. Ranges are tested just past both ends, and text fields with
    // wrong types, lengths, characters and bytes.
    const Row rows[] = {
            {"kind", "", "not a reader configuration file"},
            {"kind", R"("tagvane-reader-settings")", "not a reader configuration file"},
            {"kind", "1", "not a reader configuration file"},
            {"version", "2", "this program reads up to version 1"},
            {"version", "1e300", "reads up to version 1"},
            {"version", "0", "whole number from 1"},
            {"version", "1.5", "whole number from 1"},
            {"version", R"("1")", "whole number from 1"},
            {"version", "", "missing"},
            {"comment", R"("hello")", "unknown field"},
            {"identification", "5", "must be text"},
            {"connectivity", "5", "must be an object"},
            {"device", "[]", "must be an object"},
            {"keys", "null", "must be an object"},
            {"format", R"("%1")", "must be an object"},
            {"connectivity.address", "-1", "out of range, must be 0 to 254"},
            {"connectivity.address", "255", "out of range, must be 0 to 254"},
            {"connectivity.address", R"("0xFF")", "out of range, must be 0 to 254"},
            {"connectivity.address", R"("99999999999999999999")", "out of range"},
            {"connectivity.address", R"("0x")", "is not an address"},
            {"connectivity.address", R"("5F")", "is not an address"},
            {"connectivity.address", R"("-1")", "is not an address"},
            {"connectivity.address", R"(" 95")", "is not an address"},
            {"connectivity.address", R"("")", "is not an address"},
            {"connectivity.address", "1.5", "whole number"},
            {"connectivity.address", "true", "whole number"},
            {"connectivity.baud", "1199", "out of range, must be 1200 to 256000"},
            {"connectivity.baud", "256001", "out of range, must be 1200 to 256000"},
            {"connectivity.baud", "-9600", "out of range"},
            {"connectivity.baud", "1e300", "out of range"},
            {"connectivity.baud", "9600.5", "whole number"},
            {"connectivity.baud", R"("9600")", "whole number"},
            {"connectivity.baud", "", "missing"},
            {"connectivity.parity", R"("mark")", "unknown value \"mark\", must be one of none"},
            {"connectivity.parity", "2", "must be text"},
            {"connectivity.parity", "", "missing"},
            {"connectivity.stopBits", R"("3")", "must be one of 1, 1.5, 2"},
            {"connectivity.stopBits", "1.25", "must be one of 1, 1.5, 2"},
            {"connectivity.stopBits", "false", "must be one of 1, 1.5, 2"},
            {"connectivity.stopBits", "", "missing"},
            {"connectivity.linkTimeoutMs", "100", "out of range, must be 0 to 99"},
            {"connectivity.linkTimeoutMs", "-1", "out of range, must be 0 to 99"},
            {"connectivity.linkTimeoutMs", "", "missing"},
            {"connectivity.dataBits", "8", "unknown field"},
            {"device.led", "1", "true or false"},
            {"device.buzzer", R"("true")", "true or false"},
            {"device.scanOnPowerUp", "null", "true or false"},
            {"device.gain", "17", "out of range, must be 18 to 48"},
            {"device.gain", "49", "out of range, must be 18 to 48"},
            {"device.gain", "", "missing"},
            {"device.scanIntervalMs", "65536", "out of range, must be 0 to 65535"},
            {"device.scanIntervalMs", "-1", "out of range, must be 0 to 65535"},
            {"device.scanInterval", "500", "unknown field"},
            {"keys.classicKeyType", R"("C")", "unknown value \"C\", must be one of A, B"},
            {"keys.classicKeyType", R"("")", "unknown value"},
            {"keys.classicKeyType", "", "missing"},
            {"keys.classicKey", R"("A0A1A2A3A4A")", "must be 12 hexadecimal digits, not 11"},
            {"keys.classicKey", R"("A0A1A2A3A4A5A")", "must be 12 hexadecimal digits, not 13"},
            {"keys.classicKey", R"("GGGGGGGGGGGG")", "hexadecimal digits only"},
            {"keys.classicKey", R"("A0 A1 A2 A3 A4 A5")", "hexadecimal digits only"},
            {"keys.classicKey", R"("\uff10\uff11A2A3A4A5A6")", "hexadecimal digits only"},
            {"keys.classicKey", "123456789012", "must be text"},
            {"keys.classicKey", "", "missing"},
            {"keys.ultralightKey", R"("0BADC0D")", "must be 8 hexadecimal digits, not 7"},
            {"keys.ultralightKey", R"("0BADC0DX")", "hexadecimal digits only"},
            {"keys.plusKey", R"("00112233445566778899AABBCCDDEEF")", "32 hexadecimal digits"},
            {"keys.plusKey", "null", "must be text"},
            {"format.line", R"("123456789012345678901234567890123")", "longer than 32"},
            {"format.line", R"("%1 \u0416")", "outside Latin-1 (\u0416)"},
            {"format.line", R"("%1\r\n")", "line break"},
            {"format.line", R"("\r\n%1")", "line break"},
            {"format.line", R"("%1\u0000")", "NUL"},
            {"format.line", "5", "must be text"},
            {"format.line", "", "missing"},
            {"format.lines", R"("x")", "unknown field"},
    };
    for (const Row &row : rows) {
        // The row name shows the path and the value, or "(left out)" when the member is removed.
        QTest::addRow("%s = %s", row.path,
                      row.value.isEmpty() ? "(left out)" : row.value.constData())
                << QString(row.path) << row.value << QString::fromUtf8(row.reason);
    }
}

// Each bad value is named by its path, with the reason, and nothing of the file is taken.
void TestConfigurationFile::refusedValues()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, value);
    QFETCH(QString, reason);
    ConfigurationFile out;
    // A marker that fromJson must leave alone when it refuses the document.
    out.identification = QStringLiteral("untouched");
    QString error;
    QVERIFY(!fromJson(fullDocumentWith(path, value), out, error));
    // Every error begins with the member's dotted path and ": ", whichever section the member is
    // in.
    QVERIFY2(error.startsWith(path + ": "), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(out.identification, QString("untouched"));
    // Nothing beyond the marker is set, so a refused document leaves the output exactly as it was.
    QCOMPARE(sectionNames(out), QString("identification"));
}

void TestConfigurationFile::refusedDocuments_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << QByteArray() << "the file is empty";
    QTest::newRow("blanks only") << QByteArray(" \n\t\n") << "the file is empty";
    QTest::newRow("cut short") << QByteArray("{\"kind\": ") << "not valid JSON";
    QTest::newRow("trailing garbage") << QByteArray("{} x") << "not valid JSON";
    // 100000 open brackets: nesting so deep that it must be refused as invalid JSON rather than
    // parsed.
    QTest::newRow("nested beyond reason") << QByteArray(100000, '[') << "not valid JSON";
    QTest::newRow("a list") << QByteArray("[]") << "the file does not hold a JSON object";
    // An object that is valid but empty fails first on kind.
    QTest::newRow("empty object") << QByteArray("{}") << "kind: not a reader configuration file";
    // Names from the file are shown cut short and without what a terminal would obey.
    QTest::newRow("escape sequence in a field name")
            << "{" + header() + R"(, "\u001b[2J\u001b]0;x\u0007": 1})"
            << "?[2J?]0;x?: unknown field";
    // Control characters in a value are shown as "?" too, inside the quoted value of the error.
    QTest::newRow("escape sequence in a value")
            << "{" + header() + R"(, "keys": {"classicKeyType": "\u001b[31m"}})"
            << "keys.classicKeyType: unknown value \"?[31m\"";
    // Qt's reader would keep the last one without a word.
    QTest::newRow("a section given twice")
            << "{" + header() + R"(, "device": {}, "format": {}, "device": {}})"
            << "device: given more than once";
    QTest::newRow("a section given twice, once escaped")
            << "{" + header() + R"(, "device": {}, "d\u0065vice": {}})"
            << "device: given more than once";
    // The quoted "baud" inside the value of x is text, not a name; only the second real baud
    // member is a repeat.
    QTest::newRow("a field given twice") << "{" + header()
                    + R"(, "format": {"line": "a"}, "connectivity": {"baud": 9600, "x": "\"baud\"", )"
                      R"("baud": 19200}})"
                                         << "connectivity.baud: given more than once";
    // Each object has names of its own: one of another object's is no repeat.
    QTest::newRow("a name in two objects")
            << "{" + header() + R"(, "format": {"line": "a"}, "device": {"line": 1}})"
            << "device.line: unknown field";
    // kind already comes from the header, so a second one is a repeat even though its value
    // differs.
    QTest::newRow("kind given twice") << "{" + header() + R"(, "kind": "other"})"
                                      << "kind: given more than once";
    // A 100000-character value is shown as its first 32 characters followed by "...".
    QTest::newRow("long value") << "{" + header() + R"(, "keys": {"classicKeyType": ")"
                    + QByteArray(100000, 'x') + "\"}}"
                                << "unknown value \"" + QString(32, 'x')
                    + "...\", must be one of A, B";
}

void TestConfigurationFile::refusedDocuments()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    ConfigurationFile out;
    QString message;
    QVERIFY(!fromJson(json, out, message));
    // Only part of the message is required, since the whole text can carry more detail.
    QVERIFY2(message.contains(error), qPrintable(message));
}

void TestConfigurationFile::formatLineByte_data()
{
    QTest::addColumn<int>("byte");
    // One row per byte value, 0x00 through 0xFF: 256 rows.
    for (int byte = 0; byte <= 0xFF; ++byte)
        QTest::addRow("0x%02x", byte) << byte;
}

// Whatever format line a reader reports is saved, taken back and sent to it again byte for
// byte: a backup that could not be restored would be no backup.
void TestConfigurationFile::formatLineByte()
{
    QFETCH(int, byte);

    // The byte sits between two letters, so it is neither the first nor the last character of the
    // line.
    const QByteArray held = QByteArray("A") + char(byte) + "Z";
    // A reply as the reader would send it: the format line, then OK, each ending in CR LF.
    const QStringList lines = ReaderCommands::replyLines("+F=" + held + "\r\nOK\r\n");
    QVERIFY(!lines.isEmpty());
    const ReaderCommands::ReplyLine line = ReaderCommands::parseLine(lines.first());
    QCOMPARE(line.kind, ReaderCommands::ReplyLine::OutputFormat);
    // The reader's text ends at a NUL, so that byte never reaches a file.
    const QByteArray reported = byte == 0 ? QByteArray("A") : held;
    // Each byte maps to the Latin-1 character of the same value, so 0xE9 becomes U+00E9.
    QCOMPARE(line.text, QString::fromLatin1(reported));

    ConfigurationFile file;
    file.hasFormat = true;
    file.config.outputFormat = line.text;
    const QByteArray saved = toJson(file, true);
    ConfigurationFile loaded;
    QString error;
    QVERIFY2(fromJson(saved, loaded, error), qPrintable(error));
    // The write command sent to a reader carries exactly the bytes that were reported.
    QCOMPARE(ReaderCommands::formatWrite(loaded.config), "AT+F=" + reported);
    // Saving the loaded file again gives the same document, so a second round trip changes
    // nothing.
    QCOMPARE(toJson(loaded, true), saved);
    // Escaped: no control character reaches the file itself, to steer a terminal it is shown on.
    const QString text = QString::fromUtf8(saved);
    // Only the writer's own line breaks may remain; every other control character must have been
    // escaped.
    for (QChar c : text)
        QVERIFY2(c == QLatin1Char('\n') || c.category() != QChar::Other_Control,
                 qPrintable(QString::number(c.unicode(), 16)));
}

void TestConfigurationFile::savedFileMode_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("withKeys");
    QTest::addColumn<bool>("hasKeys");
    // The existing mode applies only when it is not zero; zero means no file of that name is made
    // first.
    QTest::addColumn<int>("existing"); // the mode of a file of that name already there; 0: none
    QTest::addColumn<int>("mode");

    // With keys the file is 0600 whatever the umask.
    QTest::newRow("keys") << 022 << true << true << 0 << 0600;
    QTest::newRow("keys, nothing masked") << 0 << true << true << 0 << 0600;
    // Saving keys over a file readable by others still ends at 0600.
    QTest::newRow("keys over a readable file") << 022 << true << true << 0644 << 0600;
    QTest::newRow("keys over a group file") << 022 << true << true << 0660 << 0600;
    // With no keys the umask applies: 0666 & ~022 gives 0644.
    QTest::newRow("keys left out") << 022 << false << true << 0 << 0644;
    QTest::newRow("keys asked, none held") << 022 << true << false << 0 << 0644;
    QTest::newRow("no keys, nothing masked") << 0 << false << true << 0 << 0666;
    // A private umask gives 0666 & ~077 = 0600 even without keys.
    QTest::newRow("no keys, private umask") << 077 << false << false << 0 << 0600;
    QTest::newRow("a private file stays private") << 022 << false << true << 0600 << 0600;
    // An existing file's mode is kept over the umask: 0664 stays 0664 under 077 when no keys are
    // written.
    QTest::newRow("a shared file stays shared") << 077 << false << true << 0664 << 0664;
}

void TestConfigurationFile::savedFileMode()
{
    QFETCH(int, mask);
    QFETCH(bool, withKeys);
    QFETCH(bool, hasKeys);
    QFETCH(int, existing);
    QFETCH(int, mode);

    QTemporaryDir dir;
    const QString path = dir.filePath("reader.json");
    // A file of that name is made first, with the row's mode, for the save to replace.
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existing)), 0);
    }
    ConfigurationFile file = fullFile();
    file.hasKeys = hasKeys;

    // The umask is process-wide, so it is set just for the save and restored before any check can
    // return early.
    const mode_t previous = ::umask(mode_t(mask));
    QString error;
    const bool saved = saveConfigurationFile(path, file, withKeys, error);
    ::umask(previous);
    QVERIFY2(saved, qPrintable(error));

    // Both modes are printed in octal so that a failure reads as, for example, 644 against 600.
    QCOMPARE(QString::number(fileMode(path), 8), QString::number(mode, 8));
    // Only the target is left in the folder: no temporary or backup file remains.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList("reader.json"));
    ConfigurationFile loaded;
    QVERIFY2(loadConfigurationFile(path, loaded, error), qPrintable(error));
    // The loaded file holds keys only when they were asked for and held.
    QCOMPARE(loaded.hasKeys, withKeys && hasKeys);
}

void TestConfigurationFile::readOnlyFileKept_data()
{
    QTest::addColumn<int>("existing");
    QTest::newRow("read-only for all") << 0444;
    QTest::newRow("read-only for the owner") << 0400;
    // A file with no permissions at all counts as read-only too.
    QTest::newRow("no permissions at all") << 0;
}

// A protected file is not replaced behind its back, even by a user the system would let.
void TestConfigurationFile::readOnlyFileKept()
{
    QFETCH(int, existing);
    QTemporaryDir dir;
    const QString path = dir.filePath("reader.json");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QVERIFY(old.write("old") == 3);
    }
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existing)), 0);
    // isReadOnlyFile must report all three modes, even 0, which lets nobody read the file.
    QVERIFY(isReadOnlyFile(path));
    QString error;
    QVERIFY(!saveConfigurationFile(path, fullFile(), false, error));
    QCOMPARE(error, path + ": the file is read-only; it was not replaced");
    // The refused save leaves the mode as it was, not only the content.
    QCOMPARE(fileMode(path), existing);
    // The owner is given read and write back so that the content can be checked and the folder
    // cleaned up.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList("reader.json"));
    // A path that does not exist is not read-only, and once the file is 0600 it is not either.
    QVERIFY(!isReadOnlyFile(dir.filePath("absent.json")));
    QVERIFY(!isReadOnlyFile(path));
}

void TestConfigurationFile::failedSaveLeavesNothing()
{
    QTemporaryDir dir;
    QString error;
    // The parent folder does not exist, so the save fails with a "cannot save" error naming the
    // path.
    const QString missingFolder = dir.filePath("gone/reader.json");
    QVERIFY(!saveConfigurationFile(missingFolder, fullFile(), true, error));
    QVERIFY2(error.startsWith(missingFolder + ": cannot save: "), qPrintable(error));

    const QString folder = dir.filePath("folder");
    // A folder with a subfolder in it stands at the target path, so it cannot be replaced by a
    // file.
    QVERIFY(QDir().mkpath(folder + "/inside"));
    error.clear();
    QVERIFY(!saveConfigurationFile(folder, fullFile(), true, error));
    QVERIFY2(error.startsWith(folder + ": not a regular file"), qPrintable(error));
    // Only the folder is left; the failed saves left nothing beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList("folder"));

    error.clear();
    // A path ending in a slash names a folder, not a file, and is refused as such.
    QVERIFY(!saveConfigurationFile(dir.path() + "/", fullFile(), true, error));
    QVERIFY2(error.endsWith(": not a file name"), qPrintable(error));
}

void TestConfigurationFile::loadOnlySmallRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error"); // empty: loaded

    const QByteArray small = "{" + header() + "}";
    const qint64 limit = ConfigurationFileFormat::MaxFileSize;
    // The header object padded with spaces to exactly the size limit, which must still load.
    const QByteArray atLimit = small + QByteArray(int(limit - small.size()), ' ');
    QTest::newRow("small") << "file" << small << "";
    QTest::newRow("at the limit") << "file" << atLimit << "";
    // One byte over the limit is refused; the error gives the limit as 64 KiB.
    QTest::newRow("one byte over") << "file" << atLimit + ' ' << "larger than 64 KiB";
    QTest::newRow("through a link") << "link" << small << "";
    QTest::newRow("bad content") << "file" << QByteArray("[]") << "does not hold a JSON object";
    // The system's own error text for a missing path is expected in the message.
    QTest::newRow("missing") << "missing" << QByteArray() << "No such file";
    QTest::newRow("folder") << "folder" << QByteArray() << "not a regular file";
    // Opening a pipe for reading waits for a writer that never comes.
    QTest::newRow("pipe") << "pipe" << QByteArray() << "not a regular file";
    QTest::newRow("device") << "device" << QByteArray() << "not a regular file";
}

void TestConfigurationFile::loadOnlySmallRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QString path = dir.filePath("reader.json");
    if (kind == "file" || kind == "link") {
        QFile file(dir.filePath("real.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
        file.close();
        // For "link", reader.json becomes a symlink to real.json. For "file" the link result is
        // ignored and the real file is loaded directly.
        QVERIFY(QFile::link(file.fileName(), path) || kind == "file");
        if (kind == "file")
            path = file.fileName();
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "pipe") {
        // A FIFO made at the path; as the row above notes, opening it to read would wait for a
        // writer.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        // /dev/null stands for a character device the loader must refuse.
        path = "/dev/null";
    }

    ConfigurationFile out;
    QString message;
    const bool loaded = loadConfigurationFile(path, out, message);
    // Loading must succeed exactly when no error is expected; on failure, the message is printed.
    QVERIFY2(loaded == error.isEmpty(), qPrintable(message));
    if (!loaded) {
        // Every load error begins with the path given and ": ", whatever the cause.
        QVERIFY2(message.startsWith(path + ": "), qPrintable(message));
        QVERIFY2(message.contains(error), qPrintable(message));
    }
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestConfigurationFile)
#include "tst_configurationfile.moc"
