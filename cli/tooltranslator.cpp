/*
 * Loads the locale's embedded catalogue and installs it application-wide; its lookups answer
 * nothing while an English guard lives, so texts stay as written.
 */
#include "tooltranslator.h"

#include <QCoreApplication>
#include <QLocale>

bool ToolTranslator::s_english = false;

ToolTranslator::ToolTranslator(QObject *parent)
    : QTranslator(parent)
{ }

bool ToolTranslator::installForLocale()
{
    // The locale's languages in order of preference, "tagvaneconfig_ru.qm" for any Russian.
    if (!load(QLocale(), QStringLiteral("tagvaneconfig"), QStringLiteral("_"),
              QStringLiteral(":/lang")))
        return false;
    return QCoreApplication::installTranslator(this);
}

QString ToolTranslator::translate(const char *context, const char *sourceText,
                                  const char *disambiguation, int n) const
{
    // A null answer lets Qt try any other installed translator and then fall back to the source
    // text.
    if (s_english)
        return QString();
    return QTranslator::translate(context, sourceText, disambiguation, n);
}
