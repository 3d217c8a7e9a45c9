#include "saveconfigurationdialog.h"

#include "configurationfile.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QMessageBox>

SaveConfigurationDialog::SaveConfigurationDialog(QWidget *parent)
    : QFileDialog(parent, tr("Save Configuration As"))
    , m_includeKeys(new QCheckBox(tr("Include keys"), this))
{
    // Only Qt's own dialog can carry the check box, and a dialog that looks the same on every
    // desktop is one the user's habits and the tests can rely on.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters({tr("Reader configurations (*.json)"), tr("All files (*)")});
    setDefaultSuffix(QStringLiteral("json"));
    m_includeKeys->setObjectName(QStringLiteral("includeKeysCheck"));
    m_includeKeys->setToolTip(tr("The file is then readable by you alone"));
    // Below the file type row, under the fields it qualifies.
    if (auto grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(m_includeKeys, grid->rowCount(), 0, 1, grid->columnCount());
}

bool SaveConfigurationDialog::includeKeys() const
{
    return m_includeKeys->isChecked();
}

QString SaveConfigurationDialog::chosenPath() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void SaveConfigurationDialog::accept()
{
    const QString path = chosenPath();
    if (!path.isEmpty() && isReadOnlyFile(path)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        tr("%1 is read-only and is not replaced. Choose another name.")
                                .arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    QFileDialog::accept();
}
