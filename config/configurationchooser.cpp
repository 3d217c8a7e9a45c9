/*
 * Asks for a configuration path through Qt's non-native open dialog, starting in the home folder
 * and offering JSON files first, then all files.
 */
#include "configurationchooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>

QString ConfigurationChooser::openPath(QWidget *parent, const QString &title)
{
    // A namespace has no tr, so the text is translated under an explicit context.
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("ConfigurationChooser", text);
    };
    return QFileDialog::getOpenFileName(parent, title, QDir::homePath(),
                                        tr("Reader configurations (*.json)") + QStringLiteral(";;")
                                                + tr("All files (*)"),
                                        nullptr, QFileDialog::DontUseNativeDialog);
}
