/*
 * Turns the outcome of one reader's read, check, write or commissioning into a ReaderReport: an
 * exit code, a result word for scripts, an English and local message, and the changes, pending
 * changes and steps involved. The factories notContacted(), notStarted(), fromCommissioning() and
 * fromWrite() map each outcome to a code and word, through fail() or failExchange(). The same
 * report is then rendered as JSON for scripts (toJson(), readJson(), checkJson()) or as text for a
 * person (lines(), checkLine(), readLines()). In JSON, field values are typed as the configuration
 * file types them. A key's values appear only when keys are asked for.
 */
#include "readerreport.h"

#include "configurationfile.h"
#include "tagvanectl.h"
#include "writejob.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Messages under the ReaderReport context; the ones built with QCoreApplication::translate
// directly in this file use the TagvaneCtl context instead.
QString tr(const char *text)
{
    return QCoreApplication::translate("ReaderReport", text);
}

// The JSON type of each field as the configuration file gives it, by its "section.field" name.
QHash<QString, QJsonValue::Type> fieldTypes()
{
    // Taken from the file format itself: a default configuration is written as JSON with keys,
    // parsed back, and each field's JSON type kept. A field added to the format is therefore typed
    // here without a list to maintain. If device.gain serializes as a number, device.gain maps to
    // Double.
    QHash<QString, QJsonValue::Type> types;
    const QJsonObject file
            = QJsonDocument::fromJson(
                      ::toJson(wholeConfiguration(ReaderCommands::ReaderConfig()), true))
                      .object();
    for (auto section = file.begin(); section != file.end(); ++section) {
        const QJsonObject fields = section.value().toObject();
        for (auto field = fields.begin(); field != fields.end(); ++field)
            types.insert(section.key() + QLatin1Char('.') + field.key(), field.value().type());
    }
    return types;
}

// A field's value as the configuration file types it: a number or a boolean where the file has
// one, text otherwise.
QJsonValue typedValue(const QString &name, const std::optional<QString> &value)
{
    // Built on first use and reused; a name not in the table is typed as text.
    static const QHash<QString, QJsonValue::Type> types = fieldTypes();
    if (!value)
        return QJsonValue(QJsonValue::Null);
    switch (types.value(name, QJsonValue::String)) {
    case QJsonValue::Bool:
        // Any text other than exactly "true" becomes false.
        return *value == QLatin1String("true");
    case QJsonValue::Double: {
        bool ok = false;
        // Base 0 follows the C prefixes, so "0x1F" gives 31 and "42" gives 42; text that does not
        // parse stays a string rather than becoming 0.
        const qint64 number = value->toLongLong(&ok, 0);
        return ok ? QJsonValue(number) : QJsonValue(*value);
    }
    default:
        return *value;
    }
}

QJsonArray changesArray(const QList<ConfigFields::Change> &changes, bool withKeys)
{
    QJsonArray array;
    for (const ConfigFields::Change &change : changes) {
        QJsonObject entry {{QStringLiteral("field"), change.name}};
        // A key's field name is still listed, so a script learns that it changed without learning
        // its value.
        if (!change.secret || withKeys) {
            entry.insert(QStringLiteral("old"), typedValue(change.name, change.before));
            entry.insert(QStringLiteral("new"), typedValue(change.name, change.after));
        }
        array.append(entry);
    }
    return array;
}

QJsonArray stepsArray(const ReaderSequence &sequence)
{
    QJsonArray array;
    for (const ReaderSequence::Step &step : sequence.steps())
        array.append(QJsonObject {{QStringLiteral("step"), ReaderSequence::partName(step.part)},
                                  {QStringLiteral("result"), sequence.resultName(step.result)}});
    return array;
}

constexpr int FieldWidth = 28;

// A value one side lacks (an optional key) reads "none". Other fields come escaped already; a
// key is the reader's text as it sent it.
QString shownValue(const std::optional<QString> &value, bool secret)
{
    const QString text = value.value_or(QStringLiteral("none"));
    return secret ? ConfigFields::visibleText(text) : text;
}

QString tableLine(const QString &name, const QString &value)
{
    // The name is padded to 28 characters so the values line up; a longer name is not cut, and its
    // value follows it directly.
    return name.leftJustified(FieldWidth) + value;
}

