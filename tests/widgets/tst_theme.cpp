/*
 * Qt Test cases for the theme module: dark-desktop detection from the window colour, the dark flag
 * kept once decided, and the --force-dark and --force-light options. They also cover setupTheme's
 * choice between options, a stored setting and the desktop, plus the palette, style and tool-tip
 * sheet each theme applies. The theme functions change application-wide state and remember their
 * result, so init returns the module, style, palette, sheet and settings to a fresh program's
 * state before each case.
 */
#include "testsupport.h"
#include "theme.h"
#include "theme_p.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

Q_DECLARE_METATYPE(QPalette::ColorGroup)
Q_DECLARE_METATYPE(QPalette::ColorRole)

namespace {

// The sheet the dark theme installs; the light theme installs none.
const QString toolTipSheet = "QToolTip { color: #ffffff; background-color: #2a82da; border: 1px "
                             "solid #f0f0f0; border-radius: 2px; }";

// A style sheet wraps the application's style; the wrapped one carries the name.
QString styleName()
{
    QStyle *style = QApplication::style();
    // When the outer style has an empty name, its first QStyle child is taken as the wrapped one;
    // names are lower-cased to compare with "windows" and "fusion".
    if (style->objectName().isEmpty()) {
        if (auto inner = style->findChild<QStyle *>())
            return inner->objectName().toLower();
    }
    return style->objectName().toLower();
}

QColor named(const char *name)
{
    QColor colour;
    // The eight-digit form is #AARRGGBB, so "#55000000" is black at alpha 0x55.
    colour.setNamedColor(name);
    return colour;
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void detectDarkDesktop_data();
    void detectDarkDesktop();
    void darkFlagIsKept();
    void options_data();
    void options();
    void setupTheme_data();
    void setupTheme();
    void palettes_data();
    void palettes();
    void lightPaletteKeepsStyleSheet();

private:
    void setDesktop(const QColor &window);

    // The application palette captured at start, before any theme touched it; init and setDesktop
    // derive from it.
    QPalette m_desktop;
};

void TestTheme::initTestCase()
{
    // The organisation and application names give QSettings() a default store, which init clears.
    TestSupport::isolateSettings();
    QCoreApplication::setOrganizationName("TagvaneTest");
    QCoreApplication::setApplicationName("tst_theme");
    m_desktop = QApplication::palette();
    // init switches to the Windows style, so it must be available.
    QVERIFY(QStyleFactory::keys().contains("Windows"));
}

// Every case starts as a fresh program would, on a desktop with a style other than Fusion.
void TestTheme::init()
{
    // Clears the module's remembered dark flag, which would otherwise survive, as darkFlagIsKept
    // shows.
    resetThemeState();
    qApp->setStyleSheet(QString());
    QApplication::setStyle(QStyleFactory::create("Windows"));
    QApplication::setPalette(m_desktop);
    // Removes values that setupTheme rows stored.
    QSettings().clear();
}

void TestTheme::setDesktop(const QColor &window)
{
    // Only Window changes from the captured palette, the role the detection rows vary.
    QPalette palette = m_desktop;
    palette.setColor(QPalette::Window, window);
    QApplication::setPalette(palette);
}

void TestTheme::detectDarkDesktop_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<bool>("dark");

    // The rows fit dark when (11r + 16g + 5b) / 32 falls below 100; grey v gives v, so 99 is dark
    // and 100 light. Red 255 with green 24 gives 3189 / 32 ≈ 99.7, dark, and green 25 gives 3205 /
    // 32 ≈ 100.2, light.
    QTest::newRow("grey 99 is dark") << QColor(99, 99, 99) << true;
    QTest::newRow("grey 100 is light") << QColor(100, 100, 100) << false;
    QTest::newRow("#303030") << QColor("#303030") << true;
    QTest::newRow("#EFEFEF") << QColor("#EFEFEF") << false;
    // The weights 11:16:5 favour green: pure green is light, pure red and blue are dark.
    QTest::newRow("pure green") << QColor(0, 255, 0) << false;
    QTest::newRow("pure red") << QColor(255, 0, 0) << true;
    QTest::newRow("red 255 green 24") << QColor(255, 24, 0) << true;
    QTest::newRow("red 255 green 25") << QColor(255, 25, 0) << false;
}

