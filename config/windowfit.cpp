#include "windowfit.h"

#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QRect &chosenArea()
{
    static QRect area;
    return area;
}

// What of the form a short screen still shows before it scrolls: enough to work in, a third of
// the whole.
constexpr int LeastShownPart = 3;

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

void WindowFit::setAvailableArea(const QRect &area)
{
    chosenArea() = area;
}

QRect WindowFit::availableArea() const
{
    return chosenArea().isNull() ? screen()->availableGeometry() : chosenArea();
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
    m_scroll = scroll;
    m_form = form;
    // Another language lays the form out anew, wider or narrower.
    form->installEventFilter(this);
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void WindowFit::watchDock(QDockWidget *dock, std::function<QSize()> wantedSize)
{
    m_docks.append({dock, wantedSize});
    connect(dock, &QDockWidget::visibilityChanged, this, [this, dock, wantedSize](bool shown) {
        // Once the layout has taken the dock in, or let it go.
        if (shown)
            QTimer::singleShot(0, this,
                               [this, dock, wantedSize] { dockShown(dock, wantedSize()); });
        else
            QTimer::singleShot(0, this, &WindowFit::keepFormWhole);
    });
    connect(dock, &QDockWidget::topLevelChanged, this, [this, dock](bool floating) {
        if (floating)
            QTimer::singleShot(0, this, [this, dock] { placeFloating(dock); });
        QTimer::singleShot(0, this, &WindowFit::keepFormWhole);
    });
}

void WindowFit::dockShown(QDockWidget *dock, const QSize &wanted)
{
    if (dock->isFloating()) {
        placeFloating(dock);
        return;
    }
    const QRect available = availableArea();
    const Qt::DockWidgetArea area = m_window->dockWidgetArea(dock);
    const bool beside = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    // A screen too small for the form and the dock together, the dock at half the size it
    // asks for, gets the dock floating on it.
    m_scroll->setMinimumSize(formLeast());
    m_window->centralWidget()->updateGeometry();
    QSize least = m_window->minimumSizeHint() + frame();
    const QSize half = (wanted / 2 - dock->minimumSizeHint()).expandedTo(QSize(0, 0));
    if (beside)
        least.rwidth() += half.width();
    else
        least.rheight() += half.height();
    if (least.height() > available.height() || least.width() > available.width()) {
        dock->setFloating(true);
        dock->resize(wanted.boundedTo(available.size()));
        QTimer::singleShot(0, this, [this, dock] { placeFloating(dock); });
        // Once the window's layout has let the dock go.
        QTimer::singleShot(0, this, &WindowFit::fitToScreen);
        return;
    }
    // The window grows toward the size the form and the dock want as far as the screen lets
    // it; the form above a dock at the bottom scrolls to give it the rest.
    QSize grown = m_window->size();
    if (beside)
        grown.setWidth(qMax(grown.width(), besideForm(dock, wanted)));
    else
        grown.setHeight(grown.height() + qMax(0, wanted.height() - dock->height()));
    m_window->resize(grown.boundedTo(available.size() - frame()).expandedTo(m_window->size()));
    fitToScreen();
    if (beside)
        m_window->resizeDocks({dock}, {wanted.width()}, Qt::Horizontal);
    else
        m_window->resizeDocks({dock}, {wanted.height()}, Qt::Vertical);
}

// The window's width with the form at its preferred width and `dock` beside it.
int WindowFit::besideForm(const QDockWidget *dock, const QSize &wanted) const
{
    const QMargins margins = m_window->centralWidget()->layout()->contentsMargins();
    const int separator = m_window->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent,
                                                         nullptr, m_window);
    return formPreferredWidth() + margins.left() + margins.right() + separator
            + qMax(wanted.width(), dock->minimumSizeHint().width());
}

// As built the window is only as wide as its form; the docks that open beside it later would
// take their room from the form.
void WindowFit::openWide()
{
    int width = m_window->width();
    for (const auto &watched : qAsConst(m_docks)) {
        const Qt::DockWidgetArea area = m_window->dockWidgetArea(watched.first);
        if (!watched.first->isFloating()
            && (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea))
            width = qMax(width, besideForm(watched.first, watched.second()));
    }
    m_window->resize(
            qMax(m_window->width(), qMin(width, availableArea().width() - frame().width())),
            m_window->height());
}

// Nor, as built, as high as the form, which only the laid-out window tells: it grows to show
// the whole form where the screen has room, and again when a form it showed whole grows.
void WindowFit::openHigh()
{
    const int missing = formWhole() - m_scroll->viewport()->height();
    if (missing <= 0)
        return;
    const int room = availableArea().height() - frame().height();
    m_window->resize(m_window->width(),
                     qMax(m_window->height(), qMin(m_window->height() + missing, room)));
}

