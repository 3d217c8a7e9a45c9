#include "linesettings.h"

#include <QSerialPort>

#include <iterator>

namespace {

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;

struct ParityRow
{
    Parity parity;
    int readerCode;
    int portValue;
    char letter;
    const char *word;
};

// The reader's three come first, in the order the choice lists offer them.
const ParityRow ParityRows[] = {
        {Parity::None, 0, QSerialPort::NoParity, 'N', "none"},
        {Parity::Odd, 1, QSerialPort::OddParity, 'O', "odd"},
        {Parity::Even, 2, QSerialPort::EvenParity, 'E', "even"},
        {Parity::Space, 0, QSerialPort::SpaceParity, 'S', "none"},
        {Parity::Mark, 0, QSerialPort::MarkParity, 'M', "none"},
};
constexpr int AllParities = int(std::size(ParityRows));
constexpr int ReaderParities = 3;

struct StopBitsRow
{
    StopBits stopBits;
    int readerCode;
    int portValue;
    const char *word;
};

const StopBitsRow StopBitsRows[] = {
        {StopBits::One, 10, QSerialPort::OneStop, "1"},
        {StopBits::OneAndHalf, 15, QSerialPort::OneAndHalfStop, "1.5"},
        {StopBits::Two, 20, QSerialPort::TwoStop, "2"},
};
constexpr int AllStopBits = int(std::size(StopBitsRows));

// The position of the first of the first `count` rows that `matches` takes, or -1.
template<typename Row, typename Match>
int rowWhere(const Row *rows, int count, Match matches)
{
    for (int i = 0; i < count; ++i) {
        if (matches(rows[i]))
            return i;
    }
    return -1;
}

// A position no row has stands for the first row: none, one stop bit.
const ParityRow &parityRow(int position)
{
    return ParityRows[position < 0 ? 0 : position];
}

const StopBitsRow &stopBitsRow(int position)
{
    return StopBitsRows[position < 0 ? 0 : position];
}

int positionOf(Parity parity, int count)
{
    return rowWhere(ParityRows, count,
                    [parity](const ParityRow &row) { return row.parity == parity; });
}

int positionOf(StopBits stopBits)
{
    return rowWhere(StopBitsRows, AllStopBits,
                    [stopBits](const StopBitsRow &row) { return row.stopBits == stopBits; });
}

const ParityRow &rowOf(Parity parity)
{
    return parityRow(positionOf(parity, AllParities));
}

const StopBitsRow &rowOf(StopBits stopBits)
{
    return stopBitsRow(positionOf(stopBits));
}

int readerParityPosition(int code)
{
    return rowWhere(ParityRows, ReaderParities,
                    [code](const ParityRow &row) { return row.readerCode == code; });
}

int readerStopBitsPosition(int code)
{
    return rowWhere(StopBitsRows, AllStopBits,
                    [code](const StopBitsRow &row) { return row.readerCode == code; });
}

int portParityPosition(int value)
{
    return rowWhere(ParityRows, AllParities,
                    [value](const ParityRow &row) { return row.portValue == value; });
}

int portStopBitsPosition(int value)
{
    return rowWhere(StopBitsRows, AllStopBits,
                    [value](const StopBitsRow &row) { return row.portValue == value; });
}

template<typename Value>
std::optional<Value> found(int position, Value value)
{
    return position < 0 ? std::nullopt : std::optional<Value>(value);
}

QString key(const QString &group, const char *name)
{
    return group + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

LineSettings::Parity LineSettings::parityFromReaderCode(int code)
{
    return parityRow(readerParityPosition(code)).parity;
}

LineSettings::StopBits LineSettings::stopBitsFromReaderCode(int code)
{
    return stopBitsRow(readerStopBitsPosition(code)).stopBits;
}

bool LineSettings::isReaderParityCode(int code)
{
    return readerParityPosition(code) >= 0;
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
    return parityRow(portParityPosition(value)).parity;
}

LineSettings::StopBits LineSettings::stopBitsFromPortValue(int value)
{
    return stopBitsRow(portStopBitsPosition(value)).stopBits;
}

bool LineSettings::isPortParity(int value)
{
    return portParityPosition(value) >= 0;
}

bool LineSettings::isPortStopBits(int value)
{
    return portStopBitsPosition(value) >= 0;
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
    return parityRow(index < ReaderParities ? index : -1).parity;
}

LineSettings::StopBits LineSettings::stopBitsFromChoice(int index)
{
    return stopBitsRow(index < AllStopBits ? index : -1).stopBits;
}

int LineSettings::choiceIndex(Parity parity)
{
    return qMax(0, positionOf(parity, ReaderParities));
}

int LineSettings::choiceIndex(StopBits stopBits)
{
    return qMax(0, positionOf(stopBits));
}

std::optional<LineSettings::Parity> LineSettings::parityFromText(const QString &text)
{
    const int position = rowWhere(ParityRows, ReaderParities, [&text](const ParityRow &row) {
        return text == QLatin1String(row.word);
    });
    return found(position, parityRow(position).parity);
}

std::optional<LineSettings::StopBits> LineSettings::stopBitsFromText(const QString &text)
{
    const int position = rowWhere(StopBitsRows, AllStopBits, [&text](const StopBitsRow &row) {
        return text == QLatin1String(row.word);
    });
    return found(position, stopBitsRow(position).stopBits);
}

std::optional<LineSettings::StopBits> LineSettings::stopBitsFromCount(double count)
{
    // Tenths of a stop bit divide exactly: 1.0, 1.5 and 2.0 compare equal to nothing else.
    const int position = rowWhere(StopBitsRows, AllStopBits, [count](const StopBitsRow &row) {
        return row.readerCode / 10.0 == count;
    });
    return found(position, stopBitsRow(position).stopBits);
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
    for (int i = 0; i < ReaderParities; ++i)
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
    line.baud = parameters.value(key(group, "Baud"), line.baud).toUInt();
    const int bits = parameters.value(key(group, "Bits"), line.dataBits).toInt();
    if (isPortDataBits(bits))
        line.dataBits = bits;
    line.parity = parityFromPortValue(parameters.value(key(group, "Parity")).toInt());
    line.stopBits = stopBitsFromPortValue(parameters.value(key(group, "StopBits")).toInt());
    return line;
}

QString LineSettings::shortForm() const
{
    return QStringLiteral("%1 %2%3%4")
            .arg(QString::number(baud), QString::number(dataBits),
                 QString(QLatin1Char(rowOf(parity).letter)), text(stopBits));
}
