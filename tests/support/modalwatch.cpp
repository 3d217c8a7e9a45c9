/*
 * Closes whatever modal is active every 5 ms and records that one appeared, while the guard counts
 * this watch and stays out of the way until it is destroyed.
 */
#include "modalwatch.h"

#include "modalguard.h"

#include <QApplication>
#include <QWidget>

ModalWatch::ModalWatch(QObject *parent)
    : QObject(parent)
    , m_poll(this)
{
    connect(&m_poll, &QTimer::timeout, this, &ModalWatch::closeActiveModal);
    m_poll.start(5);
    ModalGuard::instance()->watchStarted();
}

ModalWatch::~ModalWatch()
{
    ModalGuard::instance()->watchEnded();
}

void ModalWatch::closeActiveModal()
{
    if (QWidget *modal = QApplication::activeModalWidget()) {
        m_appeared = true;
        modal->close();
    }
}
