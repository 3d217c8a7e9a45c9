/*
 * Turns a ReaderConfig into the reader's AT command payloads and turns reply payloads back into
 * configuration values. A reply goes through replyLines, then parseLine for each line, which picks
 * the kind by prefix and checks numbers against the FieldRange table, then applyReplyLine, which
 * clamps and stores the values. malformedLine lets a caller reject a whole reply before any of its
 * lines is applied, and fieldValues words the rejected field's range for a message. The masking
 * functions overwrite key values byte for byte, either in a whole payload or starting at any '+'
 * in loose bytes.
 */
#include "readercommands.h"

#include "linesettings.h"
#include <algorithm>

#include <QLatin1String>

#include <climits>
#include <utility>

namespace ReaderCommands {

namespace {

// Replies are split only at the CR LF pair, so a lone CR or LF stays inside its line's text.
const QString LineBreak = QStringLiteral("\r\n");

QByteArray latin1(const QString &text)
{
    // toLatin1 turns every character the reader cannot store into '?'.
    return text.toLatin1();
}

// Gives the on code the calling command uses, which is not always "1", or "0" when off.
QString onOff(bool on, const char *onText)
{
    return on ? QLatin1String(onText) : QStringLiteral("0");
}

// Digits only, no sign, up to the largest 32-bit unsigned number (beyond it the item is no
// number at all). Values above the largest int saturate, so they land on the upper end of a
// spin box rather than wrapping to a negative one.
std::optional<int> unsignedNumber(const QString &item)
{
    const QString digits = item.trimmed();
    // Surrounding blanks are trimmed first, so " 9600" reads as 9600 while an item of only blanks
    // is no number.
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // The bound is checked after every digit, so the sum never grows far past UINT_MAX:
        // "4294967296" passes UINT_MAX at its last digit and is rejected as no number.
        value = value * 10 + (c.unicode() - '0');
        if (value > UINT_MAX)
            return std::nullopt;
    }
    // Example: "3000000000" fits in 32 bits unsigned and comes back as INT_MAX, 2147483647.
    return int(qMin<quint64>(value, INT_MAX));
}

// A number that does not fit an int is no number.
std::optional<int> signedNumber(const QString &text)
{
    // Unlike unsignedNumber this accepts a sign, so a gain of "-5" is a number and then out of
    // range rather than no number.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Each field a reply gives a number for, under its name in the configuration file, with the
// values it takes; the stop bits take only their three codes.
struct FieldRange
{
    // The name is both the key fieldValues looks a range up by and the text reported as badField.
    const char *name;
    int min;
    int max;
    bool stopBitsCodes = false; // only 10, 15 or 20 of the range
};
const FieldRange AddressField {"connectivity.address", 0, MaxBusAddress};
const FieldRange StopBitsField {"connectivity.stopBits", 10, 20, true};
const FieldRange ParityField {"connectivity.parity", 0, 2};
const FieldRange BaudField {"connectivity.baud", MinBaudRate, MaxBaudRate};
const FieldRange LinkTimeoutField {"connectivity.linkTimeoutMs", 0, MaxLinkTimeout};
const FieldRange GainField {"device.gain", MinGain, MaxGain};
const FieldRange IntervalField {"device.scanIntervalMs", 0, MaxScanInterval};
// fieldValues searches this table by name; a field left out of it gets an empty range text.
const FieldRange Fields[] = {AddressField,     StopBitsField, ParityField,  BaudField,
                             LinkTimeoutField, GainField,     IntervalField};

bool isStopBitsCode(int code)
{
    return code == 10 || code == 15 || code == 20;
}

// The checks run in order: a missing value wins, and the stop-bits code test only sees numbers
// already within 10..20, so 12 is OutOfRange and 15 passes.
ValueFault faultOf(const FieldRange &field, const std::optional<int> &value)
{
    if (!value)
        return ValueFault::NotANumber;
    if (*value < field.min || *value > field.max)
        return ValueFault::OutOfRange;
    if (field.stopBitsCodes && !isStopBitsCode(*value))
        return ValueFault::OutOfRange;
    return ValueFault::None;
}

// A classic key line is exactly 14 characters, "+A" or "+B" and 12 more; a '=' as third character
// marks a setting line instead.
bool isClassicKeyLine(const QString &line)
{
    return line.size() == 14 && line.at(2) != QLatin1Char('=');
}

ReplyLine flagLine(ReplyLine::Kind kind, bool on)
{
    ReplyLine parsed;
    parsed.kind = kind;
    parsed.on = on;
    return parsed;
}

// The number as it came, so a form can bring it into its field; one that is no number holds 0
// and leaves the line malformed all the same.
ReplyLine numberLine(ReplyLine::Kind kind, const FieldRange &field, const QString &text)
{
    ReplyLine parsed;
    parsed.kind = kind;
    const std::optional<int> value = signedNumber(text);
    parsed.number = value.value_or(0);
    parsed.fault = faultOf(field, value);
    if (parsed.isMalformed())
        parsed.badField = QLatin1String(field.name);
    return parsed;
}

// keyType only matters for ClassicKey lines; the other kinds keep the default.
ReplyLine textLine(ReplyLine::Kind kind, const QString &text, char keyType = 'A')
{
    ReplyLine parsed;
    parsed.kind = kind;
    parsed.text = text;
    parsed.keyType = keyType;
    return parsed;
}

// Missing address and baud fall back to the link's values and every number is clamped to its
// field's range, so even the defaults of an unreadable list stay within the widgets' limits. Stop
// bits are always applied, from choice 0 when the list could not be read.
void applyConnectivity(const ConnectivityReply &reply, ReaderConfig &config, const LinkValues &link)
{
    config.busAddress = qBound(0, reply.busAddress.value_or(link.address), MaxBusAddress);
    config.stopBitsCode
            = LineSettings::readerCode(LineSettings::stopBitsFromChoice(reply.stopBitsIndex));
    // Empty only when the list was read but its parity item is not a code isReaderParityCode
    // accepts; then config.parity keeps its earlier value. The unreadable-list paths set choice 0
    // instead.
    if (reply.parityIndex)
        config.parity
                = LineSettings::readerCode(LineSettings::parityFromChoice(*reply.parityIndex));
    config.baudRate = qBound(MinBaudRate, reply.baudRate.value_or(link.baudRate), MaxBaudRate);
    config.linkTimeout = qBound(0, reply.linkTimeout, MaxLinkTimeout);
}

// Half-open range: bytes from `from` up to but not including `to`; from >= to masks nothing.
void maskFrom(QByteArray &bytes, int from, int to, char mask)
{
    for (int i = from; i < to; ++i)
        bytes[i] = mask;
}

// "AT+KA<key>;+KU<key>;+KX<key>": in every part a value follows "+K" and one letter.
void maskCommandKeys(QByteArray &command, char mask)
{
    const int valueOffset = 3;
    // Example for "AT+KA1234;+KU5678": the first part ends at the ';' at 9 with "+K" at 2, so
    // bytes 5..8 are masked; the next part starts at 10, ends at the size 17, and bytes 13..16 are
    // masked. A part holding no "+K" before its ';' is left as it is.
    for (int part = 0; part < command.size();) {
        int end = command.indexOf(';', part);
        if (end < 0)
            end = command.size();
        const int key = command.indexOf("+K", part);
        if (key >= 0 && key < end)
            maskFrom(command, key + valueOffset, end, mask);
        // Skips the ';'; after the last part end + 1 passes the size and ends the loop.
        part = end + 1;
    }
}

// The key lines of a reply; "+A=" and the like are settings of another kind. Lines of a length
// the window would not take are masked too: a firmware may report keys of other sizes.
bool isKeyReplyLine(const char *line, int size)
{
    // size is tested before line[2] is read, so a two-byte "+A" is no key line and no byte past
    // the line is touched.
    if (size <= 2 || line[0] != '+' || line[2] == '=')
        return false;
    const char kind = line[1];
    return kind == 'A' || kind == 'B' || kind == 'U' || kind == 'X';
}

// Stops at CR, LF or ';', whichever comes first, or at the end, since loose bytes may mix command
// parts and reply lines.
int keyValueEnd(const QByteArray &bytes, int from)
{
    int end = from;
    while (end < bytes.size() && bytes.at(end) != '\r' && bytes.at(end) != '\n'
           && bytes.at(end) != ';')
        ++end;
    return end;
}

void maskReplyKeys(QByteArray &reply, char mask)
{
    // Skips '+' and the kind letter, so only the value after them is masked.
    const int valueOffset = 2;
    for (int line = 0; line < reply.size();) {
        int end = line;
        while (end < reply.size() && reply.at(end) != '\r' && reply.at(end) != '\n')
            ++end;
        if (isKeyReplyLine(reply.constData() + line, end - line))
            maskFrom(reply, line + valueOffset, end, mask);
        // The LF of a CR LF pair becomes an empty line of its own, which isKeyReplyLine rejects by
        // size.
        line = end + 1;
    }
}

} // namespace

// The items go in the order parseConnectivity reads them back: address, stop-bits code, parity,
// data bits fixed at 8, baud, link timeout.
QByteArray connectivityWrite(const ReaderConfig &config)
{
    // The blank after "8," is what the reader's parser expects.
    return latin1(QStringLiteral("AT+[=%1,%2,%3,8, %4,%5")
                          .arg(config.busAddress)
                          .arg(config.stopBitsCode)
                          .arg(config.parity)
                          .arg(config.baudRate)
                          .arg(config.linkTimeout));
}

// Example: LED on, buzzer off, gain 30, interval 500 and power-up scanning on give
// "AT+L1;+Z0;+G=30;+T500;+SCAN2". The two-string arg fills %1 and %2, and each later arg takes the
// lowest number left.
QByteArray deviceWrite(const ReaderConfig &config)
{
    // Scanning after power-on is switched on with 2, not 1.
    return latin1(QStringLiteral("AT+L%1;+Z%2;+G=%3;+T%4;+SCAN%5")
                          .arg(onOff(config.ledEnabled, "1"), onOff(config.buzzerEnabled, "1"))
                          .arg(config.gain)
                          .arg(config.scanInterval)
                          .arg(onOff(config.scanOnPowerUp, "2")));
}

// Any classicKeyType other than 'B' goes out as 'A'. The optional keys are appended only when set,
// and the result always starts with "AT+K", so carriesKeys counts it.
QByteArray keysWrite(const ReaderConfig &config)
{
    QString command = QStringLiteral("AT+K") + QLatin1Char(config.classicKeyType == 'B' ? 'B' : 'A')
            + config.classicKey;
    if (config.ultralightKey)
        command += QStringLiteral(";+KU") + *config.ultralightKey;
    if (config.plusKey)
        command += QStringLiteral(";+KX") + *config.plusKey;
    return latin1(command);
}

QByteArray formatWrite(const ReaderConfig &config)
{
    return latin1(QStringLiteral("AT+F=") + config.outputFormat);
}

// Measured after the same Latin-1 conversion formatWrite sends, one byte per character, so 32
// characters fit and 33 do not.
bool formatFits(const QString &format)
{
    return latin1(format).size() <= MaxFormatLength;
}

// Covers the C0 controls except TAB, then DEL and the C1 range 0x80..0x9F.
bool isFormatControl(QChar c)
{
    const ushort u = c.unicode();
    return (u < 0x20 && u != '\t') || (u >= 0x7F && u <= 0x9F);
}

QChar formatControl(const QString &format)
{
    const auto found = std::find_if(format.begin(), format.end(), isFormatControl);
    return found == format.end() ? QChar() : *found;
}

QStringList replyLines(const QByteArray &payload)
{
    const int nul = payload.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? payload : payload.left(nul));
    return text.split(LineBreak, Qt::SkipEmptyParts);
}

