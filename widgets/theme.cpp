/*
 * Decides at start-up whether the application runs dark or light and installs the matching Fusion
 * palette. setupTheme samples the desktop palette once, then lets a command-line flag, and after
 * that a stored setting, override that guess; isDarkTheme reports the outcome later. Three
 * file-scope flags carry the state between calls and are cleared only by resetThemeState. Each
 * theme's colours are kept as a PaletteColors value and turned into a QPalette by buildPalette.
 */
#include "theme.h"

#include "theme_p.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPalette>
#include <QSettings>
#include <QStyleFactory>

namespace {

// Marks that the desktop has been sampled, so later queries keep the first answer instead of
// reading a palette this file may already have replaced.
bool detected = false;
bool dark = false;
// Set only by the force-light flag; it makes later setupTheme calls in the same process reapply
// the light palette.
bool forcedLight = false;

const char forceDarkOption[] = "force-dark";
const char forceLightOption[] = "force-light";

// Filled by position in darkColors and lightColors, so both lists must follow this member order,
// 17 colours in all.
struct PaletteColors
{
    QColor window, windowText, base, alternateBase, toolTipBase, toolTipText, text, button,
            buttonText, link, highlight, highlightedText;
    QColor activeButton;
    QColor disabledButtonText, disabledWindowText, disabledText, disabledLight;
};

QColor named(const char *name)
{
    QColor color;
    color.setNamedColor(QLatin1String(name));
    return color;
}

PaletteColors darkColors()
{
    const QColor grey(53, 53, 53);
    const QColor disabled(128, 128, 128);
    const QColor blue(42, 130, 218);
    return {grey,
            Qt::white,
            QColor(25, 25, 25),
            grey,
            blue,
            Qt::white,
            Qt::white,
            grey,
            Qt::white,
            blue,
            blue,
            Qt::black,
            disabled.darker(200),
            disabled,
            disabled,
            disabled,
            grey};
}

PaletteColors lightColors()
{
    return {named("#ffe4e4e4"), named("#ff000000"), named("#ffffffff"), named("#ff515151"),
            named("#a8111111"), named("#ffdadada"), named("#ff000000"), named("#ffe4e4e4"),
            named("#ff000000"), named("#ff0492C9"), named("#ff0492C9"), named("#ff000000"),
            named("#ffe4e4e4"), named("#55000000"), named("#55000000"), named("#55000000"),
            named("#ffe4e4e4")};
}

// Roles set without a group apply to every group. The group-specific lines come last because
// placing them earlier would let the all-group calls overwrite them.
QPalette buildPalette(const PaletteColors &c)
{
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.windowText);
    palette.setColor(QPalette::Base, c.base);
    palette.setColor(QPalette::AlternateBase, c.alternateBase);
    palette.setColor(QPalette::ToolTipBase, c.toolTipBase);
    palette.setColor(QPalette::ToolTipText, c.toolTipText);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::Button, c.button);
    palette.setColor(QPalette::ButtonText, c.buttonText);
    palette.setColor(QPalette::Link, c.link);
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    palette.setColor(QPalette::Active, QPalette::Button, c.activeButton);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabledButtonText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c.disabledWindowText);
    palette.setColor(QPalette::Disabled, QPalette::Text, c.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Light, c.disabledLight);
    return palette;
}

void applyFusionPalette(const PaletteColors &colors)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(buildPalette(colors));
}

} // namespace

// The && stops after a failed first add, so force-light is not registered if force-dark could not
// be.
bool addThemeOptions(QCommandLineParser *parser)
{
    return parser->addOption(QCommandLineOption(QString::fromLatin1(forceDarkOption),
                                                "Force the application to use the dark theme."))
            && parser->addOption(
                    QCommandLineOption(QString::fromLatin1(forceLightOption),
                                       "Force the application to use the light theme."));
}

// Precedence runs force-dark, then force-light, then the stored setting (defaulting to the
// detected value), then the detected value. Every path returns true.
bool setupTheme(QCommandLineParser *parser, const QString &settingsKey)
{
    // Read the desktop's palette before anything here replaces it.
    if (!detected)
        dark = detectSystemDarkTheme();
    if (parser) {
        if (parser->isSet(QString::fromLatin1(forceDarkOption))) {
            dark = true;
            applyDarkPalette();
            return true;
        }
        if (parser->isSet(QString::fromLatin1(forceLightOption))) {
            dark = false;
            forcedLight = true;
            applyLightPalette();
            return true;
        }
    }
    if (!settingsKey.isEmpty())
        dark = QSettings().value(settingsKey, dark).toBool();
    // With neither dark nor a forced light, nothing is applied and the desktop's own palette
    // stays. forcedLight can only be true here from an earlier call, because the force-light
    // branch above returns.
    if (dark)
        applyDarkPalette();
    else if (forcedLight)
        applyLightPalette();
    return true;
}

bool isDarkTheme()
{
    if (!detected)
        dark = detectSystemDarkTheme();
    return dark;
}

bool detectSystemDarkTheme()
{
    detected = true;
    // Without a GUI application there is no palette to read, so light is assumed; detected is
    // still set, so this answer is kept.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    // Example: a window colour of (53,53,53) scores 32*53 = 1696, below 3200, so dark;
    // (228,228,228) scores 7296, so light.
    const QColor window = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
    // Weights 11:16:5 (sum 32) approximate perceived brightness; below 100 of 255 is dark.
    return 11 * window.red() + 16 * window.green() + 5 * window.blue() < 3200;
}

void applyDarkPalette()
{
    applyFusionPalette(darkColors());
    // On the dark path, tooltips take their colours from this style sheet.
    qApp->setStyleSheet(QStringLiteral(
            "QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid #f0f0f0; "
            "border-radius: 2px; }"));
}

void applyLightPalette()
{
    applyFusionPalette(lightColors());
}

void resetThemeState()
{
    detected = false;
    dark = false;
    forcedLight = false;
}
