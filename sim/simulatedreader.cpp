/*
 * Answers the AT command set of one simulated reader. handle() first lets the configured faults
 * silence, replace or empty the reply. execute() then splits a command into "+"-led parts joined
 * by ";" and runs each against a copy of the stored state, keeping the copy only when every part
 * succeeds. Queries add their lines to the reply through queryReply() and keyLines(); settings are
 * checked and stored through applySetting() and applyKey() with the parse helpers below. The
 * address and line the reader listens on change only in powerCycle(), and after "AT+X" handle()
 * returns nothing at all.
 */
#include "simulatedreader.h"

#include "framecodec.h"

namespace {

const QByteArray OkLine = QByteArrayLiteral("OK\r\n");
const QByteArray ErrorLine = QByteArrayLiteral("ERROR\r\n");
const QByteArray LineEnd = QByteArrayLiteral("\r\n");
constexpr int MaxFormatLength = 32;

bool parseNumber(const QByteArray &text, int min, int max, int *value)
{
    // Digits only: the reader takes no sign, no blanks inside and no other base.
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    // The digit check and the length cap mean this conversion cannot fail here.
    const int number = text.toInt();
    if (number < min || number > max)
        return false;
    *value = number;
    return true;
}

// Only the exact texts "0" and "1" count, so "01", "" or "on" are refused and *value keeps its old
// value.
bool parseFlag(const QByteArray &text, bool *value)
{
    if (text != "0" && text != "1")
        return false;
    *value = text == "1";
    return true;
}

// The length must match exactly, and either case is accepted; callers upper-case the key before
// storing it.
bool isHexKey(const QByteArray &text, int digits)
{
    if (text.size() != digits)
        return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex)
            return false;
    }
    return true;
}

QByteArray number(int value)
{
    return QByteArray::number(value);
}

// A null pattern turns the fault off. An empty but non-null pattern equals the empty probe
// command, so that case can be aimed at as well.
bool matchesFault(const QByteArray &pattern, const QByteArray &command)
{
    return !pattern.isNull() && pattern == command;
}

// Expects six comma-separated fields in the order address, stop-bit code, parity, data bits, baud
// and link timeout, such as "95,10,0,8,115200,10". Blanks around a field are trimmed away. The
// state is written only after all six pass, so a bad fifth field leaves the first four as they
// were.
bool applyConnectivity(const QByteArray &list, ReaderState &state)
{
    const QList<QByteArray> items = list.split(',');
    if (items.size() != 6)
        return false;
    int values[6];
    // One {min, max} pair per field, in the same order as the assignments below.
    const int ranges[6][2] = {{0, 254}, {10, 20}, {0, 2}, {7, 8}, {1200, 256000}, {0, 99}};
    for (int i = 0; i < 6; ++i) {
        if (!parseNumber(items.at(i).trimmed(), ranges[i][0], ranges[i][1], &values[i]))
            return false;
    }
    // The range 10..20 still lets 11 to 19 through, so only the three real stop-bit codes are kept
    // here.
    if (values[1] != 10 && values[1] != 15 && values[1] != 20)
        return false;
    state.busAddress = values[0];
    state.stopBitsCode = values[1];
    state.parity = values[2];
    state.dataBits = values[3];
    state.baudRate = values[4];
    state.linkTimeout = values[5];
    return true;
}

} // namespace

// The reported bus address starts out equal to the one the reader listens on. m_line keeps
// ReaderLine's defaults until the first powerCycle().
SimulatedReader::SimulatedReader(uint8_t address, Model model, QObject *parent)
    : QObject(parent)
    , m_address(address)
    , m_model(model)
{
    m_state.busAddress = address;
}

uint8_t SimulatedReader::address() const
{
    return m_address;
}

ReaderLine SimulatedReader::line() const
{
    return m_line;
}

void SimulatedReader::powerCycle()
{
    // setState() can store any int, so the address is clamped before the narrowing cast: 300
    // becomes 254 rather than wrapping to 44.
    m_address = uint8_t(qBound(0, m_state.busAddress, 254));
    m_line.baudRate = m_state.baudRate;
    m_line.parity = m_state.parity;
    m_line.stopBitsCode = m_state.stopBitsCode;
}

bool SimulatedReader::isPowered() const
{
    return m_powered;
}

void SimulatedReader::setPowered(bool powered)
{
    m_powered = powered;
}

int SimulatedReader::latencyMs() const
{
    return m_latencyMs;
}

void SimulatedReader::setLatencyMs(int ms)
{
    // A negative delay is stored as 0.
    m_latencyMs = qMax(0, ms);
}

SimulatedReader::Model SimulatedReader::model() const
{
    return m_model;
}

void SimulatedReader::setModel(Model model)
{
    m_model = model;
}

