/*
 * Checks that LineSettings converts each parity and stop-bits setting among its encodings: the
 * reader's code, the serial port's value, a list index, a word, and the short line text built from
 * a parameter map. Table-driven slots pair each value with all of its forms and check the
 * conversions both ways. The unknown-number cases check that numbers naming nothing fall back to
 * no parity or one stop bit, and that loose texts are refused. The shortForm rows check how
 * fromParameters fills in missing keys and replaces unusable values under the RS485 group.
 */
#include "linesettings.h"

#include <QSerialPort>
#include <QtTest>

#include <cmath>
#include <limits>

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;

// Registering both enums lets QTest table columns and QFETCH hold them.
Q_DECLARE_METATYPE(LineSettings::Parity)
Q_DECLARE_METATYPE(LineSettings::StopBits)

class TestLineSettings : public QObject
{
    Q_OBJECT

private slots:
    void parity_data();
    void parity();
    void stopBits_data();
    void stopBits();
    void unknownParity_data();
    void unknownParity();
    void unknownStopBits_data();
    void unknownStopBits();
    void oddTexts_data();
    void oddTexts();
    void stopBitsCount_data();
    void stopBitsCount();
    void shortForm_data();
    void shortForm();
};

// Every encoding of one parity. The values are written out here, not taken from the code: they
// are what readers, the settings store, files and the command line already hold.
void TestLineSettings::parity_data()
{
    QTest::addColumn<Parity>("parity");
    QTest::addColumn<int>("readerCode");
    QTest::addColumn<int>("portValue");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("readerKnows");

    QTest::newRow("none") << Parity::None << 0 << 0 << 0 << "none"
                          << "9600 8N1" << true;
    // Odd shows how far the encodings differ: reader code 1, port value 3, list index 1.
    QTest::newRow("odd") << Parity::Odd << 1 << 3 << 1 << "odd"
                         << "9600 8O1" << true;
    QTest::newRow("even") << Parity::Even << 2 << 2 << 2 << "even"
                          << "9600 8E1" << true;
    // The port's own: a reader is set to none and every reader-side form says none.
    QTest::newRow("space") << Parity::Space << 0 << 4 << 0 << "none"
                           << "9600 8S1" << false;
    QTest::newRow("mark") << Parity::Mark << 0 << 5 << 0 << "none"
                          << "9600 8M1" << false;
}

void TestLineSettings::parity()
{
    QFETCH(Parity, parity);
    QFETCH(int, readerCode);
    QFETCH(int, portValue);
    QFETCH(int, choice);
    QFETCH(QString, word);
    QFETCH(QString, line);
    QFETCH(bool, readerKnows);

    QCOMPARE(LineSettings::readerCode(parity), readerCode);
    QCOMPARE(LineSettings::portValue(parity), portValue);
    QCOMPARE(LineSettings::choiceIndex(parity), choice);
    QCOMPARE(LineSettings::text(parity), word);

    // Every row, space and mark included, must come back from its port value, both directly and
    // through fromParameters.
    QCOMPARE(LineSettings::parityFromPortValue(portValue), parity);
    QVERIFY(LineSettings::isPortParity(portValue));
    // With only baud and parity given, data bits and stop bits take their defaults, hence the 8
    // and 1 in "9600 8N1".
    const QVariantHash parameters {{"RS485/Baud", 9600}, {"RS485/Parity", portValue}};
    QCOMPARE(LineSettings::fromParameters(parameters, "RS485").parity, parity);
    QCOMPARE(LineSettings::fromParameters(parameters, "RS485").shortForm(), line);

    // Space and mark have no reader form. Their reader code, choice and word all mean none, so
    // they cannot lead back to them.
    if (!readerKnows)
        return;
    QCOMPARE(LineSettings::parityFromReaderCode(readerCode), parity);
    QVERIFY(LineSettings::isReaderParityCode(readerCode));
    QCOMPARE(LineSettings::parityFromChoice(choice), parity);
    QCOMPARE(LineSettings::parityFromText(word), std::optional<Parity>(parity));
    QCOMPARE(LineSettings::parityTexts().value(choice), word);
}

void TestLineSettings::stopBits_data()
{
    QTest::addColumn<StopBits>("stopBits");
    QTest::addColumn<int>("readerCode");
    QTest::addColumn<int>("portValue");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("line");

    // Reader codes count tenths of a stop bit: 10, 15, 20. The port value for one and a half is 3,
    // out of step with its list index 1.
    QTest::newRow("1") << StopBits::One << 10 << 1 << 0 << "1"
                       << "115200 8N1";
    QTest::newRow("1.5") << StopBits::OneAndHalf << 15 << 3 << 1 << "1.5"
                         << "115200 8N1.5";
    QTest::newRow("2") << StopBits::Two << 20 << 2 << 2 << "2"
                       << "115200 8N2";
}

