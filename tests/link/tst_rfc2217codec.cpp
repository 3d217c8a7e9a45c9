/*
 * Drives Rfc2217Codec with byte sequences written in hex. decode() splits what a Telnet-based RFC
 * 2217 server sends into serial data, parsed setting answers and bytes the client must send back.
 * The static setCommand() and escape() build outgoing bytes. The codec keeps parsing state between
 * calls, so every decode case runs twice on fresh codecs, once whole and once a byte at a time.
 * comPortAccepted() reports the server's latest word on the com-port option.
 */
#include "rfc2217codec.h"

#include <QtTest>

namespace {

struct Decoded
{
    QByteArray data;
    QStringList answers; // "setting=value"
    QByteArray reply;
};

// Appends to out across calls, so feeding a sequence in pieces adds up to the same totals as
// feeding it whole. Settings are written as numbers, giving texts such as 1=19200.
void feed(Rfc2217Codec &codec, const QByteArray &bytes, Decoded &out)
{
    QList<Rfc2217Codec::Answer> answers;
    out.data += codec.decode(bytes, &answers, &out.reply);
    for (const Rfc2217Codec::Answer &answer : answers)
        out.answers.append(QStringLiteral("%1=%2").arg(int(answer.setting)).arg(answer.value));
}

} // namespace

class TestRfc2217Codec : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void setCommand_data();
    void setCommand();
    void escapeDoublesEveryFF();
    void comPortAcceptance_data();
    void comPortAcceptance();
};

void TestRfc2217Codec::decode_data()
{
    QTest::addColumn<QByteArray>("input"); // hex
    QTest::addColumn<QByteArray>("data");  // hex
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QByteArray>("reply"); // hex

    QTest::newRow("plain data") << QByteArray("7e0102") << QByteArray("7e0102") << QStringList()
                                << QByteArray();
    QTest::newRow("doubled FF is one data byte")
            << QByteArray("01ffff02ffff") << QByteArray("01ff02ff") << QStringList()
            << QByteArray();
    // Data bytes 41 and 42 surround the subnegotiation. The answer code 0x65 comes back as setting
    // 1, and its four bytes 00 00 4b 00 read big-endian as 19200.
    QTest::newRow("rate answer") << QByteArray("41fffa2c6500004b00fff042") << QByteArray("4142")
                                 << QStringList {"1=19200"} << QByteArray();
    // The doubled ff inside counts once, so the value bytes are 00 01 c2 ff, which is 115455.
    QTest::newRow("rate answer with FF in it")
            << QByteArray("fffa2c650001c2fffffff0") << QByteArray() << QStringList {"1=115455"}
            << QByteArray();
    QTest::newRow("one-byte answers")
            << QByteArray("fffa2c6608fff0fffa2c6702fff0fffa2c6801fff0") << QByteArray()
            << QStringList {"2=8", "3=2", "4=1"} << QByteArray();
    // A baud answer with a single value byte and a setting-3 answer with two are both dropped,
    // yielding no answer.
    QTest::newRow("answer of the wrong length") << QByteArray("fffa2c6500fff0fffa2c670102fff0")
                                                << QByteArray() << QStringList() << QByteArray();
    QTest::newRow("modem state notice ignored")
            << QByteArray("fffa2c6bb0fff043") << QByteArray("43") << QStringList() << QByteArray();
    QTest::newRow("other option's subnegotiation ignored")
            << QByteArray("fffa1801fff044") << QByteArray("44") << QStringList() << QByteArray();
    // Eighty hex digits give forty value bytes. The whole subnegotiation is dropped, yet the 45
    // after its end still comes out as data.
    QTest::newRow("overlong subnegotiation dropped")
            << QByteArray("fffa2c65") + QByteArray(80, '0') + QByteArray("fff045")
            << QByteArray("45") << QStringList() << QByteArray();
    QTest::newRow("no-operation and go-ahead skipped")
            << QByteArray("41fff142fff943") << QByteArray("414243") << QStringList()
            << QByteArray();
    // Agreeing to binary both ways and being asked to use the com-port option need no reply.
    QTest::newRow("binary agreed silently")
            << QByteArray("fffb00fffd00fffd2c") << QByteArray() << QStringList() << QByteArray();
    // Any other option, whether offered or asked for, is turned down with the matching refusal,
    // which goes into reply rather than data.
    QTest::newRow("offered echo refused")
            << QByteArray("fffb01") << QByteArray() << QStringList() << QByteArray("fffe01");
    QTest::newRow("asked terminal type refused")
            << QByteArray("fffd18") << QByteArray() << QStringList() << QByteArray("fffc18");
    QTest::newRow("refusals not answered")
            << QByteArray("fffc01fffe18fffc00") << QByteArray() << QStringList() << QByteArray();
    QTest::newRow("stray end of subnegotiation")
            << QByteArray("fff046") << QByteArray("46") << QStringList() << QByteArray();
}

