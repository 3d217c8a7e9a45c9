/*
 * Reads a site file written in TOML into a Site: its buses, each with a port and line settings,
 * and each bus's readers with the configuration each must hold. A Loader does the work in one
 * pass, and the order matters: the [site] table and the keys file it names come first, then the
 * profiles, then the buses, because profiles take the keys and readers take profiles. Each
 * configuration is built by putting layers of overrides over a base, and every layer is read back
 * through the configuration file's own reader. The first problem ends the load with one message
 * naming file, line and key path, and names shown in it pass through shownName.
 */
#include "sitefile.h"

// The TOML library is built into this file alone, in its form that reports a syntax error as a
// value: the rest of the program stays free of exceptions, and no other file pays for its
// templates. Its shared library is built to throw, so it is not linked.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "configurationfile.h"
#include "linesettings.h"
#include "networkport.h"
#include "readercommands.h"
#include "regularfile.h"
#include "stableportname.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    // Every message of this file is looked up under the one translation context "SiteFile".
    return QCoreApplication::translate("SiteFile", text);
}

// Hundreds of readers take a few hundred KiB; anything much bigger is no site file.
constexpr qint64 MaxSiteFileSize = 4 * 1024 * 1024;

// The configuration file's sections, each put over as a whole or field by field.
const QStringList Sections = {QStringLiteral("connectivity"), QStringLiteral("device"),
                              QStringLiteral("keys"), QStringLiteral("format")};

QString fromUtf8(std::string_view text)
{
    // A string_view need not end in a NUL, so its size is passed along with its data.
    return QString::fromUtf8(text.data(), int(text.size()));
}

// A key's value written where a name belongs ("A0A1A2A3A4A5 = ...") must not be shown either.
bool mayBeKey(const QString &name)
{
    // Only eight or more hex digits and nothing else count: "A0A1" stays shown and "0123ABCD" is
    // hidden, while a word such as "gain" has letters outside hex and passes.
    static const QRegularExpression hexadecimal(QStringLiteral("^[0-9A-Fa-f]{8,}$"));
    return hexadecimal.match(name).hasMatch();
}

