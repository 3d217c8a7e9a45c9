#include "configurationfile.h"

#include "connectionoptions.h"
#include "linesettings.h"
#include "regularfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ConfigurationFileFormat::addressText;
using ConfigurationFileFormat::parityText;
using ConfigurationFileFormat::stopBitsText;
using ReaderCommands::ReaderConfig;

QString tr(const char *text)
{
    return QCoreApplication::translate("ConfigurationFile", text);
}

const QStringList ParityNames = LineSettings::parityTexts();
const QStringList StopBitsNames = LineSettings::stopBitsTexts();
const QStringList KeyTypeNames = {QStringLiteral("A"), QStringLiteral("B")};

constexpr int ClassicKeyDigits = 12;
constexpr int UltralightKeyDigits = 8;
constexpr int PlusKeyDigits = 32;

// ---- Writing ----

struct Member
{
    const char *key;
    QByteArray json;
};

// Qt's writer escapes the string; only the brackets of the one-element list are taken off.
// JSON escapes the C0 controls; DEL and the C1 controls, which a reader's format line may hold
// as well, are escaped too, so that a file shown on a terminal cannot steer it.
QByteArray jsonString(const QString &text)
{
    const QByteArray list = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    QByteArray out;
    out.reserve(list.size());
    for (int i = 1; i < list.size() - 1; ++i) {
        const uchar byte = uchar(list.at(i));
        // In UTF-8, U+0080 to U+009F are 0xC2 followed by the code.
        const uchar next = i + 1 < list.size() ? uchar(list.at(i + 1)) : 0;
        if (byte == 0x7F) {
            out += "\\u007f";
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += "\\u00" + QByteArray::number(next, 16);
            ++i;
        } else {
            out += char(byte);
        }
    }
    return out;
}

QByteArray jsonNumber(int value)
{
    return QByteArray::number(value);
}

