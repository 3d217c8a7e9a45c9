/*
 * Runs a site command in one or two passes of SiteRun: a plan or check pass, then, when apply was
 * asked without --yes, a question through the options' confirm callback and an apply pass. Each
 * reader's result is emitted as a JSON entry as soon as it ends, and each bus as lines for a
 * person. Each pass ends with a summary line and with its buses put into m_document. exitCodeOf
 * folds bus and reader codes with ExitCodes::worse into m_worstSoFar, while noteFailure keeps the
 * kind and words of the cause. finish() emits finished once, and an interrupt turns its code into
 * Interrupted.
 */
#include "sitecommand.h"

#include "busreport.h"
#include "configurationfile.h"
#include "exitcodes.h"

#include <QJsonArray>
#include <QTimer>

namespace {

int readerExitCode(const SiteReaderResult &reader);

// The file's own types, so a script compares numbers with numbers and flags with flags.
QJsonValue typedValue(const QString &field, const std::optional<QString> &text)
{
    // A field with no value on that side is JSON null, whatever its type.
    if (!text)
        return QJsonValue::Null;
    static const QStringList numbers {
            QStringLiteral("connectivity.baud"), QStringLiteral("connectivity.linkTimeoutMs"),
            QStringLiteral("device.gain"), QStringLiteral("device.scanIntervalMs")};
    static const QStringList flags {QStringLiteral("device.led"), QStringLiteral("device.buzzer"),
                                    QStringLiteral("device.scanOnPowerUp")};
    // QString::toLongLong gives 0 for text that is not a number.
    if (numbers.contains(field))
        return text->toLongLong();
    // Only the exact text "true" is true; any other text, "1" included, is false.
    if (flags.contains(field))
        return *text == QLatin1String("true");
    return *text;
}

QJsonArray changesJson(const QList<ConfigFields::Change> &changes)
{
    QJsonArray out;
    for (const ConfigFields::Change &change : changes) {
        // As write gives them; a key is named without its values.
        QJsonObject entry {{QStringLiteral("field"), change.name}};
        // A secret change gets no old or new member, so its values never reach the JSON.
        if (!change.secret) {
            entry.insert(QStringLiteral("old"), typedValue(change.name, change.before));
            entry.insert(QStringLiteral("new"), typedValue(change.name, change.after));
        }
        out.append(entry);
    }
    return out;
}

QString english(const std::function<QString()> &make)
{
    // With no maker the text is empty, and an empty std::function is never called.
    return make ? ToolText::of(make).english : QString();
}

// check speaks as it does of a file: a reader matches it or differs.
QString statusName(const SiteReaderResult &reader, bool checking)
{
    if (checking && reader.status == SiteReaderResult::Unchanged)
        return QStringLiteral("matches");
    if (checking && reader.status == SiteReaderResult::WouldChange)
        return QStringLiteral("differs");
    return SiteReaderResult::statusName(reader.status);
}

QJsonObject readerJson(const SiteReaderResult &reader, const QString &port, bool checking)
{
    // In check, a reader that differs carries the same code exitCodeOf gives it, so each entry
    // agrees with the run's code.
    int code = readerExitCode(reader);
    if (code == ExitCodes::WouldChange && checking)
        code = ExitCodes::ReadBackDiffers;
    QJsonObject entry {
            {QStringLiteral("address"), ConfigurationFileFormat::addressText(reader.address)},
            {QStringLiteral("bus"), port},
            {QStringLiteral("status"), statusName(reader, checking)},
            {QStringLiteral("exitCode"), code},
    };
    // name, origin, pending, unmet, backup and steps appear only when they hold something; changes
    // is always present, even as an empty array.
    if (!reader.name.isEmpty())
        entry.insert(QStringLiteral("name"), reader.name);
    if (!reader.origin.isEmpty())
        entry.insert(QStringLiteral("origin"), reader.origin);
    entry.insert(QStringLiteral("changes"), changesJson(reader.changes));
    if (!reader.pending.isEmpty())
        entry.insert(QStringLiteral("pending"), changesJson(reader.pending));
    if (!reader.unmet.isEmpty())
        entry.insert(QStringLiteral("unmet"), changesJson(reader.unmet));
    if (!reader.backupPath.isEmpty())
        entry.insert(QStringLiteral("backup"), reader.backupPath);
    if (!reader.steps.isEmpty())
        entry.insert(QStringLiteral("steps"), reader.steps);
    // Only a failed reader's entry has a message, in English.
    if (reader.failed())
        entry.insert(QStringLiteral("message"), english(reader.messageMaker));
    return entry;
}

QJsonObject busJson(const SiteBusResult &bus, const PortLine &line, bool checking)
{
    // The line as scan and inventory give it: field by field, and as "115200 8N1".
    QJsonObject entry = BusReport::lineJson(line.settings());
    entry.insert(QStringLiteral("port"), bus.port);
    entry.insert(QStringLiteral("status"), SiteBusResult::statusName(bus.status));
    if (!bus.name.isEmpty())
        entry.insert(QStringLiteral("name"), bus.name);
    // The message goes in whenever the bus has a maker, whatever its status.
    if (bus.messageMaker)
        entry.insert(QStringLiteral("message"), english(bus.messageMaker));
    if (!bus.probedRange.isEmpty())
        entry.insert(QStringLiteral("probed"), bus.probedRange);
    QJsonArray readers;
    // Each reader entry carries its bus's port, as the entries emitted live through readerDone do.
    for (const SiteReaderResult &reader : bus.readers)
        readers.append(readerJson(reader, bus.port, checking));
    entry.insert(QStringLiteral("readers"), readers);
    return entry;
}

int readerExitCode(const SiteReaderResult &reader)
{
    // Unchanged, Written, NotStarted, NotInSite and any other status not named here give Done, so
    // they never raise the run's code.
    switch (reader.status) {
    case SiteReaderResult::WouldChange:
        return ExitCodes::WouldChange;
    case SiteReaderResult::NotAnswering:
    case SiteReaderResult::WriteFailed:
        return ExitCodes::NoReader;
    case SiteReaderResult::ErrorReply:
        return ExitCodes::ReaderError;
    case SiteReaderResult::PortLost:
        return ExitCodes::PortFailed;
    case SiteReaderResult::VerifyFailed:
    case SiteReaderResult::ReadBackDiffers:
        return ExitCodes::ReadBackDiffers;
    case SiteReaderResult::BackupFailed:
        // As write --backup: the folder is the user's to put right, before anything is sent.
        return ExitCodes::BadCommandLine;
    default:
        return ExitCodes::Done;
    }
}

QString busName(const SiteBusResult &bus)
{
    // A named bus reads as its name with the port in brackets; an unnamed one is its port alone.
    return bus.name.isEmpty() ? bus.port : QStringLiteral("%1 (%2)").arg(bus.name, bus.port);
}

} // namespace