// A name from the file, fit to be shown: no character that could move a terminal's cursor,
// nothing that may be a key.
QString shownName(const QString &name)
{
    // The whole name is replaced rather than masked, so no part of a possible key reaches a
    // message.
    if (mayBeKey(name))
        return tr("<hexadecimal digits>");
    QString out = name;
    for (QChar &c : out) {
        // Control and format characters such as escape or direction marks become '?', one for one,
        // so the name keeps its length.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    return out;
}

QString shown(std::string_view name)
{
    return shownName(fromUtf8(name));
}

uint lineOf(const toml::node &node)
{
    // The result is what fail() prints after the file name; fail() treats a line of 0 as no line
    // at all.
    return node.source().begin.line;
}

QString joined(const QString &label, const QString &key)
{
    // An empty label means a top-level key: joined("", "site") is "site", and joined("bus[0]",
    // "port") is "bus[0].port".
    return label.isEmpty() ? key : label + QLatin1Char('.') + key;
}

QString systemError(int code)
{
    // strerror's text is in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(strerror(code));
}

// A message about the keys must not carry what it read: every quoted value is taken out.
QString withoutValues(QString reason)
{
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    // Each quoted run is replaced on its own, and the words between them stay: two quoted values
    // in one reason become two "..." with the text around them kept.
    return reason.replace(quoted, QStringLiteral("\"...\""));
}

QString modeText(mode_t mode)
{
    // Only the permission and special bits, as four octal digits: a regular file's mode of 0100640
    // prints as "0640".
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

QString openFailure(const RegularFile &file)
{
    // With no system error recorded, the failed open is reported as the path not being a regular
    // file.
    return file.error() ? systemError(file.error()) : tr("not a regular file");
}

bool readOpened(RegularFile &file, QByteArray &content, QString &reason)
{
    // The size is checked again after the read, so whatever the read hands back, content over the
    // limit is refused.
    if (!file.read(MaxSiteFileSize, content)) {
        reason = systemError(file.error());
        return false;
    }
    if (content.size() > MaxSiteFileSize) {
        // The limit is whole MiB, so the message reads "larger than 4 MiB".
        reason = tr("larger than %1 MiB").arg(MaxSiteFileSize / 1024 / 1024);
        return false;
    }
    return true;
}

// One value put over a configuration: a field of one section, and where it was written.
struct Override
{
    // Always one of Sections, because readSection is only reached with those names.
    QString section;
    QString field;
    QJsonValue value;
    // The value's own line, which refuse() reports and readSection sorts by.
    uint line = 0;
};

// The overrides of one table of a site or keys file, put over a configuration in one step.
struct Layer
{
    QString file;  // as messages name it
    QString label; // the key path its fields are named under: "bus[0].reader[2]"
    uint line = 0; // of the table
    // Kept in file order by readSection, so the first match of a search is the earliest in the
    // file.
    QList<Override> overrides;

    // The pointer returned points into overrides and is valid only while the layer is left
    // unchanged.
    const Override *find(const QString &section, const QString &field) const
    {
        const auto it = std::find_if(overrides.begin(), overrides.end(), [&](const Override &o) {
            return o.section == section && o.field == field;
        });
        return it == overrides.end() ? nullptr : &*it;
    }
    // The first in the file.
    const Override *firstIn(const QString &section) const
    {
        const auto it = std::find_if(overrides.begin(), overrides.end(),
                                     [&](const Override &o) { return o.section == section; });
        return it == overrides.end() ? nullptr : &*it;
    }
};

// A named profile with all its layers on; configurationPath stays empty when the profile names no
// file of its own.
struct Profile
{
    ConfigurationFile configuration;
    QString configurationPath;
};

// The values of a scalar, as the configuration file's JSON holds them.
std::optional<QJsonValue> jsonValue(const toml::node &node)
{
    // Integers become JSON doubles, since JSON has one number type; dates, arrays and tables give
    // nullopt, which the caller refuses.
    if (const auto *integer = node.as_integer())
        return QJsonValue(double(integer->get()));
    if (const auto *number = node.as_floating_point())
        return QJsonValue(number->get());
    if (const auto *boolean = node.as_boolean())
        return QJsonValue(boolean->get());
    if (const auto *text = node.as_string())
        return QJsonValue(fromUtf8(text->get()));
    return std::nullopt;
}

// TOML keeps characters outside ASCII to strings and comments. The parser's own check of such
// a character elsewhere reaches a point its authors took for unreachable (U+00A1 to U+0499,
// Cyrillic among them), which is undefined behaviour; so they are found here first.
class StrayCharacters
{
public:
    // Only a reference is held, so the content must outlive the scan.
    explicit StrayCharacters(const QByteArray &content)
        : m_text(content)
    { }
    // The line of the first one, or 0.
    uint firstLine();

private:
    // Value covers keys, bare values and whitespace, the only state in which a byte of 0x80 or
    // more is stray; every other state lasts until its closing quote, or until a line break for a
    // comment or one-line string.
    enum class In { Value, Comment, Basic, Literal, LongBasic, LongLiteral };
    // mid() returns fewer bytes near the end, so looking three ahead just fails to match there.
    bool at(const char *what) const { return m_text.mid(m_at, 3).startsWith(what); }
    void skipEscape();
    void closeLong(char quote);
    void step();

    const QByteArray &m_text;
    int m_at = 0;
    // Counts from 1, as the parser's lines do, so both kinds of failure name lines alike.
    uint m_line = 1;
    In m_in = In::Value;
};

uint StrayCharacters::firstLine()
{
    // The walk goes byte by byte; a multi-byte UTF-8 character inside a string or comment is
    // passed over a byte at a time, since none of its bytes equals a quote, backslash or line
    // break.
    while (m_at < m_text.size()) {
        // Example: in naïve = 1 the ï is met in Value and its line is returned; in name = "Café"
        // the é lies inside Basic and is passed over.
        if (uchar(m_text.at(m_at)) >= 0x80 && m_in == In::Value)
            return m_line;
        step();
    }
    return 0;
}

// An escaped character never ends the string; an escaped line break is counted as one.
void StrayCharacters::skipEscape()
{
    // After a backslash the quote that follows is stepped over, so it does not close the string; a
    // backslash before a line break leaves the break for step() to count.
    if (m_at + 1 < m_text.size() && m_text.at(m_at + 1) != '\n')
        ++m_at;
}

// A closing triple quote may carry one or two more quotes of the string's own.
void StrayCharacters::closeLong(char quote)
{
    // Example: """a"""" closes at its last quote: three are stepped over, then the one extra; with
    // five closing quotes both extras are taken, with six the sixth is left.
    m_at += 3;
    for (int extra = 0; extra < 2 && m_at < m_text.size() && m_text.at(m_at) == quote; ++extra)
        ++m_at;
    m_in = In::Value;
}

void StrayCharacters::step()
{
    // Handles the byte at m_at and moves past it; the triple-quote cases move m_at themselves.
    const char c = m_text.at(m_at);
    if (c == '\n') {
        ++m_line;
        // A line break also ends a one-line string that was left open, so one bad string does not
        // hide the rest of the file from the scan.
        if (m_in != In::LongBasic && m_in != In::LongLiteral)
            m_in = In::Value;
    } else if (m_in == In::Value) {
        if (c == '#') {
            m_in = In::Comment;
        } else if (at("\"\"\"") || at("'''")) {
            // m_at moves two here and once more at the end, past all three opening quotes.
            m_in = c == '"' ? In::LongBasic : In::LongLiteral;
            m_at += 2;
        } else if (c == '"' || c == '\'') {
            m_in = c == '"' ? In::Basic : In::Literal;
        }
    } else if (m_in == In::Basic || m_in == In::LongBasic) {
        if (c == '\\') {
            skipEscape();
        } else if (m_in == In::LongBasic && at("\"\"\"")) {
            closeLong('"');
            // closeLong has already moved m_at past the closing quotes, so the shared increment at
            // the end is skipped.
            return;
        } else if (m_in == In::Basic && c == '"') {
            m_in = In::Value;
        }
    } else if (m_in == In::Literal && c == '\'') {
        // A literal string has no escapes, so the next single quote ends it.
        m_in = In::Value;
    } else if (m_in == In::LongLiteral && at("'''")) {
        closeLong('\'');
        return;
    }
    ++m_at;
}

QString strayText()
{
    return tr("not valid TOML: a character outside ASCII stands outside a string and a comment");
}

toml::parse_result parsedToml(const QByteArray &content)
{
    // The view lasts only for the call; the parse result owns the tree the callers walk, so it
    // must outlive every node and table pointer taken from it.
    return toml::parse(std::string_view(content.constData(), size_t(content.size())));
}

// Holds the state of one load: m_keys and m_profileKeys from the keys file and m_profiles from
// [profile.*], all filled before any bus is read. The first failure writes m_error, and every read
// method then returns false up the call chain.
class Loader
{
public:
    Loader(const QString &path, QString &error);
    bool load(Site &site);

private:
    bool fail(const QString &file, uint line, const QString &key, const QString &reason);
    bool fail(const toml::node &node, const QString &key, const QString &reason)
    {
        return fail(m_shown, lineOf(node), key, reason);
    }
    bool onlyKnown(const QString &file, const toml::table &table, const QString &label,
                   const QStringList &known);
    bool readText(const toml::node &node, const QString &key, QString &value);
    bool readInteger(const toml::node &node, const QString &key, qint64 min, qint64 max,
                     qint64 &value);
    bool tablesOf(const toml::node &node, const QString &key, QList<const toml::table *> &out);
    bool readOverrides(const QString &file, const toml::table &table, const QString &label,
                       const QStringList &own, Layer &layer);
    bool readSection(const QString &section, const toml::node &node, Layer &layer);
    bool apply(const Layer &layer, ConfigurationFile &file);
    bool refuse(const Layer &layer, const QString &reason, const QSet<QString> &added);
    // Paths in the site file are relative to its folder; messages name them as the user would
    // reach them from where the site file was named.
    QString absolute(const QString &path) const;
    QString shownPath(const QString &path) const;
    bool loadConfiguration(const toml::node &node, const QString &key, ConfigurationFile &file,
                           QString &path);

    bool readSite(const toml::table &top, Site &site);
    bool readKeysFile(const toml::node &node, QString &path);
    bool readKeys(const QString &file, const toml::table &top);
    bool readKeysTable(const QString &file, const toml::node &node, const QString &label,
                       Layer &layer);
    bool readProfiles(const toml::table &top);
    bool readProfile(const QString &name, const toml::table &table);
    bool readBuses(const toml::table &top, Site &site);
    bool readBus(int index, const toml::table &table, SiteBus &bus, QString &identity);
    bool readLine(const toml::table &table, const QString &label, PortLine &line);
    bool readParity(const toml::node &node, const QString &key, PortLine &line);
    bool readStopBits(const toml::node &node, const QString &key, PortLine &line);
    bool readReaders(const toml::table &bus, const QString &label, SiteBus &out);
    bool readReader(const toml::table &table, const QString &label, SiteReader &reader);
    bool readAddress(const toml::table &table, const QString &label, SiteReader &reader);
    bool startReader(const toml::table &table, const QString &label, SiteReader &reader);
    bool takeProfile(const toml::node &node, const QString &key, SiteReader &reader);
    bool checkAddress(const toml::table &table, const QString &label, const Layer &overrides,
                      const SiteReader &reader);

    QString m_shown;  // the site file as the caller named it
    QString m_path;   // absolute
    QString m_folder; // the site file's, absolute
    // The site file's folder as the caller wrote it, "." for a bare file name, so shown paths stay
    // relative when the site file's name was.
    QString m_shownFolder;
    QString &m_error;
    Layer m_keys; // the keys file's [keys], for every reader
    // Keyed by the raw profile name; checked against m_profiles once the site's profiles are read.
    QHash<QString, Layer> m_profileKeys;
    // Filled by readProfiles; readers copy from it, so each profile's layers are built once.
    QHash<QString, Profile> m_profiles;
};

// m_path is cleaned, so a name with "./" or ".." parts becomes the plain absolute path kept in
// Site::path.
Loader::Loader(const QString &path, QString &error)
    : m_shown(path)
    , m_path(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
    , m_folder(QFileInfo(m_path).absolutePath())
    , m_shownFolder(QFileInfo(path).path())
    , m_error(error)
{ }

bool Loader::fail(const QString &file, uint line, const QString &key, const QString &reason)
{
    const QString place = line > 0 ? QStringLiteral("%1:%2").arg(file).arg(line) : file;
    m_error = key.isEmpty() ? tr("%1: %2").arg(place, reason)
                            : tr("%1: %2: %3").arg(place, key, reason);
    return false;
}

// The key of the table that comes first in the file and is not known: a typo is shown where
// the eye meets it first.
bool Loader::onlyKnown(const QString &file, const toml::table &table, const QString &label,
                       const QStringList &known)
{
    // Source positions are compared instead of trusting the walk order, so the earliest unknown
    // key by line and column is the one reported.
    const toml::key *first = nullptr;
    for (auto &&[key, value] : table) {
        (void)value;
        // Keys are compared as written: "Port" is unknown even though "port" is known.
        if (!known.contains(fromUtf8(key.str()))
            && (!first || key.source().begin < first->source().begin))
            first = &key;
    }
    if (!first)
        return true;
    return fail(file, first->source().begin.line, joined(label, shown(first->str())),
                tr("unknown key"));
}

bool Loader::readText(const toml::node &node, const QString &key, QString &value)
{
    // Only a TOML string counts: port = 1 or name = true fail here, at the node's line.
    const auto *text = node.as_string();
    if (!text)
        return fail(node, key, tr("must be text in quotes"));
    value = fromUtf8(text->get());
    return true;
}

bool Loader::readInteger(const toml::node &node, const QString &key, qint64 min, qint64 max,
                         qint64 &value)
{
    const auto *integer = node.as_integer();
    if (!integer)
        return fail(node, key, tr("must be a whole number"));
    // Both ends are allowed: bits of 5 and of 8 pass, 4 and 9 fail.
    if (integer->get() < min || integer->get() > max)
        return fail(node, key, tr("out of range, must be %1 to %2").arg(min).arg(max));
    value = integer->get();
    return true;
}

// [[bus]] and [[bus.reader]]: a list of tables, one per thing.
bool Loader::tablesOf(const toml::node &node, const QString &key, QList<const toml::table *> &out)
{
    // A single [bus] table, or bus = "x", is no array and fails with the hint to use [[bus]].
    const toml::array *array = node.as_array();
    if (!array)
        return fail(node, key, tr("must be a list of tables, each one opened by [[%1]]").arg(key));
    for (const toml::node &element : *array) {
        if (!element.is_table())
            return fail(element, key,
                        tr("must hold tables only, each one opened by [[%1]]").arg(key));
        // These pointers point into the parsed tree, which load() keeps alive until it returns.
        out.append(element.as_table());
    }
    return true;
}

// The sections of a table (device.gain = 40, or [profile.door.device]); `own` are the table's
// other keys, which its caller reads.
bool Loader::readOverrides(const QString &file, const toml::table &table, const QString &label,
                           const QStringList &own, Layer &layer)
{
    // The table's own keys and the four sections are all that is allowed, so a misspelt section
    // such as devce is an unknown key before anything is read.
    if (!onlyKnown(file, table, label, own + Sections))
        return false;
    layer.file = file;
    layer.label = label;
    layer.line = lineOf(table);
    // Own keys are passed over here; only the sections become overrides.
    for (auto &&[key, node] : table) {
        const QString section = fromUtf8(key.str());
        if (Sections.contains(section) && !readSection(section, node, layer))
            return false;
    }
    return true;
}

bool Loader::readSection(const QString &section, const toml::node &node, Layer &layer)
{
    const toml::table *fields = node.as_table();
    // device = 40 fails here: a section must be a table, written as device.gain = 40 or under its
    // own header.
    if (!fields)
        return fail(layer.file, lineOf(node), joined(layer.label, section),
                    tr("must hold the section's fields, as %1.field = value").arg(section));
    for (auto &&[name, value] : *fields) {
        const QString key = joined(layer.label, section + QLatin1Char('.') + shown(name.str()));
        // An array or a nested table as a field's value gives nullopt and is refused.
        const std::optional<QJsonValue> json = jsonValue(value);
        if (!json)
            return fail(layer.file, lineOf(value), key,
                        tr("must be a number, text in quotes, true or false"));
        // The field keeps its name as written; only the key in messages goes through shown().
        layer.overrides.append({section, fromUtf8(name.str()), *json, lineOf(value)});
    }
    // Sorting after each section keeps the whole list in line order, so firstIn() finds the
    // earliest override across all sections of the table.
    std::sort(layer.overrides.begin(), layer.overrides.end(),
              [](const Override &a, const Override &b) { return a.line < b.line; });
    return true;
}

// The overrides go onto the configuration's own JSON and the whole is read back by the one
// reader of configuration files, so a value is checked the same wherever it is written.
bool Loader::apply(const Layer &layer, ConfigurationFile &file)
{
    if (layer.overrides.isEmpty())
        return true;
    // The configuration as JSON is the base: a field named by an override replaces the one there,
    // and all others are kept.
    QJsonObject top = QJsonDocument::fromJson(toJson(file, true)).object();
    QSet<QString> added;
    for (const Override &o : layer.overrides) {
        // A section the configuration lacks starts out holding only the overridden fields; it is
        // remembered so refuse() can say it must be given whole.
        if (!top.contains(o.section))
            added.insert(o.section);
        // QJsonObject holds values, not references, so the section is changed and then put back.
        QJsonObject section = top.value(o.section).toObject();
        section.insert(o.field, o.value);
        top.insert(o.section, section);
    }
    ConfigurationFile next;
    QString reason;
    // Reading the whole back means a field is checked the same way whether it came from a file or
    // from an override.
    if (!fromJson(QJsonDocument(top).toJson(QJsonDocument::Compact), next, reason))
        return refuse(layer, reason, added);
    // The target changes only once the whole layer is accepted.
    file = next;
    return true;
}

// The reader of configuration files names the field ("device.gain: ..."); the override that
// set it tells the line. A field that is missing belongs to a section the overrides began.
bool Loader::refuse(const Layer &layer, const QString &reason, const QSet<QString> &added)
{
    // Example: "device.gain: out of range" gives section device, field gain and the override on
    // gain's line; a reason naming only "format" blames the first format override. Without ": "
    // the whole reason is the why, no section is found, and the layer's own line is used.
    const int colon = reason.indexOf(QLatin1String(": "));
    const QString path = colon < 0 ? QString() : reason.left(colon);
    QString why = colon < 0 ? reason : reason.mid(colon + 2);
    const QString section = path.section(QLatin1Char('.'), 0, 0);
    // Everything after the first dot is the field, so a nested path keeps its inner dots.
    const QString field = path.section(QLatin1Char('.'), 1);
    const QString shownPath
            = field.isEmpty() ? section : section + QLatin1Char('.') + shownName(field);
    const Override *exact = field.isEmpty() ? nullptr : layer.find(section, field);
    const Override *culprit = exact ? exact : layer.firstIn(section);
    // A field missing from a section this layer created cannot be blamed on one override, so the
    // hint says to write the section whole.
    if (!exact && added.contains(section))
        why += tr("; there is no %1 section to add to, so it must be given whole").arg(section);
    // In the keys section even the configuration reader's own words may quote a value, so quoted
    // text is taken out.
    if (section == QLatin1String("keys"))
        why = withoutValues(why);
    // With no override to blame, the line of the table itself is used.
    return fail(layer.file, culprit ? culprit->line : layer.line, joined(layer.label, shownPath),
                why);
}

QString Loader::absolute(const QString &path) const
{
    // Relative names are taken from the site file's folder, not the working directory; an absolute
    // name is only cleaned.
    return QDir::cleanPath(QDir(m_folder).absoluteFilePath(path));
}

QString Loader::shownPath(const QString &path) const
{
    // Example: a site named "sites/a.toml" and a file "door.json" show as "sites/door.json".
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    return QDir::cleanPath(m_shownFolder + QLatin1Char('/') + path);
}

bool Loader::loadConfiguration(const toml::node &node, const QString &key, ConfigurationFile &file,
                               QString &path)
{
    QString given;
    if (!readText(node, key, given))
        return false;
    // An empty name is refused before any path is formed from it.
    if (given.isEmpty())
        return fail(node, key, tr("must name a configuration file"));
    QString reason;
    // The file is opened by its shown path, which names the same file from the working directory;
    // the absolute form is what the site keeps.
    if (!loadConfigurationFile(shownPath(given), file, reason))
        return fail(node, key, reason);
    path = absolute(given);
    return true;
}

bool Loader::load(Site &out)
{
    // Each check runs before the next step: the size and the stray scan before the parser sees a
    // byte, and the top-level keys before any table is read.
    RegularFile file;
    QByteArray content;
    QString reason;
    if (!file.open(m_path))
        return fail(m_shown, 0, QString(), openFailure(file));
    if (!readOpened(file, content, reason))
        return fail(m_shown, 0, QString(), reason);
    if (const uint line = StrayCharacters(content).firstLine())
        return fail(m_shown, line, QString(), strayText());
    toml::parse_result parsed = parsedToml(content);
    if (!parsed)
        return fail(m_shown, parsed.error().source().begin.line, QString(),
                    tr("not valid TOML: %1").arg(fromUtf8(parsed.error().description())));
    // top refers into parsed, which lives until load() returns, as every node used below does.
    const toml::table &top = parsed.table();
    Site site;
    site.path = m_path;
    // readSite comes first because it reads the keys file, whose layers profiles and readers take;
    // readProfiles comes before readBuses because readers look their profile up in m_profiles.
    if (!onlyKnown(m_shown, top, QString(),
                   {QStringLiteral("site"), QStringLiteral("profile"), QStringLiteral("bus")})
        || !readSite(top, site) || !readProfiles(top) || !readBuses(top, site))
        return false;
    // out is written only on success, so a failed load leaves the caller's Site as it was.
    out = site;
    return true;
}

bool Loader::readSite(const toml::table &top, Site &site)
{
    // [site] may be left out; the site then has no name, backups folder or keys file.
    const toml::node *node = top.get("site");
    if (!node)
        return true;
    const toml::table *table = node->as_table();
    if (!table)
        return fail(*node, QStringLiteral("site"), tr("must be a table, opened by [site]"));
    if (!onlyKnown(m_shown, *table, QStringLiteral("site"),
                   {QStringLiteral("name"), QStringLiteral("backups"), QStringLiteral("keys")}))
        return false;
    if (const toml::node *name = table->get("name");
        name && !readText(*name, QStringLiteral("site.name"), site.name))
        return false;
    if (const toml::node *backups = table->get("backups")) {
        QString folder;
        if (!readText(*backups, QStringLiteral("site.backups"), folder))
            return false;
        if (folder.isEmpty())
            return fail(*backups, QStringLiteral("site.backups"), tr("must name a folder"));
        // Kept absolute, so it names the same folder whatever the working directory when backups
        // are written.
        site.backupsFolder = absolute(folder);
    }
    if (const toml::node *keys = table->get("keys"); keys && !readKeysFile(*keys, site.keysPath))
        return false;
    return true;
}

// The keys file holds what must not be shared: a file others may read is refused before a byte
// of it is looked at, and no message shows its text.
bool Loader::readKeysFile(const toml::node &node, QString &path)
{
    const QString key = QStringLiteral("site.keys");
    QString given;
    if (!readText(node, key, given))
        return false;
    if (given.isEmpty())
        return fail(node, key, tr("must name a keys file"));
    const QString keysName = shownPath(given);
    RegularFile file;
    QByteArray content;
    QString reason;
    // The mode is judged before a byte of the keys is read.
    if (!file.open(absolute(given)))
        return fail(node, key, tr("%1: %2").arg(keysName, openFailure(file)));
    // Any bit for group or others refuses the file: mode 0640 leaves 040 and fails, while 0600 and
    // 0400 pass.
    if (file.mode() & 077)
        return fail(node, key,
                    tr("%1 has mode %2, which gives others than its owner access: a keys file "
                       "must be 0600 or stricter (chmod 600 %1)")
                            .arg(keysName, modeText(file.mode())));
    if (!readOpened(file, content, reason))
        return fail(node, key, tr("%1: %2").arg(keysName, reason));
    if (const uint line = StrayCharacters(content).firstLine())
        return fail(keysName, line, QString(), strayText());
    toml::parse_result parsed = parsedToml(content);
    // Only line and column are given, since the parser's description may quote the text and so
    // show a key.
    if (!parsed)
        return fail(keysName, parsed.error().source().begin.line, QString(),
                    tr("not valid TOML at column %1 (the keys file's text is not shown)")
                            .arg(parsed.error().source().begin.column));
    // The path is set before the keys are read; if readKeys fails, the load fails and the Site
    // holding it is dropped.
    path = absolute(given);
    return readKeys(keysName, parsed.table());
}

bool Loader::readKeys(const QString &file, const toml::table &top)
{
    // A keys file may hold only [keys] and [profile.NAME.keys].
    if (!onlyKnown(file, top, QString(), {QStringLiteral("keys"), QStringLiteral("profile")}))
        return false;
    // The label is empty, so its fields are named keys.field in messages.
    if (const toml::node *keys = top.get("keys");
        keys && !readKeysTable(file, *keys, QString(), m_keys))
        return false;
    const toml::node *profiles = top.get("profile");
    if (!profiles)
        return true;
    if (!profiles->is_table())
        return fail(file, lineOf(*profiles), QStringLiteral("profile"),
                    tr("must hold one table per profile, [profile.NAME.keys]"));
    for (auto &&[name, table] : *profiles->as_table()) {
        const QString label = QStringLiteral("profile.") + shown(name.str());
        if (!table.is_table())
            return fail(file, lineOf(table), label,
                        tr("must be a table, opened by [%1.keys]").arg(label));
        if (!onlyKnown(file, *table.as_table(), label, {QStringLiteral("keys")}))
            return false;
        // Keyed by the raw name, so it matches the site's [profile.NAME] exactly, case included.
        Layer &layer = m_profileKeys[fromUtf8(name.str())];
        layer = {file, label, lineOf(table), {}};
        if (const toml::node *keys = table.as_table()->get("keys");
            keys && !readKeysTable(file, *keys, label, layer))
            return false;
        // readKeysTable pointed line at the keys table; it is set back to the profile table's
        // line, which readProfiles reports when the site lacks this profile.
        layer.line = lineOf(table);
    }
    return true;
}

bool Loader::readKeysTable(const QString &file, const toml::node &node, const QString &label,
                           Layer &layer)
{
    layer.file = file;
    layer.label = label;
    layer.line = lineOf(node);
    // Every field found goes into the keys section of the configuration, whatever the table's own
    // label.
    return readSection(QStringLiteral("keys"), node, layer);
}

bool Loader::readProfiles(const toml::table &top)
{
    const toml::node *node = top.get("profile");
    // profile = "x" in the site file is refused; with no [profile] at all, readers use files or
    // their own sections only.
    if (node && !node->is_table())
        return fail(*node, QStringLiteral("profile"),
                    tr("must hold one table per profile, opened by [profile.NAME]"));
    if (node) {
        for (auto &&[name, table] : *node->as_table()) {
            const QString label = QStringLiteral("profile.") + shown(name.str());
            if (!table.is_table())
                return fail(table, label, tr("must be a table, opened by [%1]").arg(label));
            if (!readProfile(fromUtf8(name.str()), *table.as_table()))
                return false;
        }
    }
    // The first in the keys file, so the message does not depend on the order of a hash.
    auto unknown = m_profileKeys.cend();
    // Of the keys-file profiles the site lacks, the lowest line wins; with no such profile the
    // loop finds none and the check passes.
    for (auto it = m_profileKeys.cbegin(); it != m_profileKeys.cend(); ++it) {
        if (!m_profiles.contains(it.key())
            && (unknown == m_profileKeys.cend() || it->line < unknown->line))
            unknown = it;
    }
    if (unknown == m_profileKeys.cend())
        return true;
    return fail(unknown->file, unknown->line, QStringLiteral("profile.") + shownName(unknown.key()),
                tr("the site has no such profile"));
}

// A profile: its configuration file, then the keys for every reader, then its own overrides,
// then the keys file's keys for this profile, each step checked as it is put on.
bool Loader::readProfile(const QString &name, const toml::table &table)
{
    const QString label = QStringLiteral("profile.") + shownName(name);
    Layer overrides;
    // Besides the sections a profile has only its configuration key: no address or name.
    if (!readOverrides(m_shown, table, label, {QStringLiteral("configuration")}, overrides))
        return false;
    // Checked before any file is loaded, so this error is reported ahead of one in the profile's
    // configuration file.
    if (const Override *address
        = overrides.find(QStringLiteral("connectivity"), QStringLiteral("address")))
        return fail(m_shown, address->line, label + QStringLiteral(".connectivity.address"),
                    tr("a profile is for many readers: each reader's bus address is its own "
                       "address key"));
    Profile profile;
    if (const toml::node *file = table.get("configuration")) {
        const QString key = label + QStringLiteral(".configuration");
        if (!loadConfiguration(*file, key, profile.configuration, profile.configurationPath))
            return false;
        // A profile's file must not set the address either; a reader's own file may, if it matches
        // (see checkAddress).
        if (profile.configuration.hasAddress)
            return fail(*file, key,
                        tr("the file sets bus address %1; a profile is for many readers, each at "
                           "its own address: leave connectivity.address out of it")
                                .arg(ConfigurationFileFormat::addressText(
                                        profile.configuration.config.busAddress)));
    }
    // value() gives an empty Layer for a profile with no keys in the keys file, and apply()
    // returns at once on it.
    const Layer profileKeys = m_profileKeys.value(name);
    // Later layers win field by field: the profile's keys beat its own overrides, which beat
    // [keys], which beat the file. Each apply reads the whole back, so the first bad layer is
    // named at its own line.
    if (!apply(m_keys, profile.configuration) || !apply(overrides, profile.configuration)
        || !apply(profileKeys, profile.configuration))
        return false;
    m_profiles.insert(name, profile);
    return true;
}

// Two names for one device (a by-id link and the device itself) are one port.
QString portIdentity(const QString &port)
{
    NetworkPort network;
    QString ignored;
    if (NetworkPort::parse(port, &network, &ignored))
        return QStringLiteral("%1:%2").arg(network.host.toLower()).arg(network.port);
    // A device that is not there is known by the path the system would give it.
    const QString device = StablePortName::devicePath(port);
    // A bare name such as ttyUSB0 gets /dev/ in front; cleanPath makes spellings such as
    // /dev/./ttyUSB0 and /dev/ttyUSB0 equal.
    return QDir::cleanPath(device.contains(QLatin1Char('/')) ? device
                                                             : QStringLiteral("/dev/") + device);
}

bool Loader::readBuses(const toml::table &top, Site &site)
{
    const toml::node *node = top.get("bus");
    QList<const toml::table *> tables;
    if (node && !tablesOf(*node, QStringLiteral("bus"), tables))
        return false;
    // A missing bus key and an empty list both end here.
    if (tables.isEmpty())
        return fail(m_shown, 0, QString(), tr("the site names no bus: add one with [[bus]]"));
    QHash<QString, QString> names, ports; // to the label of the bus that has them
    for (int i = 0; i < tables.size(); ++i) {
        SiteBus bus;
        QString identity;
        const QString label = QStringLiteral("bus[%1]").arg(i);
        if (!readBus(i, *tables.at(i), bus, identity))
            return false;
        // Names clash regardless of case, so "Door" and "door" are one name; unnamed buses never
        // clash.
        const QString name = bus.name.toCaseFolded();
        // The name node exists here, since only a bus with a name key can have a non-empty name.
        if (!name.isEmpty() && names.contains(name))
            return fail(*tables.at(i)->get("name"), label + QStringLiteral(".name"),
                        tr("%1 is also the name of %2").arg(bus.name, names.value(name)));
        // The port node exists, as readBus refused a bus without one; identities are compared, not
        // spellings.
        if (ports.contains(identity))
            return fail(*tables.at(i)->get("port"), label + QStringLiteral(".port"),
                        tr("%1 is also the port of %2").arg(bus.port, ports.value(identity)));
        // The first bus to have a name or port keeps it; a later one repeating it is reported
        // against that first label.
        names.insert(name, label);
        ports.insert(identity, label);
        site.buses.append(bus);
    }
    return true;
}

bool Loader::readBus(int index, const toml::table &table, SiteBus &bus, QString &identity)
{
    const QString label = QStringLiteral("bus[%1]").arg(index);
    if (!onlyKnown(m_shown, table, label,
                   {QStringLiteral("name"), QStringLiteral("port"), QStringLiteral("baud"),
                    QStringLiteral("bits"), QStringLiteral("parity"), QStringLiteral("stop"),
                    QStringLiteral("reader")}))
        return false;
    // "file:line" of the [[bus]] header, with the file as the caller named it.
    bus.origin = QStringLiteral("%1:%2").arg(m_shown).arg(lineOf(table));
    if (const toml::node *name = table.get("name");
        name && !readText(*name, label + QStringLiteral(".name"), bus.name))
        return false;
    const toml::node *port = table.get("port");
    const QString portKey = label + QStringLiteral(".port");
    if (!port)
        return fail(table, portKey,
                    tr("missing: a device such as /dev/ttyUSB0, rfc2217://host:port or "
                       "tcp://host:port"));
    if (!readText(*port, portKey, bus.port))
        return false;
    // A port of blanks only is refused; a port with blanks around it is kept as written.
    if (bus.port.trimmed().isEmpty())
        return fail(*port, portKey, tr("must name a device or a network port"));
    NetworkPort network;
    QString reason;
    // Only names that look like network ports are parsed here; anything else is taken as a device.
    if (NetworkPort::isNetworkName(bus.port) && !NetworkPort::parse(bus.port, &network, &reason))
        return fail(*port, portKey, reason);
    identity = portIdentity(bus.port);
    return readLine(table, label, bus.line) && readReaders(table, label, bus);
}

// The line settings default to those of a port opened without any: 115200 8N1.
bool Loader::readLine(const toml::table &table, const QString &label, PortLine &line)
{
    // number is reused for each key, and each value is range-checked before it is narrowed.
    qint64 number = 0;
    if (const toml::node *baud = table.get("baud")) {
        if (!readInteger(*baud, label + QStringLiteral(".baud"), ReaderCommands::MinBaudRate,
                         ReaderCommands::MaxBaudRate, number))
            return false;
        line.baud = quint32(number);
    }
    if (const toml::node *bits = table.get("bits")) {
        // Data bits 5 to 8; anything else fails with its range.
        if (!readInteger(*bits, label + QStringLiteral(".bits"), 5, 8, number))
            return false;
        line.dataBits = int(number);
    }
    const toml::node *parity = table.get("parity");
    const toml::node *stop = table.get("stop");
    // An absent key keeps the line's default; a present one must be valid.
    return (!parity || readParity(*parity, label + QStringLiteral(".parity"), line))
            && (!stop || readStopBits(*stop, label + QStringLiteral(".stop"), line));
}

bool Loader::readParity(const toml::node &node, const QString &key, PortLine &line)
{
    QString text;
    if (!readText(node, key, text))
        return false;
    // The text is lowered before it is looked up.
    const std::optional<LineSettings::Parity> value = LineSettings::parityFromText(text.toLower());
    if (!value)
        return fail(node, key,
                    tr("must be one of %1")
                            .arg(LineSettings::parityTexts().join(QStringLiteral(", "))));
    line.parity = *value;
    return true;
}

// Written as text, as the configuration file does, or as a number.
bool Loader::readStopBits(const toml::node &node, const QString &key, PortLine &line)
{
    std::optional<LineSettings::StopBits> value;
    // stop = 2 and stop = 2.0 both reach stopBitsFromCount as 2.0; a string goes to the text
    // lookup instead, and any other type leaves value empty.
    if (const auto *text = node.as_string())
        value = LineSettings::stopBitsFromText(fromUtf8(text->get()));
    else if (const auto *integer = node.as_integer())
        value = LineSettings::stopBitsFromCount(double(integer->get()));
    else if (const auto *count = node.as_floating_point())
        value = LineSettings::stopBitsFromCount(count->get());
    if (!value)
        return fail(node, key,
                    tr("must be one of \"%1\"")
                            .arg(LineSettings::stopBitsTexts().join(QStringLiteral("\", \""))));
    line.stopBits = *value;
    return true;
}

bool Loader::readReaders(const toml::table &bus, const QString &label, SiteBus &out)
{
    const toml::node *node = bus.get("reader");
    QList<const toml::table *> tables;
    // The key "bus.reader" makes the hint read [[bus.reader]]; a bus with no readers at all is
    // accepted.
    if (node && !tablesOf(*node, QStringLiteral("bus.reader"), tables))
        return false;
    // Addresses must differ only within one bus; two buses may each have a reader at the same
    // address.
    QHash<int, QString> taken; // address to the reader that has it
    for (int i = 0; i < tables.size(); ++i) {
        const QString readerLabel = label + QStringLiteral(".reader[%1]").arg(i);
        SiteReader reader;
        if (!readReader(*tables.at(i), readerLabel, reader))
            return false;
        // The address node exists, as readAddress refused a reader without one.
        if (taken.contains(reader.address))
            return fail(*tables.at(i)->get("address"), readerLabel + QStringLiteral(".address"),
                        tr("%1 is also the address of %2")
                                .arg(ConfigurationFileFormat::addressText(reader.address),
                                     taken.value(reader.address)));
        taken.insert(reader.address, readerLabel);
        out.readers.append(reader);
    }
    return true;
}

// A reader: its profile's configuration (or a file of its own, with the keys for every
// reader), then its own overrides.
bool Loader::readReader(const toml::table &table, const QString &label, SiteReader &reader)
{
    Layer overrides;
    // Unknown keys are checked first, so a typo is reported before a missing address.
    if (!readOverrides(m_shown, table, label,
                       {QStringLiteral("address"), QStringLiteral("name"),
                        QStringLiteral("profile"), QStringLiteral("configuration")},
                       overrides))
        return false;
    // Same form as a bus's origin: the line of the reader table's header.
    reader.origin = QStringLiteral("%1:%2").arg(m_shown).arg(lineOf(table));
    if (!readAddress(table, label, reader))
        return false;
    if (const toml::node *name = table.get("name");
        name && !readText(*name, label + QStringLiteral(".name"), reader.name))
        return false;
    // The order gives each layer its place: the base from startReader, then the reader's own
    // overrides, then the address check on the result.
    if (!startReader(table, label, reader) || !apply(overrides, reader.configuration)
        || !checkAddress(table, label, overrides, reader))
        return false;
    const ConfigurationFile &c = reader.configuration;
    // Refused when the finished configuration holds none of the four sections, as with a reader
    // that has only an address and name while the keys file gives no [keys].
    if (!c.hasConnectivity && !c.hasDevice && !c.hasKeys && !c.hasFormat)
        return fail(table, label,
                    tr("says nothing the reader must hold: give it a profile, a configuration "
                       "file or sections of its own"));
    return true;
}

bool Loader::readAddress(const toml::table &table, const QString &label, SiteReader &reader)
{
    const QString key = label + QStringLiteral(".address");
    const toml::node *address = table.get("address");
    if (!address)
        return fail(table, key, tr("missing: the reader's bus address, such as 0x10"));
    qint64 number = 0;
    // Range-checked before the narrowing cast to uint8_t.
    if (!readInteger(*address, key, 0, ReaderCommands::MaxBusAddress, number))
        return false;
    reader.address = uint8_t(number);
    return true;
}

// What a reader's own overrides go onto: its profile's configuration, or its own file with the
// keys for every reader, or those keys alone.
bool Loader::startReader(const toml::table &table, const QString &label, SiteReader &reader)
{
    const toml::node *profile = table.get("profile");
    const toml::node *file = table.get("configuration");
    // Both at once are refused at the configuration key's line.
    if (profile && file)
        return fail(*file, label + QStringLiteral(".configuration"),
                    tr("a reader takes a profile or a configuration file, not both"));
    if (profile)
        return takeProfile(*profile, label + QStringLiteral(".profile"), reader);
    if (file
        && !loadConfiguration(*file, label + QStringLiteral(".configuration"), reader.configuration,
                              reader.configurationPath))
        return false;
    // With no file, m_keys go onto a default ConfigurationFile, which may then hold keys alone.
    return apply(m_keys, reader.configuration);
}

bool Loader::takeProfile(const toml::node &node, const QString &key, SiteReader &reader)
{
    if (!readText(node, key, reader.profile))
        return false;
    // Looked up by the name as written: "Door" does not find a profile "door".
    const auto chosen = m_profiles.constFind(reader.profile);
    if (chosen == m_profiles.cend()) {
        // Sorted and shown, so the message does not vary with the hash's order and shows no key.
        QStringList known = m_profiles.keys();
        known.sort();
        for (QString &name : known)
            name = shownName(name);
        return fail(node, key,
                    known.isEmpty() ? tr("unknown profile; the site defines none")
                                    : tr("unknown profile; the site defines %1")
                                              .arg(known.join(QStringLiteral(", "))));
    }
    // The reader gets a copy, so its own overrides change only its configuration, not the profile
    // other readers share.
    reader.configuration = chosen->configuration;
    reader.configurationPath = chosen->configurationPath;
    return true;
}

// A site says where each reader is; it does not move one.
bool Loader::checkAddress(const toml::table &table, const QString &label, const Layer &overrides,
                          const SiteReader &reader)
{
    const ConfigurationFile &c = reader.configuration;
    // No address in the configuration, or the same one, passes; profiles never carry one, so a
    // mismatch comes from the reader's own file or overrides.
    if (!c.hasAddress || c.config.busAddress == reader.address)
        return true;
    const QString wanted = ConfigurationFileFormat::addressText(c.config.busAddress);
    const QString own = ConfigurationFileFormat::addressText(reader.address);
    // An override is blamed before the file, since it was applied last and its value is the one
    // that stands.
    if (const Override *address
        = overrides.find(QStringLiteral("connectivity"), QStringLiteral("address")))
        return fail(m_shown, address->line, label + QStringLiteral(".connectivity.address"),
                    tr("%1 is not the reader's address %2; a site does not move readers")
                            .arg(wanted, own));
    // The address node exists, as readAddress refused its absence; the file is named by its base
    // name only.
    return fail(*table.get("address"), label + QStringLiteral(".address"),
                tr("%1 sets bus address %2, not %3; a site does not move readers")
                        .arg(QFileInfo(reader.configurationPath).fileName(), wanted, own));
}

} // namespace

bool loadSiteFile(const QString &path, Site &out, QString &error)
{
    // The Loader lives only for this call; error is written only when false is returned.
    return Loader(path, error).load(out);
}