QByteArray jsonBool(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// QJsonObject sorts its keys; writing by hand keeps the order people expect, the same as the
// window's, so files diff cleanly.
QByteArray jsonObject(const std::vector<Member> &members, int depth)
{
    const QByteArray indent(4 * (depth + 1), ' ');
    QByteArray out = "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        out += indent + jsonString(QLatin1String(members[i].key)) + ": " + members[i].json;
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    return out + QByteArray(4 * depth, ' ') + '}';
}

QByteArray connectivityJson(const ConfigurationFile &file)
{
    const ReaderConfig &c = file.config;
    std::vector<Member> members;
    if (file.hasAddress)
        members.push_back({"address", jsonString(addressText(c.busAddress))});
    members.push_back({"baud", jsonNumber(c.baudRate)});
    members.push_back({"parity", jsonString(parityText(c.parity))});
    members.push_back({"stopBits", jsonString(stopBitsText(c.stopBitsCode))});
    members.push_back({"linkTimeoutMs", jsonNumber(c.linkTimeout)});
    return jsonObject(members, 1);
}

QByteArray deviceJson(const ReaderConfig &c)
{
    return jsonObject({{"led", jsonBool(c.ledEnabled)},
                       {"buzzer", jsonBool(c.buzzerEnabled)},
                       {"gain", jsonNumber(c.gain)},
                       {"scanOnPowerUp", jsonBool(c.scanOnPowerUp)},
                       {"scanIntervalMs", jsonNumber(c.scanInterval)}},
                      1);
}

QByteArray keysJson(const ReaderConfig &c)
{
    std::vector<Member> members
            = {{"classicKeyType", jsonString(QString(QLatin1Char(c.classicKeyType)))},
               {"classicKey", jsonString(c.classicKey)}};
    if (c.ultralightKey)
        members.push_back({"ultralightKey", jsonString(*c.ultralightKey)});
    if (c.plusKey)
        members.push_back({"plusKey", jsonString(*c.plusKey)});
    return jsonObject(members, 1);
}

QByteArray formatJson(const ReaderConfig &c)
{
    return jsonObject({{"line", jsonString(c.outputFormat)}}, 1);
}

// ---- Reading ----

// One JSON object being read, with the path its fields' names are shown under.
struct Scope
{
    const QJsonObject &object;
    QString path; // empty at the top
    QString &error;
};

// A value from the file, fit to be shown in a message: short, and with no control character
// that could move a terminal's cursor or change its colours.
QString shown(const QString &text)
{
    constexpr int MaxShown = 32;
    QString out = text.left(MaxShown);
    for (QChar &c : out) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    if (text.size() > MaxShown)
        out += QStringLiteral("...");
    return out;
}

QString pathOf(const Scope &scope, const QString &key)
{
    return scope.path.isEmpty() ? key : scope.path + QLatin1Char('.') + key;
}

bool fail(const Scope &scope, const QString &key, const QString &reason)
{
    scope.error = tr("%1: %2").arg(pathOf(scope, shown(key)), reason);
    return false;
}

bool fail(const Scope &scope, const char *key, const QString &reason)
{
    return fail(scope, QString::fromLatin1(key), reason);
}

bool onlyKnownKeys(const Scope &scope, std::initializer_list<const char *> known)
{
    for (const QString &key : scope.object.keys()) {
        if (std::none_of(known.begin(), known.end(),
                         [&key](const char *name) { return key == QLatin1String(name); }))
            return fail(scope, key, tr("unknown field"));
    }
    return true;
}

bool present(const Scope &scope, const char *key, QJsonValue &value)
{
    value = scope.object.value(QLatin1String(key));
    if (value.isUndefined())
        return fail(scope, key, tr("missing"));
    return true;
}

bool inRange(const Scope &scope, const char *key, double number, int min, int max, int &value)
{
    if (number < min || number > max)
        return fail(scope, key, tr("out of range, must be %1 to %2").arg(min).arg(max));
    value = int(number);
    return true;
}

bool isWhole(const QJsonValue &value)
{
    return value.isDouble() && std::isfinite(value.toDouble())
            && std::trunc(value.toDouble()) == value.toDouble();
}

// JSON numbers are doubles: only a whole one within the range is taken.
bool readInteger(const Scope &scope, const char *key, int min, int max, int &value)
{
    QJsonValue json;
    if (!present(scope, key, json))
        return false;
    if (!isWhole(json))
        return fail(scope, key, tr("must be a whole number"));
    return inRange(scope, key, json.toDouble(), min, max, value);
}

bool readBool(const Scope &scope, const char *key, bool &value)
{
    QJsonValue json;
    if (!present(scope, key, json))
        return false;
    if (!json.isBool())
        return fail(scope, key, tr("must be true or false"));
    value = json.toBool();
    return true;
}

bool readText(const Scope &scope, const char *key, QString &value)
{
    QJsonValue json;
    if (!present(scope, key, json))
        return false;
    if (!json.isString())
        return fail(scope, key, tr("must be text"));
    value = json.toString();
    return true;
}

// Names are compared in any letter case, as the command line's options are.
bool readChoice(const Scope &scope, const char *key, const QStringList &names, int &index)
{
    QString text;
    if (!readText(scope, key, text))
        return false;
    const auto found = std::find_if(names.begin(), names.end(), [&text](const QString &name) {
        return name.compare(text, Qt::CaseInsensitive) == 0;
    });
    index = found == names.end() ? -1 : int(found - names.begin());
    if (index < 0)
        return fail(scope, key,
                    tr("unknown value \"%1\", must be one of %2")
                            .arg(shown(text), names.join(QStringLiteral(", "))));
    return true;
}

// Latin digits and letters only: QChar::digitValue would also take other scripts' digits.
int hexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return INT_MAX;
}

bool isHex(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return hexDigitValue(c) < 16; });
}

bool readHexKey(const Scope &scope, const char *key, int digits, QString &value)
{
    QString text;
    if (!readText(scope, key, text))
        return false;
    if (!isHex(text))
        return fail(scope, key, tr("must hold hexadecimal digits only"));
    if (text.size() != digits)
        return fail(scope, key,
                    tr("must be %1 hexadecimal digits, not %2").arg(digits).arg(text.size()));
    value = text.toUpper();
    return true;
}

bool readOptionalHexKey(const Scope &scope, const char *key, int digits,
                        std::optional<QString> &value)
{
    if (!scope.object.contains(QLatin1String(key)))
        return true;
    QString text;
    if (!readHexKey(scope, key, digits, text))
        return false;
    value = text;
    return true;
}

