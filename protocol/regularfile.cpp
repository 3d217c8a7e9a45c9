/*
 * Opens a path only when stat reports a regular file both before and after the open, keeps the
 * descriptor until the object is destroyed, and reads up to a caller's limit; fail() stores the
 * error number for error() and returns false.
 */
#include "regularfile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RegularFile::fail(int error)
{
    m_error = error;
    return false;
}

bool RegularFile::open(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::stat(name.constData(), &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode))
        return fail(0);
    m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        return fail(errno);
    if (::fstat(m_fd, &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode))
        return fail(0);
    m_mode = info.st_mode & 07777;
    return true;
}

bool RegularFile::read(qint64 limit, QByteArray &content)
{
    // With a limit of 100, reads repeat until 101 bytes or end of file, and EINTR retries the
    // read.
    const qint64 size = limit + 1;
    content.resize(int(size));
    qint64 total = 0;
    while (total < size) {
        const ssize_t got = ::read(m_fd, content.data() + total, size_t(size - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            content.clear();
            return fail(errno);
        }
        if (got == 0)
            break;
        total += got;
    }
    content.resize(int(total));
    return true;
}
