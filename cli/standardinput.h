#ifndef STANDARDINPUT_H
#define STANDARDINPUT_H

#include "tooltext.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Reads a descriptor such as standard input to its end, as far as `limit` bytes, without
// holding up the event loop: a pipe or a terminal is read as its bytes arrive, so a Ctrl+C
// is heard while the other end takes its time.
class StandardInput : public QObject
{
    Q_OBJECT

public:
    StandardInput(int descriptor, qint64 limit, QObject *parent = nullptr);

    // finished() ends the read, always after this call returned.
    void start();
    // Ends the read at once; finished() follows with what came so far.
    void stop();

    const QByteArray &content() const { return m_content; }
    // Why the read failed; empty when it reached the end.
    const ToolText &error() const { return m_error; }

signals:
    void finished();

private:
    void readAvailable();
    void failWith(int code);
    void finish();

    const int m_descriptor;
    const qint64 m_limit;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_content;
    ToolText m_error;
    bool m_finished = false;
};

#endif // STANDARDINPUT_H
