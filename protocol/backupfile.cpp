#include "backupfile.h"

#include "configurationfile.h"
#include "stableportname.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace BackupFile {

namespace {

// Far more than a person writes in one second; past it something is wrong with the folder.
constexpr int MaxCopies = 1000;
// Adapters' by-id names run long; the address, the time and a copy number still have to fit
// in a file name of 255 bytes.
constexpr int MaxPortPartLength = 120;
const QString ByIdPrefix = QString::fromLatin1(StablePortName::ByIdFolder) + QLatin1Char('/');

QString tr(const char *text)
{
    return QCoreApplication::translate("BackupFile", text);
}

// Claims a name no other run has: two writes on two buses in the same second, or two tools at
// once, each get their own file, never each other's.
bool reserveName(const QString &stem, bool withKeys, QString &path, QString &error)
{
    for (int copy = 1; copy < MaxCopies; ++copy) {
        const QString candidate = copy == 1
                ? stem + QStringLiteral(".json")
                : QStringLiteral("%1-%2.json").arg(stem, QString::number(copy));
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              withKeys ? 0600 : 0666);
        if (fd >= 0) {
            ::close(fd);
            path = candidate;
            return true;
        }
        if (errno != EEXIST) {
            error = QStringLiteral("%1: %2").arg(candidate,
                                                 QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
    }
    error = tr("%1: too many backups in the same second").arg(stem);
    return false;
}

} // namespace

QString portPart(const QString &port)
{
    QString part = port;
    const int scheme = part.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        part = part.mid(scheme + 3);
    else if (part.startsWith(ByIdPrefix))
        part = part.mid(ByIdPrefix.size());
    else if (part.startsWith(QLatin1String("/dev/")))
        part = part.mid(5);
    for (QChar &c : part) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    part.truncate(MaxPortPartLength);
    return part.isEmpty() ? QStringLiteral("port") : part;
}

bool save(const QString &folder, const QString &port, uint8_t address,
          const ReaderCommands::ReaderConfig &config, bool withConnectivity, bool withKeys,
          QString &error)
{
    ConfigurationFile file = wholeConfiguration(config);
    if (!withConnectivity) {
        file.hasConnectivity = false;
        file.hasAddress = false;
    }
    return save(folder, port, address, file, withKeys, error);
}

bool save(const QString &folder, const QString &port, uint8_t address,
          const ConfigurationFile &file, bool withKeys, QString &error, QString *savedPath)
{
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        error = tr("cannot create the folder %1").arg(folder);
        return false;
    }
    const QString stamp
            = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString stem = QDir(folder).filePath(
            QStringLiteral("%1-%2-%3")
                    .arg(portPart(port), ConfigurationFileFormat::addressText(address), stamp));
    QString path;
    if (reserveName(stem, withKeys, path, error)
        && saveConfigurationFile(path, file, withKeys, error)) {
        if (savedPath)
            *savedPath = path;
        return true;
    }
    if (!path.isEmpty())
        QFile::remove(path);
    return false;
}

} // namespace BackupFile