void TestLineSettings::stopBits()
{
    QFETCH(StopBits, stopBits);
    QFETCH(int, readerCode);
    QFETCH(int, portValue);
    QFETCH(int, choice);
    QFETCH(QString, word);
    QFETCH(QString, line);

    QCOMPARE(LineSettings::readerCode(stopBits), readerCode);
    QCOMPARE(LineSettings::portValue(stopBits), portValue);
    QCOMPARE(LineSettings::choiceIndex(stopBits), choice);
    QCOMPARE(LineSettings::text(stopBits), word);

    QCOMPARE(LineSettings::stopBitsFromReaderCode(readerCode), stopBits);
    QCOMPARE(LineSettings::stopBitsFromPortValue(portValue), stopBits);
    QVERIFY(LineSettings::isPortStopBits(portValue));
    QCOMPARE(LineSettings::stopBitsFromChoice(choice), stopBits);
    QCOMPARE(LineSettings::stopBitsFromText(word), std::optional<StopBits>(stopBits));
    QCOMPARE(LineSettings::stopBitsTexts().value(choice), word);
    // With no baud key, the short form starts with the default 115200.
    const QVariantHash parameters {{"RS485/StopBits", portValue}};
    QCOMPARE(LineSettings::fromParameters(parameters, "RS485").shortForm(), line);
}

// A number that names no parity in its encoding reads as none, wherever it comes from.
void TestLineSettings::unknownParity_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("readerCode");
    QTest::addColumn<bool>("portValue");

    QTest::newRow("-1: the port's unknown parity") << -1 << false << false;
    // 1 is odd to the reader, but no parity at all to the port.
    QTest::newRow("1") << 1 << true << false;
    QTest::newRow("3: odd to the port, no reader code") << 3 << false << true;
    QTest::newRow("4: space to the port") << 4 << false << true;
    QTest::newRow("6") << 6 << false << false;
    QTest::newRow("7") << 7 << false << false;
    QTest::newRow("largest int") << std::numeric_limits<int>::max() << false << false;
    QTest::newRow("smallest int") << std::numeric_limits<int>::min() << false << false;
}

void TestLineSettings::unknownParity()
{
    QFETCH(int, number);
    QFETCH(bool, readerCode);
    QFETCH(bool, portValue);

    QCOMPARE(LineSettings::isReaderParityCode(number), readerCode);
    QCOMPARE(LineSettings::isPortParity(number), portValue);
    // The fallback to none is checked only where a number is not valid in that encoding. Valid
    // numbers are covered by parity().
    if (!readerCode)
        QCOMPARE(LineSettings::parityFromReaderCode(number), Parity::None);
    if (!portValue)
        QCOMPARE(LineSettings::parityFromPortValue(number), Parity::None);
    // List indices 0 to 2 are valid choices. Anything else, such as -1 for no selection, reads as
    // none.
    if (number < 0 || number > 2)
        QCOMPARE(LineSettings::parityFromChoice(number), Parity::None);
}

// An unknown stop-bits number shows as one stop bit: a reader's odd code, a stored value the
// port cannot take, a list without a selection.
void TestLineSettings::unknownStopBits_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("portValue");

    QTest::newRow("-1: the port's unknown stop bits, no selection") << -1 << false;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("3: one and a half to the port") << 3 << true;
    QTest::newRow("4") << 4 << false;
    QTest::newRow("11") << 11 << false;
    QTest::newRow("25") << 25 << false;
    QTest::newRow("largest int") << std::numeric_limits<int>::max() << false;
}

void TestLineSettings::unknownStopBits()
{
    QFETCH(int, number);
    QFETCH(bool, portValue);

    // No row is a reader code, since those are 10, 15 and 20, so every row must read as one stop
    // bit.
    QCOMPARE(LineSettings::stopBitsFromReaderCode(number), StopBits::One);
    QCOMPARE(LineSettings::isPortStopBits(number), portValue);
    if (!portValue)
        QCOMPARE(LineSettings::stopBitsFromPortValue(number), StopBits::One);
    // Only indices 0 to 2 select stop bits, so 3, 4 and 11 fall back to one like -1.
    if (number < 0 || number > 2)
        QCOMPARE(LineSettings::stopBitsFromChoice(number), StopBits::One);
}

