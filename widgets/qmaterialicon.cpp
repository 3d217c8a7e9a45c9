#include "qmaterialicon.h"

#include "qfonticonengine.h"
#include "qtcompat.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QResource>

#include <cstring>
#include <memory>
#include <mutex>

// The resource lives in a static library: registering it from code that every user of the
// icons reaches keeps the linker from dropping it.
static void initIconResources()
{
    Q_INIT_RESOURCE(qtmf);
}

namespace {

const char fontResource[] = ":/qtmf/latest/MaterialIcons-Regular.ttf";
const char codepointsResource[] = ":/qtmf/latest/codepoints";

QMaterialIcon *theInstance = nullptr;

// Embedded data is used where it lies: reading a resource through QFile would copy it first.
QByteArray fileContents(const QString &path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                       int(resource.size()));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QColor namedColor(const char *name)
{
    QColor color;
    color.setNamedColor(QLatin1String(name));
    return color;
}

} // namespace

QMaterialIcon::QMaterialIcon(const QString &fontPath, const QString &codepointsPath,
                             QObject *parent)
    : QObject(parent)
    , m_colors({QColor(Qt::black), QColor(Qt::green), QColor(Qt::green), QColor(Qt::darkYellow),
                QColor(Qt::red)})
{
    initIconResources();
    // Handed the data rather than the path, the font database keeps no copy of its own; from a
    // path it would read the whole font here and once more for the first icon it draws.
    m_fontId = QFontDatabase::addApplicationFontFromData(fileContents(fontPath));
    if (m_fontId < 0)
        return;
    m_families = QFontDatabase::applicationFontFamilies(m_fontId);
    loadCodepoints(codepointsPath);
}

QMaterialIcon::~QMaterialIcon()
{
    if (m_fontId >= 0)
        QFontDatabase::removeApplicationFont(m_fontId);
    m_fontId = -1;
}

QMaterialIcon *QMaterialIcon::instance()
{
    // The instance goes with the application object, since removing the font once the GUI is
    // torn down would crash; a later application object gets a new one on its first use.
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    if (!theInstance) {
        theInstance = new QMaterialIcon(QString::fromLatin1(fontResource),
                                        QString::fromLatin1(codepointsResource));
        qAddPostRoutine(&QMaterialIcon::destroyInstance);
    }
    return theInstance;
}

void QMaterialIcon::destroyInstance()
{
    delete theInstance;
    theInstance = nullptr;
}

// The list is read at start-up, before the first window is up, so it is taken apart in memory
// rather than line by line through the file.
void QMaterialIcon::loadCodepoints(const QString &path)
{
    const QByteArray list = fileContents(path);
    for (int start = 0; start < list.size();) {
        const int lineFeed = list.indexOf('\n', start);
        const int end = lineFeed < 0 ? list.size() : lineFeed + 1;
        // A line counts up to its first NUL; a line that starts with one ends the list.
        const char *line = list.constData() + start;
        const void *nul = std::memchr(line, '\0', size_t(end - start));
        const int length = nul ? int(static_cast<const char *>(nul) - line) : end - start;
        if (length == 0)
            break;
        QString name;
        uint code = 0;
        if (parseCodepointLine(QString::fromLatin1(line, length), &name, &code))
            m_codepoints.insert(name, code);
        start = end;
    }
}

bool QMaterialIcon::parseCodepointLine(const QString &line, QString *name, uint *code)
{
    // References into the line: only the name is copied out.
    const auto parts = QtCompat::spaceSeparatedWords(line);
    if (parts.size() != 2)
        return false;
    *name = parts.at(0).toString();
    *code = parts.at(1).toUInt(nullptr, 16);
    return true;
}

void QMaterialIcon::setDarkTheme(bool dark)
{
    m_colors.detach();
    m_colors[Base] = dark ? QColor(Qt::white) : QColor(Qt::black);
    m_colors[Checked] = namedColor(dark ? "#A5D6A7" : "#4CAF50");
    m_colors[Success] = namedColor(dark ? "#A5D6A7" : "#4CAF50");
    m_colors[Warning] = namedColor(dark ? "#FF9800" : "#FFCC80");
    m_colors[Error] = namedColor(dark ? "#F44336" : "#EF9A9A");
}

QColor QMaterialIcon::base() const
{
    return m_colors.at(Base);
}

void QMaterialIcon::setBase(const QColor &color)
{
    m_colors[Base] = color;
}

QChar QMaterialIcon::glyph(const QString &name, bool *ok) const
{
    const auto found = m_codepoints.constFind(name);
    const bool known = found != m_codepoints.constEnd();
    if (ok)
        *ok = known;
    return known ? QChar(ushort(found.value())) : QChar(0);
}

QIcon QMaterialIcon::buildIcon(const QString &on, const QString &off, const QColor &color,
                               const QString &family) const
{
    if (m_fontId < 0)
        return QIcon();
    auto engine = std::make_unique<QFontIconEngine>();
    engine->setFamily(family.isEmpty() ? m_families.value(0) : family);
    engine->setGlyph(glyph(on, nullptr), QIcon::On);
    engine->setGlyph(glyph(off, nullptr), QIcon::Off);
    engine->setColor(color.isValid() ? color : m_colors.at(Base));
    engine->setCheckedColor(m_colors.at(Checked));
    return QIcon(engine.release());
}

QChar QMaterialIcon::codepoint(const QString &name, bool *ok)
{
    return instance()->glyph(name, ok);
}

QIcon QMaterialIcon::icon(const QString &on, const QString &off, const QColor &color,
                          const QString &family)
{
    return instance()->buildIcon(on, off, color, family);
}

QIcon QMaterialIcon::icon(const QString &name, const QColor &color, const QString &family)
{
    return icon(name, name, color, family);
}

void QMaterialIcon::setIcon(const QString &on, const QString &off, QAbstractButton *button,
                            const QColor &color, const QString &family)
{
    button->setIcon(icon(on, off, color, family));
}

void QMaterialIcon::setIcon(const QString &name, QAbstractButton *button, const QColor &color,
                            const QString &family)
{
    setIcon(name, name, button, color, family);
}

void QMaterialIcon::setIcon(const QString &on, const QString &off, QAction *action,
                            const QColor &color, const QString &family)
{
    action->setIcon(icon(on, off, color, family));
}

void QMaterialIcon::setIcon(const QString &name, QAction *action, const QColor &color,
                            const QString &family)
{
    setIcon(name, name, action, color, family);
}