// The form keeps the width it needs and a part of its height to work in, as far as the
// screen has room for it beside the rest of the window; only a screen narrower than the form
// lets it scroll sideways.
void WindowFit::keepFormWhole()
{
    const QSize least = formLeast();
    // The layout counts the form's scroll area at its minimum where one is set, else at its own
    // least size.
    const QSize set = m_scroll->minimumSize();
    const int counted = set.height() > 0 ? set.height() : m_scroll->minimumSizeHint().height();
    const QSize available = availableArea().size() - frame();
    const QMargins margins = m_window->centralWidget()->layout()->contentsMargins();
    const QSize room(available.width() - margins.left() - margins.right() - docksBeside(),
                     available.height() - (m_window->minimumSizeHint().height() - counted));
    const QSize kept = least.boundedTo(room).expandedTo(QSize(0, 0));
    m_scroll->setMinimumSize(kept);
    // The window's least size is asked for and kept to next, before the posted relayout would
    // renew it.
    m_window->centralWidget()->updateGeometry();
    m_window->layout()->activate();
    m_scroll->setHorizontalScrollBarPolicy(kept.width() < least.width() ? Qt::ScrollBarAsNeeded
                                                                        : Qt::ScrollBarAlwaysOff);
}

// The width the docks beside the form take at the least.
int WindowFit::docksBeside() const
{
    const int separator = m_window->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent,
                                                         nullptr, m_window);
    int width = 0;
    for (const auto &watched : qAsConst(m_docks)) {
        QDockWidget *dock = watched.first;
        const Qt::DockWidgetArea area = m_window->dockWidgetArea(dock);
        if (!dock->isHidden() && !dock->isFloating()
            && (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea))
            width += dock->minimumSizeHint().width() + separator;
    }
    return width;
}

QSize WindowFit::formLeast() const
{
    return QSize(m_form->minimumSizeHint().width()
                         + m_scroll->verticalScrollBar()->sizeHint().width(),
                 m_form->sizeHint().height() / LeastShownPart);
}

// The form's height with nothing of it scrolled away.
int WindowFit::formWhole() const
{
    // A label that wraps makes the form's height depend on its width.
    const int width = m_scroll->viewport()->width();
    return m_form->hasHeightForWidth() ? m_form->heightForWidth(width)
                                       : m_form->sizeHint().height();
}

// The scroll area takes a new layout of the form in before the form's own layout request
// arrives here; the height the form had before tells whether the window showed it whole.
void WindowFit::formChanged()
{
    const bool shownWhole
            = m_opened && m_formWhole > 0 && m_scroll->viewport()->height() >= m_formWhole;
    if (shownWhole && !m_window->isMaximized() && !m_window->isFullScreen())
        openHigh();
    m_formWhole = formWhole();
    keepFormWhole();
}

int WindowFit::formPreferredWidth() const
{
    return m_form->sizeHint().width() + m_scroll->verticalScrollBar()->sizeHint().width();
}

// Before the window is shown its frame is not known; it is taken into account once it is.
QSize WindowFit::frame() const
{
    return m_window->frameGeometry().size() - m_window->size();
}

void WindowFit::fitToScreen()
{
    if (!m_scroll)
        return;
    keepFormWhole();
    if (m_window->isMaximized() || m_window->isFullScreen())
        return;
    // A geometry restored from the store has placed the window; one as built has not.
    if (!m_opened && !m_window->testAttribute(Qt::WA_Moved)) {
        openWide();
        m_growHigh = true;
    }
    m_opened = true;
    const QRect fitted = within(m_window->frameGeometry(), availableArea());
    m_window->resize((fitted.size() - frame()).expandedTo(m_window->minimumSizeHint()));
    m_window->move(fitted.topLeft());
}

void WindowFit::placeFloating(QDockWidget *dock)
{
    // move() places the frame, resize() the inside.
    const QRect frame = dock->frameGeometry();
    const QRect fitted = within(frame, availableArea());
    dock->resize((fitted.size() - (frame.size() - dock->size())).expandedTo(QSize(1, 1)));
    dock->move(fitted.topLeft());
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Show) {
        QTimer::singleShot(0, this, [this] {
            if (m_growHigh)
                openHigh();
            m_growHigh = false;
            m_formWhole = formWhole();
            fitToScreen();
        });
    } else if (watched == m_form && event->type() == QEvent::LayoutRequest) {
        QTimer::singleShot(0, this, &WindowFit::formChanged);
    }
    return QObject::eventFilter(watched, event);
}

QScreen *WindowFit::screen() const
{
    QScreen *screen = QGuiApplication::screenAt(m_window->frameGeometry().center());
    return screen ? screen : QGuiApplication::primaryScreen();
}
