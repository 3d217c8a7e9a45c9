#ifndef CONFIGURATIONCHOOSER_H
#define CONFIGURATIONCHOOSER_H

#include <QString>

class QWidget;

namespace ConfigurationChooser {

// Asks for a reader configuration file to open; empty when the user chose none. Qt's own dialog,
// so it looks and behaves alike everywhere the program runs, tests included.
QString openPath(QWidget *parent, const QString &title);

} // namespace ConfigurationChooser

#endif // CONFIGURATIONCHOOSER_H