// Only a line that is exactly "ERROR" counts; "ERROR 5" or " ERROR" does not.
bool isErrorReply(const QStringList &lines)
{
    return lines.contains(QStringLiteral("ERROR"));
}

ConnectivityReply parseConnectivity(const QString &list)
{
    ConnectivityReply reply;
    const QStringList items = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Any other count, an empty list included, keeps wellFormed false and the defaults with parity
    // choice 0. Empty items are skipped, so "1,,2" counts two items, not three.
    if (items.size() != 6) {
        reply.parityIndex = 0;
        return reply;
    }
    reply.wellFormed = true;
    // items.at(3), the data bits, is always 8 and not shown anywhere, so it is not read.
    const std::pair<const FieldRange *, int> checked[] = {{&AddressField, 0},
                                                          {&StopBitsField, 1},
                                                          {&ParityField, 2},
                                                          {&BaudField, 4},
                                                          {&LinkTimeoutField, 5}};
    for (const auto &[field, index] : checked) {
        const ValueFault fault = faultOf(*field, unsignedNumber(items.at(index)));
        // An item that is no number outweighs one out of range: it makes the list unreadable.
        if (fault != ValueFault::None
            && (reply.fault == ValueFault::None
                || (fault == ValueFault::NotANumber && reply.fault != fault))) {
            // Example "999,12,x,8,9600,10": address 999 is recorded first, stop bits 12 are out of
            // range as well but do not replace it, and parity "x" then does because it is no
            // number.
            reply.fault = fault;
            reply.badField = QLatin1String(field->name);
        }
    }
    // One unreadable item discards the whole list, leaving the defaults as the wrong-count case
    // does.
    if (reply.fault == ValueFault::NotANumber) {
        reply.parityIndex = 0;
        return reply;
    }
    // Numbers out of range still reach here and are stored as they came; applyConnectivity clamps
    // them when applied.
    reply.busAddress = unsignedNumber(items.at(0));
    reply.stopBitsIndex = LineSettings::choiceIndex(
            LineSettings::stopBitsFromReaderCode(unsignedNumber(items.at(1)).value_or(0)));
    const std::optional<int> parity = unsignedNumber(items.at(2));
    if (parity && LineSettings::isReaderParityCode(*parity))
        reply.parityIndex = LineSettings::choiceIndex(LineSettings::parityFromReaderCode(*parity));
    reply.baudRate = unsignedNumber(items.at(4));
    reply.linkTimeout = unsignedNumber(items.at(5)).value_or(DefaultLinkTimeout);
    return reply;
}

