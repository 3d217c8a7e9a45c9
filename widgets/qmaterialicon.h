#ifndef QMATERIALICON_H
#define QMATERIALICON_H

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QStringList>
#include <QVector>

class QAbstractButton;
class QAction;

// The process-wide provider of icons drawn from the embedded Material Icons font, in the
// colours of the current theme.
class QMaterialIcon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor base READ base WRITE setBase)

public:
    enum Color { Base, Checked, Success, Warning, Error };
    Q_ENUM(Color)

    static QMaterialIcon *instance();

    void setDarkTheme(bool dark);
    QColor base() const;
    void setBase(const QColor &color);

    static QChar codepoint(const QString &name, bool *ok = nullptr);
    static QIcon icon(const QString &on, const QString &off, const QColor &color = QColor(),
                      const QString &family = QString());
    static QIcon icon(const QString &name, const QColor &color = QColor(),
                      const QString &family = QString());
    static void setIcon(const QString &on, const QString &off, QAbstractButton *button,
                        const QColor &color = QColor(), const QString &family = QString());
    static void setIcon(const QString &name, QAbstractButton *button,
                        const QColor &color = QColor(), const QString &family = QString());
    static void setIcon(const QString &on, const QString &off, QAction *action,
                        const QColor &color = QColor(), const QString &family = QString());
    static void setIcon(const QString &name, QAction *action, const QColor &color = QColor(),
                        const QString &family = QString());

    // One line of a codepoints list: "name hexcode". False for a line to skip; a code that is
    // not hexadecimal gives 0.
    static bool parseCodepointLine(const QString &line, QString *name, uint *code);

protected:
    // Loads the given font and codepoints list; instance() uses the embedded ones.
    QMaterialIcon(const QString &fontPath, const QString &codepointsPath,
                  QObject *parent = nullptr);
    ~QMaterialIcon() override;

    QChar glyph(const QString &name, bool *ok) const;
    QIcon buildIcon(const QString &on, const QString &off, const QColor &color,
                    const QString &family) const;

private:
    static void destroyInstance();
    void loadCodepoints(const QString &path);

    int m_fontId = -1;
    QStringList m_families;
    QHash<QString, uint> m_codepoints;
    QVector<QColor> m_colors;
};

#endif // QMATERIALICON_H
