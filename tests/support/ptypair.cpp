/*
 * Opens a raw pseudo-terminal pair at 115200 baud and lets a test play the far end on the master.
 * Writes and reads go in small steps and run the Qt event loop between them, so a port under test
 * on the same thread can move its bytes meanwhile. A failed open leaves both descriptors at -1 and
 * a message in m_error.
 */
#include "ptypair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair(QObject *parent)
    : QObject(parent)
{
    termios raw;
    std::memset(&raw, 0, sizeof(raw));
    cfmakeraw(&raw);
    // CREAD lets the line receive, and CLOCAL ignores modem control lines, so the slave does not
    // wait for a carrier.
    raw.c_cflag |= CREAD | CLOCAL;
    cfsetspeed(&raw, B115200);
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_error = QStringLiteral("openpty failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        m_master = m_slave = -1;
        return;
    }
    // The master is made non-blocking next, so readAvailable drains it and returns when it is
    // empty instead of waiting.
    m_slavePath = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

int PtyPair::unreadBySlave() const
{
    int count = 0;
    // -1 when the slave is closed or the ioctl fails, so a caller can tell that apart from zero
    // unread bytes.
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &count) != 0)
        return -1;
    return count;
}

bool PtyPair::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    qint64 done = 0;
    // After three seconds a partial write gives false.
    QDeadlineTimer deadline(3000);
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done == bytes.size();
}

QByteArray PtyPair::read(int size, int timeoutMs)
{
    QByteArray result;
    QDeadlineTimer deadline(timeoutMs);
    while (m_master >= 0 && result.size() < size) {
        result.append(readAvailable());
        if (result.size() >= size || deadline.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd fd = {m_master, POLLIN, 0};
        ::poll(&fd, 1, 5);
    }
    return result;
}

QByteArray PtyPair::readAvailable()
{
    QByteArray result;
    char chunk[512];
    ssize_t n = 0;
    while (m_master >= 0 && (n = ::read(m_master, chunk, sizeof(chunk))) > 0)
        result.append(chunk, int(n));
    return result;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Reset even when already closed, so a second call or the destructor never closes the number
    // again.
    m_master = -1;
}