ReplyLine parseLine(const QString &line)
{
    auto startsWith
            = [&line](const char *prefix) { return line.startsWith(QLatin1String(prefix)); };
    // The prefixes are tried in turn and the first match decides. A key prefix on a line of the
    // wrong length matches none of the later tests either and comes back Ignored.
    if (startsWith("+[=")) {
        ReplyLine parsed;
        parsed.kind = ReplyLine::Connectivity;
        parsed.connectivity = parseConnectivity(line.mid(3));
        // The connectivity fault is copied up so malformedLine sees it as it sees any other
        // line's.
        parsed.fault = parsed.connectivity.fault;
        parsed.badField = parsed.connectivity.badField;
        return parsed;
    }
    // Only exactly "1" turns the LED or buzzer on; any other text counts as off.
    if (startsWith("+L"))
        return flagLine(ReplyLine::Led, line.mid(2) == QLatin1String("1"));
    if (startsWith("+Z"))
        return flagLine(ReplyLine::Buzzer, line.mid(2) == QLatin1String("1"));
    if (startsWith("+G="))
        return numberLine(ReplyLine::Gain, GainField, line.mid(3));
    if (startsWith("+T"))
        return numberLine(ReplyLine::ScanInterval, IntervalField, line.mid(2));
    if (startsWith("+A") && isClassicKeyLine(line))
        return textLine(ReplyLine::ClassicKey, line.mid(2), 'A');
    if (startsWith("+B") && isClassicKeyLine(line))
        return textLine(ReplyLine::ClassicKey, line.mid(2), 'B');
    if (startsWith("+U") && line.size() == 10)
        return textLine(ReplyLine::UltralightKey, line.mid(2));
    if (startsWith("+X") && line.size() == 34)
        return textLine(ReplyLine::PlusKey, line.mid(2));
    // Here it is the other way round: anything but "0" counts as on, so the "2" deviceWrite sends
    // reads back as on.
    if (startsWith("+SCAN="))
        return flagLine(ReplyLine::ScanOnPowerUp, line.mid(6) != QLatin1String("0"));
    if (startsWith("+F="))
        return textLine(ReplyLine::OutputFormat, line.mid(3));
    return ReplyLine();
}

