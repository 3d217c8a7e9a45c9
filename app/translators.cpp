#include "translators.h"

#include "qtcompat.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include <algorithm>

namespace {

const QString LanguageKey = QStringLiteral("UI/Language");

// The stored language is whatever the user typed after --lang. It only ever names a catalogue
// inside Qt's translations directory or our resources, so anything that is not a plain locale
// name (a path separator, "..", spaces) is ignored in favour of the system locale. Checked by
// hand: a regular expression would bring in and compile a whole matcher at every start.
bool isPlainLocaleName(const QString &language)
{
    const auto allowed = [](QChar c) {
        const ushort code = c.unicode();
        return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')
                || (code >= '0' && code <= '9') || code == '_' || code == '@' || code == '.'
                || code == '-';
    };
    return !language.isEmpty() && std::all_of(language.cbegin(), language.cend(), allowed)
            && !language.contains(QLatin1String(".."));
}

QString storedLanguage(QSettings *settings)
{
    const QString system = QLocale::system().name();
    QString language;
    if (settings) {
        language = settings->value(LanguageKey, system).toString();
    } else {
        QSettings store(QCoreApplication::organizationName(), QCoreApplication::applicationName());
        language = store.value(LanguageKey, system).toString();
    }
    if (language.isEmpty() || !isPlainLocaleName(language))
        return system;
    return language;
}

QTranslator *loadedTranslator(const QString &fileName, const QString &directory)
{
    auto translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(fileName, directory) && QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

QTranslator *qtTranslator(const QString &language)
{
    return loadedTranslator(QStringLiteral("qt_") + language, QtCompat::translationsPath());
}

// The names in `directory` that fit "*_<code>*.qm", ignoring case as QDir's wildcards do.
// Matched by hand: a wildcard filter would build and run a regular expression matcher at every
// start for this one short listing.
QStringList catalogueNames(const QString &directory, const QString &code)
{
    const QString marker = QLatin1Char('_') + code;
    const QString suffix = QStringLiteral(".qm");
    QStringList names;
    const QStringList files = QDir(directory).entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : files) {
        // The first "_<code>" leaves the most room for the suffix after it.
        const int at = name.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at >= 0 && name.endsWith(suffix, Qt::CaseInsensitive)
            && at + marker.size() <= name.size() - suffix.size())
            names.append(name);
    }
    return names;
}

QTranslator *programTranslator(const QString &language, const QString &folder)
{
    const QString code = language.split(QLatin1Char('_')).first();
    const QStringList names = catalogueNames(QStringLiteral(":/%1/").arg(folder), code);
    if (names.isEmpty())
        return nullptr;
    return loadedTranslator(QStringLiteral(":/%1/%2").arg(folder, names.first()), QString());
}

} // namespace

QList<QTranslator *> installTranslators(QSettings *settings, const QString &folder)
{
    const QString language = storedLanguage(settings);
    QList<QTranslator *> installed;
    if (QTranslator *qt = qtTranslator(language))
        installed.append(qt);
    // Installed last, searched first: the program's own texts win over Qt's.
    if (QTranslator *own = programTranslator(language, folder))
        installed.append(own);
    return installed;
}

void removeTranslators(QList<QTranslator *> &translators)
{
    for (QTranslator *translator : qAsConst(translators))
        QCoreApplication::removeTranslator(translator);
    qDeleteAll(translators);
    translators.clear();
}
