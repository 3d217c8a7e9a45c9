/*
 * Qt Test cases for QMaterialIcon. They cover the embedded font and codepoints resources, the
 * name-to-glyph lookup and the parsing behind it, and what happens when either file fails. They
 * also check the ink chosen per theme, mode and state, glyph swapping on checkable buttons, pixmap
 * geometry and setIcon on actions and buttons. Most cases go through the shared instance(), whose
 * theme and base persist between slots; QtTest runs slots in declared order, so initialColours
 * sees the instance before any setDarkTheme. File-based cases build a private IconProvider so the
 * singleton stays untouched, and inkColour and alphaMask reduce pixmaps to a colour or a shape
 * that QCOMPARE can check.
 */
#include "qmaterialicon.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QResource>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// Registered so QIcon::Mode and QIcon::State can serve as data columns in colours_data.
Q_DECLARE_METATYPE(QIcon::Mode)
Q_DECLARE_METATYPE(QIcon::State)

namespace {

// Resource paths of the embedded font and codepoints list, also handed to IconProvider as plain
// file paths.
const QString fontResource = ":/qtmf/latest/MaterialIcons-Regular.ttf";
const QString codepointsResource = ":/qtmf/latest/codepoints";

// A provider of its own, loaded from the given files instead of the embedded ones.
class IconProvider : public QMaterialIcon
{
public:
    // Passes both paths straight to the base constructor; the using declarations below make the
    // protected buildIcon and glyph public so tests can call them.
    IconProvider(const QString &font, const QString &codepoints)
        : QMaterialIcon(font, codepoints)
    { }
    using QMaterialIcon::buildIcon;
    using QMaterialIcon::glyph;
};

// Distinct from every theme colour, so a pixmap drawn in one of them shows that the palette, not
// the theme, chose its ink.
const QColor disabledButtonText("#123456");
const QColor activeButtonText("#654321");

// The colour of the most opaque pixel: the glyph's own colour, away from its smoothed edges.
QColor inkColour(const QPixmap &pixmap)
{
    // ARGB32 is not premultiplied, so the chosen pixel's RGB equals the pen colour even where the
    // glyph is partly transparent.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The strict comparison keeps the first pixel of highest alpha; with alphas 0, 120 and
            // 255 the 255 one wins, and a fully transparent pixmap gives transparent black.
            if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                best = image.pixel(x, y);
        }
    }
    return QColor::fromRgba(best);
}

QImage alphaMask(const QPixmap &pixmap)
{
    // Alpha8 keeps coverage only, so glyphs drawn in different colours compare equal when their
    // shapes match, as the Disabled check in glyphFollowsState needs.
    return pixmap.toImage().convertToFormat(QImage::Format_Alpha8);
}

} // namespace

class TestQMaterialIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initialColours();
    void embeddedResources();
    void codepoint_data();
    void codepoint();
    void parseCodepointLine_data();
    void parseCodepointLine();
    void codepointsFile();
    void missingCodepointsList();
    void fontThatFailsToLoad();
    void colours_data();
    void colours();
    void paletteColourWithoutBase();
    void existingIconsKeepTheirColour();
    void glyphFollowsState();
    void pixmapGeometry_data();
    void pixmapGeometry();
    void actionGetsIcon();
};

void TestQMaterialIcon::initTestCase()
{
    // The Disabled and Selected rows of colours and paletteColourWithoutBase expect exactly these
    // two ButtonText colours.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledButtonText);
    palette.setColor(QPalette::Active, QPalette::ButtonText, activeButtonText);
    QApplication::setPalette(palette);
}

void TestQMaterialIcon::initialColours()
{
    // Before any theme is applied.
    QCOMPARE(QMaterialIcon::instance()->base(), QColor(Qt::black));
    const QIcon icon = QMaterialIcon::icon("stop");
    QCOMPARE(inkColour(icon.pixmap(24, QIcon::Normal, QIcon::Off)), QColor(Qt::black));
    // The checked state starts green, unlike the #4CAF50 the light theme gives it once
    // setDarkTheme has run.
    QCOMPARE(inkColour(icon.pixmap(24, QIcon::Normal, QIcon::On)), QColor(Qt::green));
}