// Lines are parsed one by one and the first faulty one ends the search; unrecognised lines are
// Ignored and never malformed.
std::optional<MalformedLine> malformedLine(const QStringList &lines)
{
    for (const QString &text : lines) {
        const ReplyLine line = parseLine(text);
        if (line.isMalformed())
            return MalformedLine {text, line.badField, line.fault};
    }
    return std::nullopt;
}

// A name not in Fields, an empty one included, gives an empty string.
QString fieldValues(const QString &field)
{
    for (const FieldRange &range : Fields) {
        if (field != QLatin1String(range.name))
            continue;
        return range.stopBitsCodes ? QStringLiteral("10, 15, 20")
                                   : QStringLiteral("%1..%2").arg(range.min).arg(range.max);
    }
    return QString();
}

// Gain and scan interval are clamped on the way in, so a line reporting an out-of-range number
// still leaves config within the field ranges: a gain of 60 becomes 48, a gain of 5 becomes 18.
void applyReplyLine(const ReplyLine &line, ReaderConfig &config, const LinkValues &link)
{
    switch (line.kind) {
    case ReplyLine::Ignored:
        break;
    case ReplyLine::Connectivity:
        applyConnectivity(line.connectivity, config, link);
        break;
    case ReplyLine::Led:
        config.ledEnabled = line.on;
        break;
    case ReplyLine::Buzzer:
        config.buzzerEnabled = line.on;
        break;
    case ReplyLine::Gain:
        config.gain = qBound(MinGain, line.number, MaxGain);
        break;
    case ReplyLine::ScanInterval:
        config.scanInterval = qBound(0, line.number, MaxScanInterval);
        break;
    case ReplyLine::ClassicKey:
        config.classicKeyType = line.keyType;
        config.classicKey = line.text;
        break;
    case ReplyLine::UltralightKey:
        config.ultralightKey = line.text;
        break;
    case ReplyLine::PlusKey:
        config.plusKey = line.text;
        break;
    case ReplyLine::ScanOnPowerUp:
        config.scanOnPowerUp = line.on;
        break;
    case ReplyLine::OutputFormat:
        config.outputFormat = line.text;
        break;
    }
}

