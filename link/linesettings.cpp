/*
 * Keeps each encoding of parity and stop bits as a column of two constant tables, one row per
 * value, and answers every conversion by a linear search of one column. A search that finds
 * nothing falls back to the first row: no parity, or one stop bit. Reader-side lookups search only
 * the first ReaderParities parity rows, so reader code, choice position and word never match space
 * or mark. Going the other way, their rows give code 0 and the word "none". fromParameters and
 * shortForm combine these lookups for a whole line.
 */
#include "linesettings.h"

#include <QSerialPort>

#include <iterator>

namespace {

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;

// One parity value in each encoding: reader code, QSerialPort value, short-form letter and file
// word. Space and mark repeat none's reader code and word.
struct ParityRow
{
    Parity parity;
    int readerCode;
    int portValue;
    char letter;
    const char *word;
};

// The reader's three come first, in the order the choice lists offer them.
constexpr ParityRow ParityRows[] = {
        {Parity::None, 0, QSerialPort::NoParity, 'N', "none"},
        {Parity::Odd, 1, QSerialPort::OddParity, 'O', "odd"},
        {Parity::Even, 2, QSerialPort::EvenParity, 'E', "even"},
        {Parity::Space, 0, QSerialPort::SpaceParity, 'S', "none"},
        {Parity::Mark, 0, QSerialPort::MarkParity, 'M', "none"},
};
// The choice position of a reader parity is its row index. Those rows must therefore stay first
// and in list order.
constexpr std::size_t ReaderParities = 3;

struct StopBitsRow
{
    StopBits stopBits;
    int readerCode;
    int portValue;
    const char *word;
};

// Row order is also the order of the stop-bit choice list and of stopBitsTexts, so a row's offset
// in this table is its choice index.
constexpr StopBitsRow StopBitsRows[] = {
        {StopBits::One, 10, QSerialPort::OneStop, "1"},
        {StopBits::OneAndHalf, 15, QSerialPort::OneAndHalfStop, "1.5"},
        {StopBits::Two, 20, QSerialPort::TwoStop, "2"},
};

// The first of the first `count` rows whose `column` holds `value`; null when there is none.
template<typename Row, std::size_t N, typename Column, typename Value>
const Row *findRow(const Row (&rows)[N], Column Row::*column, const Value &value,
                   std::size_t count = N)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].*column == value)
            return &rows[i];
    }
    return nullptr;
}

// Compares exactly, case included: "None" or " odd" finds no row.
template<typename Row, std::size_t N>
const Row *rowWithWord(const Row (&rows)[N], const QString &text, std::size_t count = N)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (text == QLatin1String(rows[i].word))
            return &rows[i];
    }
    return nullptr;
}

// What names nothing in its encoding stands for the first row: no parity, one stop bit.
const ParityRow &orNone(const ParityRow *row)
{
    return row ? *row : ParityRows[0];
}

const StopBitsRow &orOne(const StopBitsRow *row)
{
    return row ? *row : StopBitsRows[0];
}

const ParityRow &rowOf(Parity parity)
{
    return orNone(findRow(ParityRows, &ParityRow::parity, parity));
}

const StopBitsRow &rowOf(StopBits stopBits)
{
    return orOne(findRow(StopBitsRows, &StopBitsRow::stopBits, stopBits));
}

const ParityRow *readerParity(int code)
{
    return findRow(ParityRows, &ParityRow::readerCode, code, ReaderParities);
}