// Where the reader is, and when it was worked on: the same in every command's entry.
void insertCommon(QJsonObject &object, const ReaderReport &report)
{
    object.insert(QStringLiteral("bus"), report.bus);
    // Times and duration appear only when both ends were set, so an entry never has a start
    // without an end.
    if (report.started.isValid() && report.ended.isValid()) {
        object.insert(QStringLiteral("started"), ReaderReport::timeText(report.started));
        object.insert(QStringLiteral("ended"), ReaderReport::timeText(report.ended));
        object.insert(QStringLiteral("durationMs"), report.started.msecsTo(report.ended));
    }
}

QJsonObject baseJson(const ReaderReport &report)
{
    // Read and check entries name the verdict status, where toJson() names it result.
    QJsonObject object {
            {QStringLiteral("address"), ConfigurationFileFormat::addressText(report.address)},
            {QStringLiteral("status"), report.result},
            {QStringLiteral("exitCode"), report.exitCode}};
    if (!report.message.isEmpty())
        object.insert(QStringLiteral("message"), report.message.english);
    insertCommon(object, report);
    return object;
}

} // namespace

ReaderReport ReaderReport::notContacted(uint8_t address, const QString &port)
{
    ReaderReport report;
    report.address = address;
    // PortFailed: the port was gone before this reader's turn came, so nothing was sent to it.
    report.fail(TagvaneCtl::PortFailed, QStringLiteral("not-contacted"), ToolText::of([&] {
                    return QCoreApplication::translate(
                                   "TagvaneCtl", "%1: not contacted, %2 went away before its turn.")
                            .arg(ConfigurationFileFormat::addressText(address), port);
                }));
    return report;
}

ReaderReport ReaderReport::notStarted(uint8_t address)
{
    ReaderReport report;
    report.address = address;
    report.fail(TagvaneCtl::Interrupted, QStringLiteral("not-started"), ToolText::of([&] {
                    return QCoreApplication::translate("TagvaneCtl", "%1: not started.")
                            .arg(ConfigurationFileFormat::addressText(address));
                }));
    return report;
}

void ReaderReport::interrupt()
{
    const QString name = ConfigurationFileFormat::addressText(address);
    fail(TagvaneCtl::Interrupted, QStringLiteral("interrupted"), ToolText::of([&] {
             return QCoreApplication::translate("TagvaneCtl", "%1: interrupted.").arg(name);
         }));
}

// Sets code, word and message together, replacing any earlier verdict.
void ReaderReport::fail(int code, const QString &word, const ToolText &text)
{
    exitCode = code;
    result = word;
    message = text;
}

int ReaderReport::exitCodeFor(ReaderSession::Result outcome)
{
    // NoReply, Incomplete and Malformed fall through to NoReader, as does any value the switch
    // does not name.
    switch (outcome) {
    case ReaderSession::Done:
        return TagvaneCtl::Done;
    case ReaderSession::ErrorReply:
        return TagvaneCtl::ReaderError;
    case ReaderSession::PortLost:
        return TagvaneCtl::PortFailed;
    case ReaderSession::NoReply:
    case ReaderSession::Incomplete:
    case ReaderSession::Malformed:
        break;
    }
    return TagvaneCtl::NoReader;
}

void ReaderReport::failExchange(ReaderSession::Result outcome, const ToolText &text)
{
    // no-reply is the default word, so NoReply and any outcome not tested below read no-reply; the
    // code comes from exitCodeFor() either way.
    QString word = QStringLiteral("no-reply");
    if (outcome == ReaderSession::ErrorReply)
        word = QStringLiteral("error-reply");
    else if (outcome == ReaderSession::Incomplete)
        word = QStringLiteral("incomplete-reply");
    else if (outcome == ReaderSession::Malformed)
        word = QStringLiteral("malformed-reply");
    else if (outcome == ReaderSession::PortLost)
        word = QStringLiteral("port-lost");
    fail(exitCodeFor(outcome), word, text);
}

