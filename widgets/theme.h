#ifndef THEME_H
#define THEME_H

class QCommandLineParser;
class QString;

// The application follows the desktop's dark or light look, or forces one of its own palettes
// on the Fusion style. Set up once at start-up, before any window exists.

bool addThemeOptions(QCommandLineParser *parser);
bool setupTheme(QCommandLineParser *parser, const QString &settingsKey);
bool isDarkTheme();
bool detectSystemDarkTheme();
void applyDarkPalette();
void applyLightPalette();

#endif // THEME_H
