/*
 * Stops a helper with SIGTERM, kills it after five seconds, then waits for the kill.
 */
#include "childprocess.h"

#include <QProcess>

namespace {

constexpr int StopTimeoutMs = 5000;

} // namespace

void endChildProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(StopTimeoutMs))
        process.kill();
    process.waitForFinished(StopTimeoutMs);
}
