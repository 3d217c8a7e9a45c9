#ifndef BUSSESSION_H
#define BUSSESSION_H

#include "portline.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class UARTCommunicator;

// One bus: its port and line settings, the link that holds the port open (and with it the
// port's lock), and the jobs waiting for it. Jobs on a bus run one at a time, in the order
// given; sessions of different ports run side by side in one process, as nothing in them waits
// but by signals and timers.
class BusSession : public QObject
{
    Q_OBJECT

public:
    // A session with a link of its own.
    BusSession(const QString &port, const PortLine &line, QObject *parent = nullptr);
    // A session on a link someone else owns, as the window's.
    BusSession(UARTCommunicator *link, const QString &port, const PortLine &line,
               QObject *parent = nullptr);

    UARTCommunicator *link() const { return m_link; }
    // The port as the user gave it: for messages and the names of backups.
    QString port() const { return m_port; }
    PortLine line() const { return m_line; }
    void setLine(const PortLine &line) { m_line = line; }

    // Opens the port at the session's line; ends with opened() or openFailed(), always after
    // this call returned. The link's openFailureText() says why it failed.
    void open();
    void cancelOpen();
    void close();
    bool isOpen() const;

    // A job: `start` begins it on the link once every job before it is over; the job tells it
    // is over by calling jobDone(). A job dropped by clear() is never started.
    void enqueue(const std::function<void()> &start);
    void jobDone();
    // Drops the jobs not started yet; the one under way runs on.
    void clear();
    bool isBusy() const { return m_busy; }

signals:
    void opened();
    void openFailed();
    // A job began on an idle bus, or the last one ended.
    void busyChanged(bool busy);
    // The port went away while open; and opened again after that.
    void lost();
    void restored();

private:
    void watchLink();
    void linkOpened();
    void linkClosed();
    void startNext();

    UARTCommunicator *m_link;
    QString m_port;
    PortLine m_line;
    QList<std::function<void()>> m_queue;
    bool m_busy = false;
    bool m_running = false;
    bool m_closing = false;
    bool m_wasLost = false;
};

#endif // BUSSESSION_H
