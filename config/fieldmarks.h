#ifndef FIELDMARKS_H
#define FIELDMARKS_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QWidget;

// Shows which fields of a form hold something other than what the reader reported: the field's
// label turns bold and its tooltip names the reader's value. A key's value never goes into a
// tooltip, where anyone passing the screen could read it.
class FieldMarks : public QObject
{
    Q_OBJECT

public:
    explicit FieldMarks(QObject *parent = nullptr);

    // `label` is what turns bold; the field itself when there is none. The field must be a spin
    // box, a combo box, a check or radio button, or a line edit.
    void addField(QWidget *field, QWidget *label = nullptr, bool secret = false);

    // What the fields show now, in the order they were added.
    QVariantList values() const;
    // These values are what the reader holds from now on.
    void setReaderValues(const QVariantList &values);
    // Nothing is known about the reader: no field is marked until the next setReaderValues.
    void forget();

    bool anyMarked() const { return m_anyMarked; }
    bool isMarked(const QWidget *field) const;

    // The reader's last reply left this field out: what it shows is no value of the reader's.
    // Such a field is said to be so, and counts as changed only once it is edited.
    void setReported(QWidget *field, bool reported);
    bool isReported(const QWidget *field) const;

signals:
    void anyMarkedChanged(bool anyMarked);

private:
    struct Field
    {
        QPointer<QWidget> field;
        QPointer<QWidget> label;
        bool secret = false;
        QVariant readerValue;
        bool marked = false;
        bool reported = true;
    };

    void update();
    void setMarked(Field &field, bool marked);
    void showReported(Field &field);
    const Field *find(const QWidget *field) const;
    QString readerText(const Field &field) const;

    QList<Field> m_fields;
    bool m_known = false;
    bool m_anyMarked = false;
};

#endif // FIELDMARKS_H