ReaderReport ReaderReport::fromCommissioning(const Commissioner::Result &result)
{
    ReaderReport report;
    report.address = result.address;
    report.changes = result.changes;
    report.steps = result.steps;
    const ToolText text = ToolText::of([&result] { return result.message(); });
    switch (result.outcome) {
    // Commissioned leaves the report's default verdict as it is.
    case Commissioner::Commissioned:
        break;
    case Commissioner::ReadBackDiffers:
        report.fail(TagvaneCtl::ReadBackDiffers, QStringLiteral("read-back-differs"), text);
        break;
    case Commissioner::AddressTaken:
        report.fail(TagvaneCtl::BadCommandLine, QStringLiteral("address-taken"), text);
        break;
    case Commissioner::TimedOut:
        report.fail(TagvaneCtl::NoReader, QStringLiteral("timed-out"), text);
        break;
    // A stopped commissioning counts as NoReader with the word stopped, not as Interrupted.
    case Commissioner::Stopped:
        report.fail(TagvaneCtl::NoReader, QStringLiteral("stopped"), text);
        break;
    case Commissioner::PortLost:
        report.fail(TagvaneCtl::PortFailed, QStringLiteral("port-lost"), text);
        break;
    case Commissioner::PortFailed:
        report.fail(TagvaneCtl::PortFailed, QStringLiteral("port-failed"), text);
        break;
    case Commissioner::ExchangeFailed:
        // Word and code come from the session result, as for a failed read.
        report.failExchange(result.exchange, text);
        break;
    }
    return report;
}

namespace {

QString toolText(const char *text)
{
    return QCoreApplication::translate("TagvaneCtl", text);
}

// A backup must hold only what the reader said: a connectivity reply this program cannot read
// would be saved as defaults the reader never had, and written back later as if they were its.
ToolText backupRefusal(const WriteJob &job)
{
    const QString name = ConfigurationFileFormat::addressText(job.address());
    // The reply is escaped with visibleText(), so its control characters reach neither the
    // terminal nor the message raw.
    const QString reply = ConfigFields::visibleText(job.malformedConnectivity());
    return ToolText::of([&] {
        return toolText("%1: the reader's connectivity reply \"%2\" cannot be read, so no backup "
                        "and nothing was written; --force backs up the rest without it.")
                .arg(name, reply);
    });
}

ToolText backupFailure(const WriteJob &job)
{
    const QString name = ConfigurationFileFormat::addressText(job.address());
    return ToolText::of([&] {
        return toolText("%1: no backup, so nothing was written: %2").arg(name, job.backupError());
    });
}

ToolText readBackFailure(const WriteJob &job)
{
    return ToolText::of([&] {
        QStringList fields;
        // The message is only the change texts of job.unmet(), joined with "; ".
        for (const ConfigFields::Change &change : job.unmet())
            fields << ConfigFields::changeText(change);
        return fields.join(QStringLiteral("; "));
    });
}

} // namespace

// The words, codes and fields a script has known from the start: a write not read back, or one
// whose read-back failed, names no changes.
ReaderReport ReaderReport::fromWrite(const WriteJob &job)
{
    ReaderReport report;
    report.address = job.address();
    // Unchanged names come from the plan only when the job has a state from before the write.
    if (job.before())
        report.unchanged = job.plan().unchangedNames();
    report.steps = job.steps();
    report.backupPath = job.backupPath();
    const ToolText failure = ToolText::of(job.failureMaker());
    switch (job.outcome()) {
    // Written keeps the default verdict; only its changes and pending changes are copied.
    case WriteJob::Written:
        report.changes = job.changes();
        report.pendingChanges = job.pendingChanges();
        break;
    case WriteJob::NotVerified:
        report.result = QStringLiteral("not-verified");
        break;
    case WriteJob::Unchanged:
        report.result = QStringLiteral("unchanged");
        break;
    case WriteJob::DryRun:
        report.result = QStringLiteral("dry-run");
        report.changes = job.changes();
        // A dry run with nothing to change ends Done; one that would change something ends
        // WouldChange, set without fail(), so no message is attached.
        if (!report.changes.isEmpty())
            report.exitCode = TagvaneCtl::WouldChange;
        break;
    case WriteJob::ReadBackDiffers:
        report.changes = job.changes();
        report.pendingChanges = job.pendingChanges();
        report.fail(TagvaneCtl::ReadBackDiffers, QStringLiteral("read-back-differs"),
                    readBackFailure(job));
        break;
    case WriteJob::WriteFailed:
        // What did reach the reader, so a half-written one is explained field by field.
        report.changes = job.changes();
        report.failExchange(job.failure(), failure);
        break;
    case WriteJob::ReadFailed:
    case WriteJob::VerifyFailed:
        report.failExchange(job.failure(), failure);
        break;
    case WriteJob::BackupRefused:
        // Both backup cases use the word no-backup and differ in code: a refused backup, because
        // the reply could not be read, is NoReader; a backup that could not be saved is
        // BadCommandLine.
        report.fail(TagvaneCtl::NoReader, QStringLiteral("no-backup"), backupRefusal(job));
        break;
    case WriteJob::BackupFailed:
        report.fail(TagvaneCtl::BadCommandLine, QStringLiteral("no-backup"), backupFailure(job));
        break;
    }
    return report;
}

