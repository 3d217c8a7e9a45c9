#ifndef CTLRUN_H
#define CTLRUN_H

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

class QIODevice;

// One run of the tool in this process, as a script sees it: exit code, standard output and
// standard error.
struct CtlRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QJsonObject json() const;
    QString errorKind() const;

    // Runs `tagvanectl` with `arguments` (the command first) until it tells it is finished;
    // its standard output goes to `out` when given, and `out` is then left empty. A run that
    // does not end has exit code -1.
    static CtlRun of(const QStringList &arguments, QIODevice *stdOut = nullptr);

    // A file for the tool to read: its path, or nothing when it could not be written whole.
    static QString fileWith(const QString &path, const QByteArray &contents);
};

#endif // CTLRUN_H
