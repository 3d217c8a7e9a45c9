#ifndef TOOLTEXT_H
#define TOOLTEXT_H

#include "tooltranslator.h"

#include <QString>

// A text the tool tells both a person and a script: standard error and the text output show it
// in the locale's language, the JSON document always in English, so a script reads the same
// words wherever it runs.
struct ToolText
{
    QString local;
    QString english;

    bool isEmpty() const { return local.isEmpty(); }
    // As an argument of a text another ToolText::of makes: the form that call is making.
    QString asArgument() const { return ToolTranslator::isEnglish() ? english : local; }

    // Calls `make` twice, with the catalogue and then without it. `make` only builds the text
    // (tr(...).arg(...), texts from the reader engine and the port); it must not act on the bus.
    template<typename Make>
    static ToolText of(Make make)
    {
        ToolText text;
        text.local = make();
        const ToolTranslator::English inEnglish;
        text.english = make();
        return text;
    }

    // For a call that acts (saves a file, reads a stream) and so is made only once: made in
    // English, which the person then reads too.
    template<typename Act>
    static ToolText once(Act act)
    {
        const ToolTranslator::English inEnglish;
        const QString text = act();
        return {text, text};
    }
};

#endif // TOOLTEXT_H