QString ReaderReport::timeText(const QDateTime &time)
{
    // Always converted to UTC with milliseconds, so every entry uses one zone whatever the
    // machine's.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

bool ReaderReport::reachedReader() const
{
    // True only for a write sequence whose first step was sent; a read's steps never count.
    return steps && steps->isWrite() && !steps->steps().isEmpty()
            && steps->steps().first().result != ReaderSequence::NotSent;
}

QStringList ReaderReport::lines() const
{
    const QString name = ConfigurationFileFormat::addressText(address) + QStringLiteral(": ");
    QStringList out;
    // A dry run lists only what would change and returns early, without the status lines below.
    if (result == QLatin1String("dry-run")) {
        for (const ConfigFields::Change &change : changes)
            out << name + tr("would change %1").arg(ConfigFields::changeText(change));
        if (changes.isEmpty())
            out << name + tr("nothing would change");
        return out;
    }
    for (const ConfigFields::Change &change : changes)
        out << name + ConfigFields::changeText(change);
    // What was and was not written, when a write stopped part-way.
    if (steps && !steps->succeeded())
        out << name + steps->summary();
    for (const ConfigFields::Change &change : pendingChanges)
        out << name + tr("%1 (after a reset)").arg(ConfigFields::changeText(change));
    if (!backupPath.isEmpty())
        out << name + tr("backup: %1").arg(backupPath);
    // At most one closing line. The failure line is skipped for read-back-differs, whose change
    // lines already say what differs. "no changes" appears only when nothing else was printed.
    if (result == QLatin1String("unchanged"))
        out << name + tr("no changes, nothing sent");
    else if (result == QLatin1String("not-verified"))
        out << name + tr("written, not read back");
    else if (failed() && result != QLatin1String("read-back-differs"))
        out << name + tr("failed (%1), exit code %2").arg(result, QString::number(exitCode));
    else if (out.isEmpty())
        out << name + tr("no changes");
    return out;
}

QJsonObject ReaderReport::toJson(bool withKeys) const
{
    // changes is always present, as an empty array when nothing changed; the other keys appear
    // only when they hold something.
    QJsonObject object {{QStringLiteral("address"), ConfigurationFileFormat::addressText(address)},
                        {QStringLiteral("result"), result},
                        {QStringLiteral("exitCode"), exitCode},
                        {QStringLiteral("changes"), changesArray(changes, withKeys)}};
    if (!pendingChanges.isEmpty())
        object.insert(QStringLiteral("changesAfterReset"), changesArray(pendingChanges, withKeys));
    if (steps)
        object.insert(QStringLiteral("steps"), stepsArray(*steps));
    if (!unchanged.isEmpty())
        object.insert(QStringLiteral("unchanged"), QJsonArray::fromStringList(unchanged));
    if (!message.isEmpty())
        object.insert(QStringLiteral("message"), message.english);
    if (!backupPath.isEmpty())
        object.insert(QStringLiteral("backup"), backupPath);
    insertCommon(object, *this);
    return object;
}

QJsonObject ReaderReport::readJson(bool withKeys) const
{
    QJsonObject object = baseJson(*this);
    if (steps)
        object.insert(QStringLiteral("steps"), stepsArray(*steps));
    if (configuration)
        object.insert(QStringLiteral("configuration"),
                      QJsonDocument::fromJson(::toJson(*configuration, withKeys)).object());
    if (!savedPath.isEmpty())
        object.insert(QStringLiteral("file"), savedPath);
    return object;
}

QJsonObject ReaderReport::checkJson(bool withKeys) const
{
    QJsonObject object = baseJson(*this);
    QJsonArray differences;
    for (const ConfigFields::Change &change : changes) {
        QJsonObject entry {{QStringLiteral("field"), change.name}};
        // A key's values only when asked for; without, the field alone says it differs.
        if (!change.secret || withKeys) {
            // before is what the reader holds and after what the file wants, hence the names
            // reader and file.
            entry.insert(QStringLiteral("reader"), typedValue(change.name, change.before));
            entry.insert(QStringLiteral("file"), typedValue(change.name, change.after));
        }
        differences.append(entry);
    }
    object.insert(QStringLiteral("differences"), differences);
    // Values the reader stores as the file has them and takes up at its next power cycle.
    QJsonArray pending;
    for (const ConfigFields::Change &change : pendingChanges) {
        // For a pending value, after is the stored one that matches the file and before the one in
        // use.
        pending.append(
                QJsonObject {{QStringLiteral("field"), change.name},
                             {QStringLiteral("stored"), typedValue(change.name, change.after)},
                             {QStringLiteral("inUse"), typedValue(change.name, change.before)}});
    }
    object.insert(QStringLiteral("pending"), pending);
    return object;
}

QString ReaderReport::checkLine(bool withKeys) const
{
    const QString name = ConfigurationFileFormat::addressText(address) + QStringLiteral(": ");
    if (result == QLatin1String("matches"))
        return name + tr("matches");
    QStringList pending;
    for (const ConfigFields::Change &change : pendingChanges)
        pending << tr("%1 %2 pending (after a power cycle), in use %3")
                           .arg(change.name, shownValue(change.after, false),
                                shownValue(change.before, false));
    // Cases in order. Only pending values give the pending list alone. Neither differences nor
    // pending means the report failed without any, so the failure line is given. Otherwise
    // differences come first and pending values after, as in "differs: key differs; … pending …".
    if (changes.isEmpty() && !pending.isEmpty())
        return name + pending.join(QStringLiteral("; "));
    if (changes.isEmpty())
        return name + tr("failed (%1), exit code %2").arg(result, QString::number(exitCode));
    QStringList fields;
    for (const ConfigFields::Change &change : changes) {
        if (change.secret && !withKeys)
            fields << tr("%1 differs").arg(change.name);
        else
            fields << tr("%1 reader %2, file %3")
                              .arg(change.name, shownValue(change.before, change.secret),
                                   shownValue(change.after, change.secret));
    }
    return name + tr("differs: %1").arg((fields + pending).join(QStringLiteral("; ")));
}

QStringList ReaderReport::readLines() const
{
    const QString name = ConfigurationFileFormat::addressText(address);
    // A failed report prints lines(), each line escaped, since a reader's text may be in it.
    if (failed()) {
        QStringList out;
        for (const QString &line : lines())
            out << ConfigFields::visibleText(line);
        return out;
    }
    // When a file was saved, only its path is printed; the configuration went to the file.
    if (!savedPath.isEmpty())
        return {QStringLiteral("%1: %2").arg(name, ConfigFields::visibleText(savedPath))};
    // Otherwise the table: an address row, the fields, and an empty line that separates one reader
    // from the next; configuration must be set on this path.
    return QStringList {tableLine(QStringLiteral("address"), name)} + tableLines(*configuration)
            + QStringList {QString()};
}

QStringList ReaderReport::tableLines(const ConfigurationFile &file)
{
    QStringList out;
    // The identification is the reader's own text, so it is escaped here; field values come
    // already escaped from fields(), and key fields never appear in the table.
    if (file.identification)
        out << tableLine(QStringLiteral("identification"),
                         ConfigFields::visibleText(*file.identification));
    const QList<ConfigFields::Field> fields
            = ConfigFields::fields(file.config, ConfigFields::sectionsOf(file));
    for (const ConfigFields::Field &field : fields) {
        if (!field.secret)
            out << tableLine(field.name, field.value);
    }
    return out;
}
