#ifndef REGULARFILE_H
#define REGULARFILE_H

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A file the user names, opened for reading only when it is a regular file before opening and
// still after: a device or a pipe could block or never end, and a file swapped in between is
// not read. Closed with the object. Callers word the failures in their own context.
class RegularFile
{
public:
    RegularFile() = default;
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;
    ~RegularFile();

    bool open(const QString &path);
    // At most `limit` + 1 bytes, so that a file over the limit tells from one at it: the file
    // may be growing.
    bool read(qint64 limit, QByteArray &content);
    // The permission bits of the file that is open, not of one put in its place since.
    mode_t mode() const { return m_mode; }
    // Why open() or read() failed: the system's error number, or 0 when what the path names
    // is not a regular file.
    int error() const { return m_error; }

private:
    bool fail(int error);

    int m_fd = -1;
    mode_t m_mode = 0;
    int m_error = 0;
};

#endif // REGULARFILE_H