// Only the exact words are taken; callers that allow capitals fold them first.
void TestLineSettings::oddTexts_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("capitals") << "ODD";
    QTest::newRow("blank around") << " even";
    QTest::newRow("port-only parity") << "mark";
    QTest::newRow("letter") << "n";
    // The only stop-bit words are "1", "1.5" and "2". A comma, an added zero or the tenths code is
    // refused.
    QTest::newRow("decimal comma") << "1,5";
    QTest::newRow("trailing zero") << "1.0";
    QTest::newRow("leading zero") << "02";
    QTest::newRow("tenths code") << "15";
}

void TestLineSettings::oddTexts()
{
    QFETCH(QString, text);
    // Each text must be refused both as a parity and as stop bits.
    QVERIFY(!LineSettings::parityFromText(text));
    QVERIFY(!LineSettings::stopBitsFromText(text));
}

void TestLineSettings::stopBitsCount_data()
{
    QTest::addColumn<double>("count");
    QTest::addColumn<int>("readerCode"); // 0: not taken

    // Only exactly 1, 1.5 and 2 are taken. The next double above 1.5 shows that no rounding
    // happens, and 0, 15 and NaN are refused.
    QTest::newRow("1") << 1.0 << 10;
    QTest::newRow("1.5") << 1.5 << 15;
    QTest::newRow("2") << 2.0 << 20;
    QTest::newRow("1.25") << 1.25 << 0;
    QTest::newRow("just above 1.5") << std::nextafter(1.5, 2.0) << 0;
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("tenths code") << 15.0 << 0;
    QTest::newRow("not a number") << std::nan("") << 0;
}

void TestLineSettings::stopBitsCount()
{
    QFETCH(double, count);
    QFETCH(int, readerCode);
    const std::optional<StopBits> stopBits = LineSettings::stopBitsFromCount(count);
    // A result must exist exactly when the row gives a nonzero reader code. Its reader code then
    // shows which stop bits were chosen.
    QCOMPARE(stopBits.has_value(), readerCode != 0);
    if (stopBits)
        QCOMPARE(LineSettings::readerCode(*stopBits), readerCode);
}

// The map as opening the port takes it: missing keys are defaults, unusable values fall back.
void TestLineSettings::shortForm_data()
{
    QTest::addColumn<QVariantHash>("parameters");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty") << QVariantHash() << "115200 8N1";
    QTest::newRow("only address") << QVariantHash {{"RS485/Address", 95}} << "115200 8N1";
    // Port parity 3 is odd and port stop bits 2 is two, so every given key shows: "57600 6O2".
    QTest::newRow("all given") << QVariantHash {{"RS485/Baud", 57600},
                                                {"RS485/Parity", 3},
                                                {"RS485/Bits", 6},
                                                {"RS485/StopBits", 2}}
                               << "57600 6O2";
    // Data bits outside 5 to 8 fall back to 8, while 5 itself is kept.
    QTest::newRow("data bits below 5") << QVariantHash {{"RS485/Bits", 4}} << "115200 8N1";
    QTest::newRow("data bits above 8") << QVariantHash {{"RS485/Bits", 9}} << "115200 8N1";
    QTest::newRow("data bits 5") << QVariantHash {{"RS485/Bits", 5}} << "115200 5N1";
    // Texts are read as numbers, so parity "2" gives even and stop bits "3" gives one and a half.
    QTest::newRow("numbers as stored texts") << QVariantHash {{"RS485/Baud", "19200"},
                                                              {"RS485/Parity", "2"},
                                                              {"RS485/StopBits", "3"}}
                                             << "19200 8E1.5";
    // Parity 7 and stop bits 0 name nothing at the port, so they fall back to N and 1.
    QTest::newRow("unusable parity and stop bits")
            << QVariantHash {{"RS485/Parity", 7}, {"RS485/StopBits", 0}} << "115200 8N1";
    // Only keys under the group named in the call count. The same keys under another group leave
    // every default in place.
    QTest::newRow("other group ignored")
            << QVariantHash {{"Other/Baud", 9600}, {"Other/Parity", 2}} << "115200 8N1";
}

void TestLineSettings::shortForm()
{
    QFETCH(QVariantHash, parameters);
    QFETCH(QString, line);
    QCOMPARE(LineSettings::fromParameters(parameters, "RS485").shortForm(), line);
}

QTEST_GUILESS_MAIN(TestLineSettings)
#include "tst_linesettings.moc"