// A key command is masked part by part, any other payload starting with "AT" is left alone, and
// everything else is treated as a reply. "AT+K?" itself masks nothing, since its value would start
// at 5, its own end, while its reply's key lines are masked.
QByteArray maskKeys(const QByteArray &payload, char mask)
{
    QByteArray masked = payload;
    if (carriesKeys(masked))
        maskCommandKeys(masked, mask);
    else if (!masked.startsWith("AT"))
        maskReplyKeys(masked, mask);
    return masked;
}

QByteArray maskKeysAnywhere(const QByteArray &bytes, char mask)
{
    QByteArray masked = bytes;
    // Every '+' is tried as a start. A "+K" run is masked from its fourth byte and a key reply run
    // from its third, each up to the next CR, LF or ';'.
    for (int plus = masked.indexOf('+'); plus >= 0; plus = masked.indexOf('+', plus + 1)) {
        const int end = keyValueEnd(masked, plus);
        if (masked.mid(plus, 2) == "+K")
            maskFrom(masked, plus + 3, end, mask);
        else if (isKeyReplyLine(masked.constData() + plus, end - plus))
            maskFrom(masked, plus + 2, end, mask);
    }
    return masked;
}

bool carriesKeys(const QByteArray &command)
{
    return command.startsWith("AT+K");
}

// The same texts in the same order as ReaderSequence::read builds its steps from.
QList<QByteArray> readCommands()
{
    return {QByteArray(ReadConnectivity), QByteArray(ReadDevice), QByteArray(ReadKeys),
            QByteArray(ReadFormat)};
}

// Apply is appended even when no section is chosen, so the list is never empty.
QList<QByteArray> writeCommands(const ReaderConfig &config, const WriteSections &sections)
{
    QList<QByteArray> commands;
    if (sections.connectivity)
        commands.append(connectivityWrite(config));
    if (sections.device)
        commands.append(deviceWrite(config));
    if (sections.keys)
        commands.append(keysWrite(config));
    if (sections.format)
        commands.append(formatWrite(config));
    commands.append(QByteArray(Apply));
    return commands;
}

} // namespace ReaderCommands
