/*
 * Shows a Prompt as a modal QMessageBox parented to the given widget and returns the index of the
 * chosen choice. newBox picks a plain or auto-closing box, and addChoice turns each choice into a
 * button in list order. ask maps the default and escape indexes to those buttons and the clicked
 * button back to its index.
 */
#include "boxprompter.h"

#include "qautoclosemessagebox.h"

#include <QAbstractButton>
#include <QPushButton>

#include <memory>

BoxPrompter::BoxPrompter(QWidget *parent)
    : QObject(parent)
    , m_parent(parent)
{ }

namespace {

std::unique_ptr<QMessageBox> newBox(const Prompt &prompt, QWidget *parent)
{
    // Zero or negative seconds means no auto-close.
    if (prompt.autoCloseSeconds <= 0)
        return std::make_unique<QMessageBox>(prompt.icon, prompt.title, prompt.text,
                                             QMessageBox::NoButton, parent);
    auto box = std::make_unique<QAutoCloseMessageBox>(prompt.icon, prompt.title, prompt.text,
                                                      QMessageBox::NoButton, parent);
    box->setTimeout(prompt.autoCloseSeconds);
    return box;
}

QAbstractButton *addChoice(QMessageBox &box, const Prompt::Choice &choice)
{
    // A standard button wins, and the choice's text and role are then ignored.
    if (choice.standard != QMessageBox::NoButton)
        return box.addButton(choice.standard);
    return box.addButton(choice.text, choice.role);
}

} // namespace

int BoxPrompter::ask(const Prompt &prompt)
{
    const std::unique_ptr<QMessageBox> box = newBox(prompt, m_parent);
    box->setTextFormat(prompt.textFormat);
    box->setInformativeText(prompt.informativeText);
    box->setDetailedText(prompt.detailedText);
    QList<Prompt::Choice> choices = prompt.choices;
    // With no choices a lone Ok is added, and escape becomes index 0, that Ok.
    if (choices.isEmpty())
        choices.append(Prompt::standard(QMessageBox::Ok));
    QList<QAbstractButton *> buttons;
    for (const Prompt::Choice &choice : choices)
        buttons.append(addChoice(*box, choice));
    // An index outside the list gives a null button, so no default is set.
    if (auto *button = qobject_cast<QPushButton *>(buttons.value(prompt.defaultChoice)))
        box->setDefaultButton(button);
    const int escape = prompt.choices.isEmpty() ? 0 : prompt.escape();
    box->setEscapeButton(buttons.value(escape));
    box->exec();
    const int taken = int(buttons.indexOf(box->clickedButton()));
    // A close that clicked no listed button returns the escape index; with choices Yes and No and
    // escape 1, that gives 1.
    return taken >= 0 ? taken : escape;
}
