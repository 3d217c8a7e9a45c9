#ifndef TERMINATIONWATCHER_H
#define TERMINATIONWATCHER_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal. The handler only writes a byte to a pipe; the
// event loop reads it, so the shutdown itself runs outside the handler.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

    bool isWatching() const;

signals:
    void terminationRequested();

private:
    static void onSignal(int signalNumber);
    void drainPipe();

    static int s_writeEnd;
    int m_readEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

#endif // TERMINATIONWATCHER_H