SiteCommand::SiteCommand(const Site &site, const Options &options, QObject *parent)
    : QObject(parent)
    , m_site(site)
    , m_options(options)
{ }

void SiteCommand::start()
{
    // These are set before the checks below, so a refused command's document still names the site.
    m_document.insert(QStringLiteral("site"), m_site.name);
    m_document.insert(QStringLiteral("path"), m_site.path);
    // Apply without --yes needs the confirm callback to ask the question; without either, nothing
    // runs and the command ends as a bad command line.
    if (m_options.apply && !m_options.yes && !m_options.confirm) {
        refuse(QStringLiteral("bad-command-line"), ToolText::of([] {
                   return tr("apply changes readers: without a terminal to confirm on, add "
                             "--yes.");
               }));
        return;
    }
    // A reader written without a copy of what it held could not be put back by hand.
    if (m_options.apply && m_site.backupsFolder.isEmpty()
        && m_options.run.bus.backupsFolder.isEmpty()) {
        const QString path = m_site.path;
        refuse(QStringLiteral("bad-site"), ToolText::of([path] {
                   return tr("%1 names no backups folder; apply keeps a backup of each reader "
                             "before it writes it.")
                           .arg(path);
               }));
        return;
    }
    // With --yes the write jobs plan each reader themselves: one pass over the site.
    runPhase(m_options.apply && m_options.yes ? SiteBusRun::Apply : SiteBusRun::Plan);
}

void SiteCommand::interrupt()
{
    // Set first: answered() and phaseDone() read it, and finish() turns any code into Interrupted.
    m_interrupted = true;
    if (m_finished)
        return;
    // A pass in progress is told to stop and ends through its finished signal. phaseDone() then
    // finishes the command, because m_interrupted is set.
    if (m_run)
        m_run->stop();
    else
        // Waiting for an answer: nothing runs, so nothing is left half done.
        finish(ExitCodes::Interrupted);
}