// Each input also goes in one byte at a time: a server's sequence may be cut anywhere by TCP.
void TestRfc2217Codec::decode()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, answers);
    QFETCH(QByteArray, reply);
    const QByteArray bytes = QByteArray::fromHex(input);

    Rfc2217Codec whole;
    Decoded fed;
    feed(whole, bytes, fed);
    QCOMPARE(fed.data.toHex(), data);
    QCOMPARE(fed.answers, answers);
    QCOMPARE(fed.reply.toHex(), reply);

    // A fresh codec is needed, since one that had seen the whole input would start from its end
    // state. The comparisons show that a sequence cut after any byte decodes the same.
    Rfc2217Codec trickled;
    Decoded byByte;
    for (char byte : bytes)
        feed(trickled, QByteArray(1, byte), byByte);
    QCOMPARE(byByte.data.toHex(), data);
    QCOMPARE(byByte.answers, answers);
    QCOMPARE(byByte.reply.toHex(), reply);
}

void TestRfc2217Codec::setCommand_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("rate") << int(Rfc2217Codec::BaudRate) << 19200u
                          << QByteArray("fffa2c0100004b00fff0");
    // 0x1c2ff is 00 01 c2 ff in four big-endian bytes, and the ff is doubled inside the command.
    QTest::newRow("rate with an FF byte")
            << int(Rfc2217Codec::BaudRate) << 0x1c2ffu << QByteArray("fffa2c010001c2fffffff0");
    QTest::newRow("data size") << int(Rfc2217Codec::DataSize) << 8u << QByteArray("fffa2c0208fff0");
    QTest::newRow("odd parity") << int(Rfc2217Codec::Parity) << 2u << QByteArray("fffa2c0302fff0");
    QTest::newRow("one and a half stop bits")
            << int(Rfc2217Codec::StopSize) << 3u << QByteArray("fffa2c0403fff0");
}

void TestRfc2217Codec::setCommand()
{
    QFETCH(int, setting);
    QFETCH(uint, value);
    QFETCH(QByteArray, command);
    QCOMPARE(Rfc2217Codec::setCommand(Rfc2217Codec::Setting(setting), value).toHex(), command);
}

void TestRfc2217Codec::escapeDoublesEveryFF()
{
    // Lone and adjacent ff bytes alike are doubled, so ff ff becomes four ff bytes; other bytes
    // pass unchanged.
    QCOMPARE(Rfc2217Codec::escape(QByteArray::fromHex("ff00ffff7e")).toHex(),
             QByteArray("ffff00ffffffff7e"));
    // What the server gets back after undoing the escape is what was sent.
    Rfc2217Codec codec;
    Decoded out;
    const QByteArray payload = QByteArray::fromHex("00ff01fffffe");
    feed(codec, Rfc2217Codec::escape(payload), out);
    QCOMPARE(out.data.toHex(), payload.toHex());
}

void TestRfc2217Codec::comPortAcceptance_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("nothing yet") << QByteArray() << false;
    QTest::newRow("server agrees") << QByteArray("fffd2c") << true;
    QTest::newRow("server refuses") << QByteArray("fffe2c") << false;
    // Only the latest word counts, so agreement followed by refusal leaves the option not
    // accepted.
    QTest::newRow("agreement withdrawn") << QByteArray("fffd2cfffe2c") << false;
    // Binary agreement in both directions does not count as accepting the com-port option.
    QTest::newRow("only binary agreed") << QByteArray("fffd00fffb00") << false;
}

void TestRfc2217Codec::comPortAcceptance()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, accepted);
    Rfc2217Codec codec;
    Decoded out;
    feed(codec, QByteArray::fromHex(input), out);
    QCOMPARE(codec.comPortAccepted(), accepted);
}

QTEST_GUILESS_MAIN(TestRfc2217Codec)
#include "tst_rfc2217codec.moc"
