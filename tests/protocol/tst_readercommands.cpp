/*
 * Exercises the reader command layer: building AT command bytes from a ReaderConfig, splitting
 * reply payloads into lines, parsing lines into ReplyLine values, judging whole replies through
 * ReplyCheck, applying parsed lines back onto a config, and masking key values in logged bytes.
 * Each check is a pair: a _data slot fills a QtTest table, and the matching slot fetches the
 * columns in the same order and compares them. Enum values travel through the tables as int, and
 * whole records travel as registered metatypes. The helpers orNone, describe and startConfig turn
 * optional fields and whole records into values that QCOMPARE can compare and print.
 */
#include "readercommands.h"
#include "replycheck.h"

#include <QtTest>

#include <climits>
#include <functional>

using namespace ReaderCommands;

// Registering both types lets QTest::addColumn and QFETCH carry whole ReaderConfig and
// WriteSections values as table cells; without it the column declarations in applyReplyLine_data
// and writeCommands_data do not compile.
Q_DECLARE_METATYPE(ReaderCommands::ReaderConfig)
Q_DECLARE_METATYPE(ReaderCommands::WriteSections)

// -1 in a table stands for "no value": the window then falls back to its own.
static int orNone(const std::optional<int> &value)
{
    // An empty optional compares as -1 in the int columns, so a table expects an absent value by
    // writing -1; for example, parity code 7 leaves parityIndex empty and its row expects -1.
    return value.value_or(-1);
}

// Each private slot is one test function. QTest runs a slot named X_data just before X and runs X
// once per row it adds.
class TestReaderCommands : public QObject
{
    Q_OBJECT

private slots:
    void fixedCommands();
    void connectivityWrite_data();
    void connectivityWrite();
    void deviceWrite_data();
    void deviceWrite();
    void keysWrite_data();
    void keysWrite();
    void formatWrite_data();
    void formatWrite();
    void formatFits_data();
    void formatFits();
    void replyLines_data();
    void replyLines();
    void errorReply_data();
    void errorReply();
    void parseLine_data();
    void parseLine();
    void parseConnectivity_data();
    void parseConnectivity();
    void replyVerdict_data();
    void replyVerdict();
    void applyReplyLine_data();
    void applyReplyLine();
    void readCommands();
    void writeCommands_data();
    void writeCommands();
    void maskKeys_data();
    void maskKeys();
    void maskKeysAnywhere_data();
    void maskKeysAnywhere();
};

// Each constant is wrapped in QByteArray so the comparison checks bytes and not pointers.
// ReadDevice joins five queries behind a single AT prefix, separated by ';'.
void TestReaderCommands::fixedCommands()
{
    QCOMPARE(QByteArray(ReadConnectivity), QByteArray("AT+[?"));
    QCOMPARE(QByteArray(ReadDevice), QByteArray("AT+L?;+Z?;+G?;+T?;+SCAN?"));
    QCOMPARE(QByteArray(ReadKeys), QByteArray("AT+K?"));
    QCOMPARE(QByteArray(ReadFormat), QByteArray("AT+F?"));
    QCOMPARE(QByteArray(Apply), QByteArray("AT+P"));
    QCOMPARE(QByteArray(FirmwareUpgrade), QByteArray("AT+X"));
}

// Field order in the written command: address, stop code, parity, a fixed 8 for data bits, a
// blank, the baud rate, then the timeout. All numbers are plain decimal with no padding.
void TestReaderCommands::connectivityWrite_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("stopCode");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("one blank after the 8 only")
            << 1 << 10 << 0 << 9600 << 10 << QByteArray("AT+[=1,10,0,8, 9600,10");
    // The spin box shows 0xfe; the reader wants decimal.
    QTest::newRow("upper ends, decimal address")
            << 254 << 20 << 2 << 256000 << 99 << QByteArray("AT+[=254,20,2,8, 256000,99");
    QTest::newRow("zeros unpadded")
            << 0 << 15 << 1 << 1200 << 0 << QByteArray("AT+[=0,15,1,8, 1200,0");
}

// Only the five connectivity fields are set on a default record, so connectivityWrite must build
// its text from those fields alone.
void TestReaderCommands::connectivityWrite()
{
    QFETCH(int, address);
    QFETCH(int, stopCode);
    QFETCH(int, parity);
    QFETCH(int, baud);
    QFETCH(int, timeout);
    QFETCH(QByteArray, command);
    ReaderConfig config;
    config.busAddress = address;
    config.stopBitsCode = stopCode;
    config.parity = parity;
    config.baudRate = baud;
    config.linkTimeout = timeout;
    QCOMPARE(ReaderCommands::connectivityWrite(config), command);
}

// LED and buzzer are written as bare 0 or 1, gain needs '=', and the interval is bare. Scan on
// power-up is written as SCAN2 when on and SCAN0 when off, with no '='.
void TestReaderCommands::deviceWrite_data()
{
    QTest::addColumn<bool>("led");
    QTest::addColumn<bool>("buzzer");
    QTest::addColumn<int>("gain");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("scan on is 2") << true << false << 33 << 500 << true
                                  << QByteArray("AT+L1;+Z0;+G=33;+T500;+SCAN2");
    QTest::newRow("all off") << false << true << 18 << 0 << false
                             << QByteArray("AT+L0;+Z1;+G=18;+T0;+SCAN0");
    QTest::newRow("upper ends") << true << true << 48 << 65535 << true
                                << QByteArray("AT+L1;+Z1;+G=48;+T65535;+SCAN2");
}

// Any field not set here keeps its default, so deviceWrite must read only the five device fields.
void TestReaderCommands::deviceWrite()
{
    QFETCH(bool, led);
    QFETCH(bool, buzzer);
    QFETCH(int, gain);
    QFETCH(int, interval);
    QFETCH(bool, scan);
    QFETCH(QByteArray, command);
    ReaderConfig config;
    config.ledEnabled = led;
    config.buzzerEnabled = buzzer;
    config.gain = gain;
    config.scanInterval = interval;
    config.scanOnPowerUp = scan;
    QCOMPARE(ReaderCommands::deviceWrite(config), command);
}

