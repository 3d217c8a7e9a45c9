#include "backupfile.h"

#include "configurationfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace BackupFile {

QString nextPath(const QString &folder, uint8_t address)
{
    const QString stamp
            = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // A second write within the same second must not replace the copy of what the reader held
    // before the first one.
    const QString stem = QDir(folder).filePath(
            QStringLiteral("%1-%2").arg(ConfigurationFileFormat::addressText(address), stamp));
    QString path = stem + QStringLiteral(".json");
    for (int copy = 2; QFileInfo::exists(path); ++copy)
        path = QStringLiteral("%1-%2.json").arg(stem).arg(copy);
    return path;
}

bool save(const QString &folder, uint8_t address, const ReaderCommands::ReaderConfig &config,
          bool withConnectivity, bool withKeys, QString &error)
{
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        error = QCoreApplication::translate("BackupFile", "cannot create the folder %1")
                        .arg(folder);
        return false;
    }
    ConfigurationFile file = wholeConfiguration(config);
    if (!withConnectivity) {
        file.hasConnectivity = false;
        file.hasAddress = false;
    }
    return saveConfigurationFile(nextPath(folder, address), file, withKeys, error);
}

} // namespace BackupFile