ReaderState SimulatedReader::state() const
{
    return m_state;
}

void SimulatedReader::setState(const ReaderState &state)
{
    m_state = state;
}

ReaderFaults SimulatedReader::faults() const
{
    return m_faults;
}

void SimulatedReader::setFaults(const ReaderFaults &faults)
{
    m_faults = faults;
}

// A fault text replaces the model's lines entirely. room leaves space in one frame for the "\r\n"
// and "OK\r\n" that "ATI" appends after it.
QString SimulatedReader::identification() const
{
    if (!m_faults.identification.isNull()) {
        // The reader's answer is one frame, so it cannot send more than fits in one with its OK.
        const int room = FrameCodec::MaxPayload - LineEnd.size() - OkLine.size();
        return QString::fromLatin1(m_faults.identification.left(room));
    }
    const QString name = m_model == PlusModel ? QStringLiteral("Tagvane RFID reader TR-485 Plus")
                                              : QStringLiteral("Tagvane RFID reader TR-485");
    return name + QStringLiteral("\r\nFW 2.4.1");
}

bool SimulatedReader::inBootLoader() const
{
    return m_bootLoader;
}

// The checks run in a fixed order: silence beats an error reply, which beats a canned answer,
// which beats a bare OK. Only commands that pass all of them reach execute().
std::optional<QByteArray> SimulatedReader::handle(const QByteArray &command)
{
    if (!m_powered || m_bootLoader || m_faults.silent || matchesFault(m_faults.silentTo, command))
        return std::nullopt;
    if (matchesFault(m_faults.errorTo, command))
        return ErrorLine;
    if (matchesFault(m_faults.answerTo, command))
        return m_faults.answerWith;
    // This test is purely textual: any "?" anywhere makes the command a query here, together with
    // "ATI".
    const bool query = command.contains('?') || command == "ATI";
    if (m_faults.bareOk && query)
        return OkLine;
    // execute() runs before the empty-reply fault is checked, so a write still changes the state
    // even when its reply is swallowed.
    const QByteArray reply = execute(command);
    if (m_faults.emptyWriteReplies && !query && !command.isEmpty())
        return QByteArray("");
    return garbled(reply);
}

// Each reply line that starts with a configured prefix is replaced by that pattern's text; the
// first matching pair wins. The "\r" added back is the one that split('\n') left at the end of the
// line it replaced. For example, with the pair ("+G", "+G=x"), the line "+G=33\r" becomes
// "+G=x\r".
QByteArray SimulatedReader::garbled(const QByteArray &reply) const
{
    if (m_faults.garbledLines.isEmpty())
        return reply;
    QList<QByteArray> lines = reply.split('\n');
    for (QByteArray &line : lines) {
        for (const auto &garble : m_faults.garbledLines) {
            if (line.startsWith(garble.first)) {
                line = garble.second + '\r';
                break;
            }
        }
    }
    return lines.join('\n');
}

// The bare commands are matched whole before any splitting. Everything else must start with "AT+",
// and the empty probe gets an empty reply, not an ERROR line.
QByteArray SimulatedReader::execute(const QByteArray &command)
{
    if (command.isEmpty())
        return QByteArray("");
    if (command == "ATI")
        return identification().toLatin1() + LineEnd + OkLine;
    if (command == "AT+P")
        return OkLine;
    if (command == "AT+X") {
        m_bootLoader = true;
        return OkLine;
    }
    if (!command.startsWith("AT+"))
        return ErrorLine;

    // Several settings and queries may share one command, each after a ";". Nothing is kept
    // unless every part is understood, as a half-applied write would be worse than none.
    ReaderState next = m_state;
    QByteArray reply;
    // Dropping only "AT" keeps the "+" on the first part, so every part can be checked for it in
    // the same way. For example "AT+L1;+Z0" is split into "+L1" and "+Z0".
    QByteArray rest = command.mid(2);
    while (!rest.isEmpty()) {
        QByteArray part;
        // The format text may itself hold ";", so it runs to the end of the command.
        const int split = rest.startsWith("+F=") ? -1 : rest.indexOf(';');
        if (split < 0) {
            part = rest;
            rest.clear();
        } else {
            part = rest.left(split);
            rest = rest.mid(split + 1);
            // A trailing ";" with nothing after it, as in "AT+L1;", rejects the whole command.
            if (rest.isEmpty())
                return ErrorLine;
        }
        if (!part.startsWith('+') || !runPart(part.mid(1), next, reply))
            return ErrorLine;
    }
    // Reached only when every part succeeded, so a command is stored either whole or not at all.
    m_state = next;
    return reply + OkLine;
}

