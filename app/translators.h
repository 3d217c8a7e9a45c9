#ifndef TRANSLATORS_H
#define TRANSLATORS_H

#include <QList>
#include <QString>

class QSettings;
class QTranslator;

// Installs Qt's own catalogue (from Qt's translations directory) and the program's catalogue
// (from the resource folder `folder`) for the language stored under "UI/Language", read from
// `settings` or, when null, from the default store. Returns the installed translators in the
// order of installation; missing catalogues are skipped silently.
QList<QTranslator *> installTranslators(QSettings *settings, const QString &folder);

// Removes and deletes every translator of the list and empties it.
void removeTranslators(QList<QTranslator *> &translators);

#endif // TRANSLATORS_H
