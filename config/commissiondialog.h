#ifndef COMMISSIONDIALOG_H
#define COMMISSIONDIALOG_H

#include "configurationfile.h"

#include <QDialog>

#include <functional>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

// What commissioning new readers needs from the user (where new readers come, the addresses
// they get, the configuration) and what it tells them while it runs: what it waits for, how
// many readers are done and what became of each. The run itself is the window's.
class CommissionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CommissionDialog(QWidget *parent = nullptr);

    int factoryAddress() const;
    int firstAddress() const;
    int count() const;
    // How long to wait for each reader; 0 waits until Stop.
    qint64 waitTimeoutMs() const;

    // What the configuration comes from, a file's whole path in the tooltip.
    void setSourceText(const QString &text, const QString &detail = QString());
    // The file the user chose for the readers; none means the form's configuration.
    void setChosenFile(const ConfigurationFile &file) { m_chosenFile = file; }
    const std::optional<ConfigurationFile> &chosenFile() const { return m_chosenFile; }
    // While running, the inputs are fixed and only Stop acts.
    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    // What the run waits for now, or why it did not start.
    void showState(const QString &text);
    void showProgress(int done);
    void addResult(const QString &text);

    // What From File asks with; Qt's file dialog unless replaced, as a test does.
    using PathChooser = std::function<QString(QWidget *parent, const QString &title)>;
    void setPathChooser(const PathChooser &chooser) { m_pathChooser = chooser; }

signals:
    void startRequested();
    void stopRequested();
    void fileChosen(const QString &path);

public slots:
    // Closing while a run is under way stops it first; the dialog closes once it is over.
    void reject() override;

private:
    QWidget *buildInputs();
    void chooseFile();

    QSpinBox *m_factory;
    QSpinBox *m_first;
    QSpinBox *m_count;
    QSpinBox *m_wait;
    QLabel *m_source;
    QPushButton *m_fromFile;
    QLabel *m_state;
    QProgressBar *m_progress;
    QPlainTextEdit *m_results;
    QPushButton *m_start;
    QPushButton *m_stop;
    QPushButton *m_close;
    std::optional<ConfigurationFile> m_chosenFile;
    bool m_running = false;
    bool m_closeWhenDone = false;
    PathChooser m_pathChooser;
};

#endif // COMMISSIONDIALOG_H
