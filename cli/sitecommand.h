#ifndef SITECOMMAND_H
#define SITECOMMAND_H

#include "site.h"
#include "siterun.h"
#include "tooltext.h"
#include "uartcommunicator.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>

// plan, apply and check over a whole site: what apply would change, reader by reader, and the run
// that changes it. Text lines and messages go out as signals; the JSON document and the exit code
// are there once finished() has come.
class SiteCommand : public QObject
{
    Q_OBJECT

public:
    using Answer = std::function<void(bool yes)>;
    struct Options
    {
        bool apply = false;
        // A plan told as check tells of a file: matches, differs, exit 5.
        bool check = false;
        bool yes = false; // apply without asking
        SiteRun::Options run;
        // Asks the person at the terminal; unset when there is none, and apply then refuses
        // to go on without `yes`.
        std::function<void(const QString &question, const Answer &answered)> confirm;
    };

    SiteCommand(const Site &site, const Options &options, QObject *parent = nullptr);

    // finished() ends it, always after this call returned.
    void start();
    const QJsonObject &document() const { return m_document; }
    QString errorKind() const { return m_errorKind; }
    const ToolText &errorMessage() const { return m_errorMessage; }
    // Whether a write reached a reader: what standard output then fails to tell is no
    // "nothing sent".
    bool reachedReaders() const { return m_reachedReaders; }

    // Text for a person: one line of a reader, and the line that sums a run up.
    static QString readerLine(const SiteReaderResult &reader, bool applying, bool checking = false);
    static QString changesText(const QList<ConfigFields::Change> &changes);

public slots:
    // Ctrl+C: the readers in progress are seen through, the rest are not started; a second one
    // cuts those in progress short.
    void interrupt();

signals:
    void line(const QString &text);
    void notice(const QString &text);
    void linkOpened(UARTCommunicator *link);
    // A reader's entry of the document, as soon as it is done with.
    void readerDone(const QJsonObject &reader);
    void finished(int exitCode);

private:
    void runPhase(SiteBusRun::Mode mode);
    void phaseDone(SiteBusRun::Mode mode);
    void planned();
    void answered(bool yes);
    void printBus(const SiteBusResult &bus, bool applying);
    int exitCodeOf(const QList<SiteBusResult> &buses, bool applying);
    void refuse(const QString &kind, const ToolText &text);
    void noteFailure(int code, const QString &kind, const ToolText &text);
    QString summary(const QList<SiteBusResult> &buses, bool applying) const;
    void finish(int code);

    const Site m_site;
    const Options m_options;
    QPointer<SiteRun> m_run;
    QList<SiteBusResult> m_planned;
    QJsonObject m_document;
    QString m_errorKind;
    ToolText m_errorMessage;
    int m_worstSoFar = 0;
    bool m_interrupted = false;
    bool m_finished = false;
    bool m_reachedReaders = false;
};

#endif // SITECOMMAND_H
