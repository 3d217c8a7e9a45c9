/*
 * Declares an icon engine that draws one glyph per icon state from a named font family, with a
 * normal colour and a separate colour for the checked state.
 */
#ifndef QFONTICONENGINE_H
#define QFONTICONENGINE_H

#include <QColor>
#include <QIconEngine>

// Paints one glyph of an icon font, so the icon stays sharp at every size.
class QFontIconEngine : public QIconEngine
{
public:
    QFontIconEngine();
    ~QFontIconEngine() override;

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;

    void setFamily(const QString &family) { m_family = family; }
    void setGlyph(QChar glyph, QIcon::State state);
    void setColor(const QColor &color) { m_color = color; }
    void setCheckedColor(const QColor &color) { m_checkedColor = color; }

private:
    QColor penColor(QIcon::Mode mode, QIcon::State state) const;

    QString m_family;
    // Each glyph is one UTF-16 code unit; a state whose glyph is never set keeps code 0.
    ushort m_glyphOn = 0;
    ushort m_glyphOff = 0;
    QColor m_color;
    QColor m_checkedColor;
};

#endif // QFONTICONENGINE_H
