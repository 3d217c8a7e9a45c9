#ifndef PROMPTER_H
#define PROMPTER_H

#include <QList>
#include <QMessageBox>
#include <QString>

// One question or notice to the person at the window: what a message box shows.
struct Prompt
{
    struct Choice
    {
        // A standard button shows Qt's own, translated text; otherwise `text` with its role.
        QMessageBox::StandardButton standard = QMessageBox::NoButton;
        QString text;
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    };

    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;
    Qt::TextFormat textFormat = Qt::PlainText; // outside text never becomes markup by accident
    // None means a single OK.
    QList<Choice> choices;
    int defaultChoice = 0;
    int escapeChoice = -1; // what Esc or closing the box gives; -1: the last choice
    // Closes by itself after this many seconds with the default choice (0: it waits).
    int autoCloseSeconds = 0;

    static Choice standard(QMessageBox::StandardButton button) { return {button, {}, {}}; }
    static Choice custom(const QString &text, QMessageBox::ButtonRole role)
    {
        return {QMessageBox::NoButton, text, role};
    }
    int escape() const { return escapeChoice >= 0 ? escapeChoice : int(choices.size()) - 1; }
};

// Asks the person, through whatever shows the window's boxes, and returns the index into the
// prompt's choices of the one taken (0 for a box with a single OK). The window answers with
// message boxes; a test answers by script, so that nothing waits for a box on the screen.
class Prompter
{
public:
    virtual ~Prompter() = default;
    virtual int ask(const Prompt &prompt) = 0;
};

#endif // PROMPTER_H