// The classic key follows its type letter directly after AT+K. The ultralight key is appended as
// ;+KU and the plus key as ;+KX, each only when present and always in that order.
void TestReaderCommands::keysWrite_data()
{
    QTest::addColumn<char>("type");
    QTest::addColumn<QString>("classic");
    QTest::addColumn<bool>("hasUltralight");
    QTest::addColumn<bool>("hasPlus");
    QTest::addColumn<QByteArray>("command");
    const QString classic = QStringLiteral("A0A1A2A3A4A5");
    QTest::newRow("classic only") << 'A' << classic << false << false
                                  << QByteArray("AT+KAA0A1A2A3A4A5");
    QTest::newRow("all three") << 'B' << classic << true << true
                               << QByteArray("AT+KBA0A1A2A3A4A5;+KU0011AABB;+KX"
                                             "00112233445566778899AABBCCDDEEFF");
    QTest::newRow("ultralight only")
            << 'A' << classic << true << false << QByteArray("AT+KAA0A1A2A3A4A5;+KU0011AABB");
    QTest::newRow("plus only") << 'B' << classic << false << true
                               << QByteArray("AT+KBA0A1A2A3A4A5;+KX"
                                             "00112233445566778899AABBCCDDEEFF");
    // The fields' texts go out as they stand, whatever their length.
    QTest::newRow("short key unchecked")
            << 'A' << QStringLiteral("FF") << false << false << QByteArray("AT+KAFF");
}

// The two optional keys stay empty unless the row asks for them, so the "classic only" row checks
// that an absent key adds nothing.
void TestReaderCommands::keysWrite()
{
    QFETCH(char, type);
    QFETCH(QString, classic);
    QFETCH(bool, hasUltralight);
    QFETCH(bool, hasPlus);
    QFETCH(QByteArray, command);
    ReaderConfig config;
    config.classicKeyType = type;
    config.classicKey = classic;
    if (hasUltralight)
        config.ultralightKey = QStringLiteral("0011AABB");
    if (hasPlus)
        config.plusKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    QCOMPARE(ReaderCommands::keysWrite(config), command);
}

void TestReaderCommands::formatWrite_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("plain") << QStringLiteral("%u") << QByteArray("AT+F=%u");
    QTest::newRow("markers kept") << QStringLiteral("%1 test") << QByteArray("AT+F=%1 test");
    QTest::newRow("empty") << QString() << QByteArray("AT+F=");
    QTest::newRow("latin-1 byte") << QStringLiteral("caf\u00e9") << QByteArray("AT+F=caf\xe9");
    QTest::newRow("outside latin-1") << QStringLiteral("\u0434\u0430") << QByteArray("AT+F=??");
}

void TestReaderCommands::formatWrite()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, command);
    ReaderConfig config;
    config.outputFormat = format;
    QCOMPARE(ReaderCommands::formatWrite(config), command);
}

// The limit is at 32: 32 characters fit and 33 do not, whatever the characters are.
void TestReaderCommands::formatFits_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("fits");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("32") << QString(32, QLatin1Char('x')) << true;
    QTest::newRow("33") << QString(33, QLatin1Char('x')) << false;
    // One byte each once converted, so the limit counts characters, not UTF-8 bytes.
    QTest::newRow("32 outside latin-1") << QString(32, QChar(0x0434)) << true;
    QTest::newRow("33 outside latin-1") << QString(33, QChar(0x0434)) << false;
}

void TestReaderCommands::formatFits()
{
    QFETCH(QString, format);
    QFETCH(bool, fits);
    QCOMPARE(ReaderCommands::formatFits(format), fits);
}

// Lines split only on CR LF, and empty lines are dropped. A lone LF or CR stays inside its line,
// and an unterminated last line is kept. The first NUL ends the payload. Bytes are read as
// Latin-1. The explicit lengths 17 and 6 are needed because a QByteArray built from a literal
// alone stops at the first NUL: "+F=abc" is 6 bytes, NUL 1, "junk" 4, then three pairs of 2 make
// 17.
void TestReaderCommands::replyLines_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty lines dropped")
            << QByteArray("\r\n+L1\r\n\r\nOK\r\n") << QStringList {"+L1", "OK"};
    QTest::newRow("lone LF does not split") << QByteArray("+L1\nOK\r\n") << QStringList {"+L1\nOK"};
    QTest::newRow("lone CR stays") << QByteArray("a\r\r\nb") << QStringList {"a\r", "b"};
    QTest::newRow("last line unterminated") << QByteArray("+L1\r\nOK") << QStringList {"+L1", "OK"};
    QTest::newRow("ends at NUL") << QByteArray("+F=abc\0junk\r\nOK\r\n", 17)
                                 << QStringList {"+F=abc"};
    QTest::newRow("NUL first") << QByteArray("\0+L1\r\n", 6) << QStringList();
    QTest::newRow("empty payload") << QByteArray() << QStringList();
    QTest::newRow("latin-1") << QByteArray("+F=\xe9\r\n") << QStringList {"+F=\u00e9"};
}

void TestReaderCommands::replyLines()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, lines);
    QCOMPARE(ReaderCommands::replyLines(payload), lines);
}

// A reply is an error only when some whole line is exactly "ERROR". Case changes, a leading blank
// or a trailing code all count as no error, and so does an empty list.
void TestReaderCommands::errorReply_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("error");
    QTest::newRow("OK") << QStringList {"OK"} << false;
    QTest::newRow("nothing") << QStringList() << false;
    QTest::newRow("ERROR among others") << QStringList {"+L1", "ERROR", "OK"} << true;
    QTest::newRow("ERROR alone") << QStringList {"ERROR"} << true;
    QTest::newRow("ERROR with a code") << QStringList {"ERROR 5"} << false;
    QTest::newRow("lower case") << QStringList {"error"} << false;
    QTest::newRow("leading blank") << QStringList {" ERROR"} << false;
}

