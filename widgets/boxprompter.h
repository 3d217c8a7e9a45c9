#ifndef BOXPROMPTER_H
#define BOXPROMPTER_H

#include "prompter.h"

#include <QObject>
#include <QPointer>

class QWidget;

// Asks with a message box over `parent`, modal to the window as every question of the
// window is; an auto-closing prompt gets a QAutoCloseMessageBox.
class BoxPrompter : public QObject, public Prompter
{
    Q_OBJECT

public:
    explicit BoxPrompter(QWidget *parent);
    int ask(const Prompt &prompt) override;

private:
    QPointer<QWidget> m_parent;
};

#endif // BOXPROMPTER_H
