#include "windowfit.h"

#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// `rect`, as small as it must be and moved as little as it can be, within `area`.
QRect within(const QRect &rect, const QRect &area)
{
    QRect fitted(rect.topLeft(), rect.size().boundedTo(area.size()));
    fitted.moveLeft(qBound(area.left(), fitted.left(), area.right() - fitted.width() + 1));
    fitted.moveTop(qBound(area.top(), fitted.top(), area.bottom() - fitted.height() + 1));
    return fitted;
}

} // namespace

WindowFit::WindowFit(QMainWindow *window, QWidget *kept)
    : QObject(window)
    , m_window(window)
{
    scrollForm(kept);
    window->installEventFilter(this);
}

void WindowFit::scrollForm(QWidget *kept)
{
    QWidget *central = m_window->centralWidget();
    auto layout = qobject_cast<QBoxLayout *>(central->layout());
    if (!layout)
        return;
    // Moving a widget puts it at the end of the focus chain: the form's own order is noted first
    // and given back after.
    QList<QWidget *> chain;
    for (QWidget *widget = central->nextInFocusChain(); widget != central;
         widget = widget->nextInFocusChain()) {
        if (widget->focusPolicy() != Qt::NoFocus && central->isAncestorOf(widget))
            chain << widget;
    }
    auto form = new QWidget;
    form->setObjectName(QStringLiteral("formWidget"));
    auto formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(layout->spacing());
    while (layout->count() > 0 && layout->itemAt(0)->widget() != kept) {
        QLayoutItem *item = layout->takeAt(0);
        // Widgets and nested layouts move to the form's widget; only spacers are moved as they are.
        if (QWidget *widget = item->widget()) {
            formLayout->addWidget(widget);
            delete item;
        } else if (QLayout *nested = item->layout()) {
            nested->setParent(nullptr);
            formLayout->addLayout(nested);
        } else {
            formLayout->addItem(item);
        }
    }
    auto scroll = new QScrollArea(central);
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // No tab stop of its own: it scrolls to whichever field takes the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(form);
    layout->insertWidget(0, scroll, 1);
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void WindowFit::watchDock(QDockWidget *dock, std::function<QSize()> wantedSize)
{
    connect(dock, &QDockWidget::visibilityChanged, this, [this, dock, wantedSize](bool shown) {
        // Once the layout has taken the dock in.
        if (shown)
            QTimer::singleShot(0, this,
                               [this, dock, wantedSize] { dockShown(dock, wantedSize()); });
    });
    connect(dock, &QDockWidget::topLevelChanged, this, [this, dock](bool floating) {
        if (floating) {
            QTimer::singleShot(0, this, [this, dock] { placeFloating(dock); });
        }
    });
}

void WindowFit::dockShown(QDockWidget *dock, const QSize &wanted)
{
    if (dock->isFloating()) {
        placeFloating(dock);
        return;
    }
    const QRect available = screen()->availableGeometry();
    const QSize frame = m_window->frameGeometry().size() - m_window->size();
    // A screen too small for the window and the dock together gets the dock floating on it.
    const QSize least = m_window->minimumSizeHint() + frame;
    if (least.height() > available.height() || least.width() > available.width()) {
        dock->setFloating(true);
        dock->resize(wanted.boundedTo(available.size()));
        QTimer::singleShot(0, this, [this, dock] { placeFloating(dock); });
        // Once the window's layout has let the dock go.
        QTimer::singleShot(0, this, &WindowFit::fitToScreen);
        return;
    }
    // The window grows toward the size the dock wants as far as the screen lets it; the form
    // above scrolls to give it the rest.
    const QSize grown = (m_window->size() + (wanted - dock->size()).expandedTo(QSize(0, 0)))
                                .boundedTo(available.size() - frame)
                                .expandedTo(m_window->size());
    m_window->resize(grown);
    fitToScreen();
    m_window->resizeDocks({dock}, {wanted.height()}, Qt::Vertical);
}

void WindowFit::fitToScreen()
{
    if (m_window->isMaximized() || m_window->isFullScreen())
        return;
    const QRect available = screen()->availableGeometry();
    // Before the window is shown its frame is not known; it is taken into account once it is.
    const QSize frame = m_window->frameGeometry().size() - m_window->size();
    const QRect fitted = within(m_window->frameGeometry(), available);
    m_window->resize((fitted.size() - frame).expandedTo(m_window->minimumSizeHint()));
    m_window->move(fitted.topLeft());
}

void WindowFit::placeFloating(QDockWidget *dock)
{
    // move() places the frame, resize() the inside.
    const QRect frame = dock->frameGeometry();
    const QRect fitted = within(frame, screen()->availableGeometry());
    dock->resize((fitted.size() - (frame.size() - dock->size())).expandedTo(QSize(1, 1)));
    dock->move(fitted.topLeft());
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Show)
        QTimer::singleShot(0, this, &WindowFit::fitToScreen);
    return QObject::eventFilter(watched, event);
}

QScreen *WindowFit::screen() const
{
    QScreen *screen = QGuiApplication::screenAt(m_window->frameGeometry().center());
    return screen ? screen : QGuiApplication::primaryScreen();
}
