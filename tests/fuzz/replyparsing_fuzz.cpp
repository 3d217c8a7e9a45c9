/*
 * Feeds every fuzz input to three reply handlers in turn. First it treats the input as a reader
 * reply payload, which is split into lines, and each line is parsed. Then it treats the input as
 * an identification payload, turned into a label and a list item. Finally the first bytes are read
 * as a baud rate. require() aborts on the first property that does not hold, so each check states
 * a shape rule that the callers of these parsers depend on.
 */
#include "deviceidentity.h"
#include "fuzzcheck.h"
#include "readercommands.h"

#include <climits>
#include <cstdint>
#include <cstring>

using FuzzCheck::require;
using ReaderCommands::ReplyLine;

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// An absent value passes. For example, nullopt in 0..2 is true, while 3 in 0..2 is false.
bool inRange(const std::optional<int> &value, int low, int high)
{
    return !value || (*value >= low && *value <= high);
}

// Applied both to lines parsed one by one and to the whole payload through parseConnectivity, so
// the same ranges hold on either path.
void checkConnectivity(const ReaderCommands::ConnectivityReply &reply)
{
    require(reply.stopBitsIndex >= 0 && reply.stopBitsIndex <= 2);
    require(inRange(reply.parityIndex, 0, 2));
    // Only a well-formed reply may carry a parity index other than 0.
    require(reply.wellFormed || reply.parityIndex == 0);
    require(inRange(reply.busAddress, 0, INT_MAX));
    require(inRange(reply.baudRate, 0, INT_MAX));
    require(reply.linkTimeout >= 0);
    // Every fault names its field, and defaults stand in for a list with no number in it.
    require((reply.fault == ReaderCommands::ValueFault::None) == reply.badField.isEmpty());
    require(reply.fault != ReaderCommands::ValueFault::NotANumber
            || (!reply.busAddress && !reply.baudRate && reply.parityIndex == 0));
}

// The key texts go straight into fixed-width fields, so their lengths are part of the deal.
void checkLine(const QString &line)
{
    const ReplyLine parsed = ReaderCommands::parseLine(line);
    // A malformed line names a field a message can give the values of, and only a line with a
    // number in it can be one.
    require(parsed.isMalformed() == !parsed.badField.isEmpty());
    // badField must be a field that fieldValues() knows values for.
    require(!parsed.isMalformed() || !ReaderCommands::fieldValues(parsed.badField).isEmpty());
    require(!parsed.isMalformed() || parsed.kind == ReplyLine::Connectivity
            || parsed.kind == ReplyLine::Gain || parsed.kind == ReplyLine::ScanInterval);
    switch (parsed.kind) {
    case ReplyLine::Connectivity:
        checkConnectivity(parsed.connectivity);
        break;
    case ReplyLine::ClassicKey:
        require(parsed.text.size() == 12);
        require(parsed.keyType == 'A' || parsed.keyType == 'B');
        break;
    case ReplyLine::UltralightKey:
        require(parsed.text.size() == 8);
        break;
    case ReplyLine::PlusKey:
        require(parsed.text.size() == 32);
        break;
    case ReplyLine::OutputFormat:
        // The text is the line minus its first three characters.
        require(parsed.text == line.mid(3));
        break;
    default:
        break;
    }
}

void checkReply(const QByteArray &payload)
{
    const QStringList lines = ReaderCommands::replyLines(payload);
    bool errorLine = false;
    for (const QString &line : lines) {
        require(!line.isEmpty());
        require(!line.contains(LineBreak) && !line.contains(QChar(0)));
        // Only a line exactly equal to "ERROR" counts; "ERROR 5" does not.
        errorLine = errorLine || line == QLatin1String("ERROR");
        checkLine(line);
    }
    require(ReaderCommands::isErrorReply(lines) == errorLine);
    const std::optional<ReaderCommands::MalformedLine> malformed
            = ReaderCommands::malformedLine(lines);
    require(!malformed || lines.contains(malformed->line));
    // Latin-1 maps each byte to one character, so any byte sequence reaches the parser.
    checkConnectivity(ReaderCommands::parseConnectivity(QString::fromLatin1(payload)));
}

// The identification ends up in a one-line label and in the device choice's items.
void checkIdentification(const QByteArray &payload)
{
    const QString text = DeviceIdentity::identificationText(payload);
    require(!text.contains(LineBreak) && !text.contains(QChar(0)));
    require(text == text.trimmed());

    // An empty payload uses address 0.
    const uint8_t address = payload.isEmpty() ? 0 : uint8_t(payload.at(0));
    const QString item = DeviceIdentity::itemText(address, text);
    // The item reads "0x", two hex digits, ": ", then the text. Address 2 with text "X" must give
    // "0x02: X".
    require(item.startsWith(QStringLiteral("0x")) && item.mid(4, 2) == QLatin1String(": "));
    require(item.mid(2, 2).toInt(nullptr, 16) == address && item.mid(6) == text);
}

void checkWait(const QByteArray &input)
{
    qint32 baud = 0;
    // Copies up to four bytes in host order. Shorter input leaves the rest of baud zero, so zero
    // and negative rates are tried too.
    std::memcpy(&baud, input.constData(), qMin<size_t>(sizeof baud, size_t(input.size())));
    require(DeviceIdentity::perAddressWait(baud) >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    checkReply(input);
    checkIdentification(input);
    checkWait(input);
    return 0;
}
