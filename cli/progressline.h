#ifndef PROGRESSLINE_H
#define PROGRESSLINE_H

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

// A one-line bar on a terminal, redrawn in place: position, readers found and time left.
// Silent when the stream is no terminal, so a log or a pipe gets no control characters.
class ProgressLine
{
public:
    ProgressLine(FILE *stream, int total);

    void show(int position, int found);
    // A line of its own words in place of the bar, for a wait with no position to show.
    void showText(const QString &text);
    // Draws nothing from now on, for a run whose trace lines would break into the bar.
    void silence();
    // Wipes the bar so the messages after it start on a clean line.
    void finish();

    // The bar as shown once `position` of `total` steps took `elapsedMs`.
    static QString text(int position, int total, int found, qint64 elapsedMs);

private:
    FILE *m_stream;
    int m_total;
    bool m_enabled;
    bool m_drawn = false;
    QElapsedTimer m_clock;
};

#endif // PROGRESSLINE_H
