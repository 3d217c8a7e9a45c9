#ifndef WINDOWFIT_H
#define WINDOWFIT_H

#include <QList>
#include <QObject>
#include <QPair>
#include <QRect>

#include <functional>

class QDockWidget;
class QMainWindow;
class QScreen;
class QScrollArea;

// Keeps a main window whole on small and scaled screens: the form scrolls up and down while
// the row of buttons under it stays in view, never sideways where the screen is wide enough
// for it; the window opens wide enough for the form and the docks beside it, its size and
// place stay within its screen, and a dock that opens makes room for itself within the window
// without pressing the form below its least size, or floats within the screen.
class WindowFit : public QObject
{
    Q_OBJECT

public:
    // Puts every item of the central widget's layout above `kept` into a scroll area; `kept`
    // and what follows it stay below it, always in view.
    WindowFit(QMainWindow *window, QWidget *kept);

    // Lets `dock` open at the height it asks for, as far as the screen has room for it, and a
    // floating one only within the screen.
    void watchDock(QDockWidget *dock, std::function<QSize()> wantedSize);
    // Brings the window's size and place onto the available area of its screen.
    void fitToScreen();

    // The area every window fitted from now on may take, in place of its screen's available
    // geometry (a screen of a size the platform does not have); a null rectangle gives the
    // screen's own back.
    static void setAvailableArea(const QRect &area);
    QRect availableArea() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollForm(QWidget *kept);
    void dockShown(QDockWidget *dock, const QSize &wanted);
    void placeFloating(QDockWidget *dock);
    void openWide();
    void openHigh();
    void keepFormWhole();
    void formChanged();
    QSize formLeast() const;
    int formWhole() const;
    int formPreferredWidth() const;
    int docksBeside() const;
    int besideForm(const QDockWidget *dock, const QSize &wanted) const;
    QSize frame() const;
    QScreen *screen() const;

    QMainWindow *m_window;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_form = nullptr;
    QList<QPair<QDockWidget *, std::function<QSize()>>> m_docks;
    bool m_opened = false;
    bool m_growHigh = false;
    // The form's whole height when its layout was last looked at.
    int m_formWhole = 0;
};

#endif // WINDOWFIT_H
