#include "framecodec.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A message as one byte array (address byte, then payload), so tables can hold lists of them.
QByteArrayList flatten(const QList<UARTMessage> &messages)
{
    QByteArrayList result;
    for (const UARTMessage &message : messages)
        result.append(char(message.addr) + message.data);
    return result;
}

QByteArray message(uint8_t addr, const QByteArray &payload)
{
    return char(addr) + payload;
}

// The wire form of a payload with a deliberately wrong sum.
QByteArray corrupted(uint8_t addr, const QByteArray &payload)
{
    QByteArray frame = FrameCodec::encode(addr, payload);
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) + 1);
    return frame;
}

// A byte string without a start byte, as line noise between frames would be.
QByteArray junk(QRandomGenerator &random, int size)
{
    QByteArray bytes;
    while (bytes.size() < size) {
        const char byte = char(random.bounded(256));
        if (byte != FrameCodec::StartByte)
            bytes.append(byte);
    }
    return bytes;
}

QByteArray randomBytes(QRandomGenerator &random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// What decode() may leave behind: nothing, or the first bytes of one frame that is not
// complete yet.
bool isIncompleteFrame(const QByteArray &tail)
{
    if (tail.isEmpty())
        return true;
    if (tail.at(0) != FrameCodec::StartByte)
        return false;
    if (tail.size() < FrameCodec::Overhead)
        return true;
    return tail.size() < uint8_t(tail.at(1)) + FrameCodec::Overhead;
}

// Every cut as one line: the kind, then the address and payload of a frame or the junk bytes.
QStringList describe(const QList<FrameCodec::Cut> &cuts)
{
    QStringList lines;
    for (const FrameCodec::Cut &cut : cuts) {
        switch (cut.kind) {
        case FrameCodec::Cut::Frame:
            lines.append(
                    QStringLiteral("frame %1 %2").arg(cut.addr).arg(QString(cut.payload.toHex())));
            break;
        case FrameCodec::Cut::BadSum:
            lines.append(
                    QStringLiteral("bad %1 %2").arg(cut.addr).arg(QString(cut.payload.toHex())));
            break;
        case FrameCodec::Cut::Junk:
            lines.append(QStringLiteral("junk %1").arg(QString(cut.raw.toHex())));
            break;
        }
    }
    return lines;
}

// Messages as "addr:hex payload" texts, joined by spaces, for tables of what each step gave.
QString described(const QList<UARTMessage> &messages)
{
    QStringList texts;
    for (const UARTMessage &message : messages)
        texts.append(QStringLiteral("%1:%2").arg(message.addr).arg(QString(message.data.toHex())));
    return texts.join(QLatin1Char(' '));
}

// Whether a whole frame with a good sum starts somewhere in `bytes` after its first byte,
// checked the slow way.
bool holdsFrameInside(const QByteArray &bytes)
{
    for (int start = 1; start + FrameCodec::Overhead <= bytes.size(); ++start) {
        const int end = start + uint8_t(bytes.at(start + 1)) + FrameCodec::Overhead;
        if (bytes.at(start) == FrameCodec::StartByte && end <= bytes.size()
            && FrameCodec::checksum(bytes.constData() + start, end - start - 1)
                    == uint8_t(bytes.at(end - 1)))
            return true;
    }
    return false;
}

QByteArray rawOf(const QList<FrameCodec::Cut> &cuts)
{
    QByteArray raw;
    for (const FrameCodec::Cut &cut : cuts)
        raw.append(cut.raw);
    return raw;
}

} // namespace

class TestFrameCodec : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void decodeWaitsForLastPiece();
    void strayStartsPassedOver_data();
    void strayStartsPassedOver();
    void decodeSurvivesArbitraryCuts();
    void floodLeavesLessThanAFrame_data();
    void floodLeavesLessThanAFrame();
    void cutsTraced_data();
    void cutsTraced();
    void cutsAccountForEveryByte();
};

void TestFrameCodec::encode_data()
{
    QTest::addColumn<int>("addr");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("empty payload") << 0x5F << QByteArray() << hex("7E005FDD");
    QTest::newRow("ATI") << 0x01 << QByteArray("ATI") << hex("7E030141544960");
    QTest::newRow("sum wraps") << 0xFF << QByteArray("\xFF\xFF", 2) << hex("7E02FFFFFF7D");
    QTest::newRow("longest payload") << 0x10 << QByteArray(255, '\x01')
                                     << hex("7EFF10") + QByteArray(255, '\x01') + hex("8C");
    QTest::newRow("256 bytes refused") << 0x10 << QByteArray(256, 'A') << QByteArray();
}