// The command line's address syntax, from the one parser both share.
std::optional<double> parseAddress(const QString &text)
{
    const std::optional<qint64> value = addressValue(text);
    return value ? std::optional<double>(double(*value)) : std::nullopt;
}

bool readAddress(const Scope &scope, int &value)
{
    const char *key = "address";
    const QJsonValue json = scope.object.value(QLatin1String(key));
    if (json.isString()) {
        const std::optional<double> number = parseAddress(json.toString());
        if (!number)
            return fail(scope, key,
                        tr("\"%1\" is not an address, write a decimal number or 0x and "
                           "hexadecimal digits")
                                .arg(shown(json.toString())));
        return inRange(scope, key, *number, 0, ReaderCommands::MaxBusAddress, value);
    }
    if (!isWhole(json))
        return fail(scope, key, tr("must be a whole number or text such as \"0x5F\""));
    return inRange(scope, key, json.toDouble(), 0, ReaderCommands::MaxBusAddress, value);
}

bool readParity(const Scope &scope, int &code)
{
    int index = -1;
    if (!readChoice(scope, "parity", ParityNames, index))
        return false;
    code = LineSettings::readerCode(LineSettings::parityFromChoice(index));
    return true;
}

// People write stop bits as numbers as often as text; both mean the same.
bool readStopBits(const Scope &scope, int &code)
{
    const char *key = "stopBits";
    QJsonValue json;
    if (!present(scope, key, json))
        return false;
    std::optional<LineSettings::StopBits> stopBits;
    int index = -1;
    if (json.isString()) {
        if (!readChoice(scope, key, StopBitsNames, index))
            return false;
        stopBits = LineSettings::stopBitsFromChoice(index);
    }
    if (json.isDouble())
        stopBits = LineSettings::stopBitsFromCount(json.toDouble());
    if (!stopBits)
        return fail(scope, key,
                    tr("must be one of %1").arg(StopBitsNames.join(QStringLiteral(", "))));
    code = LineSettings::readerCode(*stopBits);
    return true;
}

// Whatever a reader reports is taken back, control characters included, so that a file read
// from one can be written again byte for byte. Only what no reader can report is refused: the
// reader cuts its replies into lines at CR LF and ends its text at NUL, so a line holding either
// would read back as something else.
bool readFormatLine(const Scope &scope, QString &line)
{
    const char *key = "line";
    if (!readText(scope, key, line))
        return false;
    for (QChar c : line) {
        if (c.unicode() > 0xFF)
            return fail(scope, key,
                        tr("holds a character outside Latin-1 (%1)").arg(shown(QString(c))));
    }
    if (line.contains(QLatin1Char('\0')) || line.contains(QLatin1String("\r\n")))
        return fail(scope, key, tr("holds a line break or a NUL character"));
    if (line.size() > ReaderCommands::MaxFormatLength)
        return fail(scope, key,
                    tr("longer than %1 characters").arg(ReaderCommands::MaxFormatLength));
    return true;
}

bool readSection(const Scope &scope, const char *key, QJsonObject &section, bool &present)
{
    const QJsonValue json = scope.object.value(QLatin1String(key));
    present = !json.isUndefined();
    if (present && !json.isObject())
        return fail(scope, key, tr("must be an object"));
    section = json.toObject();
    return true;
}

bool readConnectivity(const Scope &scope, ConfigurationFile &file)
{
    if (!onlyKnownKeys(scope, {"address", "baud", "parity", "stopBits", "linkTimeoutMs"}))
        return false;
    ReaderConfig &c = file.config;
    file.hasAddress = scope.object.contains(QLatin1String("address"));
    return (!file.hasAddress || readAddress(scope, c.busAddress))
            && readInteger(scope, "baud", ReaderCommands::MinBaudRate, ReaderCommands::MaxBaudRate,
                           c.baudRate)
            && readParity(scope, c.parity) && readStopBits(scope, c.stopBitsCode)
            && readInteger(scope, "linkTimeoutMs", 0, ReaderCommands::MaxLinkTimeout,
                           c.linkTimeout);
}

