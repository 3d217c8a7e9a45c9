/*
 * Runs the command-line tool inside the test process against in-memory buffers, waits for its
 * finished signal and returns the exit code, standard output and standard error as one CtlRun.
 * json() and errorKind() read that captured output back, and fileWith() writes the input files a
 * run needs.
 */
#include "ctlrun.h"

#include "tagvanectl.h"
#include "testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

// Far beyond any run a suite makes: one that gets here hangs.
constexpr int RunLimitMs = 60000;

} // namespace

QJsonObject CtlRun::json() const
{
    // Output that is not a JSON object gives an empty object, so every lookup made on it returns
    // an empty value.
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
        // The inner block destroys the tool before the buffers are copied out below.
        TagvaneCtl ctl(stdOut ? stdOut : &out, &err);
        QSignalSpy finished(&ctl, &TagvaneCtl::finished);
        ctl.start(QStringList {QStringLiteral("tagvanectl")} + arguments);
        // Told once, never from inside start().
        if (finished.isEmpty() && finished.wait(TestSupport::timeLimit(RunLimitMs)))
            run.exitCode = finished.first().first().toInt();
        else
            err.write("tagvanectl: the run did not end, or ended inside start()\n");
    }
    run.out = out.data();
    run.err = err.data();
    return run;
}

QString CtlRun::fileWith(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // A short write counts as a failure, so callers never get a path to a partly written file.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return QString();
    return path;
}