void TestFrameCodec::encode()
{
    QFETCH(int, addr);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);

    QCOMPARE(FrameCodec::encode(uint8_t(addr), payload).toHex(), frame.toHex());
}

void TestFrameCodec::decode_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<QByteArray>("tail");

    const QByteArray ati = hex("7E030141544960");
    const QByteArray empty5F = hex("7E005FDD");

    QTest::newRow("empty payload") << empty5F << QByteArrayList {message(0x5F, "")} << QByteArray();
    QTest::newRow("ATI") << ati << QByteArrayList {message(0x01, "ATI")} << QByteArray();
    QTest::newRow("two frames") << ati + empty5F
                                << QByteArrayList {message(0x01, "ATI"), message(0x5F, "")}
                                << QByteArray();
    QTest::newRow("junk before frame")
            << hex("0001FF55") + ati << QByteArrayList {message(0x01, "ATI")} << QByteArray();
    QTest::newRow("no start byte at all")
            << hex("00112233445566778899") << QByteArrayList() << QByteArray();
    QTest::newRow("wrong sum, then good frame")
            << corrupted(0x01, "ATI") + empty5F << QByteArrayList {message(0x5F, "")}
            << QByteArray();
    // A start byte whose frame fails its sum may be noise, so the bytes behind it are searched
    // again: a good frame inside the bad one's body comes out.
    QTest::newRow("wrong sum hides a frame")
            << corrupted(0x01, ati) << QByteArrayList {message(0x01, "ATI")} << QByteArray();
    // The stray start byte's length (2) ends its false frame inside the real one.
    QTest::newRow("stray start byte, short length")
            << hex("7E02") + FrameCodec::encode(0x5F, "OK") << QByteArrayList {message(0x5F, "OK")}
            << QByteArray();
    QTest::newRow("frame lost a byte, good frame right behind")
            << ati.left(4) + ati.right(2) + empty5F << QByteArrayList {message(0x5F, "")}
            << QByteArray();
    QTest::newRow("bad sums back to back, then good frame")
            << corrupted(0x01, "A") + corrupted(0x02, "") + empty5F
            << QByteArrayList {message(0x5F, "")} << QByteArray();
    // A lone start byte right before a whole frame is dropped at once, with no wait.
    QTest::newRow("stray start byte before a frame")
            << hex("7E") + empty5F << QByteArrayList {message(0x5F, "")} << QByteArray();
    QTest::newRow("stray start bytes before a frame")
            << hex("7E7E7E") + empty5F << QByteArrayList {message(0x5F, "")} << QByteArray();
    // A start byte whose length runs past what has arrived is noise once a whole frame with a
    // good sum stands behind it; no quiet line is needed to tell.
    QTest::newRow("false start with a length passed over")
            << hex("7EC8") + empty5F << QByteArrayList {message(0x5F, "")} << QByteArray();
    // Without a whole frame behind it a long frame may still be arriving: it is waited for.
    QTest::newRow("false start before a frame still arriving waits")
            << hex("7EC8") + ati.left(5) << QByteArrayList() << hex("7EC8") + ati.left(5);
    // The price of that rule: a frame of 126 bytes (0x7E as its length) still arriving whose
    // payload holds a good frame is taken for noise in front of that frame. Waiting instead
    // would hold every reply behind a false start until more bytes came, maybe never.
    QTest::newRow("start byte as length, frame inside the payload") << hex("7E7E01") + hex("7E")
                    + empty5F << QByteArrayList {message(0x5F, "")} << QByteArray();
    QTest::newRow("start byte in payload")
            << FrameCodec::encode(0x01, hex("7E7E007E"))
            << QByteArrayList {message(0x01, hex("7E7E007E"))} << QByteArray();
    QTest::newRow("start byte as address") << FrameCodec::encode(0x7E, "OK")
                                           << QByteArrayList {message(0x7E, "OK")} << QByteArray();
    // 7E + 01 + 00 + FF = 0x17E: the sum itself is a start byte.
    QTest::newRow("start byte as sum")
            << hex("7E0100FF7E") << QByteArrayList {message(0x00, hex("FF"))} << QByteArray();
    QTest::newRow("start byte as length")
            << FrameCodec::encode(0x02, QByteArray(0x7E, 'x'))
            << QByteArrayList {message(0x02, QByteArray(0x7E, 'x'))} << QByteArray();
    QTest::newRow("longest payload")
            << FrameCodec::encode(0x33, QByteArray(255, '\x7E'))
            << QByteArrayList {message(0x33, QByteArray(255, '\x7E'))} << QByteArray();
    QTest::newRow("header only kept") << hex("7E03") << QByteArrayList() << hex("7E03");
    QTest::newRow("frame without sum kept") << ati.left(6) << QByteArrayList() << ati.left(6);
    QTest::newRow("junk dropped, partial frame kept")
            << hex("1234") + ati.left(5) << QByteArrayList() << ati.left(5);
    QTest::newRow("frame, then partial frame")
            << empty5F + ati.left(2) << QByteArrayList {message(0x5F, "")} << ati.left(2);
}