void TestReaderCommands::errorReply()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, error);
    QCOMPARE(isErrorReply(lines), error);
}

// The table has eight columns. Rows made by row carry no fault and an empty field name. Rows made
// by bad always expect on false, key type 'A' and empty text.
void TestReaderCommands::parseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("number");
    QTest::addColumn<char>("keyType");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("field");

    const QString key12 = QStringLiteral("0123456789AB");
    const QString key8 = QStringLiteral("01234567");
    const QString key32 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    // The defaults give the expected values of an untouched ReplyLine, so each row names only the
    // values its line should set.
    auto row = [](const char *name, const QString &line, ReplyLine::Kind kind, bool on = false,
                  int number = 0, char keyType = 'A', const QString &text = QString()) {
        QTest::newRow(name) << line << int(kind) << on << number << keyType << text
                            << int(ValueFault::None) << QString();
    };
    // A value its field cannot take: the number as it came (0 for no number), and the field.
    auto bad = [](const char *name, const QString &line, ReplyLine::Kind kind, int number,
                  ValueFault fault, const char *field) {
        QTest::newRow(name) << line << int(kind) << false << number << 'A' << QString()
                            << int(fault) << QString::fromLatin1(field);
    };

    row("connectivity", QStringLiteral("+[=1,10,0,8, 9600,10"), ReplyLine::Connectivity);
    // Only a value of exactly "1" turns the LED on. An empty value, "11", or "1" followed by LF
    // and more text still parse as an Led line, with on false and no fault.
    row("LED on", QStringLiteral("+L1"), ReplyLine::Led, true);
    row("LED off", QStringLiteral("+L0"), ReplyLine::Led, false);
    row("LED empty", QStringLiteral("+L"), ReplyLine::Led, false);
    row("LED 11", QStringLiteral("+L11"), ReplyLine::Led, false);
    row("LED with LF inside", QStringLiteral("+L1\nOK"), ReplyLine::Led, false);
    row("buzzer on", QStringLiteral("+Z1"), ReplyLine::Buzzer, true);
    row("buzzer off", QStringLiteral("+Z0"), ReplyLine::Buzzer, false);
    // Gain accepts 18 to 48 inclusive. The three rows cover the middle and both ends; 17 and 49,
    // just past them, appear below as out of range.
    row("gain", QStringLiteral("+G=33"), ReplyLine::Gain, false, 33);
    row("gain, lowest", QStringLiteral("+G=18"), ReplyLine::Gain, false, 18);
    row("gain, highest", QStringLiteral("+G=48"), ReplyLine::Gain, false, 48);
    // Short aliases keep the bad rows to one line each. OutOfRange keeps the number as parsed,
    // while NotANumber reports 0.
    const ValueFault NaN = ValueFault::NotANumber;
    const ValueFault Out = ValueFault::OutOfRange;
    bad("gain below range", QStringLiteral("+G=5"), ReplyLine::Gain, 5, Out, "device.gain");
    bad("gain just below range", QStringLiteral("+G=17"), ReplyLine::Gain, 17, Out, "device.gain");
    bad("gain just above range", QStringLiteral("+G=49"), ReplyLine::Gain, 49, Out, "device.gain");
    bad("gain far above range", QStringLiteral("+G=999"), ReplyLine::Gain, 999, Out, "device.gain");
    bad("gain negative", QStringLiteral("+G=-5"), ReplyLine::Gain, -5, Out, "device.gain");
    // Text, an empty value, or trailing characters after the digits make the whole value no
    // number, not a partial one: "33x" gives 0, not 33.
    bad("gain not a number", QStringLiteral("+G=abc"), ReplyLine::Gain, 0, NaN, "device.gain");
    bad("gain empty", QStringLiteral("+G="), ReplyLine::Gain, 0, NaN, "device.gain");
    bad("gain with trailing text", QStringLiteral("+G=33x"), ReplyLine::Gain, 0, NaN,
        "device.gain");
    // 2147483648 is one past INT_MAX. It counts as no number rather than out of range, so the
    // number column is 0 and not a clipped value.
    bad("gain beyond int is no number", QStringLiteral("+G=2147483648"), ReplyLine::Gain, 0, NaN,
        "device.gain");
    // Without '=' the line is not a gain line at all and is ignored without a fault.
    row("gain without =", QStringLiteral("+G33"), ReplyLine::Ignored);
    // The interval has no '=' and accepts 0 to 65535. Going one past, to 65536, is out of range
    // with the number kept.
    row("interval", QStringLiteral("+T500"), ReplyLine::ScanInterval, false, 500);
    row("interval, zero", QStringLiteral("+T0"), ReplyLine::ScanInterval, false, 0);
    row("interval, highest", QStringLiteral("+T65535"), ReplyLine::ScanInterval, false, 65535);
    bad("interval above range", QStringLiteral("+T65536"), ReplyLine::ScanInterval, 65536, Out,
        "device.scanIntervalMs");
    bad("interval negative", QStringLiteral("+T-1"), ReplyLine::ScanInterval, -1, Out,
        "device.scanIntervalMs");
    bad("interval not a number", QStringLiteral("+Tabc"), ReplyLine::ScanInterval, 0, NaN,
        "device.scanIntervalMs");
    bad("interval empty", QStringLiteral("+T"), ReplyLine::ScanInterval, 0, NaN,
        "device.scanIntervalMs");
    // This value cannot fit in an int, so, as with gain, it is reported as no number with 0.
    bad("interval beyond int is no number", QStringLiteral("+T99999999999"),
        ReplyLine::ScanInterval, 0, NaN, "device.scanIntervalMs");
    // A classic key line is +A or +B followed by exactly 12 characters, and the letter becomes
    // keyType. Ultralight keys need exactly 8 characters and plus keys exactly 32. Any other
    // length is ignored without a fault.
    row("key A", QStringLiteral("+A") + key12, ReplyLine::ClassicKey, false, 0, 'A', key12);
    row("key B", QStringLiteral("+B") + key12, ReplyLine::ClassicKey, false, 0, 'B', key12);
    // Twelve characters follow "+A" here, but the first is '=', and such a line is ignored.
    row("key A with =", QStringLiteral("+A=") + key12.left(11), ReplyLine::Ignored);
    row("key A short", QStringLiteral("+A") + key12.left(10), ReplyLine::Ignored);
    row("key B long", QStringLiteral("+B") + key12 + QLatin1Char('C'), ReplyLine::Ignored);
    row("ultralight", QStringLiteral("+U") + key8, ReplyLine::UltralightKey, false, 0, 'A', key8);
    row("ultralight short", QStringLiteral("+U") + key8.left(6), ReplyLine::Ignored);
    row("plus", QStringLiteral("+X") + key32, ReplyLine::PlusKey, false, 0, 'A', key32);
    row("plus short", QStringLiteral("+X") + key32.left(31), ReplyLine::Ignored);
    // Any value after "+SCAN=" other than "0" means on, including 2 and an empty value. The form
    // without '=' is ignored.
    row("scan off", QStringLiteral("+SCAN=0"), ReplyLine::ScanOnPowerUp, false);
    row("scan 1", QStringLiteral("+SCAN=1"), ReplyLine::ScanOnPowerUp, true);
    row("scan 2", QStringLiteral("+SCAN=2"), ReplyLine::ScanOnPowerUp, true);
    row("scan empty", QStringLiteral("+SCAN="), ReplyLine::ScanOnPowerUp, true);
    // The format text after "+F=" is taken verbatim, including '%' markers, and an empty text
    // gives an empty string.
    row("format as it stands", QStringLiteral("+F=%1 test"), ReplyLine::OutputFormat, false, 0, 'A',
        QStringLiteral("%1 test"));
    row("format empty", QStringLiteral("+F="), ReplyLine::OutputFormat, false, 0, 'A', QString());
    // Lines with no known prefix, the lower-case "+l1", and an ERROR carrying a code are all
    // ignored; none of them is a fault.
    row("OK", QStringLiteral("OK"), ReplyLine::Ignored);
    row("ERROR with a code", QStringLiteral("ERROR 5"), ReplyLine::Ignored);
    row("lower-case prefix", QStringLiteral("+l1"), ReplyLine::Ignored);
    row("scan without =", QStringLiteral("+SCAN2"), ReplyLine::Ignored);
}

