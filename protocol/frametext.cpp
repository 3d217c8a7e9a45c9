/*
 * Turns one recorded bus frame into the texts of a table row: a header and a cell for each column,
 * sample texts for sizing columns, and hex and printable views of the payload. Both payload views
 * go through shownPayload, so key bytes are replaced by the mask unless showKeys is set. Columns
 * are chosen by number, and a number outside the named ones gives an empty text.
 */
#include "frametext.h"

#include "readercommands.h"

namespace {

// Each key byte is replaced by this character, and hexText spots a masked byte by comparing it
// with the recorded one.
constexpr char KeyMask = '*';

QString hexByte(uint8_t byte)
{
    // Gives two upper-case hex digits: 10 becomes "a", is padded to "0a", then turns into "0A".
    return QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

QString longest(const QStringList &texts)
{
    // The first of equally long texts wins, since only a strictly longer one replaces it; an empty
    // list gives an empty text.
    QString widest;
    for (const QString &text : texts) {
        if (text.size() > widest.size())
            widest = text;
    }
    return widest;
}

} // namespace

QString FrameText::header(int column)
{
    switch (column) {
    case Time:
        return tr("Time (ms)");
    case Direction:
        return tr("Direction");
    case Address:
        return tr("Address");
    case Length:
        return tr("Length");
    case Sum:
        return tr("Sum");
    case Hex:
        return tr("Hex");
    case Text:
        return tr("Text");
    default:
        return QString();
    }
}

QString FrameText::cell(const BusRecord &record, int column, bool showKeys)
{
    switch (column) {
    case Time:
        return QString::number(record.ms);
    case Direction:
        return record.kind == BusRecord::Sent ? tr("Sent") : tr("Received");
    case Address:
        // A negative address leaves the cell empty instead of printing a wrapped byte.
        if (record.addr < 0)
            return QString();
        return QStringLiteral("0x") + hexByte(uint8_t(record.addr));
    case Length:
        return QString::number(record.payload.size());
    case Sum:
        return sumText(record);
    case Hex:
        return hexText(record, showKeys);
    case Text:
        return plainText(record, showKeys);
    default:
        return QString();
    }
}

QStringList FrameText::cells(const BusRecord &record, bool showKeys)
{
    QStringList texts;
    // Builds one text per column index from 0 to ColumnCount - 1, each through cell, so the row
    // follows the column numbering.
    for (int column = 0; column < ColumnCount; ++column)
        texts.append(cell(record, column, showKeys));
    return texts;
}

QString FrameText::widest(int column)
{
    switch (column) {
    case Time:
        // These are sample texts for sizing the fixed-width columns; Hex and Text grow with the
        // payload and get none.
        return QStringLiteral("9999999");
    case Direction:
        return longest({tr("Sent"), tr("Received")});
    case Address:
        return QStringLiteral("0xFF");
    case Length:
        return QStringLiteral("255");
    case Sum:
        return longest({tr("good"), tr("bad"), tr("junk"), tr("set aside")});
    default:
        return QString();
    }
}

QString FrameText::sumText(const BusRecord &record)
{
    switch (record.kind) {
    case BusRecord::Received:
        return tr("good");
    case BusRecord::BadSum:
        return tr("bad");
    case BusRecord::Junk:
        return tr("junk");
    case BusRecord::SetAside:
        return tr("set aside");
    case BusRecord::Sent:
        return QString();
    }
    // Reached only for a kind value the switch does not name.
    return QString();
}

// A masked byte shows as "**" rather than as the code of the mask character, which would read
// like data.
QString FrameText::hexText(const BusRecord &record, bool showKeys)
{
    const QByteArray shown = shownPayload(record, showKeys);
    QString text;
    text.reserve(shown.size() * 3);
    for (int i = 0; i < shown.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        // Both arrays are indexed by the same position, so masking must keep the payload's length.
        if (shown.at(i) != record.payload.at(i))
            text += QLatin1String("**");
        else
            text += hexByte(uint8_t(shown.at(i)));
    }
    return text;
}

// Printable ASCII only: control characters and anything the reader's Latin-1 might mean show
// as dots, so a line always looks as long as the frame is and never moves a terminal's cursor.
QString FrameText::plainText(const BusRecord &record, bool showKeys)
{
    const QByteArray shown = shownPayload(record, showKeys);
    QString text(shown.size(), QLatin1Char('.'));
    for (int i = 0; i < shown.size(); ++i) {
        const char byte = shown.at(i);
        // Where char is signed, bytes from 0x80 up are negative (0xE9 reads as -23) and fail the
        // test; where it is unsigned they exceed 0x7E. Either way they stay dots.
        if (byte >= 0x20 && byte < 0x7F)
            text[i] = QLatin1Char(byte);
    }
    return text;
}

QByteArray FrameText::shownPayload(const BusRecord &record, bool showKeys)
{
    if (showKeys)
        return record.payload;
    // What was dropped is no whole payload: a key may start anywhere in it.
    if (record.kind == BusRecord::Junk)
        return ReaderCommands::maskKeysAnywhere(record.payload, KeyMask);
    return ReaderCommands::maskKeys(record.payload, KeyMask);
}
