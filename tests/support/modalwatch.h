#ifndef MODALWATCH_H
#define MODALWATCH_H

#include <QObject>
#include <QTimer>

// Notes, and closes, every modal dialog that shows up while the watch lives. Unlike a pending
// TestSupport::onNextModal it ends with the test's scope, so it cannot reach into a later test.
class ModalWatch : public QObject
{
    Q_OBJECT

public:
    explicit ModalWatch(QObject *parent = nullptr);
    ~ModalWatch() override;

    bool appeared() const { return m_appeared; }

private:
    void closeActiveModal();

    QTimer m_poll;
    bool m_appeared = false;
};

#endif // MODALWATCH_H