void TestFrameCodec::decode()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QByteArrayList, messages);
    QFETCH(QByteArray, tail);

    QCOMPARE(flatten(FrameCodec::decode(buffer)), messages);
    QCOMPARE(buffer.toHex(), tail.toHex());
}

void TestFrameCodec::decodeWaitsForLastPiece()
{
    const QByteArray frame = hex("7E030141544960");
    QByteArray buffer;
    for (int i = 0; i < frame.size() - 1; ++i) {
        buffer.append(frame.at(i));
        QVERIFY2(FrameCodec::decode(buffer).isEmpty(), qPrintable(QString::number(i)));
        QCOMPARE(buffer, frame.left(i + 1));
    }
    buffer.append(frame.back());
    QCOMPARE(flatten(FrameCodec::decode(buffer)), QByteArrayList {message(0x01, "ATI")});
    QVERIFY(buffer.isEmpty());
}

void TestFrameCodec::strayStartsPassedOver_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    // What each piece brings out, as described(); the last is what the stream ends with.
    QTest::addColumn<QStringList>("decoded");
    QTest::addColumn<QByteArray>("tail");

    const QByteArray ati = hex("7E030141544960");
    const QByteArray empty5F = hex("7E005FDD");
    const QString atiOut = "1:415449";
    const QString emptyOut = "95:";

    QTest::newRow("stray start byte before a frame")
            << QByteArrayList {hex("7E") + empty5F} << QStringList {emptyOut} << QByteArray();
    QTest::newRow("stray start byte alone, the frame later")
            << QByteArrayList {hex("7E"), empty5F} << QStringList {"", emptyOut} << QByteArray();
    QTest::newRow("three stray start bytes")
            << QByteArrayList {hex("7E7E7E") + empty5F} << QStringList {emptyOut} << QByteArray();
    QTest::newRow("stray start with a huge length, then a frame")
            << QByteArrayList {hex("7EFF") + empty5F} << QStringList {emptyOut} << QByteArray();
    QTest::newRow("stray start with a huge length, the frame later")
            << QByteArrayList {hex("7EFF"), empty5F} << QStringList {"", emptyOut} << QByteArray();
    QTest::newRow("false starts with lengths")
            << QByteArrayList {hex("7EC87EC8") + empty5F} << QStringList {emptyOut} << QByteArray();
    // However long the pause between the two calls, the frame's start waits for its rest.
    QTest::newRow("frame split in two")
            << QByteArrayList {ati.left(3), ati.mid(3)} << QStringList {"", atiOut} << QByteArray();
    QTest::newRow("stray start byte, real frame split in two")
            << QByteArrayList {hex("7E") + ati.left(5), ati.mid(5)} << QStringList {"", atiOut}
            << QByteArray();
    QTest::newRow("header of a frame that never came, then a frame")
            << QByteArrayList {hex("7E03"), empty5F} << QStringList {"", emptyOut} << QByteArray();
    QTest::newRow("complete frame first, then stray start byte")
            << QByteArrayList {empty5F + hex("7E") + ati} << QStringList {emptyOut + ' ' + atiOut}
            << QByteArray();
    // A frame that does not end what has arrived is found behind a false start all the same.
    QTest::newRow("frame hidden between stray start bytes")
            << QByteArrayList {hex("7E") + empty5F + ati.left(3)} << QStringList {emptyOut}
            << ati.left(3);
    QTest::newRow("frame hidden behind a false start")
            << QByteArrayList {hex("7EC8") + empty5F + ati.left(3)} << QStringList {emptyOut}
            << ati.left(3);
    QTest::newRow("false start left alone waits for the next frame")
            << QByteArrayList {empty5F + hex("7EC8"), hex("0102"), ati}
            << QStringList {emptyOut, "", atiOut} << QByteArray();
}

