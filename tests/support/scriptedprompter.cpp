/*
 * Answers prompts from a first-in, first-out script. Each ask records the prompt, compares it with
 * the head of the script by title and text fragment, and turns the scripted choice text into an
 * index into the prompt's choices. A mismatch is refused and answered with the escape choice.
 */
#include "scriptedprompter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

void ScriptedPrompter::expect(const QString &title, const QString &choice, const QString &textPart)
{
    m_script.append({title, choice, textPart});
}

QString ScriptedPrompter::choiceText(const Prompt::Choice &choice)
{
    QString text = choice.text;
    // A standard button's text comes from a throwaway QMessageBox, so the label compared is the
    // one such a box shows.
    if (choice.standard != QMessageBox::NoButton) {
        QMessageBox box;
        text = box.addButton(choice.standard)->text();
    }
    // "&Save" compares as "Save".
    return text.remove(QLatin1Char('&'));
}

QString ScriptedPrompter::describe(const Prompt &prompt)
{
    QStringList choices;
    for (const Prompt::Choice &choice : prompt.choices)
        choices.append(choiceText(choice));
    return QStringLiteral("\"%1\": \"%2\" [%3]")
            .arg(prompt.title, prompt.text, choices.join(QStringLiteral(", ")));
}

int ScriptedPrompter::ask(const Prompt &prompt)
{
    m_asked.append(prompt);
    // An empty textPart is contained in any text, so it matches on the title alone.
    const bool expected = !m_script.isEmpty() && m_script.first().title == prompt.title
            && prompt.text.contains(m_script.first().textPart);
    if (!expected) {
        refuse(QStringLiteral("unexpected prompt %1").arg(describe(prompt)));
        // A prompt without choices has no escape to give, so it gets 0.
        return prompt.choices.isEmpty() ? 0 : prompt.escape();
    }
    // The entry is consumed before its choice is checked, so a bad choice does not repeat on the
    // next prompt.
    const Answer answer = m_script.takeFirst();
    if (answer.choice.isEmpty())
        return prompt.defaultChoice;
    for (int i = 0; i < prompt.choices.size(); ++i) {
        if (choiceText(prompt.choices.at(i)).compare(answer.choice, Qt::CaseInsensitive) == 0)
            return i;
    }
    // A prompt without choices takes exactly "OK" as its answer 0.
    if (prompt.choices.isEmpty() && answer.choice.compare(QStringLiteral("OK")) == 0)
        return 0;
    refuse(QStringLiteral("no choice \"%1\" in %2").arg(answer.choice, describe(prompt)));
    return prompt.choices.isEmpty() ? 0 : prompt.escape();
}

void ScriptedPrompter::refuse(const QString &what)
{
    m_unexpected.append(what);
    if (m_failOnUnexpected)
        QTest::qFail(qPrintable(what), __FILE__, __LINE__);
}