// The key type is compared only for classic key rows, since this table makes no claim about it for
// other kinds.
void TestReaderCommands::parseLine()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(bool, on);
    QFETCH(int, number);
    QFETCH(char, keyType);
    QFETCH(QString, text);
    QFETCH(int, fault);
    QFETCH(QString, field);
    const ReplyLine parsed = ReaderCommands::parseLine(line);
    QCOMPARE(int(parsed.kind), kind);
    QCOMPARE(parsed.on, on);
    QCOMPARE(parsed.number, number);
    if (kind == ReplyLine::ClassicKey)
        QCOMPARE(parsed.keyType, keyType);
    QCOMPARE(parsed.text, text);
    QCOMPARE(int(parsed.fault), fault);
    QCOMPARE(parsed.badField, field);
    // A reply holding the line is malformed as a whole, and names the line and its field.
    const std::optional<MalformedLine> malformed
            = malformedLine({QStringLiteral("+L1"), line, QStringLiteral("OK")});
    // The bad line sits between two good ones, so malformedLine must pick out the faulty line
    // itself. A result exists exactly when parseLine reported a fault, and fieldValues must know
    // every field name that can be reported.
    QCOMPARE(malformed.has_value(), fault != int(ValueFault::None));
    if (malformed) {
        QCOMPARE(malformed->line, line);
        QCOMPARE(malformed->field, field);
        QVERIFY(!fieldValues(field).isEmpty());
    }
}

