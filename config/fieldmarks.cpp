/*
 * Keeps one Field record per form widget, holding guarded pointers to the widget and its label,
 * the reader's value, and marked and reported flags. addField takes the widget's current value and
 * hooks its change signal to update. update compares each current value with the reader's and,
 * through setMarked, bolds the label and sets the tooltip and accessible description.
 * setReaderValues matches values to fields by position, so they must come in addField order, and
 * it sets m_known, without which nothing is marked. setReported italicizes the labels of fields
 * the reader left out.
 */
#include "fieldmarks.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextDocument>

namespace {

// A combo box is compared by index, not text; any other widget gives an invalid QVariant.
QVariant valueOf(const QWidget *widget)
{
    if (auto spin = qobject_cast<const QSpinBox *>(widget))
        return spin->value();
    if (auto combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentIndex();
    if (auto button = qobject_cast<const QAbstractButton *>(widget))
        return button->isChecked();
    if (auto edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return QVariant();
}

// The value as the widget itself would show it, so the tooltip reads like the form.
QString shownText(const QWidget *widget, const QVariant &value)
{
    // For a spin box showing base 16 with prefix 0x, 255 reads 0xff, as the box itself shows it.
    if (auto spin = qobject_cast<const QSpinBox *>(widget)) {
        return spin->prefix() + QString::number(value.toInt(), spin->displayIntegerBase())
                + spin->suffix();
    }
    if (auto combo = qobject_cast<const QComboBox *>(widget))
        return combo->itemText(value.toInt());
    if (qobject_cast<const QAbstractButton *>(widget))
        return value.toBool() ? FieldMarks::tr("on") : FieldMarks::tr("off");
    return value.toString();
}

// Changes only the bold setting and keeps the rest of the widget's font, italic included, so bold
// and italic marks can be combined.
void setBold(QWidget *widget, bool bold)
{
    QFont font = widget->font();
    font.setBold(bold);
    widget->setFont(font);
}

void setItalic(QWidget *widget, bool italic)
{
    QFont font = widget->font();
    font.setItalic(italic);
    widget->setFont(font);
}

} // namespace

FieldMarks::FieldMarks(QObject *parent)
    : QObject(parent)
{ }

void FieldMarks::addField(QWidget *field, QWidget *label, bool secret)
{
    // The field's own value starts as the reader's, and the field starts unmarked.
    m_fields.append({field, label ? label : field, secret, valueOf(field), false});
    // A widget of any other type is hooked to nothing, so its mark changes only when another field
    // or the reader's values change.
    const auto changed = [this] { update(); };
    if (auto spin = qobject_cast<QSpinBox *>(field))
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, changed);
    else if (auto combo = qobject_cast<QComboBox *>(field))
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
    else if (auto button = qobject_cast<QAbstractButton *>(field))
        connect(button, &QAbstractButton::toggled, this, changed);
    else if (auto edit = qobject_cast<QLineEdit *>(field))
        connect(edit, &QLineEdit::textChanged, this, changed);
}

QVariantList FieldMarks::values() const
{
    QVariantList values;
    for (const Field &field : m_fields)
        values.append(valueOf(field.field));
    return values;
}

void FieldMarks::setReaderValues(const QVariantList &values)
{
    // Pairs values with fields by position up to the shorter list; extra values are ignored, and
    // fields past the end keep their earlier reader value.
    for (int i = 0; i < m_fields.size() && i < values.size(); ++i) {
        // The tooltip names the value that was the reader's until now. An unmarked label is left
        // alone: setting its font would lay the form out again after every read.
        if (m_fields[i].marked)
            setMarked(m_fields[i], false);
        // A field the reader left out keeps no reader value; what it shows goes back only when
        // the user changes it.
        m_fields[i].readerValue = values.at(i);
    }
    m_known = true;
    update();
}

void FieldMarks::forget()
{
    m_known = false;
    update();
}

void FieldMarks::update()
{
    bool any = false;
    for (Field &field : m_fields) {
        // A destroyed widget, whose QPointer is null, is never marked; a spin box at 5 against a
        // reader value of 3 is marked.
        const bool differs = m_known && field.field && valueOf(field.field) != field.readerValue;
        if (differs != field.marked)
            setMarked(field, differs);
        any = any || differs;
    }
    // The signal fires only when the overall state flips, not on each edit.
    if (any == m_anyMarked)
        return;
    m_anyMarked = any;
    emit anyMarkedChanged(any);
}

void FieldMarks::setMarked(Field &field, bool marked)
{
    field.marked = marked;
    // An unmarked field the reader left out keeps its not-reported text; any other unmarked field
    // has its tooltip cleared.
    const QString text = marked || !field.reported ? readerText(field) : QString();
    // The reader's text is shown as it is, never taken for markup.
    const QString tip
            = text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
    if (field.label) {
        setBold(field.label, marked);
        field.label->setToolTip(tip);
    }
    if (field.field) {
        field.field->setToolTip(tip);
        // A screen reader reads the description as it is: plain text, on the field itself.
        field.field->setAccessibleDescription(text);
    }
}

bool FieldMarks::isMarked(const QWidget *field) const
{
    const Field *found = find(field);
    return found && found->marked;
}

bool FieldMarks::isReported(const QWidget *field) const
{
    const Field *found = find(field);
    return !found || found->reported;
}

const FieldMarks::Field *FieldMarks::find(const QWidget *field) const
{
    for (const Field &each : m_fields) {
        if (each.field == field)
            return &each;
    }
    return nullptr;
}

void FieldMarks::setReported(QWidget *widget, bool reported)
{
    for (Field &field : m_fields) {
        // Skipping an unchanged flag avoids a font change and the layout it causes.
        if (field.field != widget || field.reported == reported)
            continue;
        field.reported = reported;
        showReported(field);
    }
}

void FieldMarks::showReported(Field &field)
{
    if (field.label)
        setItalic(field.label, !field.reported);
    // A marked field's tooltip comes from setMarked, whose text already says when the reader left
    // the field out.
    if (field.marked) {
        setMarked(field, true);
        return;
    }
    const QString text = field.reported ? QString() : tr("Not reported by the reader");
    if (field.label)
        field.label->setToolTip(text);
    if (field.field) {
        field.field->setToolTip(text);
        field.field->setAccessibleDescription(text);
    }
}

QString FieldMarks::readerText(const Field &field) const
{
    if (!field.reported)
        return tr("Not reported by the reader");
    if (field.secret)
        return tr("Differs from the reader");
    return tr("Reader: %1").arg(shownText(field.field, field.readerValue));
}