void TestQMaterialIcon::embeddedResources()
{
    for (const QString &path : {fontResource, codepointsResource}) {
        QResource resource(path);
        QVERIFY2(resource.isValid(), qPrintable(path));
        // Both files must be stored uncompressed.
        QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    }
    // Creating the instance loads the font, after which its family must be registered.
    QMaterialIcon::instance();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 made families() static; Qt 5 needs a database object.
    const QStringList families = QFontDatabase::families();
#else
    const QStringList families = QFontDatabase().families();
#endif
    QVERIFY(families.contains("Material Icons"));

    QFile list(codepointsResource);
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QByteArray all = list.readAll();
    // The list's format rules: LF endings only, a final line feed, and every line a lower-case
    // name, one space and one to four lower-case hex digits.
    QVERIFY(!all.contains('\r'));
    QVERIFY(all.endsWith('\n'));
    const QRegularExpression line("^[a-z0-9_]+ [0-9a-f]{1,4}$");
    // trimmed drops the final line feed so split yields no empty last entry that would fail the
    // pattern.
    const QList<QByteArray> lines = all.trimmed().split('\n');
    QVERIFY(lines.size() > 1900);
    for (const QByteArray &text : lines)
        QVERIFY2(line.match(QString::fromLatin1(text)).hasMatch(), text.constData());
}

void TestQMaterialIcon::codepoint_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("known");

    // The first and last rows are the list's first and last lines, so lookup must reach both ends;
    // names are case-sensitive, and unknown or empty names give code 0.
    QTest::newRow("system_update") << "system_update" << 0xE62A << true;
    QTest::newRow("first line") << "10k" << 0xE951 << true;
    QTest::newRow("last line") << "zoom_out_map" << 0xE56B << true;
    QTest::newRow("unknown") << "no_such_icon" << 0 << false;
    QTest::newRow("case matters") << "System_Update" << 0 << false;
    QTest::newRow("empty") << "" << 0 << false;
}

void TestQMaterialIcon::codepoint()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(bool, known);

    // ok starts at the opposite of the expected value, so the check below proves codepoint wrote
    // it.
    bool ok = !known;
    QCOMPARE(int(QMaterialIcon::codepoint(name, &ok).unicode()), code);
    QCOMPARE(ok, known);
    // A null ok pointer must be accepted and give the same code.
    QCOMPARE(int(QMaterialIcon::codepoint(name, nullptr).unicode()), code);
}

void TestQMaterialIcon::parseCodepointLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("code");

    // The rows fix these rules: surrounding whitespace and CR/LF are dropped, runs of spaces
    // split, and hex is case-insensitive. Non-hex still takes the line with code 0, exactly two
    // space-separated parts are needed, and a tab does not separate.
    QTest::newRow("plain") << "system_update e62a\n" << true << "system_update" << 0xE62Au;
    QTest::newRow("upper-case hex") << "home E88A" << true << "home" << 0xE88Au;
    QTest::newRow("extra spaces") << "  home   e88a  \r\n" << true << "home" << 0xE88Au;
    QTest::newRow("not hex stores 0") << "home zz" << true << "home" << 0u;
    QTest::newRow("three parts") << "home e88a x" << false << "" << 0u;
    QTest::newRow("one part") << "home\n" << false << "" << 0u;
    QTest::newRow("tab is no separator") << "home\te88a" << false << "" << 0u;
    QTest::newRow("blank") << "   \n" << false << "" << 0u;
}

void TestQMaterialIcon::parseCodepointLine()
{
    QFETCH(QString, line);
    QFETCH(bool, taken);
    QFETCH(QString, name);
    QFETCH(uint, code);

    QString parsedName;
    // Preset to a value no row expects, so the "not hex stores 0" row proves the code was written.
    uint parsedCode = 12345;
    QCOMPARE(QMaterialIcon::parseCodepointLine(line, &parsedName, &parsedCode), taken);
    // Outputs are checked only for taken lines; a rejected line may leave them as they were.
    if (taken) {
        QCOMPARE(parsedName, name);
        QCOMPARE(parsedCode, code);
    }
}