// stopIndex maps stop codes 10, 15 and 20 to 0, 1 and 2, and parity 0 to 2 maps to the same index.
// A list without exactly six items gives the defaults: no address, stop index 0, parity 0, no baud
// rate and timeout 10. Ranges shown by the rows are address 0 to 254, baud 1200 to 256000 and
// timeout 0 to 99.
void TestReaderCommands::parseConnectivity_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("stopIndex");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("field");
    const int None = int(ValueFault::None);
    const int NaN = int(ValueFault::NotANumber);
    const int Out = int(ValueFault::OutOfRange);
    const QString noField;
    QTest::newRow("as written") << "1,10,0,8, 9600,10" << true << 1 << 0 << 0 << 9600 << 10 << None
                                << noField;
    // Empty items are removed before counting: eight items minus one empty one leaves the six
    // expected.
    QTest::newRow("empty item dropped")
            << "1,,10,0,8,9600,10" << true << 1 << 0 << 0 << 9600 << 10 << None << noField;
    // A wrong count is no value of a field: the defaults, and the window's own warning.
    QTest::newRow("five items: defaults")
            << "1,10,0,8,9600" << false << -1 << 0 << 0 << -1 << 10 << None << noField;
    QTest::newRow("seven items: defaults")
            << "1,10,0,8,9600,10,1" << false << -1 << 0 << 0 << -1 << 10 << None << noField;
    QTest::newRow("empty list: defaults")
            << "" << false << -1 << 0 << 0 << -1 << 10 << None << noField;
    QTest::newRow("2 stop, even") << "95,20,2,8,115200,50" << true << 95 << 2 << 2 << 115200 << 50
                                  << None << noField;
    QTest::newRow("upper ends") << "254,15,1,8,256000,99" << true << 254 << 1 << 1 << 256000 << 99
                                << None << noField;
    QTest::newRow("lower ends") << "0,10,0,8,1200,0" << true << 0 << 0 << 0 << 1200 << 0 << None
                                << noField;
    QTest::newRow("white space around items")
            << " 5 , 15 , 1 ,8, 9600 , 7 " << true << 5 << 1 << 1 << 9600 << 7 << None << noField;
    // The data bits are not read, so they cannot make the list malformed.
    QTest::newRow("data bits not read")
            << "1,10,0,x,9600,10" << true << 1 << 0 << 0 << 9600 << 10 << None << noField;

    // Numbers out of range: malformed, the numbers kept for a form that clamps them.
    QTest::newRow("parity out of range kept") << "1,15,7,8,9600,10" << true << 1 << 1 << -1 << 9600
                                              << 10 << Out << "connectivity.parity";
    QTest::newRow("address 255") << "255,10,0,8,9600,10" << true << 255 << 0 << 0 << 9600 << 10
                                 << Out << "connectivity.address";
    // Code 12 is none of 10, 15 or 20. The stop index falls back to 0 and the field is named.
    QTest::newRow("stop code 12") << "1,12,0,8,9600,10" << true << 1 << 0 << 0 << 9600 << 10 << Out
                                  << "connectivity.stopBits";
    QTest::newRow("baud below range")
            << "1,10,0,8,300,10" << true << 1 << 0 << 0 << 300 << 10 << Out << "connectivity.baud";
    QTest::newRow("baud above range") << "1,10,0,8,256001,10" << true << 1 << 0 << 0 << 256001 << 10
                                      << Out << "connectivity.baud";
    QTest::newRow("link timeout 100") << "1,10,0,8,9600,100" << true << 1 << 0 << 0 << 9600 << 100
                                      << Out << "connectivity.linkTimeoutMs";
    // Both the address 300 and the parity 9 are out of range, and only the first field in list
    // order is named. The parity index is still left empty.
    QTest::newRow("first of several named") << "300,10,9,8,9600,10" << true << 300 << 0 << -1
                                            << 9600 << 10 << Out << "connectivity.address";
    // Above the largest int: saturates so the spin box clamps it to its maximum.
    QTest::newRow("address above int") << "4294967295,10,0,8,3000000000,10" << true << INT_MAX << 0
                                       << 0 << INT_MAX << 10 << Out << "connectivity.address";

    // An item that is no number: the whole list stands for nothing, the defaults in its place.
    QTest::newRow("not numbers") << "x,12,0,8,y,z" << true << -1 << 0 << 0 << -1 << 10 << NaN
                                 << "connectivity.address";
    // A leading '-' or '+' makes the item no number. The address is named because it is the first
    // such item.
    QTest::newRow("signs are not unsigned numbers")
            << "-1,+15,-1,8,-9600,+7" << true << -1 << 0 << 0 << -1 << 10 << NaN
            << "connectivity.address";
    QTest::newRow("stop code non-number, the rest ignored")
            << "3,abc,1,8,19200,0" << true << -1 << 0 << 0 << -1 << 10 << NaN
            << "connectivity.stopBits";
    // The address 300 comes first and is out of range, but the later non-number baud is the field
    // named, and the whole list falls back to its defaults.
    QTest::newRow("no number outweighs out of range")
            << "300,10,0,8,fast,10" << true << -1 << 0 << 0 << -1 << 10 << NaN
            << "connectivity.baud";
    // Unlike a truly empty item, an item holding only a blank is not dropped: trimmed, it is empty
    // text, and so no number.
    QTest::newRow("blank item is no number")
            << "1,10,0,8, ,10" << true << -1 << 0 << 0 << -1 << 10 << NaN << "connectivity.baud";
    // Beyond 32 bits an item is no number.
    QTest::newRow("items beyond 32 bits")
            << "99999999999,10,0,8,4294967296,99999999999" << true << -1 << 0 << 0 << -1 << 10
            << NaN << "connectivity.address";
}

// isDefaults must hold exactly when the item count is wrong or some item is no number.
// Out-of-range values keep the parsed numbers, so they are not defaults.
void TestReaderCommands::parseConnectivity()
{
    QFETCH(QString, list);
    QFETCH(bool, wellFormed);
    QFETCH(int, address);
    QFETCH(int, stopIndex);
    QFETCH(int, parity);
    QFETCH(int, baud);
    QFETCH(int, timeout);
    QFETCH(int, fault);
    QFETCH(QString, field);
    const ConnectivityReply reply = ReaderCommands::parseConnectivity(list);
    QCOMPARE(reply.wellFormed, wellFormed);
    QCOMPARE(int(reply.fault), fault);
    QCOMPARE(reply.badField, field);
    QCOMPARE(reply.isDefaults(), !wellFormed || fault == int(ValueFault::NotANumber));
    QCOMPARE(orNone(reply.busAddress), address);
    QCOMPARE(reply.stopBitsIndex, stopIndex);
    QCOMPARE(orNone(reply.parityIndex), parity);
    QCOMPARE(orNone(reply.baudRate), baud);
    QCOMPARE(reply.linkTimeout, timeout);

    // The same list inside a reply line comes out the same way.
    const ReplyLine line = ReaderCommands::parseLine(QStringLiteral("+[=") + list);
    // The "+[=" prefix makes parseLine give a Connectivity line, and the fault and field it
    // reports must match the direct parse.
    QCOMPARE(int(line.kind), int(ReplyLine::Connectivity));
    QCOMPARE(orNone(line.connectivity.busAddress), address);
    QCOMPARE(int(line.fault), fault);
    QCOMPARE(line.badField, field);
}