void TestTheme::detectDarkDesktop()
{
    QFETCH(QColor, window);
    QFETCH(bool, dark);

    setDesktop(window);
    QCOMPARE(detectSystemDarkTheme(), dark);
}

void TestTheme::darkFlagIsKept()
{
    setDesktop(QColor("#303030"));
    // The first query on a dark desktop decides, so isDarkTheme stays true after the desktop turns
    // light.
    QVERIFY(isDarkTheme());
    setDesktop(QColor("#EFEFEF"));
    QVERIFY(isDarkTheme());
}

void TestTheme::options_data()
{
    QTest::addColumn<QStringList>("present"); // options the parser had before
    QTest::addColumn<bool>("added");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("parses");

    // present lists options defined before addThemeOptions runs, and added is its expected return.
    QTest::newRow("both added") << QStringList() << true
                                << QStringList {"app", "--force-dark", "--force-light"} << true;
    QTest::newRow("options take no value")
            << QStringList() << true << QStringList {"app", "--force-dark=yes"} << false;
    // The second is only added when the first was.
    QTest::newRow("force-dark taken")
            << QStringList {"force-dark"} << false << QStringList {"app", "--force-light"} << false;
}

void TestTheme::options()
{
    QFETCH(QStringList, present);
    QFETCH(bool, added);
    QFETCH(QStringList, args);
    QFETCH(bool, parses);

    QCommandLineParser parser;
    for (const QString &name : present)
        parser.addOption(QCommandLineOption(name));

    if (!added)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("already having an option"));
    QCOMPARE(addThemeOptions(&parser), added);
    QCOMPARE(parser.parse(args), parses);
    if (added) {
        const QString help = parser.helpText();
        // Both options must appear in the help with their descriptions.
        QVERIFY(help.contains("Force the application to use the dark theme."));
        QVERIFY(help.contains("Force the application to use the light theme."));
    }
}

void TestTheme::setupTheme_data()
{
    QTest::addColumn<QColor>("desktop");
    QTest::addColumn<QStringList>("args"); // empty: no parser
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QString>("styleSheet");

    const QColor light("#EFEFEF");
    const QColor darkDesk("#303030");
    const QColor darkWindow(53, 53, 53);
    const QColor lightWindow("#e4e4e4");
    const QStringList noOption {"app"};
    const QVariant none;

    // Options beat a stored value, which beats the desktop; with both options, dark wins. A light
    // desktop with nothing set keeps the Windows style and desktop palette, but forcing light
    // switches to Fusion with the light palette, and a stored false on a dark desktop changes
    // nothing.
    QTest::newRow("light desktop: nothing changes")
            << light << noOption << "" << none << false << "windows" << light << "";
    QTest::newRow("dark desktop: dark theme")
            << darkDesk << noOption << "" << none << true << "fusion" << darkWindow << toolTipSheet;
    QTest::newRow("force-dark on a light desktop")
            << light << QStringList {"app", "--force-dark"} << "" << none << true << "fusion"
            << darkWindow << toolTipSheet;
    QTest::newRow("force-light on a dark desktop")
            << darkDesk << QStringList {"app", "--force-light"} << "" << none << false << "fusion"
            << lightWindow << "";
    QTest::newRow("both: dark wins")
            << light << QStringList {"app", "--force-light", "--force-dark"} << "" << none << true
            << "fusion" << darkWindow << toolTipSheet;
    QTest::newRow("options beat the stored value")
            << light << QStringList {"app", "--force-light"} << "UI/Dark" << QVariant(true) << false
            << "fusion" << lightWindow << "";
    QTest::newRow("no parser, stored true") << light << QStringList() << "UI/Dark" << QVariant(true)
                                            << true << "fusion" << darkWindow << toolTipSheet;
    QTest::newRow("stored false on a dark desktop")
            << darkDesk << noOption << "UI/Dark" << QVariant(false) << false << "windows"
            << darkDesk << "";
    QTest::newRow("key absent: the desktop decides")
            << darkDesk << noOption << "UI/Dark" << none << true << "fusion" << darkWindow
            << toolTipSheet;
}

