#ifndef CTLRUN_H
#define CTLRUN_H

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

// One run of the tool in this process, as a script sees it: exit code, standard output and
// standard error.
struct CtlRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QJsonObject json() const;
    QString errorKind() const;

    // Runs `tagvanectl` with `arguments` (the command first).
    static CtlRun of(const QStringList &arguments);
};

#endif // CTLRUN_H
