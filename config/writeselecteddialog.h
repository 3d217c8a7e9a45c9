#ifndef WRITESELECTEDDIALOG_H
#define WRITESELECTEDDIALOG_H

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// What "Write to Selected" will change on each reader, asked once for all of them: the source
// (the form, or a file chosen here) and an optional folder for a backup of each reader.
class WriteSelectedDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WriteSelectedDialog(QWidget *parent = nullptr);

    void setPreview(const QString &text);
    // Write can be given only once every reader was read: until then it is off and not the
    // default button, so Enter typed meanwhile does not write. `complete` false leaves it off.
    void setPreviewComplete(bool complete);
    bool isPreviewComplete() const { return m_complete; }
    void setSourceText(const QString &text);
    QString backupFolder() const;
    // What From File asks with; Qt's file dialog unless replaced, as a test does.
    using PathChooser = std::function<QString(QWidget *parent, const QString &title)>;
    void setPathChooser(const PathChooser &chooser) { m_pathChooser = chooser; }

public slots:
    void accept() override;

signals:
    void fileChosen(const QString &path);

private:
    void chooseFile();
    void chooseBackupFolder();

    QLabel *m_source;
    QPlainTextEdit *m_preview;
    QLineEdit *m_backup;
    QPushButton *m_write;
    bool m_complete = false;
    PathChooser m_pathChooser;
};

#endif // WRITESELECTEDDIALOG_H