void TestTheme::setupTheme()
{
    QFETCH(QColor, desktop);
    QFETCH(QStringList, args);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(bool, dark);
    QFETCH(QString, style);
    QFETCH(QColor, window);
    QFETCH(QString, styleSheet);

    setDesktop(desktop);
    // Only rows with a value write the key, so the "key absent" row leaves it missing.
    if (stored.isValid())
        QSettings().setValue(key, stored);
    QCommandLineParser parser;
    QVERIFY(addThemeOptions(&parser));
    // Options are always added but parsed only when the row has arguments.
    QVERIFY(args.isEmpty() || parser.parse(args));

    // The scope operator reaches the free function, which the slot of the same name hides; every
    // row expects success.
    QVERIFY(::setupTheme(args.isEmpty() ? nullptr : &parser, key));

    QCOMPARE(isDarkTheme(), dark);
    QCOMPARE(styleName(), style);
    QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Window), window);
    QCOMPARE(qApp->styleSheet(), styleSheet);
}

void TestTheme::palettes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QColor>("expected");

    // In the dark palette, active Button is #404040 against inactive #353535, disabled texts are
    // grey, and disabled Light equals the window colour.
    QTest::newRow("dark window") << true << QPalette::Inactive << QPalette::Window
                                 << QColor("#353535");
    QTest::newRow("dark base") << true << QPalette::Active << QPalette::Base << QColor("#191919");
    QTest::newRow("dark active button")
            << true << QPalette::Active << QPalette::Button << QColor("#404040");
    QTest::newRow("dark inactive button")
            << true << QPalette::Inactive << QPalette::Button << QColor("#353535");
    QTest::newRow("dark disabled text")
            << true << QPalette::Disabled << QPalette::Text << QColor("#808080");
    QTest::newRow("dark disabled button text")
            << true << QPalette::Disabled << QPalette::ButtonText << QColor("#808080");
    QTest::newRow("dark active text")
            << true << QPalette::Active << QPalette::Text << QColor(Qt::white);
    QTest::newRow("dark tooltip base")
            << true << QPalette::Active << QPalette::ToolTipBase << QColor("#2A82DA");
    QTest::newRow("dark highlighted text")
            << true << QPalette::Active << QPalette::HighlightedText << QColor(Qt::black);
    QTest::newRow("dark disabled light")
            << true << QPalette::Disabled << QPalette::Light << QColor("#353535");
    // Light colours carry alpha, so they are built with named().
    QTest::newRow("light window") << false << QPalette::Active << QPalette::Window
                                  << named("#ffe4e4e4");
    QTest::newRow("light disabled text")
            << false << QPalette::Disabled << QPalette::Text << named("#55000000");
    QTest::newRow("light disabled window text")
            << false << QPalette::Disabled << QPalette::WindowText << named("#55000000");
    QTest::newRow("light tooltip base")
            << false << QPalette::Active << QPalette::ToolTipBase << named("#a8111111");
    QTest::newRow("light alternate base")
            << false << QPalette::Active << QPalette::AlternateBase << named("#ff515151");
    QTest::newRow("light link") << false << QPalette::Inactive << QPalette::Link
                                << named("#ff0492C9");
    QTest::newRow("light disabled light")
            << false << QPalette::Disabled << QPalette::Light << named("#ffe4e4e4");
}

void TestTheme::palettes()
{
    QFETCH(bool, dark);
    QFETCH(QPalette::ColorGroup, group);
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QColor, expected);

    if (dark)
        applyDarkPalette();
    else
        applyLightPalette();

    QCOMPARE(QApplication::palette().color(group, role), expected);
    // Either palette also switches the style to Fusion.
    QCOMPARE(styleName(), QString("fusion"));
}

void TestTheme::lightPaletteKeepsStyleSheet()
{
    const QString sheet = "QLabel { color: red; }";
    qApp->setStyleSheet(sheet);
    applyLightPalette();
    // The light palette leaves an existing sheet in place, while the dark one replaces it with the
    // tool-tip sheet rather than appending.
    QCOMPARE(qApp->styleSheet(), sheet);
    applyDarkPalette();
    QCOMPARE(qApp->styleSheet(), toolTipSheet);
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
