/*
 * Runs ser2net in front of a serial device as an RFC 2217 server on a loopback port. start() tries
 * up to three free ports; for each, startOn writes a YAML configuration into the object's
 * temporary folder and launches ser2net with it, and waitUntilListening probes the port until a
 * connection succeeds. m_port and m_error are shared between the steps: url() reads the port of
 * the last attempt, and each failing step leaves its reason in m_error.
 */
#include "ser2netprocess.h"

#include "childprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

constexpr int StartTimeoutMs = 10000;
// Another suite may take the free port between our look and the server's start.
constexpr int Attempts = 3;

// Listening on port 0 lets the system pick a free port; the probe closes on return, which frees it
// again. Gives 0 when nothing can listen.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

Ser2NetProcess::Ser2NetProcess(QObject *parent)
    : QObject(parent)
    , m_process(this)
{ }

Ser2NetProcess::~Ser2NetProcess()
{
    endChildProcess(m_process);
}

bool Ser2NetProcess::start(const QString &devicePath)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the configuration");
        return false;
    }
    // Each attempt asks for a new port, and m_error keeps the reason for the last one that failed.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (startOn(devicePath, freePort()))
            return true;
    }
    return false;
}

QString Ser2NetProcess::url() const
{
    // Built from m_port, so it names the right server only after start() returned true.
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port);
}

bool Ser2NetProcess::startOn(const QString &devicePath, quint16 port)
{
    m_port = port;
    QFile config(m_dir.filePath(QStringLiteral("ser2net.yaml")));
    // Truncate lets a retry overwrite the previous attempt's configuration.
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write the configuration");
        return false;
    }
    // %1 is the port and %2 the device; max-connections 1 lets only one client in at a time.
    config.write(QStringLiteral("%YAML 1.1\n---\n"
                                "connection: &bus\n"
                                "  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,%1\n"
                                "  connector: serialdev,%2,115200n81,local\n"
                                "  options:\n"
                                "    max-connections: 1\n"
                                "    chardelay: false\n")
                         .arg(port)
                         .arg(devicePath)
                         .toUtf8());
    config.close();
    // Merged channels let readAll() in waitUntilListening return both outputs for the error
    // message.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("ser2net"),
                    {"-n", "-d", "-c", config.fileName(), "-P", m_dir.filePath("ser2net.pid")});
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        m_error = QStringLiteral("ser2net did not start: %1").arg(m_process.errorString());
        return false;
    }
    return waitUntilListening();
}

// The server gives no sign of being ready; a connection it takes is one. It is closed at once,
// which frees the port for the next client.
bool Ser2NetProcess::waitUntilListening()
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    // The loop also ends when ser2net exits, for instance because it could not take the port, so
    // start() can move on to the next port without waiting out the deadline.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            // The server's end of the probe must be gone before a test's client comes.
            QThread::msleep(100);
            return true;
        }
        QThread::msleep(20);
    }
    m_error = QStringLiteral("ser2net is not listening: %1")
                      .arg(QString::fromLocal8Bit(m_process.readAll()));
    // The same QProcess is started again on the next attempt, so this one is ended first.
    endChildProcess(m_process);
    return false;
}
