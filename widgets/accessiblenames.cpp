/*
 * Gives unnamed inputs under a widget an accessible name, first from the label whose buddy they
 * are, then from the title of the group box that directly holds them. The label pass runs first,
 * so titles fill only names still empty.
 */
#include "accessiblenames.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

QString spoken(QString text)
{
    // Drops each "&" not followed by another, so "&Name:" becomes "Name" and "&&" keeps one "&".
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    text = text.trimmed();
    // Trimming first lets "Name: " lose its colon too; only one trailing colon goes.
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

// An input a screen reader names; the line edit inside a spin box or a combo box is part of
// its owner.
bool isInput(const QWidget *widget)
{
    if (qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget))
        return true;
    const QWidget *parent = widget->parentWidget();
    return qobject_cast<const QLineEdit *>(widget)
            && !qobject_cast<const QAbstractSpinBox *>(parent)
            && !qobject_cast<const QComboBox *>(parent);
}

} // namespace

namespace AccessibleNames {

void nameInputs(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        QWidget *buddy = label->buddy();
        if (buddy && buddy->accessibleName().isEmpty())
            buddy->setAccessibleName(spoken(label->text()));
    }
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // Only the direct parent counts, so an input inside a plain widget within the group box is
        // skipped.
        auto group = qobject_cast<QGroupBox *>(widget->parentWidget());
        if (group && isInput(widget) && widget->accessibleName().isEmpty())
            widget->setAccessibleName(spoken(group->title()));
    }
}

} // namespace AccessibleNames
