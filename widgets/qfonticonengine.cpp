/*
 * Draws an icon as a single font glyph sized to the target rectangle, choosing the glyph by icon
 * state and the colour by mode and state; pixmap paints into a transparent image through the same
 * path.
 */
#include "qfonticonengine.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

QFontIconEngine::QFontIconEngine() = default;

QFontIconEngine::~QFontIconEngine() = default;

void QFontIconEngine::setGlyph(QChar glyph, QIcon::State state)
{
    if (state == QIcon::On)
        m_glyphOn = glyph.unicode();
    else
        m_glyphOff = glyph.unicode();
}

// Disabled and Selected modes take the palette's button text and ignore the set colours; Normal
// and Active use the set colour or that palette colour, and the checked colour for the On state
// when it is valid.
QColor QFontIconEngine::penColor(QIcon::Mode mode, QIcon::State state) const
{
    const QPalette palette = QApplication::palette("QWidget");
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::ButtonText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::ButtonText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    const QColor start
            = m_color.isValid() ? m_color : palette.color(QPalette::Active, QPalette::ButtonText);
    if (state == QIcon::On && m_checkedColor.isValid())
        return m_checkedColor;
    return start;
}

void QFontIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
                            QIcon::State state)
{
    // The glyph fills 80% of the height: a 24-pixel rectangle gives qRound(19.2) = 19 pixels, and
    // an empty rectangle draws nothing.
    const int pixelSize = qRound(0.8 * rect.height());
    if (pixelSize <= 0)
        return;
    QFont font(m_family, -1, -1, false);
    font.setPixelSize(pixelSize);
    const QChar glyph(state == QIcon::On ? m_glyphOn : m_glyphOff);

    // Saving and restoring leaves the caller's pen and font as they were.
    painter->save();
    painter->setPen(penColor(mode, state));
    painter->setFont(font);
    painter->drawText(rect, Qt::AlignCenter, QString(glyph));
    painter->restore();
}

QPixmap QFontIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap result(size);
    if (result.isNull())
        return result;
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return result;
}

QIconEngine *QFontIconEngine::clone() const
{
    return new QFontIconEngine(*this);
}
