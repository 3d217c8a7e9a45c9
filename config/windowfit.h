#ifndef WINDOWFIT_H
#define WINDOWFIT_H

#include <QObject>

#include <functional>

class QDockWidget;
class QMainWindow;
class QScreen;

// Keeps a main window whole on small and scaled screens: the form scrolls while the row of
// buttons under it stays in view, the window's size and place stay within its screen, and a
// dock that opens makes room for itself within the window, or floats within the screen.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollForm(QWidget *kept);
    void dockShown(QDockWidget *dock, const QSize &wanted);
    void placeFloating(QDockWidget *dock);
    QScreen *screen() const;

    QMainWindow *m_window;
};

#endif // WINDOWFIT_H
