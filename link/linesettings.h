#ifndef LINESETTINGS_H
#define LINESETTINGS_H

#include <QString>
#include <QStringList>
#include <QVariantHash>

#include <optional>

// A serial line's speed, data bits, parity and stop bits, and every way the program writes
// them down: the reader's codes, the serial port's values (which the "RS485" settings group
// stores), the positions in the lists a user picks from, the words of files and the command
// line, and the short form printed on devices. Each encoding is read through one table, so
// the encodings cannot drift apart.
//
// A number or position that names nothing in its encoding reads as no parity or one stop
// bit. The reader knows no space or mark parity: they exist on the port side only, and every
// reader-side form (code, word, position) gives them as none.
struct LineSettings
{
    enum class Parity { None, Odd, Even, Space, Mark };
    enum class StopBits { One, OneAndHalf, Two };

    quint32 baud = 115200;
    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;

    // The reader's codes: parity 0 none, 1 odd, 2 even; stop bits in tenths, 10, 15 or 20.
    static Parity parityFromReaderCode(int code);
    static StopBits stopBitsFromReaderCode(int code);
    static bool isReaderParityCode(int code);
    static int readerCode(Parity parity);
    static int readerCode(StopBits stopBits);

    // The serial port's values (QSerialPort::Parity, StopBits and DataBits), as the settings
    // store and parameter maps hold them.
    static Parity parityFromPortValue(int value);
    static StopBits stopBitsFromPortValue(int value);
    static bool isPortParity(int value);
    static bool isPortStopBits(int value);
    static bool isPortDataBits(int value);
    static int portValue(Parity parity);
    static int portValue(StopBits stopBits);

    // Positions in the lists that offer the reader's choices: none, odd, even; 1, 1.5, 2.
    static Parity parityFromChoice(int index);
    static StopBits stopBitsFromChoice(int index);
    static int choiceIndex(Parity parity);
    static int choiceIndex(StopBits stopBits);

    // Words as files and the command line write them ("none", "odd", "even"; "1", "1.5",
    // "2"), in the order of the lists above. Only the exact words are taken; anything else
    // gives no value.
    static std::optional<Parity> parityFromText(const QString &text);
    static std::optional<StopBits> stopBitsFromText(const QString &text);
    static QString text(Parity parity);
    static QString text(StopBits stopBits);
    static QStringList parityTexts();
    static QStringList stopBitsTexts();
    // Stop bits written as a number, 1, 1.5 or 2.
    static std::optional<StopBits> stopBitsFromCount(double count);

    // A parameter map keyed by the group's settings keys (group + "/Baud", "/Bits", "/Parity",
    // "/StopBits"): a missing or unusable value reads as its default, as opening the port
    // takes it.
    static LineSettings fromParameters(const QVariantHash &parameters, const QString &group);

    // The short form printed on devices: "115200 8N1".
    QString shortForm() const;
};

#endif // LINESETTINGS_H
