/*
 * Turns reader configuration records into named text fields and compares two records field by
 * field. fields() lays out the chosen sections of one record. changes() runs it on both records
 * and pairs the entries by name. fileDifferences() and pendingConnectivity() only build the two
 * records to compare and then hand them to changes(). changeText() and differences() render the
 * result, showing a secret field without its value.
 */
#include "configfields.h"

#include "configurationfile.h"

#include <QCoreApplication>
#include <QMap>

using namespace ReaderCommands;
using ConfigurationFileFormat::addressText;
using ConfigurationFileFormat::parityText;
using ConfigurationFileFormat::stopBitsText;

namespace ConfigFields {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ConfigFields", text);
}

QString onOff(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

Field plain(const char *name, const QString &value)
{
    return {QLatin1String(name), value, false};
}

// Upper-casing here is what makes key digits that differ only in case compare equal.
Field key(const char *name, const QString &value)
{
    return {QLatin1String(name), value.toUpper(), true};
}

// An optional key is listed only when present, so a key one side lacks yields a field on that side
// only.
void addKeys(const ReaderConfig &c, QList<Field> &out)
{
    out << plain("keys.classicKeyType", QString(QLatin1Char(c.classicKeyType)))
        << key("keys.classicKey", c.classicKey);
    if (c.ultralightKey)
        out << key("keys.ultralightKey", *c.ultralightKey);
    if (c.plusKey)
        out << key("keys.plusKey", *c.plusKey);
}

// The flags tell whether each side holds the key at all; a key on both sides only reads as
// changed.
QString secretChange(const QString &name, bool before, bool after)
{
    if (!before)
        return tr("%1: added").arg(name);
    if (!after)
        return tr("%1: removed").arg(name);
    return tr("%1: changed").arg(name);
}

} // namespace

QList<Field> fields(const ReaderConfig &c, const WriteSections &sections)
{
    QList<Field> out;
    if (sections.connectivity) {
        out << plain("connectivity.address", addressText(c.busAddress))
            << plain("connectivity.baud", QString::number(c.baudRate))
            << plain("connectivity.parity", parityText(c.parity))
            << plain("connectivity.stopBits", stopBitsText(c.stopBitsCode))
            << plain("connectivity.linkTimeoutMs", QString::number(c.linkTimeout));
    }
    if (sections.device) {
        out << plain("device.led", onOff(c.ledEnabled))
            << plain("device.buzzer", onOff(c.buzzerEnabled))
            << plain("device.gain", QString::number(c.gain))
            << plain("device.scanOnPowerUp", onOff(c.scanOnPowerUp))
            << plain("device.scanIntervalMs", QString::number(c.scanInterval));
    }
    if (sections.keys)
        addKeys(c, out);
    if (sections.format)
        out << plain("format.line", visibleText(c.outputFormat));
    return out;
}

QList<Change> changes(const ReaderConfig &before, const ReaderConfig &after,
                      const WriteSections &sections)
{
    // A name missing from one side still gets a Change, since the pairing is by name and not by
    // position.
    QMap<QString, Field> old;
    QStringList names;
    for (const Field &field : fields(before, sections)) {
        old.insert(field.name, field);
        names << field.name;
    }
    QMap<QString, Field> now;
    for (const Field &field : fields(after, sections)) {
        now.insert(field.name, field);
        // Names only the later record has are appended after all of the earlier record's names.
        // For example, an ultralightKey present only in `after` lands after plusKey.
        if (!names.contains(field.name))
            names << field.name;
    }
    QList<Change> out;
    for (const QString &name : qAsConst(names)) {
        // A side lacking the name gives a default Field whose secret flag is false, so the other
        // side's flag decides.
        Change change {name, std::nullopt, std::nullopt,
                       old.value(name).secret || now.value(name).secret};
        if (old.contains(name))
            change.before = old.value(name).value;
        if (now.contains(name))
            change.after = now.value(name).value;
        // An absent side compares unequal to any present value, so an added or removed key is
        // reported.
        if (change.before != change.after)
            out << change;
    }
    return out;
}

QList<Change> fileDifferences(const ReaderConfig &reader, const ConfigurationFile &file)
{
    // Overlaying the file onto the reader leaves fields outside the file unchanged, so only what
    // the file sets can differ.
    return changes(reader, overlaid(reader, file), sectionsOf(file));
}

QList<Change> pendingConnectivity(const ReaderConfig &stored, const ConnectivityInUse &inUse)
{
    // The record in use starts as the stored one, so linkTimeout is equal on both sides and never
    // shows as a change.
    ReaderConfig used = stored;
    used.busAddress = inUse.address;
    if (inUse.line) {
        used.baudRate = int(inUse.line->baud);
        used.stopBitsCode = LineSettings::readerCode(inUse.line->stopBits);
        // A reader knows no space or mark parity: a port set to one says nothing of the reader's.
        if (inUse.line->parity != LineSettings::Parity::Space
            && inUse.line->parity != LineSettings::Parity::Mark)
            used.parity = LineSettings::readerCode(inUse.line->parity);
    }
    return changes(used, stored, WriteSections {true, false, false, false});
}

QString changeText(const Change &change)
{
    if (change.secret)
        return secretChange(change.name, bool(change.before), bool(change.after));
    return QStringLiteral("%1: %2 → %3")
            .arg(change.name, change.before.value_or(QString()), change.after.value_or(QString()));
}

QStringList differences(const ReaderConfig &before, const ReaderConfig &after,
                        const WriteSections &sections)
{
    QStringList texts;
    for (const Change &change : changes(before, after, sections))
        texts << changeText(change);
    return texts;
}

// The format line is the reader's text: a control character in it must not reach the terminal,
// where an escape sequence would act instead of showing.
QString visibleText(const QString &text)
{
    QString out;
    for (QChar c : text) {
        const ushort code = c.unicode();
        // C0 controls, DEL and C1 controls are escaped, for example ESC (0x1B) becomes \x1b.
        if (code < 0x20 || (code >= 0x7F && code < 0xA0))
            out += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

WriteSections sectionsOf(const ConfigurationFile &file)
{
    // The flags go in the same order as the connectivity-only set passed in pendingConnectivity:
    // connectivity, device, keys, format.
    return {file.hasConnectivity, file.hasDevice, file.hasKeys, file.hasFormat};
}

WriteSections allSections()
{
    return {true, true, true, true};
}

} // namespace ConfigFields