// judge gives one of three verdicts: a usable Reply, a Malformed reply holding a value its field
// cannot take, or an ErrorReply.
void TestReaderCommands::replyVerdict_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("verdict");

    const QByteArray device = ReadDevice;
    // Builds a complete device reply: LED, buzzer, gain, interval and scan lines, then OK, each
    // ending in CR LF, with only the gain and interval lines swapped in.
    auto deviceReply = [](const char *gain, const char *interval) {
        return QByteArray("+L1\r\n+Z0\r\n") + gain + "\r\n" + interval + "\r\n+SCAN=2\r\nOK\r\n";
    };
    QTest::newRow("device reply") << device << deviceReply("+G=33", "+T500")
                                  << int(ReplyCheck::Reply);
    // Each bad gain's own text serves as the row name. The values cover no number, empty,
    // negative, far above, and 17 just below the lowest 18.
    for (const char *gain : {"+G=abc", "+G=", "+G=-5", "+G=999", "+G=17"})
        QTest::newRow(gain) << device << deviceReply(gain, "+T500") << int(ReplyCheck::Malformed);
    for (const char *interval : {"+Tabc", "+T-1", "+T", "+T65536"})
        QTest::newRow(interval) << device << deviceReply("+G=33", interval)
                                << int(ReplyCheck::Malformed);
    QTest::newRow("connectivity reply")
            << QByteArray(ReadConnectivity) << QByteArray("+[=95,10,0,8,115200,10\r\nOK\r\n")
            << int(ReplyCheck::Reply);
    // Inside a full reply, one out-of-range connectivity item or one non-number item is enough to
    // make the whole reply Malformed.
    QTest::newRow("connectivity, stop code 12")
            << QByteArray(ReadConnectivity) << QByteArray("+[=95,12,0,8,115200,10\r\nOK\r\n")
            << int(ReplyCheck::Malformed);
    QTest::newRow("connectivity, baud no number")
            << QByteArray(ReadConnectivity) << QByteArray("+[=95,10,0,8,fast,10\r\nOK\r\n")
            << int(ReplyCheck::Malformed);
    // The window has its own warning and defaults for a list of the wrong length.
    QTest::newRow("connectivity, five items")
            << QByteArray(ReadConnectivity) << QByteArray("+[=95,10,0,8,115200\r\nOK\r\n")
            << int(ReplyCheck::Reply);
    // Any reply's lines are applied, so a bad value in the reply to another query counts.
    QTest::newRow("bad gain in the keys reply")
            << QByteArray(ReadKeys) << QByteArray("+A0123456789AB\r\n+G=abc\r\nOK\r\n")
            << int(ReplyCheck::Malformed);
    // A reply with only a bad gain line and OK, and none of the other device lines, is still
    // judged Malformed rather than a plain Reply.
    QTest::newRow("malformed and incomplete")
            << device << QByteArray("+G=abc\r\nOK\r\n") << int(ReplyCheck::Malformed);
    // When ERROR appears, the verdict is ErrorReply even though the gain line before it is
    // malformed.
    QTest::newRow("ERROR first") << device << QByteArray("+G=abc\r\nERROR\r\n")
                                 << int(ReplyCheck::ErrorReply);
    // The identification is text for a person, never applied.
    QTest::newRow("identification")
            << QByteArray(Identify) << QByteArray("Tagvane\r\n+Tabc\r\nOK\r\n")
            << int(ReplyCheck::Reply);
}

void TestReaderCommands::replyVerdict()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, payload);
    QFETCH(int, verdict);
    QCOMPARE(int(ReplyCheck::judge(command, payload)), verdict);
}

// Every field in one line, so a failed comparison shows what differs.
static QString describe(const ReaderConfig &c)
{
    // The last arg call fills %12 to %15 in one pass. A substituted text such as an output format
    // "%1 test" is therefore not rescanned, whereas chained single-argument calls would replace
    // its "%1" again. The key type is passed as a character, not as its code.
    return QStringLiteral("addr %1 stop %2 parity %3 baud %4 timeout %5 led %6 buzz %7 gain %8 "
                          "scan %9 interval %10 key %11:%12 ul %13 plus %14 format [%15]")
            .arg(c.busAddress)
            .arg(c.stopBitsCode)
            .arg(c.parity)
            .arg(c.baudRate)
            .arg(c.linkTimeout)
            .arg(c.ledEnabled)
            .arg(c.buzzerEnabled)
            .arg(c.gain)
            .arg(c.scanOnPowerUp)
            .arg(c.scanInterval)
            .arg(QLatin1Char(c.classicKeyType))
            .arg(c.classicKey, c.ultralightKey.value_or(QStringLiteral("-")),
                 c.plusKey.value_or(QStringLiteral("-")), c.outputFormat);
}

// A record unlike the defaults, so a line that touches the wrong field shows.
static ReaderConfig startConfig()
{
    // Neither the ultralight key nor the plus key is set, so rows that report them show up as new
    // values. LED, buzzer and scan stay at their defaults.
    ReaderConfig c;
    c.busAddress = 7;
    c.stopBitsCode = 20;
    c.parity = 1;
    c.baudRate = 19200;
    c.linkTimeout = 30;
    c.gain = 40;
    c.scanInterval = 250;
    c.classicKey = QStringLiteral("000000000000");
    c.outputFormat = QStringLiteral("old");
    return c;
}