bool readDevice(const Scope &scope, ReaderConfig &c)
{
    return onlyKnownKeys(scope, {"led", "buzzer", "gain", "scanOnPowerUp", "scanIntervalMs"})
            && readBool(scope, "led", c.ledEnabled) && readBool(scope, "buzzer", c.buzzerEnabled)
            && readInteger(scope, "gain", ReaderCommands::MinGain, ReaderCommands::MaxGain, c.gain)
            && readBool(scope, "scanOnPowerUp", c.scanOnPowerUp)
            && readInteger(scope, "scanIntervalMs", 0, ReaderCommands::MaxScanInterval,
                           c.scanInterval);
}

bool readKeys(const Scope &scope, ReaderConfig &c)
{
    int type = 0;
    if (!onlyKnownKeys(scope, {"classicKeyType", "classicKey", "ultralightKey", "plusKey"})
        || !readChoice(scope, "classicKeyType", KeyTypeNames, type))
        return false;
    c.classicKeyType = type == 1 ? 'B' : 'A';
    return readHexKey(scope, "classicKey", ClassicKeyDigits, c.classicKey)
            && readOptionalHexKey(scope, "ultralightKey", UltralightKeyDigits, c.ultralightKey)
            && readOptionalHexKey(scope, "plusKey", PlusKeyDigits, c.plusKey);
}

bool readFormat(const Scope &scope, ReaderConfig &c)
{
    return onlyKnownKeys(scope, {"line"}) && readFormatLine(scope, c.outputFormat);
}

// A file from a newer program may hold what this one would silently drop, so it is refused
// before its fields are looked at.
bool readHeader(const Scope &scope)
{
    const QJsonValue kind = scope.object.value(QLatin1String("kind"));
    if (kind.toString() != QLatin1String(ConfigurationFileFormat::Kind))
        return fail(scope, "kind",
                    tr("not a reader configuration file, expected \"%1\"")
                            .arg(QLatin1String(ConfigurationFileFormat::Kind)));
    QJsonValue version;
    if (!present(scope, "version", version))
        return false;
    if (!isWhole(version) || version.toDouble() < 1)
        return fail(scope, "version", tr("must be a whole number from 1"));
    if (version.toDouble() > ConfigurationFileFormat::Version)
        return fail(scope, "version",
                    tr("the file is of version %1, this program reads up to version %2")
                            .arg(QString::number(version.toDouble(), 'g', 10))
                            .arg(ConfigurationFileFormat::Version));
    return onlyKnownKeys(
            scope,
            {"kind", "version", "identification", "connectivity", "device", "keys", "format"});
}

bool readIdentification(const Scope &scope, ConfigurationFile &file)
{
    if (!scope.object.contains(QLatin1String("identification")))
        return true;
    QString text;
    if (!readText(scope, "identification", text))
        return false;
    file.identification = text;
    return true;
}

bool readSections(const Scope &top, ConfigurationFile &file)
{
    QJsonObject connectivity, device, keys, format;
    if (!readSection(top, "connectivity", connectivity, file.hasConnectivity)
        || !readSection(top, "device", device, file.hasDevice)
        || !readSection(top, "keys", keys, file.hasKeys)
        || !readSection(top, "format", format, file.hasFormat))
        return false;
    QString &error = top.error;
    return (!file.hasConnectivity
            || readConnectivity({connectivity, QStringLiteral("connectivity"), error}, file))
            && (!file.hasDevice
                || readDevice({device, QStringLiteral("device"), error}, file.config))
            && (!file.hasKeys || readKeys({keys, QStringLiteral("keys"), error}, file.config))
            && (!file.hasFormat
                || readFormat({format, QStringLiteral("format"), error}, file.config));
}

// ---- Names given twice ----

// One object or list of the document being scanned for names given twice.
struct NameFrame
{
    bool object;
    QString path;
    QStringList names;
    bool expectName;
    QString childPath; // the path of the value being read
};

// The end of the string that starts at `start`: the index of its closing quote.
int stringEnd(const QByteArray &json, int start)
{
    int pos = start + 1;
    for (; pos < json.size() && json.at(pos) != '"'; ++pos) {
        if (json.at(pos) == '\\')
            ++pos;
    }
    return pos;
}

QString decodedString(const QByteArray &quoted)
{
    return QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString();
}

// False when the name is one its object already has.
bool takeName(NameFrame &frame, const QString &name)
{
    frame.expectName = false;
    frame.childPath = frame.path.isEmpty() ? name : frame.path + QLatin1Char('.') + name;
    if (frame.names.contains(name))
        return false;
    frame.names.append(name);
    return true;
}