// What no longer waits for a quiet line: a false start is passed over as soon as a whole frame
// stands behind it, and a frame cut short by the end of a read waits for its rest.
void TestFrameCodec::strayStartsPassedOver()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, decoded);
    QFETCH(QByteArray, tail);

    QByteArray buffer;
    QStringList seen;
    for (const QByteArray &piece : pieces)
        seen.append(described(FrameCodec::receive(buffer, piece)));
    QCOMPARE(seen, decoded);
    QCOMPARE(buffer.toHex(), tail.toHex());
}

// Valid frames with noise between them must come out the same however the stream is cut.
void TestFrameCodec::decodeSurvivesArbitraryCuts()
{
    QRandomGenerator random(20240517);
    for (int round = 0; round < 500; ++round) {
        QByteArray stream;
        QByteArrayList expected;
        const int frames = random.bounded(1, 8);
        for (int f = 0; f < frames; ++f) {
            if (random.bounded(2))
                stream.append(junk(random, random.bounded(1, 12)));
            // A payload that happens to hold a whole frame with a good sum is taken for noise
            // before that frame when a read ends inside it (see decode()); this is about the
            // cuts alone, so such payloads are drawn anew.
            uint8_t addr = 0;
            QByteArray payload;
            do {
                addr = uint8_t(random.bounded(256));
                payload = randomBytes(random, random.bounded(0, 300) % 256);
            } while (holdsFrameInside(FrameCodec::encode(addr, payload)));
            stream.append(FrameCodec::encode(addr, payload));
            expected.append(message(addr, payload));
        }

        QByteArray buffer;
        QByteArrayList decoded;
        for (int pos = 0; pos < stream.size();) {
            const int piece = random.bounded(1, 40);
            buffer.append(stream.mid(pos, piece));
            pos += piece;
            decoded.append(flatten(FrameCodec::decode(buffer)));
            QVERIFY2(isIncompleteFrame(buffer),
                     qPrintable(QStringLiteral("round %1: tail %2")
                                        .arg(round)
                                        .arg(QString::fromLatin1(buffer.toHex()))));
        }
        QVERIFY2(decoded == expected, qPrintable(QStringLiteral("round %1").arg(round)));
        QVERIFY(buffer.isEmpty());
    }
}

void TestFrameCodec::floodLeavesLessThanAFrame_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("random");

    QTest::newRow("false starts with the longest length") << hex("7EFF") << false;
    QTest::newRow("start bytes only") << hex("7E") << false;
    QTest::newRow("noise full of start bytes") << QByteArray() << true;
}

// Nothing gives a frame up for want of time any more, so the buffer must stay bounded by what
// the bytes themselves say: however much arrives, less than the longest frame stays behind.
void TestFrameCodec::floodLeavesLessThanAFrame()
{
    QFETCH(QByteArray, pattern);
    QFETCH(bool, random);

    QRandomGenerator generator(20270105);
    QByteArray buffer;
    for (int read = 0; read < 64; ++read) {
        QByteArray arrived = random ? randomBytes(generator, 4096) : pattern.repeated(2048);
        if (random) {
            for (int i = 0; i < arrived.size(); i += int(generator.bounded(1, 8)))
                arrived[i] = FrameCodec::StartByte;
        }
        FrameCodec::receive(buffer, arrived);
        QVERIFY2(buffer.size() < FrameCodec::MaxPayload + FrameCodec::Overhead,
                 qPrintable(QString::number(buffer.size())));
    }
}

