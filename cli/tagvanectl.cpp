#include "tagvanectl.h"

#include "commandhelp.h"
#include "commandoptions.h"
#include "configfields.h"
#include "configurationfile.h"
#include "connectionoptions.h"
#include "frametrace.h"
#include "networkport.h"
#include "portsettings.h"
#include "progressline.h"
#include "qtcompat.h"
#include "signalwatcher.h"
#include "uartcommunicator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace ReaderCommands;

namespace {

const QString DefaultAddress = QStringLiteral("0x5F");

// Long enough to walk to the next reader and plug it in; short enough that an unattended run
// does not hang for good.
constexpr int DefaultWaitTimeoutSeconds = 300;

QString standardRateList()
{
    QStringList rates;
    for (int rate : standardBaudrates())
        rates << QString::number(rate);
    return rates.join(QStringLiteral(", "));
}

} // namespace

TagvaneCtl::TagvaneCtl(QObject *parent)
    : QObject(parent)
    , m_err(stderr)
    , m_run(new QObject)
{
    // Unbuffered on the descriptor itself, so a full disk or a closed standard output shows as
    // a failed write here rather than vanishing in a C library buffer at exit.
    m_stdout.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_out.setDevice(&m_stdout);
    // Field names, arrows and format lines are printed the same whatever the locale says.
    QtCompat::setUtf8(m_out);
    QtCompat::setUtf8(m_err);
    connect(&m_keysNotice, &KeysExposureNotice::exposed, this, &TagvaneCtl::message);
}

TagvaneCtl::TagvaneCtl(QIODevice *out, QIODevice *err, QObject *parent)
    : QObject(parent)
    , m_out(out)
    , m_err(err)
    , m_run(new QObject)
{
    QtCompat::setUtf8(m_out);
    QtCompat::setUtf8(m_err);
    connect(&m_keysNotice, &KeysExposureNotice::exposed, this, &TagvaneCtl::message);
}

TagvaneCtl::~TagvaneCtl()
{
    delete m_run;
}

void TagvaneCtl::start(const QStringList &arguments)
{
    m_started = QDateTime::currentDateTimeUtc();
    const int refused = parseArguments(arguments);
    if (refused >= 0) {
        end(refused);
        return;
    }
    auto *watcher = new SignalWatcher({SIGTERM, SIGINT, SIGHUP, SIGQUIT}, m_run);
    connect(watcher, &SignalWatcher::signalled, this, &TagvaneCtl::interrupt);
    runCommand(m_command);
}

// The exit code of a run that ends before any command starts, -1 when the command is to run.
int TagvaneCtl::parseArguments(const QStringList &arguments)
{
    addOptions();
    const bool parsed = m_parser.parse(arguments);
    const QStringList positional = m_parser.positionalArguments();
    // Once the command is known, even a bad option gets its JSON answer.
    if (!positional.isEmpty() && CommandOptions::isCommand(positional.first())) {
        m_command = positional.first();
        m_jsonLines = m_parser.isSet(QStringLiteral("json-lines"));
        m_json = m_parser.isSet(QStringLiteral("json")) || m_jsonLines;
    }
    if (!parsed)
        return usageError(ToolText::of([&] { return m_parser.errorText(); }));
    const int helped = answerHelp(positional);
    if (helped >= 0)
        return helped;
    if (m_parser.isSet(QStringLiteral("version"))) {
        m_out << QCoreApplication::applicationName() << ' '
              << QCoreApplication::applicationVersion() << '\n';
        return Done;
    }
    if (positional.isEmpty())
        return usageError(ToolText::of([&] { return tr("No command given."); }));
    if (m_command.isEmpty())
        return usageError(
                ToolText::of([&] { return tr("Unknown command %1.").arg(positional.first()); }));
    ToolText error;
    if (!CommandOptions::check(m_parser, m_command, error))
        return usageError(error);
    return -1;
}

