#ifndef SAVECONFIGURATIONDIALOG_H
#define SAVECONFIGURATIONDIALOG_H

#include <QFileDialog>

class QCheckBox;

// Asks where to save a reader configuration and whether its keys go into the file. Keys stay
// out unless the user asks for them, so a file passed around gives nothing away.
class SaveConfigurationDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit SaveConfigurationDialog(QWidget *parent = nullptr);

    bool includeKeys() const;
    QString chosenPath() const;

public slots:
    // A file we may not write is not offered for replacing: the user is told so and stays in
    // the dialog to choose another name.
    void accept() override;

private:
    QCheckBox *m_includeKeys;
};

#endif // SAVECONFIGURATIONDIALOG_H
