#include "recentfiles.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const char RecentFilesKey[] = "UI/RecentFiles";

void store(const QStringList &paths)
{
    QSettings().setValue(QLatin1String(RecentFilesKey), paths);
}

} // namespace

QStringList RecentFiles::paths()
{
    // The store is a text file the user may edit; what is there is taken as a list of paths and
    // nothing more, and only as many as the menu shows.
    QStringList paths = QSettings().value(QLatin1String(RecentFilesKey)).toStringList();
    paths.removeAll(QString());
    paths.removeDuplicates();
    return paths.mid(0, MaxCount);
}

void RecentFiles::add(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = paths();
    list.removeAll(absolute);
    list.prepend(absolute);
    store(list.mid(0, MaxCount));
}

void RecentFiles::remove(const QString &path)
{
    QStringList list = paths();
    list.removeAll(QFileInfo(path).absoluteFilePath());
    store(list);
}