// Each row's expected record is startConfig changed by the row's lambda, so the lambda states only
// the fields its line should alter.
void TestReaderCommands::applyReplyLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<ReaderConfig>("expected");

    auto row = [](const char *name, const QString &line,
                  const std::function<void(ReaderConfig &)> &change) {
        ReaderConfig expected = startConfig();
        change(expected);
        QTest::newRow(name) << line << expected;
    };
    const QString key8 = QStringLiteral("01234567");
    const QString key32 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

    // The comma operator chains assignments inside one statement. Parity index 0 becomes parity
    // code 0, and stop index 0 becomes code 10.
    row("connectivity", QStringLiteral("+[=1,10,0,8, 9600,10"), [](ReaderConfig &c) {
        c.busAddress = 1, c.stopBitsCode = 10, c.parity = 0, c.baudRate = 9600, c.linkTimeout = 10;
    });
    row("connectivity, parity out of range kept", QStringLiteral("+[=1,15,7,8,9600,10"),
        [](ReaderConfig &c) {
            // Parity keeps the start value 1 because an out-of-range parity gives no index to
            // apply. The other four fields are applied.
            c.busAddress = 1, c.stopBitsCode = 15, c.baudRate = 9600, c.linkTimeout = 10;
        });
    // Address and speed come from the link, as the window takes them from the communicator.
    row("connectivity, five items: defaults", QStringLiteral("+[=1,10,0,8,9600"),
        [](ReaderConfig &c) {
            // 0x21 and 57600 are the link values that applyReplyLine is given below. The stop
            // code, parity and DefaultLinkTimeout are the fallbacks used when the list stands for
            // nothing.
            c.busAddress = 0x21, c.stopBitsCode = 10, c.parity = 0, c.baudRate = 57600;
            c.linkTimeout = DefaultLinkTimeout;
        });
    row("connectivity, not numbers", QStringLiteral("+[=x,12,0,8,y,z"), [](ReaderConfig &c) {
        c.busAddress = 0x21, c.stopBitsCode = 10, c.parity = 0, c.baudRate = 57600;
        c.linkTimeout = DefaultLinkTimeout;
    });
    // Out-of-range numbers are clamped into the fields' ranges: the saturated address goes to
    // MaxBusAddress, baud 300 to MinBaudRate and timeout 500 to MaxLinkTimeout. Stop code 20 and
    // parity 2 are in range and kept.
    row("connectivity beyond the fields' ranges", QStringLiteral("+[=4294967295,20,2,8,300,500"),
        [](ReaderConfig &c) {
            c.busAddress = MaxBusAddress, c.stopBitsCode = 20, c.parity = 2;
            c.baudRate = MinBaudRate, c.linkTimeout = MaxLinkTimeout;
        });
    // 3000000000 first saturates to INT_MAX and is then clamped to MaxBaudRate. A timeout of 0 is
    // in range and kept.
    row("baud above range", QStringLiteral("+[=1,10,0,8,3000000000,0"), [](ReaderConfig &c) {
        c.busAddress = 1, c.stopBitsCode = 10, c.parity = 0, c.baudRate = MaxBaudRate;
        c.linkTimeout = 0;
    });
    row("LED on", QStringLiteral("+L1"), [](ReaderConfig &c) { c.ledEnabled = true; });
    row("buzzer on", QStringLiteral("+Z1"), [](ReaderConfig &c) { c.buzzerEnabled = true; });
    row("gain", QStringLiteral("+G=33"), [](ReaderConfig &c) { c.gain = 33; });
    // Out-of-range gain is clamped to MinGain or MaxGain, and a non-number gain is also set to
    // MinGain. A non-number interval is set to 0, and an interval above range to MaxScanInterval.
    row("gain below range", QStringLiteral("+G=5"), [](ReaderConfig &c) { c.gain = MinGain; });
    row("gain above range", QStringLiteral("+G=60"), [](ReaderConfig &c) { c.gain = MaxGain; });
    row("gain not a number", QStringLiteral("+G=abc"), [](ReaderConfig &c) { c.gain = MinGain; });
    row("interval", QStringLiteral("+T500"), [](ReaderConfig &c) { c.scanInterval = 500; });
    row("interval above range", QStringLiteral("+T70000"),
        [](ReaderConfig &c) { c.scanInterval = MaxScanInterval; });
    row("interval not a number", QStringLiteral("+Tabc"),
        [](ReaderConfig &c) { c.scanInterval = 0; });
    row("scan on", QStringLiteral("+SCAN=2"), [](ReaderConfig &c) { c.scanOnPowerUp = true; });
    row("key B", QStringLiteral("+B0123456789AB"), [](ReaderConfig &c) {
        c.classicKeyType = 'B', c.classicKey = QStringLiteral("0123456789AB");
    });
    row("ultralight key reported", QStringLiteral("+U") + key8,
        [key8](ReaderConfig &c) { c.ultralightKey = key8; });
    // A key of the wrong length parses as Ignored, so the record is unchanged and the ultralight
    // key stays absent.
    row("ultralight key too short", QStringLiteral("+U012345"), [](ReaderConfig &) {});
    row("plus key reported", QStringLiteral("+X") + key32,
        [key32](ReaderConfig &c) { c.plusKey = key32; });
    row("format as it stands", QStringLiteral("+F=%1 test"),
        [](ReaderConfig &c) { c.outputFormat = QStringLiteral("%1 test"); });
    row("OK", QStringLiteral("OK"), [](ReaderConfig &) {});
}

// The third argument gives the link's address and baud rate, {0x21, 57600}. Comparing the describe
// strings means a failure prints every field of both records.
void TestReaderCommands::applyReplyLine()
{
    QFETCH(QString, line);
    QFETCH(ReaderConfig, expected);
    ReaderConfig config = startConfig();
    ReaderCommands::applyReplyLine(ReaderCommands::parseLine(line), config, {0x21, 57600});
    QCOMPARE(describe(config), describe(expected));
}

// Only the four configuration queries are returned, in connectivity, device, keys, format order,
// with neither Identify nor the Apply or upgrade commands.
void TestReaderCommands::readCommands()
{
    const QList<QByteArray> expected = {"AT+[?", "AT+L?;+Z?;+G?;+T?;+SCAN?", "AT+K?", "AT+F?"};
    QCOMPARE(ReaderCommands::readCommands(), expected);
}

// The WriteSections braces list connectivity, device, keys and format in that order. Each enabled
// section adds its command in that order, and "AT+P" always comes last, even when no section is
// on.
void TestReaderCommands::writeCommands_data()
{
    QTest::addColumn<WriteSections>("sections");
    QTest::addColumn<QList<QByteArray>>("expected");

    // These texts follow from the record set in writeCommands. Stop code and parity are never set,
    // yet appear as 10 and 0, the record's defaults. The plus key is absent, so keys ends after
    // ;+KU, and the unset buzzer writes +Z0.
    const QByteArray connectivity = "AT+[=1,10,0,8, 9600,10";
    const QByteArray device = "AT+L1;+Z0;+G=33;+T500;+SCAN2";
    const QByteArray keys = "AT+KB0123456789AB;+KU01234567";
    const QByteArray format = "AT+F=%u";
    QTest::newRow("all, in the window's order")
            << WriteSections {true, true, true, true}
            << QList<QByteArray> {connectivity, device, keys, format, "AT+P"};
    QTest::newRow("without connectivity") << WriteSections {false, true, true, true}
                                          << QList<QByteArray> {device, keys, format, "AT+P"};
    QTest::newRow("connectivity and format") << WriteSections {true, false, false, true}
                                             << QList<QByteArray> {connectivity, format, "AT+P"};
    QTest::newRow("nothing but apply") << WriteSections {} << QList<QByteArray> {"AT+P"};
}