QString key(const QString &group, const char *name)
{
    return group + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

LineSettings::Parity LineSettings::parityFromReaderCode(int code)
{
    // Code 0 stops at None's row. A code such as 7 finds no row and reads as None.
    return orNone(readerParity(code)).parity;
}

LineSettings::StopBits LineSettings::stopBitsFromReaderCode(int code)
{
    // All rows are searched: 15 gives OneAndHalf, and any code but 10, 15 or 20 gives One.
    return orOne(findRow(StopBitsRows, &StopBitsRow::readerCode, code)).stopBits;
}

bool LineSettings::isReaderParityCode(int code)
{
    return readerParity(code) != nullptr;
}

int LineSettings::readerCode(Parity parity)
{
    return rowOf(parity).readerCode;
}

int LineSettings::readerCode(StopBits stopBits)
{
    return rowOf(stopBits).readerCode;
}

LineSettings::Parity LineSettings::parityFromPortValue(int value)
{
    return orNone(findRow(ParityRows, &ParityRow::portValue, value)).parity;
}

LineSettings::StopBits LineSettings::stopBitsFromPortValue(int value)
{
    return orOne(findRow(StopBitsRows, &StopBitsRow::portValue, value)).stopBits;
}

bool LineSettings::isPortParity(int value)
{
    return findRow(ParityRows, &ParityRow::portValue, value) != nullptr;
}

bool LineSettings::isPortStopBits(int value)
{
    return findRow(StopBitsRows, &StopBitsRow::portValue, value) != nullptr;
}

bool LineSettings::isPortDataBits(int value)
{
    return value >= QSerialPort::Data5 && value <= QSerialPort::Data8;
}

int LineSettings::portValue(Parity parity)
{
    return rowOf(parity).portValue;
}

int LineSettings::portValue(StopBits stopBits)
{
    return rowOf(stopBits).portValue;
}

LineSettings::Parity LineSettings::parityFromChoice(int index)
{
    // Index 1 gives ParityRows[1], Odd. A negative index, or one of 3 or more, gives None and
    // never reaches the space or mark rows.
    return index >= 0 && std::size_t(index) < ReaderParities ? ParityRows[index].parity
                                                             : Parity::None;
}

LineSettings::StopBits LineSettings::stopBitsFromChoice(int index)
{
    return index >= 0 && std::size_t(index) < std::size(StopBitsRows) ? StopBitsRows[index].stopBits
                                                                      : StopBits::One;
}

int LineSettings::choiceIndex(Parity parity)
{
    const ParityRow *row = findRow(ParityRows, &ParityRow::parity, parity, ReaderParities);
    // Space and Mark lie beyond the reader rows, find nothing, and take position 0, the place of
    // none.
    return row ? int(row - ParityRows) : 0;
}

int LineSettings::choiceIndex(StopBits stopBits)
{
    // rowOf always returns a row of this table, so the difference is an index from 0 to 2.
    return int(&rowOf(stopBits) - StopBitsRows);
}

std::optional<LineSettings::Parity> LineSettings::parityFromText(const QString &text)
{
    const ParityRow *row = rowWithWord(ParityRows, text, ReaderParities);
    return row ? std::optional<Parity>(row->parity) : std::nullopt;
}

std::optional<LineSettings::StopBits> LineSettings::stopBitsFromText(const QString &text)
{
    const StopBitsRow *row = rowWithWord(StopBitsRows, text);
    return row ? std::optional<StopBits>(row->stopBits) : std::nullopt;
}

std::optional<LineSettings::StopBits> LineSettings::stopBitsFromCount(double count)
{
    // Tenths divide exactly: only 1.0, 1.5 and 2.0 themselves compare equal.
    for (const StopBitsRow &row : StopBitsRows) {
        if (row.readerCode / 10.0 == count)
            return row.stopBits;
    }
    return std::nullopt;
}

QString LineSettings::text(Parity parity)
{
    return QLatin1String(rowOf(parity).word);
}

QString LineSettings::text(StopBits stopBits)
{
    return QLatin1String(rowOf(stopBits).word);
}

QStringList LineSettings::parityTexts()
{
    QStringList texts;
    for (std::size_t i = 0; i < ReaderParities; ++i)
        texts.append(QLatin1String(ParityRows[i].word));
    return texts;
}

QStringList LineSettings::stopBitsTexts()
{
    QStringList texts;
    for (const StopBitsRow &row : StopBitsRows)
        texts.append(QLatin1String(row.word));
    return texts;
}

LineSettings LineSettings::fromParameters(const QVariantHash &parameters, const QString &group)
{
    LineSettings line;
    // A missing key yields the default passed in, so baud stays 115200. A stored value that is no
    // number reads as 0 through toUInt.
    line.baud = parameters.value(key(group, "Baud"), line.baud).toUInt();
    const int bits = parameters.value(key(group, "Bits"), line.dataBits).toInt();
    // Bits outside QSerialPort's Data5 to Data8, say 9 or 0, keep the default 8.
    if (isPortDataBits(bits))
        line.dataBits = bits;
    // A missing key gives an invalid QVariant, whose toInt is 0, QSerialPort::NoParity, so it
    // reads as none. For StopBits, 0 matches no port value and falls back to one stop bit.
    line.parity = parityFromPortValue(parameters.value(key(group, "Parity")).toInt());
    line.stopBits = stopBitsFromPortValue(parameters.value(key(group, "StopBits")).toInt());
    return line;
}

QString LineSettings::shortForm() const
{
    // For example, baud 9600, 7 data bits, even parity and two stop bits give "9600 7E2"; one and
    // a half stop bits would end it in "1.5".
    return QStringLiteral("%1 %2%3%4")
            .arg(QString::number(baud), QString::number(dataBits),
                 QString(QLatin1Char(rowOf(parity).letter)), text(stopBits));
}