void TestFrameCodec::cutsTraced_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QStringList>("decoded");
    // What the next frame to arrive (an empty one from 0x5F) brings out with it.
    QTest::addColumn<QStringList>("next");

    const QByteArray ati = hex("7E030141544960");
    const QByteArray empty5F = hex("7E005FDD");
    const QString atiFrame = "frame 1 415449";
    const QString emptyFrame = "frame 95 ";
    const QStringList nextAlone {emptyFrame};

    QTest::newRow("good frames") << ati + empty5F << QStringList {atiFrame, emptyFrame}
                                 << nextAlone;
    QTest::newRow("junk, frame, junk")
            << hex("0001") + ati + hex("FF") << QStringList {"junk 0001", atiFrame, "junk ff"}
            << nextAlone;
    QTest::newRow("bad sum, then frame")
            << corrupted(0x01, "A") + empty5F << QStringList {"bad 1 41", emptyFrame} << nextAlone;
    QTest::newRow("bad sums back to back")
            << corrupted(0x01, "A") + corrupted(0x02, "") + empty5F
            << QStringList {"bad 1 41", "bad 2 ", emptyFrame} << nextAlone;
    // The false frame's bytes run into the good one: they were never a frame of their own.
    QTest::newRow("false frame runs into a good one")
            << hex("7E02") + ati << QStringList {"junk 7e02", atiFrame} << nextAlone;
    QTest::newRow("wrong sum hides a frame")
            << corrupted(0x01, ati)
            << QStringList {"junk 7e0701", atiFrame,
                            "junk " + corrupted(0x01, ati).right(1).toHex()}
            << nextAlone;
    // The frame cut short is known for a false one once the next frame runs into it.
    QTest::newRow("junk before an incomplete frame")
            << hex("1234") + ati.left(5) << QStringList {"junk 1234"}
            << QStringList {"junk 7e03014154", emptyFrame};
    // Lone start bytes go as junk as soon as the frame behind them is whole.
    QTest::newRow("stray start bytes passed over")
            << hex("7E7E") + empty5F << QStringList {"junk 7e7e", emptyFrame} << nextAlone;
    QTest::newRow("false starts passed over")
            << hex("7EC87EC8") + empty5F << QStringList {"junk 7ec87ec8", emptyFrame} << nextAlone;
    // A frame that fails its sum on the way to the good one is shown as such.
    QTest::newRow("false start, bad sum, frame")
            << hex("7EC8") + corrupted(0x01, "A") + empty5F
            << QStringList {"junk 7ec8", "bad 1 41", emptyFrame} << nextAlone;
}

// A watcher of the line learns what became of every byte: good frames, frames that failed their
// sum, junk; nothing twice.
void TestFrameCodec::cutsTraced()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QStringList, decoded);
    QFETCH(QStringList, next);

    QList<FrameCodec::Cut> cuts;
    FrameCodec::decode(buffer, &cuts);
    QCOMPARE(describe(cuts), decoded);
    cuts.clear();
    FrameCodec::receive(buffer, hex("7E005FDD"), &cuts);
    QCOMPARE(describe(cuts), next);
    QVERIFY(buffer.isEmpty());
}

// However noisy the stream and however it is cut, the cuts put together are the stream, and
// their good frames are the messages.
void TestFrameCodec::cutsAccountForEveryByte()
{
    QRandomGenerator random(20261215);
    for (int round = 0; round < 300; ++round) {
        QByteArray stream;
        for (int f = random.bounded(1, 8); f > 0; --f) {
            const QByteArray payload = randomBytes(random, random.bounded(0, 20));
            switch (random.bounded(4)) {
            case 0:
                stream.append(randomBytes(random, random.bounded(1, 6)));
                break;
            case 1:
                stream.append(corrupted(uint8_t(random.bounded(256)), payload));
                break;
            default:
                stream.append(FrameCodec::encode(uint8_t(random.bounded(256)), payload));
            }
        }

        QByteArray buffer;
        QList<FrameCodec::Cut> cuts;
        QByteArrayList messages;
        for (int pos = 0; pos < stream.size();) {
            const int piece = random.bounded(1, 30);
            messages.append(flatten(FrameCodec::receive(buffer, stream.mid(pos, piece), &cuts)));
            pos += piece;
        }
        // Bytes that can start no frame, as many as the longest frame: whatever the stream left
        // incomplete is complete then, and taken out.
        const QByteArray settling(FrameCodec::MaxPayload + FrameCodec::Overhead, '\0');
        stream.append(settling);
        messages.append(flatten(FrameCodec::receive(buffer, settling, &cuts)));
        QVERIFY(buffer.isEmpty());

        const QString context
                = QStringLiteral("round %1: %2").arg(round).arg(QString(stream.toHex()));
        QVERIFY2(rawOf(cuts) == stream, qPrintable(context));
        QByteArrayList framed;
        for (const FrameCodec::Cut &cut : cuts) {
            if (cut.kind == FrameCodec::Cut::Frame)
                framed.append(message(cut.addr, cut.payload));
            else if (cut.kind == FrameCodec::Cut::BadSum)
                QVERIFY2(FrameCodec::encode(cut.addr, cut.payload) != cut.raw, qPrintable(context));
        }
        QVERIFY2(framed == messages, qPrintable(context));
    }
}

QTEST_GUILESS_MAIN(TestFrameCodec)
#include "tst_framecodec.moc"
