/*
 * Builds the dialog for writing to the selected readers: a source label, a read-only preview of
 * the changes, a backup-folder field and a Write button. Choosing a file only emits fileChosen
 * with the path. The caller then fills the dialog through setSourceText, setPreview and
 * setPreviewComplete. Write stays disabled, and accept does nothing, until
 * setPreviewComplete(true) is called.
 */
#include "writeselecteddialog.h"

#include "configurationchooser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

WriteSelectedDialog::WriteSelectedDialog(QWidget *parent)
    : QDialog(parent)
    , m_source(new QLabel(this))
    , m_preview(new QPlainTextEdit(this))
    , m_backup(new QLineEdit(this))
{
    setWindowTitle(tr("Write to Selected"));
    m_source->setTextFormat(Qt::PlainText);
    m_preview->setObjectName(QStringLiteral("previewText"));
    m_preview->setReadOnly(true);
    m_preview->setAccessibleName(tr("Changes on each reader"));
    m_backup->setObjectName(QStringLiteral("backupEdit"));
    m_backup->setPlaceholderText(tr("No backup"));

    auto fromFile = new QPushButton(tr("&From File..."), this);
    fromFile->setObjectName(QStringLiteral("fromFileButton"));
    // With auto-default off, a focused button does not become the one Enter presses, so Enter
    // cannot open a file chooser by accident.
    fromFile->setAutoDefault(false);
    connect(fromFile, &QPushButton::clicked, this, &WriteSelectedDialog::chooseFile);
    auto browse = new QPushButton(tr("B&rowse..."), this);
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &WriteSelectedDialog::chooseBackupFolder);
    auto backupLabel = new QLabel(tr("&Backup folder:"), this);
    backupLabel->setBuddy(m_backup);
    auto previewLabel = new QLabel(tr("&Changes:"), this);
    previewLabel->setBuddy(m_preview);

    auto buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // Not an accepting button of the box, which would make it the default as the dialog shows.
    m_write = buttons->addButton(tr("&Write"), QDialogButtonBox::ActionRole);
    m_write->setObjectName(QStringLiteral("writeButton"));
    connect(m_write, &QPushButton::clicked, this, &WriteSelectedDialog::accept);
    m_write->setAutoDefault(false);
    // Stays disabled until setPreviewComplete(true) reports a complete preview.
    m_write->setEnabled(false);
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Three columns: the source label spans two with its button in the third, and the preview and
    // the button box span all three.
    auto grid = new QGridLayout(this);
    grid->addWidget(m_source, 0, 0, 1, 2);
    grid->addWidget(fromFile, 0, 2);
    grid->addWidget(previewLabel, 1, 0, 1, 3);
    grid->addWidget(m_preview, 2, 0, 1, 3);
    grid->addWidget(backupLabel, 3, 0);
    grid->addWidget(m_backup, 3, 1);
    grid->addWidget(browse, 3, 2);
    grid->addWidget(buttons, 4, 0, 1, 3);
}

void WriteSelectedDialog::setPreview(const QString &text)
{
    m_preview->setPlainText(text);
}

// Write becomes the default button only when the preview is complete, so Enter writes only then.
void WriteSelectedDialog::setPreviewComplete(bool complete)
{
    m_complete = complete;
    m_write->setEnabled(complete);
    m_write->setDefault(complete);
}

// Any path to accept, such as Enter, leaves the dialog open while the preview is incomplete.
void WriteSelectedDialog::accept()
{
    if (m_complete)
        QDialog::accept();
}

void WriteSelectedDialog::setSourceText(const QString &text)
{
    m_source->setText(text);
}

QString WriteSelectedDialog::backupFolder() const
{
    // A field of only spaces gives an empty folder.
    return m_backup->text().trimmed();
}

void WriteSelectedDialog::chooseFile()
{
    const QString title = tr("Open Configuration");
    // A chooser set in m_pathChooser takes the place of the usual open dialog.
    const QString path = m_pathChooser ? m_pathChooser(this, title)
                                       : ConfigurationChooser::openPath(this, title);
    // A cancelled choice gives an empty path and emits nothing.
    if (!path.isEmpty())
        emit fileChosen(path);
}

void WriteSelectedDialog::chooseBackupFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
            this, tr("Backup folder"), QDir::homePath(),
            QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty())
        m_backup->setText(QDir::toNativeSeparators(folder));
}
