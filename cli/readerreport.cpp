#include "readerreport.h"

#include "configurationfile.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("TagvaneCtl", text);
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

} // namespace

void ReaderReport::fail(int code, const QString &word, const QString &text)
{
    exitCode = code;
    result = word;
    message = text;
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
    for (const ConfigFields::Change &change : pendingChanges)
        out << name + tr("%1 (after a reset)").arg(ConfigFields::changeText(change));
    if (result == QLatin1String("not-verified"))
        out << name + tr("written, not read back");
    else if (failed() && result != QLatin1String("read-back-differs"))
        out << name + tr("failed, exit code %1").arg(exitCode);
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
    if (!message.isEmpty())
        object.insert(QStringLiteral("message"), message);
    return object;
}