// "help", "help COMMAND" and "COMMAND --help" (the same page), and --help-all, which adds every
// command's page and which the manual page is made from; -1 when none was asked for.
int TagvaneCtl::answerHelp(const QStringList &positional)
{
    if (!positional.isEmpty() && positional.first() == QLatin1String("help")) {
        const QString asked = positional.value(1);
        if (positional.size() > 2 || (!asked.isEmpty() && !CommandHelp::find(asked)))
            return usageError(ToolText::of([&] {
                return tr("Unknown command %1.").arg(positional.mid(1).join(QLatin1Char(' ')));
            }));
        m_out << (asked.isEmpty() ? m_parser.helpText() : CommandHelp::page(asked, options()));
        return Done;
    }
    if (m_parser.isSet(QStringLiteral("help-all"))) {
        m_parser.setApplicationDescription(m_parser.applicationDescription()
                                           + CommandHelp::everyPage(options()));
        m_out << m_parser.helpText();
        return Done;
    }
    if (m_parser.isSet(QStringLiteral("help"))) {
        m_out << (CommandHelp::find(m_command) ? CommandHelp::page(m_command, options())
                                               : m_parser.helpText());
        return Done;
    }
    return -1;
}

void TagvaneCtl::interrupt()
{
    if (m_ending)
        return;
    m_interrupted = true;
    emit interruptRequested();
    // A reader exchange in progress ends as a lost port; nothing more goes out.
    if (m_link && m_link->isOpening())
        m_link->cancelOpen();
    else if (m_link)
        m_link->close();
}

// The command is over with `code`. Nothing more goes out or is taken in once the outcome is
// known; the rest is told from the event loop, once whatever ended the command has returned,
// so the one who started the run hears of it after start() at the earliest.
void TagvaneCtl::end(int code)
{
    if (m_ending)
        return;
    m_ending = true;
    closeLinks();
    QTimer::singleShot(0, this, [this, code] { emit finished(finish(code)); });
}

// What nobody took by then answered nothing asked; the trace then holds all that went out and
// came in, each marked.
void TagvaneCtl::closeLinks()
{
    for (UARTCommunicator *link : m_run->findChildren<UARTCommunicator *>()) {
        if (link->isOpening())
            link->cancelOpen();
        else if (link->isOpen())
            link->close();
        link->setAsideQueued();
    }
    flushTraces();
}

void TagvaneCtl::flushTraces()
{
    for (const QPointer<FrameTrace> &trace : qAsConst(m_traces)) {
        if (trace)
            trace->flush();
    }
}

// The exit code, after the one JSON object when one was asked for.
int TagvaneCtl::finish(int code)
{
    // Only a bad command line says more than the interruption.
    if (m_interrupted && ExitCodes::worse(code, Interrupted) == Interrupted) {
        code = Interrupted;
        m_errorKind = QStringLiteral("interrupted");
        const ToolText text = ToolText::of([] { return tr("Interrupted."); });
        m_errorMessage = text.english;
        message(text.local);
    }
    if (m_json && !m_command.isEmpty())
        writeDocument(code);
    m_out.flush();
    if (m_out.status() != QTextStream::Ok) {
        // A script reading the output must not take a result that never reached it as done.
        m_out.resetStatus();
        if (m_changedReaders) {
            message(tr("Cannot write to standard output; the readers were written all the "
                       "same."));
            return OutputFailed;
        }
        message(tr("Cannot write to standard output."));
        return BadCommandLine;
    }
    return code;
}

