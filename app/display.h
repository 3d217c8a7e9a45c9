#ifndef DISPLAY_H
#define DISPLAY_H

#include <QProcessEnvironment>
#include <QStringList>

// Whether the window system the program would start on has somewhere to show a window.
// Looks at the platform chosen by "-platform" or QT_QPA_PLATFORM: one that draws on a display
// (xcb, wayland, the default) needs DISPLAY or WAYLAND_DISPLAY; any other (offscreen, eglfs,
// ...) needs none. Telling this before the application object exists lets help and version
// work on a console and everything else end with a line instead of an abort.
bool hasDisplay(const QStringList &arguments, const QProcessEnvironment &environment);

#endif // DISPLAY_H
