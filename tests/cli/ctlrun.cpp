#include "ctlrun.h"

#include "tagvanectl.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>

QJsonObject CtlRun::json() const
{
    return QJsonDocument::fromJson(out).object();
}

QString CtlRun::errorKind() const
{
    return json()
            .value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("kind"))
            .toString();
}

CtlRun CtlRun::of(const QStringList &arguments, QIODevice *stdOut)
{
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    CtlRun run;
    {
        TagvaneCtl ctl(stdOut ? stdOut : &out, &err);
        run.exitCode = ctl.run(QStringList {QStringLiteral("tagvanectl")} + arguments);
    }
    run.out = out.data();
    run.err = err.data();
    return run;
}

QString CtlRun::fileWith(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return QString();
    return path;
}