void TestQMaterialIcon::codepointsFile()
{
    QTemporaryDir dir;
    QFile list(dir.filePath("codepoints"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // Each line exercises one reading rule; "broken line here" has three parts and is skipped, so
    // "broken" stays unknown.
    list.write("alpha e001\r\n"
               "broken line here\n"
               "\xe9t\xe9 e002\n" // Latin-1 name
               "alpha e003\n"     // a later line wins
               "big 1e62a\n"      // truncated to 16 bits
               "cut e00");
    // The explicit length writes the NUL, where a plain literal would stop; the line read is "cut
    // e004", and "tail" never becomes a name.
    list.write(QByteArray("4\0tail\n", 7)); // the line ends at the NUL
    list.write("last e005");                // no line feed at the end
    list.close();

    IconProvider provider(fontResource, list.fileName());
    bool ok = false;
    QCOMPARE(provider.glyph("alpha", &ok), QChar(0xE003));
    QCOMPARE(provider.glyph(QString::fromLatin1("\xe9t\xe9"), &ok), QChar(0xE002));
    // 0x1E62A truncated to 16 bits is 0xE62A.
    QCOMPARE(provider.glyph("big", &ok), QChar(0xE62A));
    QCOMPARE(provider.glyph("cut", &ok), QChar(0xE004));
    QCOMPARE(provider.glyph("last", &ok), QChar(0xE005));
    // Only the last lookup's flag is checked here; the earlier lookups are covered by their glyph
    // values.
    QVERIFY(ok);
    provider.glyph("broken", &ok);
    QVERIFY(!ok);
    provider.glyph("tail", &ok);
    QVERIFY(!ok);
}

void TestQMaterialIcon::missingCodepointsList()
{
    // A codepoints path that cannot be opened leaves every name unknown.
    IconProvider provider(fontResource, "/nonexistent/codepoints");
    bool ok = true;
    // ok starts true so the false below proves glyph cleared it.
    QCOMPARE(provider.glyph("system_update", &ok), QChar(0));
    QVERIFY(!ok);
    // The font is there; an unknown name still gives an icon (of glyph 0).
    QVERIFY(!provider.buildIcon("system_update", "system_update", QColor(), QString()).isNull());
}

void TestQMaterialIcon::fontThatFailsToLoad()
{
    QTemporaryDir dir;
    QFile notAFont(dir.filePath("broken.ttf"));
    QVERIFY(notAFont.open(QIODevice::WriteOnly));
    notAFont.write("this is not a font");
    notAFont.close();

    IconProvider provider(notAFont.fileName(), codepointsResource);
    // With a font that fails to load, buildIcon returns a null icon and glyph reports failure,
    // even though the name is in a valid list.
    QVERIFY(provider.buildIcon("system_update", "system_update", Qt::red, QString()).isNull());
    bool ok = true;
    provider.glyph("system_update", &ok);
    QVERIFY(!ok);
}

void TestQMaterialIcon::colours_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("colour"); // given to icon(); invalid: the table's Base
    QTest::addColumn<QIcon::Mode>("mode");
    QTest::addColumn<QIcon::State>("state");
    QTest::addColumn<QColor>("expected");

    // An invalid colour means none is given to icon().
    const QColor none;
    const QColor lightChecked("#4CAF50");
    const QColor darkChecked("#A5D6A7");
    // Off ink is black on light and white on dark, and On uses the theme's checked colour.
    // Disabled takes the palette's Disabled ButtonText and Selected the Active ButtonText in
    // either theme, while a given colour replaces only the Normal Off ink.
    QTest::newRow("light normal off")
            << false << none << QIcon::Normal << QIcon::Off << QColor(Qt::black);
    QTest::newRow("light normal on") << false << none << QIcon::Normal << QIcon::On << lightChecked;
    QTest::newRow("light active on") << false << none << QIcon::Active << QIcon::On << lightChecked;
    QTest::newRow("dark normal off")
            << true << none << QIcon::Normal << QIcon::Off << QColor(Qt::white);
    QTest::newRow("dark active off")
            << true << none << QIcon::Active << QIcon::Off << QColor(Qt::white);
    QTest::newRow("dark normal on") << true << none << QIcon::Normal << QIcon::On << darkChecked;
    QTest::newRow("disabled off") << false << none << QIcon::Disabled << QIcon::Off
                                  << disabledButtonText;
    QTest::newRow("disabled on") << true << none << QIcon::Disabled << QIcon::On
                                 << disabledButtonText;
    QTest::newRow("selected on") << false << none << QIcon::Selected << QIcon::On
                                 << activeButtonText;
    QTest::newRow("given colour off")
            << false << QColor(Qt::red) << QIcon::Normal << QIcon::Off << QColor(Qt::red);
    QTest::newRow("given colour on")
            << false << QColor(Qt::red) << QIcon::Normal << QIcon::On << lightChecked;
    QTest::newRow("given colour disabled")
            << false << QColor(Qt::red) << QIcon::Disabled << QIcon::Off << disabledButtonText;
}

void TestQMaterialIcon::colours()
{
    QFETCH(bool, dark);
    QFETCH(QColor, colour);
    QFETCH(QIcon::Mode, mode);
    QFETCH(QIcon::State, state);
    QFETCH(QColor, expected);

    // The theme is set before the icon is made because each icon keeps the colours in force at its
    // creation, as existingIconsKeepTheirColour shows.
    QMaterialIcon::instance()->setDarkTheme(dark);
    const QIcon icon = QMaterialIcon::icon("stop", colour);
    QCOMPARE(inkColour(icon.pixmap(QSize(24, 24), mode, state)), expected);
}

void TestQMaterialIcon::paletteColourWithoutBase()
{
    QMaterialIcon *provider = QMaterialIcon::instance();
    // setDarkTheme sets base, so base is cleared after it; with no valid base the ink comes from
    // the palette's Active ButtonText.
    provider->setDarkTheme(false);
    provider->setBase(QColor());
    const QIcon icon = QMaterialIcon::icon("stop");
    // Changing the theme after creation must leave this icon on the palette colour.
    provider->setDarkTheme(false);
    QCOMPARE(inkColour(icon.pixmap(24, QIcon::Normal, QIcon::Off)), activeButtonText);
}

void TestQMaterialIcon::existingIconsKeepTheirColour()
{
    QMaterialIcon *provider = QMaterialIcon::instance();
    provider->setDarkTheme(false);
    const QIcon before = QMaterialIcon::icon("stop");
    provider->setDarkTheme(true);
    const QIcon after = QMaterialIcon::icon("stop");
    // setBase, like setDarkTheme, affects only icons made afterwards.
    provider->setBase(Qt::blue);
    const QIcon blue = QMaterialIcon::icon("stop");

    QCOMPARE(inkColour(before.pixmap(24)), QColor(Qt::black));
    QCOMPARE(inkColour(after.pixmap(24)), QColor(Qt::white));
    QCOMPARE(inkColour(blue.pixmap(24)), QColor(Qt::blue));
    // base is also readable as a Qt property.
    QCOMPARE(provider->property("base").value<QColor>(), QColor(Qt::blue));
}

void TestQMaterialIcon::glyphFollowsState()
{
    QToolButton button;
    button.setCheckable(true);
    // The first name is drawn for the On state and the second for Off.
    QMaterialIcon::setIcon("check_box", "check_box_outline_blank", &button, QColor(), QString());
    const QIcon icon = button.icon();
    const QImage on = alphaMask(QMaterialIcon::icon("check_box").pixmap(24));
    const QImage off = alphaMask(QMaterialIcon::icon("check_box_outline_blank").pixmap(24));
    // Guards against the comparisons below passing only because both glyphs look the same.
    QVERIFY(on != off);

    QCOMPARE(alphaMask(icon.pixmap(24, QIcon::Normal, QIcon::On)), on);
    QCOMPARE(alphaMask(icon.pixmap(24, QIcon::Normal, QIcon::Off)), off);
    // Disabled keeps the On glyph; only its colour changes, which alphaMask ignores.
    QCOMPARE(alphaMask(icon.pixmap(24, QIcon::Disabled, QIcon::On)), on);

    // A clone, as QIcon makes on detaching, draws the same.
    QIcon copy = icon;
    // Adding a pixmap to a shared icon forces it to detach and clone its engine.
    copy.addPixmap(QPixmap(1, 1));
    QCOMPARE(alphaMask(copy.pixmap(24, QIcon::Normal, QIcon::On)), on);
}

void TestQMaterialIcon::pixmapGeometry_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("pixelSize");

    // The rows fit the side times 0.8, rounded: 24 gives 19.2, so 19, and 32 gives 25.6, so 26.
    QTest::newRow("16") << 16 << 13;
    QTest::newRow("24") << 24 << 19;
    QTest::newRow("32") << 32 << 26;
}

