/*
 * Resolves a port name to its device's canonical path, then looks in a folder for a link that
 * leads to the same file; of() chains the two and falls back to the name as given. Names
 * containing "://" pass through untouched.
 */
#include "stableportname.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace StablePortName {

QString devicePath(const QString &port)
{
    if (port.contains(QLatin1String("://")))
        return port;
    // A bare name is one the system lists; QSerialPortInfo knows where it lives.
    const QString path
            = port.contains(QLatin1Char('/')) ? port : QSerialPortInfo(port).systemLocation();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? port : canonical;
}

QString byIdLink(const QString &devicePath, const QString &folder)
{
    if (devicePath.isEmpty())
        return QString();
    // System is listed with Files so that links to device nodes are found; sorting by name picks
    // the same link each time when several lead to one device.
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.canonicalFilePath() == devicePath)
            return link.absoluteFilePath();
    }
    return QString();
}

QString of(const QString &port, const QString &folder)
{
    if (port.contains(QLatin1String("://")))
        return port;
    const QString link = byIdLink(devicePath(port), folder);
    return link.isEmpty() ? port : link;
}

} // namespace StablePortName
