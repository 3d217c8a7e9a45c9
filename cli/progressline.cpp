#include "progressline.h"

#include <QCoreApplication>

#include <unistd.h>

namespace {

constexpr int BarWidth = 30;

} // namespace

ProgressLine::ProgressLine(FILE *stream, int total)
    : m_stream(stream)
    , m_total(qMax(total, 1))
    , m_enabled(isatty(fileno(stream)) == 1)
{
    m_clock.start();
}

void ProgressLine::show(int position, int found)
{
    if (!m_enabled)
        return;
    showText(text(position, m_total, found, m_clock.elapsed()));
}

void ProgressLine::showText(const QString &text)
{
    if (!m_enabled)
        return;
    // UTF-8, as every other line on standard error: a Russian text stays readable where the
    // locale is named but not installed, which leaves the C library's codeset ASCII.
    const QByteArray line = text.toUtf8();
    // Carriage return and erase to the end of the line: the bar replaces itself.
    std::fprintf(m_stream, "\r%s\033[K", line.constData());
    std::fflush(m_stream);
    m_drawn = true;
}

void ProgressLine::silence()
{
    finish();
    m_enabled = false;
}

void ProgressLine::finish()
{
    if (!m_drawn)
        return;
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_drawn = false;
}

QString ProgressLine::text(int position, int total, int found, qint64 elapsedMs)
{
    total = qMax(total, 1);
    position = qBound(0, position, total);
    const int filled = int(qint64(position) * BarWidth / total);
    const qint64 leftMs = position > 0 ? elapsedMs * (total - position) / position : 0;
    const QString bar
            = QString(filled, QLatin1Char('#')) + QString(BarWidth - filled, QLatin1Char('.'));
    return QCoreApplication::translate("TagvaneCtl", "[%1] %2/%3, found %4, %5 s left")
            .arg(bar)
            .arg(position)
            .arg(total)
            .arg(found)
            .arg((leftMs + 999) / 1000);
}