// Qt's reader keeps the last of two equal names without a word; a file that says two things
// must be read as neither. Run only on a document Qt has already found well-formed, so the
// scan need not check the syntax. Gives the first name given twice within one object, as a
// path ("device.gain"), or nothing.
QString firstRepeatedName(const QByteArray &json)
{
    std::vector<NameFrame> frames;
    for (int pos = 0; pos < json.size(); ++pos) {
        const char c = json.at(pos);
        if (c == '"') {
            const int end = stringEnd(json, pos);
            if (!frames.empty() && frames.back().expectName
                && !takeName(frames.back(), decodedString(json.mid(pos, end - pos + 1))))
                return frames.back().childPath;
            pos = end;
        } else if (c == '{' || c == '[') {
            const QString path = frames.empty() ? QString() : frames.back().childPath;
            frames.push_back({c == '{', path, {}, c == '{', path});
        } else if ((c == '}' || c == ']') && !frames.empty()) {
            frames.pop_back();
        } else if (c == ',' && !frames.empty()) {
            frames.back().expectName = frames.back().object;
        }
    }
    return QString();
}

// ---- Files ----

QString fileError(const QString &path, const QString &reason)
{
    return tr("%1: %2").arg(path, reason);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(strerror(code));
}

bool writeAll(int fd, const QByteArray &content)
{
    const char *data = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// The mode is given to open(2) itself: a file chmod-ed afterwards would be readable by others
// for a moment, and a failed chmod would leave it so.
int createBeside(const QFileInfo &target, mode_t mode, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = target.absolutePath() + QLatin1String("/.") + target.fileName()
                + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                QLatin1Char('0'));
        name = QFile::encodeName(candidate);
        const int fd = ::open(name.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// `exact`: the new file gets `mode` as it is, whatever the umask says. It is created private
// and opened up only once written, so it is never more open than it ends up.
bool writeThenRename(const QFileInfo &target, const QByteArray &content, mode_t mode, bool exact)
{
    QByteArray temporary;
    const int fd = createBeside(target, exact ? (mode & 0600) : mode, temporary);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, content) && (!exact || ::fchmod(fd, mode) == 0) && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok) {
        ok = ::rename(temporary.constData(),
                      QFile::encodeName(target.absoluteFilePath()).constData())
                == 0;
        saved = errno;
    }
    if (!ok)
        ::unlink(temporary.constData());
    errno = saved;
    return ok;
}

// The permission bits of the file that is there, if there is one.
std::optional<mode_t> existingMode(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_mode & 0777;
}

bool failed(QString &error, const QString &path, const QString &reason)
{
    error = fileError(path, reason);
    return false;
}

bool readSmallFile(const QString &path, QByteArray &content, QString &error)
{
    RegularFile file;
    const qint64 limit = ConfigurationFileFormat::MaxFileSize;
    if (!file.open(path) || !file.read(limit, content))
        return failed(error, path,
                      file.error() ? systemError(file.error()) : tr("not a regular file"));
    if (content.size() > limit)
        return failed(error, path,
                      tr("larger than %1 KiB, not a configuration file").arg(limit / 1024));
    return true;
}

} // namespace

QByteArray toJson(const ConfigurationFile &file, bool withKeys)
{
    std::vector<Member> members
            = {{"kind", jsonString(QLatin1String(ConfigurationFileFormat::Kind))},
               {"version", jsonNumber(ConfigurationFileFormat::Version)}};
    if (file.identification)
        members.push_back({"identification", jsonString(*file.identification)});
    if (file.hasConnectivity)
        members.push_back({"connectivity", connectivityJson(file)});
    if (file.hasDevice)
        members.push_back({"device", deviceJson(file.config)});
    if (file.hasKeys && withKeys)
        members.push_back({"keys", keysJson(file.config)});
    if (file.hasFormat)
        members.push_back({"format", formatJson(file.config)});
    return jsonObject(members, 0) + '\n';
}

