/*
 * Maps control characters to and from their Unicode control pictures so the format field can show
 * them. It rejects typed control characters other than TAB, which turns into its picture as it is
 * typed.
 */
#include "formatlinevalidator.h"

#include "readercommands.h"

namespace {

// Unicode's own pictures of the C0 controls and of DEL.
constexpr ushort PicturesStart = 0x2400;
constexpr ushort DeletePicture = 0x2421;
constexpr ushort Delete = 0x7F;

QChar picture(QChar c)
{
    // A code below 0x20 maps into the picture block at the same offset: TAB, 0x09, becomes 0x2409.
    if (c.unicode() < 0x20)
        return QChar(ushort(PicturesStart + c.unicode()));
    return c.unicode() == Delete ? QChar(DeletePicture) : c;
}

QChar pictured(QChar c)
{
    const ushort u = c.unicode();
    // Undoes picture(): 0x2409 becomes TAB again, and 0x2421 becomes DEL.
    if (u >= PicturesStart && u < PicturesStart + 0x20)
        return QChar(ushort(u - PicturesStart));
    return u == DeletePicture ? QChar(Delete) : c;
}

} // namespace

FormatLineValidator::FormatLineValidator(QObject *parent)
    : QValidator(parent)
{ }

QValidator::State FormatLineValidator::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos)
    for (QChar &c : input) {
        // TAB is replaced in place, so the field holds its picture and lineText() turns it back.
        if (c == QLatin1Char('\t'))
            c = picture(c);
        else if (ReaderCommands::isFormatControl(c))
            return Invalid;
    }
    return Acceptable;
}

QString FormatLineValidator::shownText(const QString &line)
{
    QString shown = line;
    for (QChar &c : shown)
        c = picture(c);
    return shown;
}

QString FormatLineValidator::lineText(const QString &shown)
{
    QString line = shown;
    for (QChar &c : line)
        c = pictured(c);
    return line;
}
