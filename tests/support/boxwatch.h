#ifndef BOXWATCH_H
#define BOXWATCH_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

// Watches the modal boxes of one test: notes the text of each as it opens and the most that were
// open at once, lets the test act on each as it opens, and ends each once it has been open
// `holdMs` and `closeWhen` holds (or after two seconds whatever holds). Ends with the test's
// scope, so it cannot reach into a later test.
class BoxWatch : public QObject
{
    Q_OBJECT

public:
    explicit BoxWatch(int holdMs = 0, QObject *parent = nullptr);
    ~BoxWatch() override;

    void setOnOpen(std::function<void(QWidget *)> action) { m_onOpen = std::move(action); }
    void setCloseWhen(std::function<bool()> condition) { m_closeWhen = std::move(condition); }
    // How a box is ended when its time has come; by default it is closed.
    void setFinish(std::function<void(QWidget *)> finish) { m_finish = std::move(finish); }

    // QMessageBox::text, or the window title of other dialogs.
    QStringList seen() const { return m_seen; }
    int mostOpen() const { return m_mostOpen; }

private:
    void poll();

    struct Opened
    {
        QPointer<QWidget> box;
        qint64 at = 0;
    };

    const int m_holdMs;
    QTimer m_poll;
    QElapsedTimer m_clock;
    // Every box seen so far, so one that shows again when a box above it closes is not new.
    QList<Opened> m_opened;
    std::function<void(QWidget *)> m_onOpen;
    std::function<bool()> m_closeWhen;
    std::function<void(QWidget *)> m_finish;
    QStringList m_seen;
    int m_mostOpen = 0;
};

#endif // BOXWATCH_H