bool fromJson(const QByteArray &json, ConfigurationFile &out, QString &error)
{
    if (json.trimmed().isEmpty()) {
        error = tr("the file is empty");
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = tr("not valid JSON: %1 at byte %2")
                        .arg(parseError.errorString(), QString::number(parseError.offset));
        return false;
    }
    if (!document.isObject()) {
        error = tr("the file does not hold a JSON object");
        return false;
    }
    const QString repeated = firstRepeatedName(json);
    if (!repeated.isEmpty()) {
        error = tr("%1: given more than once").arg(shown(repeated));
        return false;
    }
    const QJsonObject top = document.object();
    const Scope scope {top, QString(), error};
    ConfigurationFile file;
    if (!readHeader(scope) || !readIdentification(scope, file) || !readSections(scope, file))
        return false;
    out = file;
    return true;
}

ConfigurationFile wholeConfiguration(const ReaderConfig &config)
{
    ConfigurationFile file;
    file.hasConnectivity = file.hasAddress = file.hasDevice = file.hasKeys = file.hasFormat = true;
    file.config = config;
    return file;
}

ReaderConfig overlaid(const ReaderConfig &current, const ConfigurationFile &file)
{
    ReaderConfig next = current;
    const ReaderConfig &wanted = file.config;
    if (file.hasConnectivity) {
        if (file.hasAddress)
            next.busAddress = wanted.busAddress;
        next.stopBitsCode = wanted.stopBitsCode;
        next.parity = wanted.parity;
        next.baudRate = wanted.baudRate;
        next.linkTimeout = wanted.linkTimeout;
    }
    if (file.hasDevice) {
        next.ledEnabled = wanted.ledEnabled;
        next.buzzerEnabled = wanted.buzzerEnabled;
        next.gain = wanted.gain;
        next.scanOnPowerUp = wanted.scanOnPowerUp;
        next.scanInterval = wanted.scanInterval;
    }
    if (file.hasKeys) {
        next.classicKeyType = wanted.classicKeyType;
        next.classicKey = wanted.classicKey;
        if (wanted.ultralightKey)
            next.ultralightKey = wanted.ultralightKey;
        if (wanted.plusKey)
            next.plusKey = wanted.plusKey;
    }
    if (file.hasFormat)
        next.outputFormat = wanted.outputFormat;
    return next;
}

bool saveConfigurationFile(const QString &path, const ConfigurationFile &file, bool withKeys,
                           QString &error)
{
    const QFileInfo target(path);
    if (target.fileName().isEmpty()) {
        error = fileError(path, tr("not a file name"));
        return false;
    }
    // The rename would put a regular file in place of a device, a pipe, a folder or a link
    // (and whatever the link points to would not be written at all).
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = fileError(path, tr("not a regular file; it was not replaced"));
        return false;
    }
    // Replacing goes through a new file, which a file's own protection cannot stop.
    if (isReadOnlyFile(path)) {
        error = fileError(path, tr("the file is read-only; it was not replaced"));
        return false;
    }
    const bool keys = withKeys && file.hasKeys;
    // A file that is there keeps its mode, only ever narrowed to its owner when keys go in.
    // A new one without keys is as open as any other the user makes: the umask decides.
    const std::optional<mode_t> existing = existingMode(path);
    mode_t mode = keys ? 0600 : 0666;
    if (existing)
        mode = keys ? (*existing & 0700) : *existing;
    if (!writeThenRename(target, toJson(file, withKeys), mode, existing.has_value())) {
        error = fileError(path, tr("cannot save: %1").arg(systemError(errno)));
        return false;
    }
    return true;
}

bool isReadOnlyFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::stat(name.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    // A file without any write permission was protected on purpose, even against root, whom
    // access(2) lets write anything.
    return (info.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0;
}

bool loadConfigurationFile(const QString &path, ConfigurationFile &out, QString &error)
{
    QByteArray content;
    if (!readSmallFile(path, content, error))
        return false;
    QString reason;
    if (!fromJson(content, out, reason)) {
        error = fileError(path, reason);
        return false;
    }
    return true;
}

namespace ConfigurationFileFormat {

QString addressText(int address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(2, '0');
}

QString parityText(int parity)
{
    return LineSettings::text(LineSettings::parityFromReaderCode(parity));
}

QString stopBitsText(int stopBitsCode)
{
    return LineSettings::text(LineSettings::stopBitsFromReaderCode(stopBitsCode));
}

} // namespace ConfigurationFileFormat
