#include "readerreport.h"

#include "configurationfile.h"
#include "tagvanectl.h"
#include "writejob.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ReaderReport", text);
}

QJsonValue valueOrNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonArray changesArray(const QList<ConfigFields::Change> &changes, bool withKeys)
{
    QJsonArray array;
    for (const ConfigFields::Change &change : changes) {
        QJsonObject entry {{QStringLiteral("field"), change.name}};
        if (!change.secret || withKeys) {
            entry.insert(QStringLiteral("old"), valueOrNull(change.before));
            entry.insert(QStringLiteral("new"), valueOrNull(change.after));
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

QJsonValue checkValue(const std::optional<QString> &value, bool secret, bool withKeys)
{
    if (secret && !withKeys)
        return QStringLiteral("differs");
    return valueOrNull(value);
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
    return name.leftJustified(FieldWidth) + value;
}

QJsonObject baseJson(const ReaderReport &report)
{
    QJsonObject object {
            {QStringLiteral("address"), ConfigurationFileFormat::addressText(report.address)},
            {QStringLiteral("status"), report.result},
            {QStringLiteral("exitCode"), report.exitCode}};
    if (!report.message.isEmpty())
        object.insert(QStringLiteral("message"), report.message.english);
    return object;
}

} // namespace

ReaderReport ReaderReport::notContacted(uint8_t address, const QString &port)
{
    ReaderReport report;
    report.address = address;
    report.fail(TagvaneCtl::PortFailed, QStringLiteral("not-contacted"), ToolText::of([&] {
                    return QCoreApplication::translate(
                                   "TagvaneCtl", "%1: not contacted, %2 went away before its turn.")
                            .arg(ConfigurationFileFormat::addressText(address), port);
                }));
    return report;
}

void ReaderReport::fail(int code, const QString &word, const ToolText &text)
{
    exitCode = code;
    result = word;
    message = text;
}

int ReaderReport::exitCodeFor(ReaderSession::Result outcome)
{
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
    if (job.before())
        report.unchanged = job.plan().unchangedNames();
    report.steps = job.steps();
    report.backupPath = job.backupPath();
    const ToolText failure = ToolText::of(job.failureMaker());
    switch (job.outcome()) {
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
        report.fail(TagvaneCtl::NoReader, QStringLiteral("no-backup"), backupRefusal(job));
        break;
    case WriteJob::BackupFailed:
        report.fail(TagvaneCtl::BadCommandLine, QStringLiteral("no-backup"), backupFailure(job));
        break;
    }
    return report;
}

QStringList ReaderReport::lines() const
{
    const QString name = ConfigurationFileFormat::addressText(address) + QStringLiteral(": ");
    QStringList out;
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
    return object;
}

QJsonObject ReaderReport::readJson(bool withKeys) const
{
    QJsonObject object = baseJson(*this);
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
        differences.append(QJsonObject {
                {QStringLiteral("field"), change.name},
                {QStringLiteral("reader"), checkValue(change.before, change.secret, withKeys)},
                {QStringLiteral("file"), checkValue(change.after, change.secret, withKeys)}});
    }
    object.insert(QStringLiteral("differences"), differences);
    // Values the reader stores as the file has them and takes up at its next power cycle.
    QJsonArray pending;
    for (const ConfigFields::Change &change : pendingChanges) {
        pending.append(QJsonObject {{QStringLiteral("field"), change.name},
                                    {QStringLiteral("stored"), valueOrNull(change.after)},
                                    {QStringLiteral("inUse"), valueOrNull(change.before)}});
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
    if (failed()) {
        QStringList out;
        for (const QString &line : lines())
            out << ConfigFields::visibleText(line);
        return out;
    }
    if (!savedPath.isEmpty())
        return {QStringLiteral("%1: %2").arg(name, ConfigFields::visibleText(savedPath))};
    return QStringList {tableLine(QStringLiteral("address"), name)} + tableLines(*configuration)
            + QStringList {QString()};
}

QStringList ReaderReport::tableLines(const ConfigurationFile &file)
{
    QStringList out;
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
