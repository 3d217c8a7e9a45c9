#ifndef READERFORM_H
#define READERFORM_H

#include "readercommands.h"
#include "readersequence.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class FieldMarks;
class QWidget;

namespace Ui {
class TagvaneConfig;
}

// The window's form: puts a reader's configuration into the fields and takes it back out, and
// keeps the marks that tell which fields hold edits, and which the reader did not report. It
// binds the widgets of the window's own form, whose object names stay as they are; questions,
// the link and the sequence are the window's.
class ReaderForm : public QObject
{
    Q_OBJECT

public:
    ReaderForm(Ui::TagvaneConfig *form, QObject *parent = nullptr);

    ReaderCommands::ReaderConfig config() const;
    void show(const ReaderCommands::ReaderConfig &config);
    void applyLine(const ReaderCommands::ReplyLine &line, const ReaderCommands::LinkValues &link);
    // Until the reader reports them again, the optional keys are out of the form.
    void closeOptionalKeys();

    // The reader's identification, as it came; the label shows what fits of it.
    void showIdentification(const QString &text);
    QString identification() const { return m_identification; }

    FieldMarks *marks() const { return m_marks; }
    // Some field holds another value than the reader reported at the last read or write.
    bool hasUnwrittenChanges() const;

    // Which of the query's fields the reply reported; the others are marked as not reported.
    void noteReported(ReaderSequence::Part part, const QStringList &lines);
    // The fields of these parts the reader left out of its last replies.
    QStringList notReportedNames(const QList<ReaderSequence::Part> &parts
                                 = {ReaderSequence::Connectivity, ReaderSequence::Device,
                                    ReaderSequence::Keys, ReaderSequence::Format}) const;
    // The same for the sections a write of the form leaves out for it.
    QStringList notWrittenNames() const;
    bool sectionWritable(ReaderSequence::Part part) const;
    // The sections the reader took are its own again.
    void noteWritten(const ReaderCommands::WriteSections &sections);

signals:
    void changedChanged(bool changed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QWidget *> fieldsOf(ReaderCommands::ReplyLine::Kind kind) const;
    static QList<ReaderCommands::ReplyLine::Kind> kindsOf(ReaderSequence::Part part);
    static QString fieldName(ReaderCommands::ReplyLine::Kind kind);
    void fitIdentification();
    void showOptionalKeys();

    Ui::TagvaneConfig *ui;
    FieldMarks *m_marks;
    QString m_identification;
    QObject *m_identificationLabel = nullptr; // compared only, never used through
    // Whether the reader reported these keys: only then do they go back to it.
    bool m_hasUltralightKey = false;
    bool m_hasPlusKey = false;
};

#endif // READERFORM_H
