/*
 * Builds what a write sends to one reader, from either a configuration file or the window's form.
 * Both constructors fill `wanted`, fix its bus address and take the sections to send. They then
 * match the keys to what the reader reports. Keys the reader does not report are cleared from
 * `wanted`. Keys it holds that the source lacks are copied in from `current` and listed as kept.
 * `command()` strips the kept keys again, and `leaveOutUnchanged` later moves matching sections
 * from `sections` to `unchanged`.
 */
#include "writeplan.h"

#include "configfields.h"
#include "configurationfile.h"
#include "readersequence.h"

#include <QCoreApplication>

using ReaderCommands::ReaderConfig;
using ReaderCommands::WriteSections;

WritePlan WritePlan::fromFile(const ReaderConfig &current, uint8_t answeredAt,
                              const ConfigurationFile &file)
{
    WritePlan plan;
    plan.wanted = overlaid(current, file);
    // Only a file that gives its own address moves the reader; otherwise the address it answered
    // at replaces whatever the overlay carried.
    if (!file.hasAddress)
        plan.wanted.busAddress = answeredAt;
    plan.sections = ConfigFields::sectionsOf(file);
    // Dropping runs before keeping, and the two never touch the same key: one needs the reader to
    // lack it, the other needs the reader to hold it.
    plan.dropKeysNotReported(current);
    plan.keepKeysNotGiven(current, file.config);
    return plan;
}

WritePlan WritePlan::fromForm(const ReaderConfig &current, uint8_t answeredAt,
                              const ReaderConfig &form, const WriteSections &sections)
{
    WritePlan plan;
    plan.wanted = form;
    // Unlike a file, the form never chooses the address, so each reader of a batch keeps the one
    // it answered at.
    plan.wanted.busAddress = answeredAt;
    plan.sections = sections;
    plan.dropKeysNotReported(current);
    plan.keepKeysNotGiven(current, form);
    return plan;
}

void WritePlan::dropKeysNotReported(const ReaderConfig &current)
{
    const bool keysSent = sections.keys;
    if (!current.ultralightKey && wanted.ultralightKey) {
        wanted.ultralightKey.reset();
        // A dropped key is listed only when the keys section is sent; otherwise leaving it out
        // changes nothing that was asked for.
        if (keysSent)
            droppedKeys.append(QStringLiteral("keys.ultralightKey"));
    }
    if (!current.plusKey && wanted.plusKey) {
        wanted.plusKey.reset();
        if (keysSent)
            droppedKeys.append(QStringLiteral("keys.plusKey"));
    }
}

// A source without one of the reader's keys (a form read from a Classic reader) sends none for
// it, and the keys command names only the keys it carries: the reader keeps its own, which is what
// it holds afterwards, not a removal. Its value is no business of the command's.
void WritePlan::keepKeysNotGiven(const ReaderConfig &current, const ReaderConfig &source)
{
    if (!source.ultralightKey && current.ultralightKey) {
        wanted.ultralightKey = current.ultralightKey;
        keptKeys.append(QStringLiteral("keys.ultralightKey"));
    }
    if (!source.plusKey && current.plusKey) {
        wanted.plusKey = current.plusKey;
        keptKeys.append(QStringLiteral("keys.plusKey"));
    }
}

ReaderConfig WritePlan::command() const
{
    // Kept keys stay in `wanted`, so comparisons see the reader's own value; only this copy loses
    // them.
    ReaderConfig sent = wanted;
    if (keptKeys.contains(QLatin1String("keys.ultralightKey")))
        sent.ultralightKey.reset();
    if (keptKeys.contains(QLatin1String("keys.plusKey")))
        sent.plusKey.reset();
    return sent;
}

QStringList WritePlan::droppedKeysText(const QString &reader) const
{
    QStringList texts;
    // For reader "0x5F" and field "keys.plusKey" this gives "0x5F: the reader reports no
    // keys.plusKey, so none is written to it."
    for (const QString &field : droppedKeys)
        texts.append(QCoreApplication::translate(
                             "WritePlan", "%1: the reader reports no %2, so none is written to it.")
                             .arg(reader, field));
    return texts;
}

bool WritePlan::nothingToSend() const
{
    return !sections.connectivity && !sections.device && !sections.keys && !sections.format;
}

namespace {

using SectionFlag = bool WriteSections::*;
const std::pair<SectionFlag, ReaderSequence::Part> SectionParts[]
        = {{&WriteSections::connectivity, ReaderSequence::Connectivity},
           {&WriteSections::device, ReaderSequence::Device},
           {&WriteSections::keys, ReaderSequence::Keys},
           {&WriteSections::format, ReaderSequence::Format}};

} // namespace

QStringList WritePlan::unchangedNames() const
{
    QStringList names;
    for (const auto &[flag, part] : SectionParts) {
        if (unchanged.*flag)
            names.append(ReaderSequence::partName(part));
    }
    return names;
}

void WritePlan::leaveOutUnchanged(const ReaderConfig &current, bool connectivityKnown)
{
    for (const auto &[flag, part] : SectionParts) {
        // Sections not asked for are skipped, and connectivity is always sent when the reader's
        // values for it are not known.
        if (!(sections.*flag) || (part == ReaderSequence::Connectivity && !connectivityKnown))
            continue;
        WriteSections one;
        one.*flag = true;
        if (ConfigFields::differences(current, wanted, one).isEmpty()) {
            sections.*flag = false;
            unchanged.*flag = true;
        }
    }
}
