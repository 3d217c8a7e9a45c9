/*
 * Polls the application every 5 ms for the active modal widget and keeps a record of each one. It
 * records when each widget was first seen and its text, then calls the open action once. On later
 * polls it ends the widget once it has been open `holdMs` and the close condition holds, or after
 * 2000 ms whatever holds. Construction and destruction are reported to `ModalGuard`.
 */
#include "boxwatch.h"

#include "modalguard.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int PollMs = 5;
constexpr int LongestHoldMs = 2000;

// All visible modal top-level widgets are counted, not only the active one, so `mostOpen` sees
// boxes stacked over each other.
int openModals()
{
    int open = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isModal())
            ++open;
    }
    return open;
}

} // namespace

BoxWatch::BoxWatch(int holdMs, QObject *parent)
    : QObject(parent)
    , m_holdMs(holdMs)
    , m_poll(this)
{
    m_clock.start();
    connect(&m_poll, &QTimer::timeout, this, &BoxWatch::poll);
    m_poll.start(PollMs);
    ModalGuard::instance()->watchStarted();
}

BoxWatch::~BoxWatch()
{
    ModalGuard::instance()->watchEnded();
}

void BoxWatch::poll()
{
    m_mostOpen = qMax(m_mostOpen, openModals());
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    auto known = std::find_if(m_opened.cbegin(), m_opened.cend(),
                              [modal](const Opened &opened) { return opened.box == modal; });
    // A box is never ended on the poll that first sees it.
    if (known == m_opened.cend()) {
        m_opened.append({modal, m_clock.elapsed()});
        auto box = qobject_cast<QMessageBox *>(modal);
        m_seen << (box ? box->text() : modal->windowTitle());
        if (m_onOpen)
            m_onOpen(modal);
        return;
    }
    const qint64 openFor = m_clock.elapsed() - known->at;
    const bool held = openFor >= m_holdMs;
    // Having no `closeWhen` counts as true. With `holdMs` 0 and `closeWhen` always false, for
    // example, the box is ended at 2000 ms.
    if (!(held && (!m_closeWhen || m_closeWhen())) && openFor < LongestHoldMs)
        return;
    if (m_finish)
        m_finish(modal);
    else
        modal->close();
}
