#ifndef POWERCYCLESIGNAL_H
#define POWERCYCLESIGNAL_H

#include <QObject>

class QSocketNotifier;

// Turns SIGUSR1 into a Qt signal on the event loop, so a script can cut the simulated readers'
// power from outside. Only one may exist at a time.
class PowerCycleSignal : public QObject
{
    Q_OBJECT
public:
    explicit PowerCycleSignal(QObject *parent = nullptr);
    ~PowerCycleSignal() override;

    bool isWatching() const;

signals:
    void powerCycleRequested();

private:
    static void onSignal(int);
    void drainPipe();

    static int s_writeEnd;
    int m_readEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

#endif // POWERCYCLESIGNAL_H
