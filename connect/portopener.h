#ifndef PORTOPENER_H
#define PORTOPENER_H

#include "portline.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;
class UARTCommunicator;

// Opens the window's port without holding up the window. A serial server on the network may
// take long to answer, or accept and never answer at all: while such a port opens, a progress
// dialog offers to cancel. Ends with finished(), always after start() returned.
class PortOpener : public QObject
{
    Q_OBJECT

public:
    // The dialog, when one shows, is `window`'s.
    PortOpener(UARTCommunicator *link, QWidget *window);

    void start(const QString &port, const PortLine &line);
    // Gives the open up: finished(false) follows, the port stays closed.
    void cancel();
    bool wasCancelled() const { return m_cancelled; }

signals:
    void finished(bool opened);

private:
    void showProgress(const QString &port);
    void finish(bool opened);

    UARTCommunicator *m_link;
    QWidget *m_window;
    QPointer<QProgressDialog> m_progress;
    QList<QMetaObject::Connection> m_listening;
    bool m_running = false;
    bool m_cancelled = false;
};

#endif // PORTOPENER_H
