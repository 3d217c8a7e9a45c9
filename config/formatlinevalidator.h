#ifndef FORMATLINEVALIDATOR_H
#define FORMATLINEVALIDATOR_H

#include <QValidator>

// Keeps the output format field free of control characters, which the reader would send out
// with every card, and shows the ones a line may already hold as visible symbols: a TAB, a
// separator people want, shows as "␉" and stays a TAB in the line.
class FormatLineValidator : public QValidator
{
    Q_OBJECT

public:
    explicit FormatLineValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;

    // The line as the field shows it, and back.
    static QString shownText(const QString &line);
    static QString lineText(const QString &shown);
};

#endif // FORMATLINEVALIDATOR_H