void SiteCommand::runPhase(SiteBusRun::Mode mode)
{
    // A copy, so the mode and backups folder chosen for this pass leave m_options as it was.
    SiteRun::Options options = m_options.run;
    options.bus.mode = mode;
    // Strays are looked for only in a plan or check pass.
    if (mode == SiteBusRun::Apply)
        options.bus.findStrays = false;
    // The command line's backups folder wins; the site's is the fallback.
    if (options.bus.backupsFolder.isEmpty())
        options.bus.backupsFolder = m_site.backupsFolder;
    // interrupt() reads m_run to tell a running pass from a question waiting for an answer;
    // phaseDone() releases it and clears it.
    m_run = new SiteRun(m_site, options, this);
    connect(m_run, &SiteRun::notice, this, &SiteCommand::notice);
    connect(m_run, &SiteRun::linkOpened, this, &SiteCommand::linkOpened);
    // QList::value gives an empty port for a bus index outside the site's buses.
    connect(m_run, &SiteRun::readerFinished, this, [this](int bus, const SiteReaderResult &reader) {
        emit readerDone(readerJson(reader, m_site.buses.value(bus).port, m_options.check));
    });
    connect(m_run, &SiteRun::busFinished, this,
            [this, mode](const SiteBusResult &bus) { printBus(bus, mode == SiteBusRun::Apply); });
    connect(m_run, &SiteRun::finished, this, [this, mode] { phaseDone(mode); });
    m_run->start();
}

void SiteCommand::phaseDone(SiteBusRun::Mode mode)
{
    const bool applying = mode == SiteBusRun::Apply;
    // Copied before deleteLater, so the results outlive the run.
    const QList<SiteBusResult> buses = m_run->buses();
    for (const SiteBusResult &bus : buses) {
        // m_reachedReaders turns true once any reader of an apply pass has steps, and it stays
        // true.
        for (const SiteReaderResult &reader : bus.readers)
            m_reachedReaders = m_reachedReaders || (applying && !reader.steps.isEmpty());
    }
    m_run->deleteLater();
    m_run = nullptr;
    QJsonArray list;
    for (int i = 0; i < buses.size(); ++i)
        list.append(busJson(buses.at(i), m_site.buses.value(i).line, m_options.check));
    // An apply pass replaces mode and buses, so the document ends with the last pass.
    m_document.insert(QStringLiteral("mode"),
                      applying                  ? QStringLiteral("apply")
                              : m_options.check ? QStringLiteral("check")
                                                : QStringLiteral("plan"));
    m_document.insert(QStringLiteral("buses"), list);
    emit line(summary(buses, applying));
    const int code = exitCodeOf(buses, applying);
    // The command ends here unless this was the plan pass of an apply that was not interrupted;
    // the plan is then kept and the person is asked.
    if (!m_options.apply || applying || m_interrupted) {
        finish(code);
        return;
    }
    m_planned = buses;
    planned();
}

// The plan of an apply is shown; the person says whether it goes ahead.
void SiteCommand::planned()
{
    // Each reader whose status is WouldChange adds 1.
    int changing = 0;
    for (const SiteBusResult &bus : qAsConst(m_planned)) {
        for (const SiteReaderResult &reader : bus.readers)
            changing += reader.status == SiteReaderResult::WouldChange;
    }
    // With nothing to change no apply pass runs, and the plan's code, kept by exitCodeOf in
    // m_worstSoFar, ends the command.
    if (changing == 0) {
        emit notice(tr("Nothing to change."));
        finish(m_worstSoFar);
        return;
    }
    // %n picks the singular or plural wording for the count; the answer comes back through
    // answered().
    m_options.confirm(tr("Write the changes to %n reader(s)? [y/N] ", nullptr, changing),
                      [this](bool yes) { answered(yes); });
}

void SiteCommand::answered(bool yes)
{
    // An interrupt while the question was open already finished the command, since no run was in
    // progress.
    if (m_interrupted)
        return;
    if (!yes) {
        refuse(QStringLiteral("declined"), ToolText::of([] { return tr("Nothing was written."); }));
        return;
    }
    // The plan's code and cause are dropped, so the apply pass alone decides them; exitCodeOf then
    // starts again from Done.
    m_worstSoFar = ExitCodes::Done;
    m_errorKind.clear();
    m_errorMessage = ToolText();
    runPhase(SiteBusRun::Apply);
}

