#ifndef SCRIPTEDPROMPTER_H
#define SCRIPTEDPROMPTER_H

#include "prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

// Answers the window's questions from a script the case wrote beforehand, and keeps every
// prompt it was given, so a case asserts on what was asked without any box on the screen.
// A prompt the script did not expect fails the running case at once, naming it, is answered with
// its escape choice, so the code under test goes on to its end, and is recorded in unexpected().
class ScriptedPrompter : public Prompter
{
public:
    // The next prompt must have this title (and, when given, contain `textPart`); it is
    // answered with the choice whose shown text, mnemonics aside, is `choice` ("" for the
    // default choice).
    void expect(const QString &title, const QString &choice, const QString &textPart = {});
    int ask(const Prompt &prompt) override;

    const QList<Prompt> &asked() const { return m_asked; }
    QStringList unexpected() const { return m_unexpected; }
    // What the script still waits for.
    int pending() const { return int(m_script.size()); }

    // For a test of the prompter itself: an unexpected prompt is only recorded.
    void setFailOnUnexpected(bool fail) { m_failOnUnexpected = fail; }

    static QString choiceText(const Prompt::Choice &choice);
    static QString describe(const Prompt &prompt);

private:
    struct Answer
    {
        QString title;
        QString choice;
        QString textPart;
    };

    QList<Answer> m_script;
    QList<Prompt> m_asked;
    QStringList m_unexpected;
    bool m_failOnUnexpected = true;

    void refuse(const QString &what);
};

#endif // SCRIPTEDPROMPTER_H