void TestReaderCommands::writeCommands()
{
    QFETCH(WriteSections, sections);
    QFETCH(QList<QByteArray>, expected);
    ReaderConfig config;
    config.busAddress = 1;
    config.baudRate = 9600;
    config.linkTimeout = 10;
    config.ledEnabled = true;
    config.gain = 33;
    config.scanOnPowerUp = true;
    config.scanInterval = 500;
    config.classicKeyType = 'B';
    config.classicKey = QStringLiteral("0123456789AB");
    config.ultralightKey = QStringLiteral("01234567");
    config.outputFormat = QStringLiteral("%u");
    QCOMPARE(ReaderCommands::writeCommands(config, sections), expected);
}

// Every character of a key value is replaced by '*', keeping the length. In commands the key
// follows AT+KA, AT+KB, ;+KU or ;+KX; in replies it follows +A, +B, +U or +X at a line's start.
// Values of any length are masked. Bare LF also ends a line here, and a NUL inside a key is masked
// like any other byte.
void TestReaderCommands::maskKeys_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("masked");

    QTest::newRow("classic key written")
            << QByteArray("AT+KA112233445566") << QByteArray("AT+KA************");
    QTest::newRow("all three keys written")
            << QByteArray("AT+KBA1B2C3D4E5F6;+KU01020304;+KX00112233445566778899AABBCCDDEEFF")
            << QByteArray("AT+KB************;+KU********;+KX"
                          "********************************");
    QTest::newRow("key of the wrong length written")
            << QByteArray("AT+KA12;+KU") << QByteArray("AT+KA**;+KU");
    QTest::newRow("keys queried") << QByteArray("AT+K?") << QByteArray("AT+K?");
    QTest::newRow("other command") << QByteArray("AT+L1;+Z0;+G=33;+T100;+SCAN2")
                                   << QByteArray("AT+L1;+Z0;+G=33;+T100;+SCAN2");
    QTest::newRow("format line with a key-like text")
            << QByteArray("AT+F=+A112233445566") << QByteArray("AT+F=+A112233445566");
    QTest::newRow("key reply")
            << QByteArray("+A112233445566\r\n+U01020304\r\n+X00112233445566778899AABBCCDDEEFF"
                          "\r\nOK\r\n")
            << QByteArray("+A************\r\n+U********\r\n+X********************************"
                          "\r\nOK\r\n");
    QTest::newRow("B key, bare line feeds, no end")
            << QByteArray("+BFFFFFFFFFFFF\n+U1234") << QByteArray("+B************\n+U****");
    // "+A=1" has '=' after the letter, "+F=+A" has the marker mid-line, and a bare "+" or "+A" has
    // nothing after it, so none of these is changed.
    QTest::newRow("other reply lines") << QByteArray("+A=1\r\n+L1\r\n+F=+A\r\n+\r\n+A\r\nOK")
                                       << QByteArray("+A=1\r\n+L1\r\n+F=+A\r\n+\r\n+A\r\nOK");
    // "\000" is one NUL followed by "33". The five bytes after "+A" are masked: 2 + 5 + 2 = 9, the
    // same length as the payload.
    QTest::newRow("NUL inside a key")
            << QByteArray("+A11\00033\r\n", 9) << QByteArray("+A*****\r\n", 9);
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

// Key values never reach a monitor's table or its saved text, and nothing else is hidden.
void TestReaderCommands::maskKeys()
{
    // The second call uses '#' as the mask character and checks only that the length matches the
    // input.
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, masked);

    QCOMPARE(ReaderCommands::maskKeys(payload), masked);
    QCOMPARE(ReaderCommands::maskKeys(payload, '#').size(), payload.size());
}

// Unlike maskKeys, key markers are found anywhere in the bytes, such as after frame header bytes.
// Masking stops at the line end. The '_' after each hex escape ends that escape, since "\x05A"
// would be read as a single escape.
void TestReaderCommands::maskKeysAnywhere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("masked");

    QTest::newRow("key line behind a frame header")
            << QByteArray("~\x10_+A11223344\r\nOK") << QByteArray("~\x10_+A********\r\nOK");
    QTest::newRow("key command cut short")
            << QByteArray("\x05_AT+KA1122;+KU99") << QByteArray("\x05_AT+KA****;+KU**");
    QTest::newRow("a mask may not bleed past the value")
            << QByteArray("+X0011\r\n+L1") << QByteArray("+X****\r\n+L1");
    // "+A=" is not a key, and a trailing "+" with nothing after it is left as it is.
    QTest::newRow("nothing of a key") << QByteArray("+A=1;+G=33+") << QByteArray("+A=1;+G=33+");
}

// What was dropped from the line may hold the middle of a key reply; it is masked as well.
void TestReaderCommands::maskKeysAnywhere()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, masked);

    // The rows mix binary header bytes with text, so the result is compared as bytes, not as
    // lines.
    QCOMPARE(ReaderCommands::maskKeysAnywhere(bytes), masked);
}

// QTEST_APPLESS_MAIN runs the tests with no QCoreApplication, since nothing here needs an event
// loop. The .moc include supplies the meta-object code for the Q_OBJECT class declared in this
// file.
QTEST_APPLESS_MAIN(TestReaderCommands)
#include "tst_readercommands.moc"