void SiteCommand::printBus(const SiteBusResult &bus, bool applying)
{
    QString header = busName(bus);
    // A bus that did not end Done shows its message when it has one; a NotStarted bus without one
    // shows "not started".
    if (bus.status != SiteBusResult::Done && bus.messageMaker)
        header += QStringLiteral(": ") + bus.message();
    else if (bus.status == SiteBusResult::NotStarted)
        header += QStringLiteral(": ") + tr("not started");
    emit line(header);
    for (const SiteReaderResult &reader : bus.readers) {
        emit line(readerLine(reader, applying, m_options.check));
        // A reader's notices follow its line, so they read under it.
        for (const QString &text : reader.notices)
            emit notice(text);
    }
}

QString SiteCommand::changesText(const QList<ConfigFields::Change> &changes)
{
    QStringList parts;
    bool keys = false;
    for (const ConfigFields::Change &change : changes) {
        // Secret changes are not listed; any number of them gives a single "keys: change".
        if (change.secret) {
            keys = true;
            continue;
        }
        // A missing value shows as "-", e.g. "device.gain - → 40".
        parts << QStringLiteral("%1 %2 → %3")
                         .arg(change.name, change.before.value_or(QStringLiteral("-")),
                              change.after.value_or(QStringLiteral("-")));
    }
    // Which key, or how, would say something about it; that one changes is all a plan tells.
    if (keys)
        parts << tr("keys: change");
    // With no changes the text is empty.
    return parts.join(QStringLiteral("; "));
}

// "~ 0x10 Gate 3 entry: device.gain 33 → 40"; a reader without a name is its address alone,
// "+ 0x11 not answering".
QString SiteCommand::readerLine(const SiteReaderResult &reader, bool applying, bool checking)
{
    QString marker;
    QString text;
    switch (reader.status) {
    case SiteReaderResult::Unchanged:
        marker = QStringLiteral("=");
        text = checking ? tr("matches") : tr("unchanged");
        break;
    case SiteReaderResult::WouldChange:
        marker = QStringLiteral("~");
        text = checking ? tr("differs: %1").arg(changesText(reader.changes))
                        : changesText(reader.changes);
        break;
    case SiteReaderResult::Written:
        marker = QStringLiteral("*");
        // Changes and pending changes are listed together, followed by the power-cycle note when
        // any are pending.
        text = tr("written: %1").arg(changesText(reader.changes + reader.pending));
        if (!reader.pending.isEmpty())
            text += QStringLiteral(" (") + tr("connectivity after a power cycle") + ')';
        break;
    case SiteReaderResult::NotAnswering:
        marker = QStringLiteral("+");
        text = tr("not answering");
        break;
    case SiteReaderResult::NotStarted:
        marker = QStringLiteral("-");
        text = tr("not started");
        break;
    case SiteReaderResult::NotInSite:
        marker = QStringLiteral("?");
        text = tr("answers but is not in the site");
        break;
    default:
        // Failure statuses land here: the reader's message, or else its status name.
        marker = QStringLiteral("!");
        text = reader.message();
        if (text.isEmpty())
            text = SiteReaderResult::statusName(reader.status);
        // In an apply pass, a failed reader's changes are named as having reached the reader.
        if (applying && !reader.changes.isEmpty())
            text += QStringLiteral("; ")
                    + tr("reached the reader: %1").arg(changesText(reader.changes));
        break;
    }
    const QString who = reader.name.isEmpty()
            ? ConfigurationFileFormat::addressText(reader.address)
            : ConfigurationFileFormat::addressText(reader.address) + ' ' + reader.name;
    const QString separator = reader.name.isEmpty() ? QStringLiteral(" ") : QStringLiteral(": ");
    return ConfigFields::visibleText(marker + ' ' + who + separator + text);
}