// The list a command's document holds its results in: a run that ended before any of them
// still has it, empty, so a script reads one shape on every path.
QString TagvaneCtl::resultListKey() const
{
    static const QStringList readerCommands
            = {QStringLiteral("read"), QStringLiteral("write"), QStringLiteral("commission"),
               QStringLiteral("scan")};
    static const QStringList busCommands
            = {QStringLiteral("inventory"), QStringLiteral("plan"), QStringLiteral("apply")};
    if (readerCommands.contains(m_command))
        return QStringLiteral("readers");
    if (busCommands.contains(m_command))
        return QStringLiteral("buses");
    // check compares readers with a file, or a whole site bus by bus.
    if (m_command == QLatin1String("check"))
        return m_parser.isSet(QStringLiteral("device")) ? QStringLiteral("readers")
                                                        : QStringLiteral("buses");
    return QString();
}

void TagvaneCtl::writeDocument(int code)
{
    QJsonObject document = m_document;
    const QString list = resultListKey();
    if (!list.isEmpty() && !document.contains(list))
        document.insert(list, QJsonArray());
    document.insert(QStringLiteral("shapeVersion"), ShapeVersion);
    document.insert(QStringLiteral("command"), m_command);
    document.insert(QStringLiteral("exitCode"), code);
    const QDateTime ended = QDateTime::currentDateTimeUtc();
    document.insert(QStringLiteral("started"), ReaderReport::timeText(m_started));
    document.insert(QStringLiteral("ended"), ReaderReport::timeText(ended));
    document.insert(QStringLiteral("durationMs"), m_started.msecsTo(ended));
    if (m_interrupted)
        document.insert(QStringLiteral("interrupted"), true);
    if (code != Done) {
        const QString kind = m_errorKind.isEmpty() ? QStringLiteral("failed") : m_errorKind;
        document.insert(QStringLiteral("error"),
                        QJsonObject {{QStringLiteral("kind"), kind},
                                     {QStringLiteral("message"), m_errorMessage}});
    }
    if (m_jsonLines) {
        m_out << QString::fromUtf8(
                QJsonDocument(summaryOf(document)).toJson(QJsonDocument::Compact))
              << '\n';
        return;
    }
    m_out << QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

// The last line of --json-lines: the document without the readers, each on a line of its own
// before it; a bus keeps its count of them.
QJsonObject TagvaneCtl::summaryOf(QJsonObject document)
{
    document.insert(QStringLiteral("type"), QStringLiteral("summary"));
    if (document.contains(QStringLiteral("readers"))) {
        document.insert(QStringLiteral("readerCount"),
                        document.value(QStringLiteral("readers")).toArray().size());
        document.remove(QStringLiteral("readers"));
    }
    if (document.contains(QStringLiteral("buses"))) {
        QJsonArray buses;
        for (const QJsonValue bus : document.value(QStringLiteral("buses")).toArray()) {
            QJsonObject object = bus.toObject();
            object.insert(QStringLiteral("readerCount"),
                          object.value(QStringLiteral("readers")).toArray().size());
            object.remove(QStringLiteral("readers"));
            buses.append(object);
        }
        document.insert(QStringLiteral("buses"), buses);
    }
    return document;
}

// With --json-lines, one reader as soon as it is done with, on a line of its own.
void TagvaneCtl::streamReader(QJsonObject reader)
{
    if (!m_jsonLines)
        return;
    reader.insert(QStringLiteral("type"), QStringLiteral("reader"));
    reader.insert(QStringLiteral("command"), m_command);
    reader.insert(QStringLiteral("shapeVersion"), ShapeVersion);
    m_out << QString::fromUtf8(QJsonDocument(reader).toJson(QJsonDocument::Compact)) << '\n';
    m_out.flush();
}

// A reader's entry as the command's document holds it.
QJsonObject TagvaneCtl::reportJson(const ReaderReport &report) const
{
    const bool withKeys = m_parser.isSet(QStringLiteral("keys"));
    if (m_command == QLatin1String("check"))
        return report.checkJson(withKeys);
    if (m_command == QLatin1String("read") || m_command == QLatin1String("inventory"))
        return report.readJson(withKeys);
    return report.toJson(withKeys);
}

void TagvaneCtl::addOptions()
{
    m_parser.setApplicationDescription(
            tr("Reads and writes the configuration of card readers on an RS-485 bus.\n\n"
               "Commands (help COMMAND, or COMMAND --help, tells more of one):\n")
            + CommandHelp::list()
            + tr("\nFILE - reads standard input. An option a command does not take is refused.\n"
                 "With --json, standard output holds one JSON object on every path:\n"
                 "{\"command\", \"exitCode\", ...}, and \"error\": {\"kind\", \"message\"} when it "
                 "failed.\n\n"
                 "When readers or buses end differently, the run reports the first exit code\n"
                 "of this list that happened, whatever its number.\n\n"
                 "Exit codes:\n"
                 "  1    bad command line, port name or file, nothing sent; the new address\n"
                 "       already answers; an output file or standard output cannot be written\n"
                 "  7    readers were written, then standard output could not be\n"
                 "  130  SIGINT (Ctrl+C), SIGTERM, SIGHUP or SIGQUIT: stopped, the port closed\n"
                 "  2    the port cannot be opened, or it went away\n"
                 "  3    no reader answered, it stopped answering, or its reply lacked the\n"
                 "       values asked for or held one its field cannot take; a wait ran out\n"
                 "  4    the reader answered \"ERROR\"\n"
                 "  5    the read-back after a write differs; check: a reader differs from the\n"
                 "       file\n"
                 "  6    write or commission --dry-run: something would change\n"
                 "  0    done"));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addPositionalArgument(QStringLiteral("command"), tr("one of the commands above"));
    m_parser.addOptions(options());
}

QList<QCommandLineOption> TagvaneCtl::options()
{
    return {
            {{QStringLiteral("d"), QStringLiteral("device")},
             tr("The serial port: a name such as ttyUSB0, a device path, or a serial server on "
                "the network as rfc2217://HOST:PORT or tcp://HOST:PORT; read, check, write and "
                "inventory take it more than once."),
             QStringLiteral("port")},
            {{QStringLiteral("b"), QStringLiteral("baud")},
             tr("Baud <rate>, one of the 17 standard rates (default: 115200); scan takes a "
                "comma list or \"all\"."),
             QStringLiteral("baud"),
             QStringLiteral("115200")},
            {{QStringLiteral("p"), QStringLiteral("parity")},
             tr("Parity (none,odd,even; default: none)"),
             QStringLiteral("parity"),
             QStringLiteral("none")},
            {{QStringLiteral("s"), QStringLiteral("stop")},
             tr("Stop bits (1,1.5,2; default: 1)"),
             QStringLiteral("stops"),
             QStringLiteral("1")},
            {{QStringLiteral("a"), QStringLiteral("address")},
             tr("The reader's bus address, decimal or 0x hex; read, check and write take a comma "
                "list with ranges such as 1-10,0x20 (default: 0x5F)."),
             QStringLiteral("address"),
             DefaultAddress},
            {QStringLiteral("timeout"), tr("Milliseconds to wait for each reply (default: 5000)."),
             QStringLiteral("ms"), QString::number(ReaderSession::DefaultTimeoutMs)},
            {QStringLiteral("json"), tr("Print one JSON document.")},
            {QStringLiteral("json-lines"),
             tr("Print one compact JSON object a line: each reader as soon as it is done with "
                "(scan, inventory: as it answers), then a summary of the run.")},
            {QStringLiteral("verbose"),
             tr("Trace every frame on standard error: milliseconds since the port opened, "
                "direction, address, length, sum, hex and text, tab-separated; keys masked "
                "unless --keys is given.")},
            {{QStringLiteral("o"), QStringLiteral("output")},
             tr("read: save the configuration to this file, replacing a regular file only; "
                "- for standard output; an existing folder keeps one file per reader, as "
                "PORT-ADDRESS-TIME.json (inventory too)."),
             QStringLiteral("file|folder")},
            {QStringLiteral("keys"),
             tr("read, inventory, write --backup, write and commission --json or --verbose: "
                "include the keys in the file, document or trace; check: show the keys' values "
                "where they differ; apply: keep the keys in the backups.")},
            {QStringLiteral("all-ports"), tr("inventory: every port the system lists.")},
            {QStringLiteral("from"), tr("scan, inventory: the first address (default: 0)."),
             QStringLiteral("address"), QStringLiteral("0")},
            {QStringLiteral("to"), tr("scan, inventory: the last address (default: 254)."),
             QStringLiteral("address"), QString::number(MaxBusAddress)},
            {QStringLiteral("wait"),
             tr("scan, inventory: milliseconds to wait for each address; commission: for each "
                "poll (default: 50)."),
             QStringLiteral("ms"), QStringLiteral("50")},
            {QStringLiteral("first"), tr("commission: the address of the first new reader."),
             QStringLiteral("address")},
            {QStringLiteral("count"), tr("commission: how many readers (default: 1)."),
             QStringLiteral("n"), QStringLiteral("1")},
            {QStringLiteral("factory"),
             tr("commission: the address new readers come with (default: 0x5F)."),
             QStringLiteral("address"), DefaultAddress},
            {QStringLiteral("wait-timeout"),
             tr("commission: seconds to wait for each new reader, and for it at its new "
                "address (default: 300)."),
             QStringLiteral("seconds"), QString::number(DefaultWaitTimeoutSeconds)},
            {QStringLiteral("backup"),
             tr("write: first save each reader's configuration in this folder, as "
                "PORT-ADDRESS-TIME.json."),
             QStringLiteral("folder")},
            {QStringLiteral("dry-run"),
             tr("write: show what would change, write nothing; commission: read the reader at "
                "the factory address and show what would change; firmware: only check that the "
                "reader answers.")},
            {QStringLiteral("no-verify"), tr("write: do not read the configuration back.")},
            {QStringLiteral("force"),
             tr("Use a baud rate outside the standard ones; write: move a reader to an address "
                "that already answers, and back up a reader whose connectivity reply cannot be "
                "read, leaving connectivity out of the backup.")},
            {QStringLiteral("yes"),
             tr("firmware: confirm the upgrade; apply: write without asking (needed without a "
                "terminal).")},
            {QStringLiteral("jobs"),
             tr("How many buses at once, where a run has several: -d more than once, or a site "
                "(default: all of them)."),
             QStringLiteral("n"), QStringLiteral("0")},
            {QStringLiteral("max-fail"),
             tr("apply: start no more readers once this many have failed, on all buses "
                "together (default: no limit)."),
             QStringLiteral("n"), QStringLiteral("0")},
            {QStringLiteral("strays"),
             tr("plan: also probe the other addresses of each bus (--from, --to, --wait) for "
                "readers the site does not name; about 255 × (--wait + a round trip), the "
                "buses side by side.")},
    };
}

void TagvaneCtl::runCommand(const QString &command)
{
    if (command == QLatin1String("ports")) {
        listPorts();
        return;
    }
    // A site names its own ports and lines.
    if (command == QLatin1String("plan") || command == QLatin1String("apply")) {
        runSite(command == QLatin1String("apply"));
        return;
    }
    // check FILE reads the readers -d names; check SITE those the site names.
    const bool sitePorts = !m_parser.isSet(QStringLiteral("device"))
            && !m_parser.isSet(QStringLiteral("all-ports"));
    if (command == QLatin1String("check") && sitePorts) {
        runSite(false, true);
        return;
    }
    if (command == QLatin1String("inventory") && m_parser.positionalArguments().size() > 1) {
        takeSiteInventory();
        return;
    }
    ToolText error;
    if (!parseCommonOptions(command, error)) {
        end(usageError(error));
        return;
    }
    if (m_parser.isSet(QStringLiteral("output")) && m_json
        && m_parser.value(QStringLiteral("output")) == QLatin1String("-")) {
        end(usageError(ToolText::of(
                [&] { return tr("-o - and --json would both go to standard output."); })));
        return;
    }
    const QList<std::pair<const char *, void (TagvaneCtl::*)()>> commands {
            {"scan", &TagvaneCtl::scanBus},
            {"read", &TagvaneCtl::readConfiguration},
            {"check", &TagvaneCtl::checkReaders},
            {"inventory", &TagvaneCtl::takeInventory},
            {"write", &TagvaneCtl::writeConfiguration},
            {"commission", &TagvaneCtl::commissionReaders},
            {"firmware", &TagvaneCtl::upgradeFirmware},
    };
    for (const auto &[name, run] : commands) {
        if (command == QLatin1String(name)) {
            (this->*run)();
            return;
        }
    }
    end(usageError(ToolText::of([&] { return tr("Unknown command %1.").arg(command); })));
}

// Only the rates of the setup's list: a reader set to another one answers at no rate a scan
// tries, so it is as good as lost after its reset.
bool TagvaneCtl::checkRate(int rate, ToolText &error) const
{
    if (standardBaudrates().contains(rate) || m_parser.isSet(QStringLiteral("force")))
        return true;
    error = ToolText::of([&] {
        return tr("%1 baud is not a standard rate (%2); --force uses it anyway.")
                .arg(QString::number(rate), standardRateList());
    });
    return false;
}

bool TagvaneCtl::checkFileRate(const ConfigurationFile &file)
{
    ToolText error;
    if (!file.hasConnectivity || checkRate(file.config.baudRate, error))
        return true;
    fail(BadCommandLine, QStringLiteral("bad-file"), ToolText::of([&] {
             return tr("%1: connectivity.baud: %2")
                     .arg(m_parser.positionalArguments().value(1), error.asArgument());
         }));
    return false;
}

bool TagvaneCtl::parseCommonOptions(const QString &command, ToolText &error)
{
    if (!parsePortOptions(command, error))
        return false;
    bool ok = false;
    uint baud = 0;
    if (command == QLatin1String("scan") || command == QLatin1String("inventory")) {
        if (!parseScanOptions(error))
            return false;
        baud = uint(m_scanRates.first());
        // An inventory reads each reader it finds, so all of them are at the one rate.
        if (command == QLatin1String("inventory") && m_scanRates.size() > 1) {
            error = ToolText::of([&] { return tr("inventory takes one baud rate."); });
            return false;
        }
    } else {
        const QString baudText = m_parser.value(QStringLiteral("baud"));
        baud = baudText.toUInt(&ok, 10);
        if (!ok || baud == 0) {
            error = ToolText::of([&] { return tr("Invalid baudrate %1").arg(baudText); });
            return false;
        }
        if (!checkRate(int(baud), error))
            return false;
    }
    int parity = 0;
    const QString parityText = m_parser.value(QStringLiteral("parity")).toLower();
    if (!parseParity(parityText, &parity)) {
        error = ToolText::of([&] { return tr("Invalid parity value %1").arg(parityText); });
        return false;
    }
    int stopBits = 0;
    const QString stopText = m_parser.value(QStringLiteral("stop"));
    if (!parseStopBits(stopText, &stopBits)) {
        error = ToolText::of([&] { return tr("Invalid stop bits value %1").arg(stopText); });
        return false;
    }
    m_portLine = PortLine();
    m_portLine.baud = baud;
    m_portLine.parity = LineSettings::parityFromPortValue(parity);
    m_portLine.stopBits = LineSettings::stopBitsFromPortValue(stopBits);

    const QString timeoutText = m_parser.value(QStringLiteral("timeout"));
    m_timeoutMs = timeoutText.toInt(&ok, 10);
    if (!ok || m_timeoutMs <= 0) {
        error = ToolText::of([&] { return tr("Invalid timeout %1").arg(timeoutText); });
        return false;
    }
    const QString jobsText = m_parser.value(QStringLiteral("jobs"));
    m_jobs = jobsText.toInt(&ok, 10);
    if (!ok || m_jobs < 0) {
        error = ToolText::of([&] { return tr("Invalid --jobs %1").arg(jobsText); });
        return false;
    }

    m_addresses.clear();
    QList<int> addresses;
    // 255 reaches every reader at once; it is no reader's own address.
    error = ToolText::of([&] {
        QString why;
        addresses.clear();
        parseAddressList(m_parser.value(QStringLiteral("address")), MaxBusAddress, addresses, why);
        return why;
    });
    if (!error.isEmpty())
        return false;
    // A reader named twice is one reader.
    for (int address : addresses) {
        if (!m_addresses.contains(uint8_t(address)))
            m_addresses.append(uint8_t(address));
    }
    return true;
}

// One port, or for read, check, write and inventory several; inventory also takes --all-ports.
bool TagvaneCtl::parsePortOptions(const QString &command, ToolText &error)
{
    QStringList ports = m_parser.values(QStringLiteral("device"));
    ports.removeDuplicates();
    const bool allPorts = m_parser.isSet(QStringLiteral("all-ports"));
    if (ports.isEmpty() && !allPorts)
        error = ToolText::of([&] { return tr("No port given: use -d PORT."); });
    else if (!ports.isEmpty() && allPorts)
        error = ToolText::of([&] { return tr("-d and --all-ports cannot be given together."); });
    else if (ports.size() > 1 && !severalPortsTaken(command))
        error = ToolText::of([&] {
            return tr("%1 takes one port; read, check, write and inventory take several.")
                    .arg(command);
        });
    for (const QString &port : qAsConst(ports)) {
        // A name that cannot reach any server is the command line's fault, not the port's.
        if (error.isEmpty() && NetworkPort::isNetworkName(port))
            error = ToolText::of([&] {
                QString why;
                NetworkPort parsed;
                return NetworkPort::parse(port, &parsed, &why)
                        ? QString()
                        : tr("Invalid port %1: %2").arg(port, why);
            });
    }
    return error.isEmpty();
}

UARTCommunicator *TagvaneCtl::newLink()
{
    auto *link = new UARTCommunicator(m_run);
    m_link = link;
    connect(link, &UARTCommunicator::lineRefused, this, &TagvaneCtl::message);
    connect(link, &UARTCommunicator::echoRecognised, this, &TagvaneCtl::sayAdapterEchoes);
    return link;
}

void TagvaneCtl::openLink(const Then &opened, const Then &refused)
{
    m_afterOpen = opened;
    m_afterRefusal = refused;
    // Only this open: a commissioner that opens the port anew later tells itself.
    connect(m_link, &UARTCommunicator::opened, this, &TagvaneCtl::linkOpened);
    connect(m_link, &UARTCommunicator::openFailed, this, &TagvaneCtl::linkOpenFailed);
    // The speed the reader's replies are read at; a closed port takes it when it opens.
    m_link->setBaud(int(m_portLine.baud));
    m_link->startOpen(m_parser.value(QStringLiteral("device")), m_portLine);
}

void TagvaneCtl::linkOpened()
{
    stopAwaitingOpen();
    traceLink(*m_link);
    m_keysNotice.watch(m_link);
    if (!m_link->openNotice().isEmpty())
        message(m_link->openNotice());
    // A copy: the command may open the port anew from in here.
    const Then opened = m_afterOpen;
    opened();
}

void TagvaneCtl::linkOpenFailed()
{
    stopAwaitingOpen();
    // An open given up for Ctrl+C is no fault of the port.
    if (m_interrupted) {
        end(Interrupted);
        return;
    }
    if (m_afterRefusal && !m_link->lineRefusal().isEmpty()) {
        const Then refused = m_afterRefusal;
        refused();
        return;
    }
    const QString port = m_parser.value(QStringLiteral("device"));
    end(fail(PortFailed, QStringLiteral("port-failed"), ToolText::of([&] {
                 return tr("Cannot open %1: %2").arg(port, m_link->openFailureText());
             })));
}

void TagvaneCtl::stopAwaitingOpen()
{
    disconnect(m_link, &UARTCommunicator::opened, this, &TagvaneCtl::linkOpened);
    disconnect(m_link, &UARTCommunicator::openFailed, this, &TagvaneCtl::linkOpenFailed);
}

// With --verbose, every frame on the link; the trace ends with the link.
void TagvaneCtl::traceLink(UARTCommunicator &link)
{
    if (m_parser.isSet(QStringLiteral("verbose")))
        m_traces.append(
                new FrameTrace(&link, m_err, m_parser.isSet(QStringLiteral("keys")), &link));
}

void TagvaneCtl::printReport(const ReaderReport &report)
{
    streamReader(reportJson(report));
    if (m_json)
        return;
    for (const QString &line : report.lines())
        m_out << ConfigFields::visibleText(line) << '\n';
    m_out.flush();
}

// The worst code wins; with --json the whole run is one document.
int TagvaneCtl::finishReports(const QList<ReaderReport> &reports, int worst)
{
    worst = worstOf(reports, worst);
    for (const ReaderReport &report : reports)
        m_changedReaders = m_changedReaders || report.reachedReader();
    QJsonArray readers;
    for (const ReaderReport &report : reports)
        readers.append(reportJson(report));
    m_document.insert(QStringLiteral("readers"), readers);
    return worst;
}

// The code of the reports and `worst` that comes first in the exit order; the first report with
// it is the cause a script is told of, unless one was told already.
int TagvaneCtl::worstOf(const QList<ReaderReport> &reports, int worst)
{
    int changing = 0;
    for (const ReaderReport &report : reports) {
        worst = ExitCodes::worse(worst, report.exitCode);
        changing += report.exitCode == WouldChange ? 1 : 0;
    }
    if (worst == WouldChange && m_errorKind.isEmpty()) {
        m_errorKind = QStringLiteral("would-change");
        m_errorMessage = QStringLiteral("%1 of %2 readers would change.")
                                 .arg(changing)
                                 .arg(reports.size());
        return worst;
    }
    for (const ReaderReport &report : reports) {
        if (report.exitCode == worst && worst != Done && m_errorKind.isEmpty()) {
            m_errorKind = report.result;
            m_errorMessage = report.message.english;
        }
    }
    return worst;
}

ReaderReport TagvaneCtl::sessionFailure(ReaderReport &report, const ReaderSession &session,
                                        ReaderSession::Result result)
{
    report.failExchange(result, ToolText::of([&] { return session.failureText(result); }));
    message(report.message.local);
    return report;
}

int TagvaneCtl::usageError(const ToolText &text)
{
    fail(BadCommandLine, QStringLiteral("bad-command-line"), text);
    message(tr("Try --help."));
    return BadCommandLine;
}

// The first failure is the cause a script is told of; later ones follow from it.
int TagvaneCtl::fail(int code, const QString &kind, const ToolText &text)
{
    if (m_errorKind.isEmpty()) {
        m_errorKind = kind;
        m_errorMessage = text.english;
    }
    message(text.local);
    return code;
}

// Texts from files, readers and the command line reach the terminal without their control
// characters, which could move the cursor, retitle the window or hide the rest of the line.
void TagvaneCtl::sayAdapterEchoes()
{
    message(tr("the adapter echoes what it sends"));
}

void TagvaneCtl::message(const QString &text)
{
    // The frames that led to the message come before it.
    flushTraces();
    m_err << QCoreApplication::applicationName() << ": " << ConfigFields::visibleText(text) << '\n';
    m_err.flush();
}

QString TagvaneCtl::readerName(uint8_t address) const
{
    return ConfigurationFileFormat::addressText(address);
}
