#ifndef WRITESELECTEDDIALOG_H
#define WRITESELECTEDDIALOG_H

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// What "Write to Selected" will change on each reader, asked once for all of them: the source
// (the form, or a file chosen here) and an optional folder for a backup of each reader.
class WriteSelectedDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WriteSelectedDialog(QWidget *parent = nullptr);

    void setPreview(const QString &text);
    void setSourceText(const QString &text);
    QString backupFolder() const;

signals:
    void fileChosen(const QString &path);

private:
    void chooseFile();
    void chooseBackupFolder();

    QLabel *m_source;
    QPlainTextEdit *m_preview;
    QLineEdit *m_backup;
};

#endif // WRITESELECTEDDIALOG_H
