#include "translators.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTranslator>

namespace {

const QString LanguageKey = QStringLiteral("UI/Language");

// The stored language is whatever the user typed after --lang. It only ever names a catalogue
// inside Qt's translations directory or our resources, so anything that is not a plain locale
// name (a path separator, "..", spaces) is ignored in favour of the system locale.
bool isPlainLocaleName(const QString &language)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_@.-]+$"));
    return allowed.match(language).hasMatch() && !language.contains(QLatin1String(".."));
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
    return loadedTranslator(QStringLiteral("qt_") + language,
                            QLibraryInfo::location(QLibraryInfo::TranslationsPath));
}

QTranslator *programTranslator(const QString &language, const QString &folder)
{
    const QString code = language.split(QLatin1Char('_')).first();
    const QString pattern = QStringLiteral("*_%1*.qm").arg(code);
    const QString directory = QStringLiteral(":/%1/").arg(folder);
    const QStringList names = QDir(directory).entryList({pattern}, QDir::Files, QDir::Unsorted);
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
