#include "display.h"

namespace {

bool isSet(const QProcessEnvironment &environment, const char *name)
{
    return !environment.value(QLatin1String(name)).isEmpty();
}

// The last "-platform NAME" wins, as it does when the application object reads it; the
// double-dash spelling counts the same.
QString platformArgument(const QStringList &arguments)
{
    QString platform;
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            platform = arguments.at(i + 1);
    }
    return platform;
}

bool hasDisplayArgument(const QStringList &arguments)
{
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-display") || argument == QLatin1String("--display"))
            return true;
    }
    return false;
}

bool platformHasDisplay(const QString &platform, const QStringList &arguments,
                        const QProcessEnvironment &environment)
{
    // "name:option=value,...": only the name decides.
    const QString name = platform.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    const bool x11 = isSet(environment, "DISPLAY") || hasDisplayArgument(arguments);
    const bool wayland = isSet(environment, "WAYLAND_DISPLAY");
    if (name.isEmpty())
        return x11 || wayland;
    if (name == QLatin1String("xcb"))
        return x11;
    if (name.startsWith(QLatin1String("wayland")))
        return wayland;
    // offscreen, minimal, eglfs, linuxfb, vnc, or a plug-in we do not know: Qt finds out.
    return true;
}

} // namespace

bool hasDisplay(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QString platforms = platformArgument(arguments);
    if (platforms.isEmpty())
        platforms = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // A list separated by ";" is tried in order until one starts.
    const QStringList candidates = platforms.split(QLatin1Char(';'));
    for (const QString &platform : candidates) {
        if (platformHasDisplay(platform, arguments, environment))
            return true;
    }
    return false;
}
