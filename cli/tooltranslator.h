#ifndef TOOLTRANSLATOR_H
#define TOOLTRANSLATOR_H

#include <QTranslator>

// The program's catalogue for the language the locale names (LC_ALL, LC_MESSAGES, LANG), which
// can be set aside for a moment: a text meant for a script is made again in English while the
// person at the terminal reads it in their own language.
class ToolTranslator : public QTranslator
{
    Q_OBJECT

public:
    explicit ToolTranslator(QObject *parent = nullptr);

    // Loads the embedded catalogue that fits the locale and installs it; false when the locale
    // asks for English or no catalogue fits, and the texts stay as written.
    bool installForLocale();

    static bool isEnglish() { return s_english; }

    // While one lives, every ToolTranslator leaves texts as written, in English.
    class English
    {
    public:
        English()
            : m_was(s_english)
        {
            s_english = true;
        }
        ~English() { s_english = m_was; }
        English(const English &) = delete;
        English &operator=(const English &) = delete;

    private:
        bool m_was;
    };

    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override;

private:
    static bool s_english;
};

#endif // TOOLTRANSLATOR_H