QString SiteCommand::summary(const QList<SiteBusResult> &buses, bool applying) const
{
    // One counter per status value, indexed by the status itself, from 0 up to NotInSite.
    int counts[SiteReaderResult::NotInSite + 1] = {};
    int failed = 0;
    int busesFailed = 0;
    for (const SiteBusResult &bus : buses) {
        busesFailed
                += bus.status == SiteBusResult::PortFailed || bus.status == SiteBusResult::PortLost;
        for (const SiteReaderResult &reader : bus.readers) {
            ++counts[reader.status];
            // Readers that are not answering are counted on their own, so "failed" leaves them
            // out.
            failed += reader.failed() && reader.status != SiteReaderResult::NotAnswering;
        }
    }
    QStringList parts;
    if (applying)
        parts << tr("%1 written").arg(counts[SiteReaderResult::Written]);
    else if (m_options.check)
        parts << tr("%1 differ").arg(counts[SiteReaderResult::WouldChange]);
    else
        parts << tr("%1 would change").arg(counts[SiteReaderResult::WouldChange]);
    parts << (m_options.check ? tr("%1 match") : tr("%1 unchanged"))
                     .arg(counts[SiteReaderResult::Unchanged]);
    if (counts[SiteReaderResult::NotAnswering])
        parts << tr("%1 not answering").arg(counts[SiteReaderResult::NotAnswering]);
    if (failed)
        parts << tr("%1 failed").arg(failed);
    if (counts[SiteReaderResult::NotStarted])
        parts << tr("%1 not started").arg(counts[SiteReaderResult::NotStarted]);
    if (counts[SiteReaderResult::NotInSite])
        parts << tr("%1 not in the site").arg(counts[SiteReaderResult::NotInSite]);
    if (busesFailed)
        parts << tr("%n bus(es) failed", nullptr, busesFailed);
    const QString kind = applying ? tr("apply: %1")
            : m_options.check     ? tr("check: %1")
                                  : tr("plan: %1");
    return kind.arg(parts.join(QStringLiteral(", ")));
}

// The code of the run, by the order the tool applies everywhere; the first reader or bus with
// it is the cause a script is told of.
int SiteCommand::exitCodeOf(const QList<SiteBusResult> &buses, bool applying)
{
    // Starts from the worst code so far; answered() resets it to Done before the apply pass.
    int code = m_worstSoFar;
    for (const SiteBusResult &bus : buses) {
        if (bus.status == SiteBusResult::PortFailed || bus.status == SiteBusResult::PortLost) {
            const int busCode = ExitCodes::PortFailed;
            // A cause is noted only when this bus makes the code worse, so the first bus or reader
            // at the worst level stays the one named.
            if (ExitCodes::worse(code, busCode) != code)
                noteFailure(busCode, SiteBusResult::statusName(bus.status),
                            ToolText::of(bus.messageMaker));
            code = ExitCodes::worse(code, busCode);
        }
        for (const SiteReaderResult &reader : bus.readers) {
            int readerCode = readerExitCode(reader);
            // In an apply pass, a reader still at WouldChange is not a failure.
            if (applying && readerCode == ExitCodes::WouldChange)
                readerCode = ExitCodes::Done;
            // check, as of a file: a reader that differs is a difference found.
            if (m_options.check && readerCode == ExitCodes::WouldChange)
                readerCode = ExitCodes::ReadBackDiffers;
            if (readerCode == ExitCodes::Done)
                continue;
            // WouldChange may raise the code but never names the cause, so a plan that would
            // change readers keeps any earlier kind and message.
            if (ExitCodes::worse(code, readerCode) != code
                && readerCode != ExitCodes::WouldChange) {
                // With no words from the engine, the message is the address and the changes, e.g.
                // "0x10: device.gain 33 → 40".
                const std::function<QString()> make = reader.messageMaker;
                const QString address = ConfigurationFileFormat::addressText(reader.address);
                const QList<ConfigFields::Change> changes = reader.changes;
                noteFailure(readerCode, statusName(reader, m_options.check), ToolText::of([&] {
                                // The engine's words name the reader already.
                                return make ? make()
                                            : QStringLiteral("%1: %2").arg(address,
                                                                           changesText(changes));
                            }));
            }
            code = ExitCodes::worse(code, readerCode);
        }
    }
    // Kept, so planned() and the apply pass start from this code.
    m_worstSoFar = code;
    return code;
}

// Nothing was sent: the person hears why, and the run ends from the event loop.
void SiteCommand::refuse(const QString &kind, const ToolText &text)
{
    // Noted like any failure, so the refusal's kind and words are what a script is told of.
    noteFailure(ExitCodes::BadCommandLine, kind, text);
    emit notice(text.local);
    // Deferred to the event loop, so finished never comes from inside start() or answered().
    QTimer::singleShot(0, this, [this] { finish(ExitCodes::BadCommandLine); });
}

// The worst failure so far is the one a script is told of.
void SiteCommand::noteFailure(int code, const QString &kind, const ToolText &text)
{
    // The kind and message replace whatever was noted before.
    Q_UNUSED(code)
    m_errorKind = kind;
    m_errorMessage = text;
}

void SiteCommand::finish(int code)
{
    // Only the first call counts, so an interrupt and a pass ending cannot both finish the
    // command.
    if (m_finished)
        return;
    m_finished = true;
    // An interrupted command ends as Interrupted, whatever its passes found.
    if (m_interrupted)
        code = ExitCodes::Interrupted;
    emit finished(code);
}
