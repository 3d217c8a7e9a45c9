/*
 * Runs the built program as a child with an environment of its own: the offscreen platform, plus
 * HOME and XDG_CONFIG_HOME inside a temporary folder, so its settings land at settingsFile().
 * Environment changes go to the QProcess and take effect only at start(). terminate() sends
 * SIGTERM and gives the program time to end normally, while the destructor kills it at once.
 */
#include "tagvaneprocess.h"

#include <QProcessEnvironment>

#include <csignal>

namespace {

constexpr int StopTimeoutMs = 5000;

} // namespace

TagvaneProcess::TagvaneProcess(QObject *parent)
    : QObject(parent)
    , m_process(this)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), m_home.path());
    // Set explicitly as well as HOME, and under the same .config folder, so settingsFile() finds
    // the file whichever of the two the settings code follows.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(".config"));
    m_process.setProcessEnvironment(environment);
}

TagvaneProcess::~TagvaneProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(StopTimeoutMs);
}

void TagvaneProcess::setEnvironmentValue(const QString &name, const QString &value)
{
    // Reading back the current environment keeps the values inserted earlier.
    QProcessEnvironment environment = m_process.processEnvironment();
    environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
}

void TagvaneProcess::start(const QStringList &arguments)
{
    m_process.start(QStringLiteral(TAGVANECFG_PATH), arguments);
}

bool TagvaneProcess::terminate()
{
    // Only a Running process counts; one still Starting also gives false.
    if (m_process.state() != QProcess::Running)
        return false;
    m_process.terminate();
    if (!m_process.waitForFinished(StopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(StopTimeoutMs);
    }
    return true;
}

bool TagvaneProcess::sendSignal(int signalNumber)
{
    const qint64 pid = m_process.processId();
    // A pid of 0 means no process, so the check keeps ::kill from being called with it.
    return m_process.state() == QProcess::Running && pid > 0
            && ::kill(pid_t(pid), signalNumber) == 0;
}

QString TagvaneProcess::settingsFile() const
{
    return m_home.filePath(".config/kestova.com/TagvaneCfg.conf");
}
