#include "portopener.h"

#include "networkport.h"
#include "uartcommunicator.h"

#include <QProgressDialog>

PortOpener::PortOpener(UARTCommunicator *link, QWidget *window)
    : QObject(window)
    , m_link(link)
    , m_window(window)
{ }

void PortOpener::start(const QString &port, const PortLine &line)
{
    m_running = true;
    m_cancelled = false;
    m_listening = {
            connect(m_link, &UARTCommunicator::opened, this, [this] { finish(true); }),
            connect(m_link, &UARTCommunicator::openFailed, this, [this] { finish(false); }),
    };
    // A local port opens at once; only a network one can keep the user waiting.
    if (NetworkPort::isNetworkName(port))
        showProgress(port);
    m_link->startOpen(port, line);
}

void PortOpener::showProgress(const QString &port)
{
    m_progress = new QProgressDialog(tr("Opening %1").arg(port), tr("Cancel"), 0, 0, m_window);
    m_progress->setObjectName(QStringLiteral("openProgress"));
    // The window stays usable: a quit, or the window's own close, must still get through.
    m_progress->setModal(false);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    connect(m_progress, &QProgressDialog::canceled, this, &PortOpener::cancel);
    m_progress->show();
}

void PortOpener::cancel()
{
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    m_link->cancelOpen();
}

void PortOpener::finish(bool opened)
{
    for (const QMetaObject::Connection &connection : qAsConst(m_listening))
        disconnect(connection);
    m_listening.clear();
    m_running = false;
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
    }
    // An open that won the race with Cancel is given up all the same: the user said so.
    if (opened && m_cancelled) {
        m_link->close();
        opened = false;
    }
    emit finished(opened);
}