bool SimulatedReader::runPart(const QByteArray &part, ReaderState &next, QByteArray &reply) const
{
    // A query is a bare name and "?"; a setting such as a format line may itself end in "?".
    if (part.endsWith('?') && !part.contains('=')) {
        // The query reads next, not m_state, so in "AT+G=40;+G?" the query already reports
        // "+G=40".
        const std::optional<QByteArray> lines = queryReply(part.chopped(1), next);
        if (!lines)
            return false;
        reply += *lines;
        return true;
    }
    return applySetting(part, next);
}

// An unknown name returns nullopt, and that makes the whole command fail with ERROR.
std::optional<QByteArray> SimulatedReader::queryReply(const QByteArray &name,
                                                      const ReaderState &state) const
{
    if (name == "[") {
        return "+[=" + number(state.busAddress) + ',' + number(state.stopBitsCode) + ','
                + number(state.parity) + ',' + number(state.dataBits) + ',' + number(state.baudRate)
                + ',' + number(state.linkTimeout) + LineEnd;
    }
    if (name == "L")
        return QByteArray(state.ledEnabled ? "+L1" : "+L0") + LineEnd;
    if (name == "Z")
        return QByteArray(state.buzzerEnabled ? "+Z1" : "+Z0") + LineEnd;
    if (name == "G")
        return "+G=" + number(state.gain) + LineEnd;
    // This reply has no "=", which matches the way the setting is written, as in "T500".
    if (name == "T")
        return "+T" + number(state.scanInterval) + LineEnd;
    if (name == "SCAN")
        return QByteArray(state.scanOnPowerUp ? "+SCAN=2" : "+SCAN=0") + LineEnd;
    if (name == "K")
        return keyLines(state);
    if (name == "F")
        return "+F=" + state.outputFormat.toLatin1() + LineEnd;
    return std::nullopt;
}

// The part is matched by its prefix, and the rest of it is the value. For example "L1" turns the
// LED on and "T0" sets a scan interval of 0 ms. Anything that matches no prefix returns false.
bool SimulatedReader::applySetting(const QByteArray &setting, ReaderState &state) const
{
    if (setting.startsWith("[="))
        return applyConnectivity(setting.mid(2), state);
    if (setting.startsWith("SCAN")) {
        // On is written as 2, never 1: the reader refuses the value it does not know.
        const QByteArray value = setting.mid(4);
        if (value != "0" && value != "2")
            return false;
        state.scanOnPowerUp = value == "2";
        return true;
    }
    if (setting.startsWith('L'))
        return parseFlag(setting.mid(1), &state.ledEnabled);
    if (setting.startsWith('Z'))
        return parseFlag(setting.mid(1), &state.buzzerEnabled);
    if (setting.startsWith("G="))
        return parseNumber(setting.mid(2), 18, 48, &state.gain);
    if (setting.startsWith('T'))
        return parseNumber(setting.mid(1), 0, 65535, &state.scanInterval);
    if (setting.startsWith('K'))
        return applyKey(setting.mid(1), state);
    // Any bytes up to 32 are taken, ";" included, because execute() hands this part the rest of
    // the command.
    if (setting.startsWith("F=")) {
        const QByteArray format = setting.mid(2);
        if (format.size() > MaxFormatLength)
            return false;
        state.outputFormat = QString::fromLatin1(format);
        return true;
    }
    return false;
}

// The first character names the key, and the rest must be hex of that key's length. For example
// "B0123456789AB" sets the classic key and switches its type to B. Keys are stored in upper case.
bool SimulatedReader::applyKey(const QByteArray &setting, ReaderState &state) const
{
    const char kind = setting.isEmpty() ? '\0' : setting.at(0);
    const QByteArray key = setting.mid(1);
    if ((kind == 'A' || kind == 'B') && isHexKey(key, 12)) {
        state.classicKeyType = kind;
        state.classicKey = QString::fromLatin1(key.toUpper());
        return true;
    }
    // A Classic reader has no Ultralight/NTAG or Plus key to set.
    if (m_model != PlusModel)
        return false;
    if (kind == 'U' && isHexKey(key, 8)) {
        state.ultralightKey = QString::fromLatin1(key.toUpper());
        return true;
    }
    if (kind == 'X' && isHexKey(key, 32)) {
        state.plusKey = QString::fromLatin1(key.toUpper());
        return true;
    }
    return false;
}

// Gives one line for the classic key, such as "+A" followed by its 12 digits. Only the Plus model
// adds the "+U" and "+X" lines.
QByteArray SimulatedReader::keyLines(const ReaderState &state) const
{
    QByteArray lines
            = '+' + QByteArray(1, state.classicKeyType) + state.classicKey.toLatin1() + LineEnd;
    if (m_model == PlusModel) {
        lines += "+U" + state.ultralightKey.toLatin1() + LineEnd;
        lines += "+X" + state.plusKey.toLatin1() + LineEnd;
    }
    return lines;
}
