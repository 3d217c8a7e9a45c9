#ifndef RECENTFILES_H
#define RECENTFILES_H

#include <QStringList>

// The configuration files opened or saved last, newest first, kept in the settings store. Only
// the paths are kept: a file's content, keys above all, never reaches the store.
class RecentFiles
{
public:
    static constexpr int MaxCount = 5;

    static QStringList paths();
    static void add(const QString &path);
    static void remove(const QString &path);
};

#endif // RECENTFILES_H