void TestQMaterialIcon::pixmapGeometry()
{
    QFETCH(int, side);
    QFETCH(int, pixelSize);

    // The light theme makes the ink black, like the pen of the reference drawing below.
    QMaterialIcon::instance()->setDarkTheme(false);
    const QPixmap pixmap = QMaterialIcon::icon("system_update").pixmap(side);
    QCOMPARE(pixmap.size(), QSize(side, side));
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Transparent corners show that the glyph sits inside the square with a margin.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(side - 1, side - 1)), 0);

    QPixmap expected(side, side);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    QFont font("Material Icons");
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(expected.rect(), Qt::AlignCenter, QString(QChar(0xE62A)));
    painter.end();
    // Pixel for pixel equal to the glyph centred in the font at the row's pixel size.
    QCOMPARE(image, expected.toImage().convertToFormat(QImage::Format_ARGB32));
}

void TestQMaterialIcon::actionGetsIcon()
{
    QAction action(nullptr);
    // The QAction overload with an explicit colour.
    QMaterialIcon::setIcon("system_update", &action, Qt::red, QString());
    QVERIFY(!action.icon().isNull());
    QCOMPARE(inkColour(action.icon().pixmap(24)), QColor(Qt::red));

    QToolButton button;
    button.setIcon(QMaterialIcon::icon("stop"));
    // With a family that does not exist, the button still ends up with a non-null icon.
    QMaterialIcon::setIcon("system_update", &button, QColor(), "No Such Family");
    QVERIFY(!button.icon().isNull());
}

QTEST_MAIN(TestQMaterialIcon)
#include "tst_qmaterialicon.moc"
