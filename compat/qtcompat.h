#ifndef QTCOMPAT_H
#define QTCOMPAT_H

// The few calls whose spelling differs between Qt 5 and Qt 6. The rest of the code is written
// once against both; a difference is bridged here rather than where it is used.

#include <QLibraryInfo>
#include <QString>
#include <QTextStream>
#include <QTimer>
#include <QtGlobal>

namespace QtCompat {

inline QString translationsPath()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

// Qt 6 streams are UTF-8 already; Qt 5 ones follow the locale unless told.
inline void setUtf8(QTextStream &stream)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    stream.setEncoding(QStringConverter::Utf8);
#else
    stream.setCodec("UTF-8");
#endif
}

// Shows `button` pressed and clicks it `msec` later; Qt 6 dropped the delay argument and always
// waits 100 ms. A template, so that code without widgets can include this header.
template<typename Button>
void animateClick(Button *button, int msec)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (!button->isEnabled())
        return;
    button->setDown(true);
    QTimer::singleShot(msec, button, [button] { button->click(); });
#else
    button->animateClick(msec);
#endif
}

// The words of `line` between spaces, leading and trailing white space ignored, as views into
// `line`: nothing is copied until the caller asks for a piece as a QString.
inline auto spaceSeparatedWords(const QString &line)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QStringView(line).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
#else
    return QStringRef(&line).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
#endif
}

} // namespace QtCompat

#endif // QTCOMPAT_H
