#ifndef SIGNALWATCHER_H
#define SIGNALWATCHER_H

#include <QList>
#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns POSIX signals (SIGTERM, SIGINT, SIGUSR1, ...) into a Qt signal. The handler only writes
// the signal's number to a pipe; the event loop reads it, so whatever the signal asks for runs
// outside the handler. Each delivery is reported once. A signal number has at most one watcher:
// a second one for the same number watches nothing.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~SignalWatcher() override;

    bool isWatching() const;

signals:
    void signalled(int signalNumber);

private:
    static void onSignal(int signalNumber);
    void drainPipe();

    QList<int> m_signalNumbers;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

#endif // SIGNALWATCHER_H
