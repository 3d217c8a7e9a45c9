#ifndef READERCOMMANDS_H
#define READERCOMMANDS_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The reader's AT command set: building command texts from field values and reading reply
// lines back into values. No widgets and no I/O, so every byte sent can be checked in tests.
namespace ReaderCommands {

constexpr char Identify[] = "ATI";
constexpr char ReadConnectivity[] = "AT+[?";
constexpr char ReadDevice[] = "AT+L?;+Z?;+G?;+T?;+SCAN?";
constexpr char ReadKeys[] = "AT+K?";
constexpr char ReadFormat[] = "AT+F?";
constexpr char Apply[] = "AT+P";
constexpr char FirmwareUpgrade[] = "AT+X";

// The reader keeps at most this many Latin-1 characters of its output format line.
constexpr int MaxFormatLength = 32;
// Link timeout the window falls back to when the reader reports none it can use.
constexpr int DefaultLinkTimeout = 10;

// The ranges the window's fields hold. A reply holding a value outside its field's range, or
// no number where a number belongs, is malformed: it is never taken as what the reader holds.
constexpr int MaxBusAddress = 254;
constexpr int MinBaudRate = 1200;
constexpr int MaxBaudRate = 256000;
constexpr int MaxLinkTimeout = 99;
constexpr int MinGain = 18;
constexpr int MaxGain = 48;
constexpr int MaxScanInterval = 65535;

// The reader's configuration as the window's widgets hold it.
struct ReaderConfig
{
    int busAddress = 0;
    int stopBitsCode = 10; // stop bits times ten: 10, 15 or 20
    int parity = 0;        // 0 none, 1 odd, 2 even
    int baudRate = 0;
    int linkTimeout = 0;
    bool ledEnabled = false;
    bool buzzerEnabled = false;
    int gain = 0;
    bool scanOnPowerUp = false;
    int scanInterval = 0;
    char classicKeyType = 'A';
    QString classicKey;
    std::optional<QString> ultralightKey; // left out when the reader has none
    std::optional<QString> plusKey;       // left out when the reader has none
    QString outputFormat;
};

QByteArray connectivityWrite(const ReaderConfig &config);
QByteArray deviceWrite(const ReaderConfig &config);
QByteArray keysWrite(const ReaderConfig &config);
QByteArray formatWrite(const ReaderConfig &config);
bool formatFits(const QString &format);
// A control character other than TAB: the reader would send it out with every card, to
// a terminal or a keyboard wedge that obeys it. A TAB is a separator people want.
bool isFormatControl(QChar c);
// The format line's first such character, or a null QChar when it has none.
QChar formatControl(const QString &format);

// What is wrong with a value a reply line holds.
enum class ValueFault {
    None,
    NotANumber, // the field's text is no number at all
    OutOfRange, // a number the field cannot take
};

// What a "+[=" line says; empty optionals mean "use the link's own value" (address, baud)
// or "keep what is shown" (parity).
struct ConnectivityReply
{
    bool wellFormed = false; // exactly six items
    std::optional<int> busAddress;
    int stopBitsIndex = 0;
    std::optional<int> parityIndex;
    std::optional<int> baudRate;
    int linkTimeout = DefaultLinkTimeout;
    // The first item its field cannot take, named as the configuration file names it. An item
    // that is no number leaves the defaults in place of the whole list: one garbled item makes
    // the others doubtful too.
    ValueFault fault = ValueFault::None;
    QString badField;
    // The values are the defaults standing in for a list that could not be read.
    bool isDefaults() const { return !wellFormed || fault == ValueFault::NotANumber; }
};

// One reply line, recognised.
struct ReplyLine
{
    enum Kind {
        Ignored,
        Connectivity,
        Led,
        Buzzer,
        Gain,
        ScanInterval,
        ClassicKey,
        UltralightKey,
        PlusKey,
        ScanOnPowerUp,
        OutputFormat
    };
    Kind kind = Ignored;
    bool on = false;    // Led, Buzzer, ScanOnPowerUp
    int number = 0;     // Gain, ScanInterval
    char keyType = 'A'; // ClassicKey
    QString text;       // the keys and the format line
    ConnectivityReply connectivity;
    // A value of the line its field cannot take, and the field, as the configuration file
    // names it ("device.gain"). An out-of-range number is kept in `number` as it came.
    ValueFault fault = ValueFault::None;
    QString badField;
    bool isMalformed() const { return fault != ValueFault::None; }
};

// The line of a reply whose value its field cannot take.
struct MalformedLine
{
    QString line;
    QString field;
    ValueFault fault = ValueFault::None;
};

// The reply payload as lines: Latin-1 up to the first NUL, split at CR LF, no empty lines.
QStringList replyLines(const QByteArray &payload);
// A reply with an "ERROR" line is an error as a whole: none of its lines may be applied.
bool isErrorReply(const QStringList &lines);
ReplyLine parseLine(const QString &line);
ConnectivityReply parseConnectivity(const QString &list);
// The first line of `lines` that is malformed, if any: a reply holding one must not be taken.
std::optional<MalformedLine> malformedLine(const QStringList &lines);
// The values a field named by a malformed line takes, for a message: "18..48", "10, 15, 20".
QString fieldValues(const QString &field);

// What a connectivity line without a usable address or line speed stands for: the link's own.
struct LinkValues
{
    int address = 0;
    int baudRate = 0;
};

// Applies one recognised line to `config` as the window applies it to its fields. A key line
// of the optional kinds fills its key, which a read starts without (the reader has none until
// it reports one). A connectivity line that is not well formed sets the defaults; telling the
// user is the caller's business.
void applyReplyLine(const ReplyLine &line, ReaderConfig &config, const LinkValues &link);

// The payload with every key value replaced by `mask`, byte for byte: the values of an "AT+K"
// command and of "+A", "+B", "+U" and "+X" reply lines. Anything else is left as it is.
QByteArray maskKeys(const QByteArray &payload, char mask = '*');
// The same for bytes that are no whole payload, such as the remains of a broken frame: a key
// command or key line may start at any "+" in them.
QByteArray maskKeysAnywhere(const QByteArray &bytes, char mask = '*');

// Whether the command, or its reply, holds key values: the keys' write and their query.
bool carriesKeys(const QByteArray &command);

// The read sequence: connectivity, device, keys, format.
QList<QByteArray> readCommands();

// Which parts of a configuration a write sends; each stands for one write command.
struct WriteSections
{
    bool connectivity = false;
    bool device = false;
    bool keys = false;
    bool format = false;
};

// The write sequence for the chosen sections, in the window's order, ending with "AT+P".
QList<QByteArray> writeCommands(const ReaderConfig &config, const WriteSections &sections);

} // namespace ReaderCommands

#endif // READERCOMMANDS_H
