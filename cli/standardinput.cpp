/*
 * Reads a descriptor one chunk per QSocketNotifier signal into m_content, until end of input, an
 * error, passing the byte limit, or stop(). Every path ends in finish(), which turns the notifier
 * off and emits finished() once. A descriptor already unusable at start() is reported from the
 * event loop, so finished() still follows start()'s return.
 */
#include "standardinput.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int ChunkBytes = 4096;

} // namespace

StandardInput::StandardInput(int descriptor, qint64 limit, QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_limit(limit)
{ }

void StandardInput::start()
{
    // A closed descriptor would never show as readable.
    if (::fcntl(m_descriptor, F_GETFL) < 0) {
        const int code = errno;
        // errno is copied first, since later calls may overwrite it; the zero timer puts
        // finished() after start() returns.
        QTimer::singleShot(0, this, [this, code] { failWith(code); });
        return;
    }
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StandardInput::readAvailable);
}

void StandardInput::stop()
{
    finish();
}

// One read each time the descriptor shows bytes, or its end, so the read never waits.
void StandardInput::readAvailable()
{
    char buffer[ChunkBytes];
    const ssize_t got = ::read(m_descriptor, buffer, sizeof buffer);
    if (got == 0) {
        finish();
        return;
    }
    if (got < 0) {
        // EINTR and EAGAIN leave the notifier enabled, so the next readiness signal tries again.
        if (errno != EINTR && errno != EAGAIN)
            failWith(errno);
        return;
    }
    m_content.append(buffer, int(got));
    // Checked after appending, so content may exceed the limit by up to one chunk; a limit of
    // 65536 reads as 64 KiB in the message.
    if (m_content.size() <= m_limit)
        return;
    const qint64 limit = m_limit;
    m_error = ToolText::of([limit] {
        return QCoreApplication::translate("TagvaneCtl",
                                           "larger than %1 KiB, not a configuration file")
                .arg(limit / 1024);
    });
    finish();
}

void StandardInput::failWith(int code)
{
    m_error = ToolText::of([code] { return QString::fromLocal8Bit(strerror(code)); });
    finish();
}

void StandardInput::finish()
{
    // A second finish(), such as stop() after end of input, emits nothing more.
    if (m_finished)
        return;
    m_finished = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    emit finished();
}
