#include "tagvanectl.h"

#include "backupfile.h"
#include "busreport.h"
#include "busscanner.h"
#include "commandoptions.h"
#include "configfields.h"
#include "configurationfile.h"
#include "connectionoptions.h"
#include "frametrace.h"
#include "inventory.h"
#include "linesettings.h"
#include "portdiagnosis.h"
#include "portsettings.h"
#include "progressline.h"
#include "qtcompat.h"
#include "readerlist.h"
#include "signalwatcher.h"
#include "stableportname.h"
#include "uartcommunicator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace ReaderCommands;

namespace {

const QString Group = QStringLiteral("RS485");
const QString DefaultAddress = QStringLiteral("0x5F");
const QString AllRates = QStringLiteral("all");
// How long a free address is listened to before a write moves a reader there.
constexpr int ProbeWaitMs = 500;
// Long enough to walk to the next reader and plug it in; short enough that an unattended run
// does not hang for good.
constexpr int DefaultWaitTimeoutSeconds = 300;

QString parameterKey(const char *name)
{
    return Group + QLatin1Char('/') + QLatin1String(name);
}

QString usbIds(const QSerialPortInfo &info)
{
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return QString();
    return QStringLiteral("%1:%2")
            .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
            .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
}

QJsonObject portObject(const QSerialPortInfo &info)
{
    return {{QStringLiteral("name"), info.portName()},
            {QStringLiteral("path"), info.systemLocation()},
            {QStringLiteral("description"), info.description()},
            {QStringLiteral("manufacturer"), info.manufacturer()},
            {QStringLiteral("serialNumber"), info.serialNumber()},
            {QStringLiteral("usb"), usbIds(info)},
            {QStringLiteral("byId"), StablePortName::byIdLink(info.systemLocation())}};
}

// A bus address a reader can have: 255 reaches every reader at once.
bool parseReaderAddress(const QString &text, int *address)
{
    return parseAddress(text.trimmed(), address) && *address <= MaxBusAddress;
}

bool parsePositive(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok && *value > 0;
}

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
{
    // Unbuffered on the descriptor itself, so a full disk or a closed standard output shows as
    // a failed write here rather than vanishing in a C library buffer at exit.
    m_stdout.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_out.setDevice(&m_stdout);
    // Field names, arrows and format lines are printed the same whatever the locale says.
    QtCompat::setUtf8(m_out);
    QtCompat::setUtf8(m_err);
}

TagvaneCtl::TagvaneCtl(QIODevice *out, QIODevice *err, QObject *parent)
    : QObject(parent)
    , m_out(out)
    , m_err(err)
{
    QtCompat::setUtf8(m_out);
    QtCompat::setUtf8(m_err);
}

int TagvaneCtl::run(const QStringList &arguments)
{
    addOptions();
    const bool parsed = m_parser.parse(arguments);
    const QStringList positional = m_parser.positionalArguments();
    // Once the command is known, even a bad option gets its JSON answer.
    if (!positional.isEmpty() && CommandOptions::isCommand(positional.first())) {
        m_command = positional.first();
        m_json = m_parser.isSet(QStringLiteral("json"));
    }
    if (!parsed)
        return finish(usageError(ToolText::of([&] { return m_parser.errorText(); })));
    if (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all"))) {
        m_out << m_parser.helpText();
        return finish(Done);
    }
    if (m_parser.isSet(QStringLiteral("version"))) {
        m_out << QCoreApplication::applicationName() << ' '
              << QCoreApplication::applicationVersion() << '\n';
        return finish(Done);
    }
    if (positional.isEmpty())
        return finish(usageError(ToolText::of([&] { return tr("No command given."); })));
    if (m_command.isEmpty())
        return finish(usageError(
                ToolText::of([&] { return tr("Unknown command %1.").arg(positional.first()); })));
    ToolText error;
    if (!CommandOptions::check(m_parser, m_command, error))
        return finish(usageError(error));
    SignalWatcher watcher {SIGTERM, SIGINT};
    connect(&watcher, &SignalWatcher::signalled, this, &TagvaneCtl::interrupt);
    return finish(runCommand(m_command));
}

void TagvaneCtl::interrupt()
{
    m_interrupted = true;
    emit interruptRequested();
    // A reader exchange in progress ends as a lost port; nothing more goes out.
    if (m_link)
        m_link->close();
}

// The exit code, after the one JSON object when one was asked for.
int TagvaneCtl::finish(int code)
{
    if (m_interrupted) {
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
        message(tr("Cannot write to standard output."));
        return BadCommandLine;
    }
    return code;
}

void TagvaneCtl::writeDocument(int code)
{
    QJsonObject document = m_document;
    document.insert(QStringLiteral("command"), m_command);
    document.insert(QStringLiteral("exitCode"), code);
    if (m_interrupted)
        document.insert(QStringLiteral("interrupted"), true);
    if (code != Done) {
        const QString kind = m_errorKind.isEmpty() ? QStringLiteral("failed") : m_errorKind;
        document.insert(QStringLiteral("error"),
                        QJsonObject {{QStringLiteral("kind"), kind},
                                     {QStringLiteral("message"), m_errorMessage}});
    }
    m_out << QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

void TagvaneCtl::addOptions()
{
    m_parser.setApplicationDescription(
            tr("Reads and writes the configuration of card readers on an RS-485 bus.\n\n"
               "Commands:\n"
               "  ports                     the serial ports the system lists\n"
               "  scan                      the readers that answer on the bus\n"
               "  read                      the readers' configuration\n"
               "  check FILE                whether the readers hold the sections of the file\n"
               "  inventory                 scans each port given with -d (or --all-ports)\n"
               "                            and reads every reader found\n"
               "  write FILE                writes a configuration file to the readers\n"
               "  commission FILE --first ADDR\n"
               "                            gives new readers at the factory address one\n"
               "                            address after the other, with the file's settings\n"
               "  firmware --yes            starts the reader's firmware upgrade\n"
               "\nFILE - reads standard input. An option a command does not take is refused.\n"
               "With --json, standard output holds one JSON object on every path:\n"
               "{\"command\", \"exitCode\", ...}, and \"error\": {\"kind\", \"message\"} when it "
               "failed.\n\n"
               "Exit codes:\n"
               "  0    done\n"
               "  1    bad command line or file, nothing sent; the new address already\n"
               "       answers; an output file or standard output cannot be written\n"
               "  2    the port cannot be opened, or it went away\n"
               "  3    no reader answered, it stopped answering or its reply lacked the\n"
               "       values asked for; a wait ran out\n"
               "  4    the reader answered \"ERROR\"\n"
               "  5    the read-back after a write differs; check: a reader differs from the\n"
               "       file\n"
               "  130  Ctrl+C or SIGTERM: stopped, the port closed"));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addPositionalArgument(QStringLiteral("command"),
                                   tr("ports, scan, read, check, write, commission, inventory or "
                                      "firmware."));
    m_parser.addOptions(options());
}

QList<QCommandLineOption> TagvaneCtl::options()
{
    return {
            {{QStringLiteral("d"), QStringLiteral("device")},
             tr("The serial port: a name such as ttyUSB0, a device path, or a serial server on "
                "the network as rfc2217://HOST:PORT or tcp://HOST:PORT; inventory takes it more "
                "than once."),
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
                "where they differ.")},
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
            {QStringLiteral("yes"), tr("firmware: confirm the upgrade.")},
    };
}

int TagvaneCtl::runCommand(const QString &command)
{
    if (command == QLatin1String("ports"))
        return listPorts();
    ToolText error;
    if (!parseCommonOptions(command, error))
        return usageError(error);
    if (m_parser.isSet(QStringLiteral("output")) && m_json
        && m_parser.value(QStringLiteral("output")) == QLatin1String("-"))
        return usageError(ToolText::of(
                [&] { return tr("-o - and --json would both go to standard output."); }));
    if (command == QLatin1String("scan"))
        return scanBus();
    if (command == QLatin1String("read"))
        return readConfiguration();
    if (command == QLatin1String("check"))
        return checkReaders();
    if (command == QLatin1String("inventory"))
        return takeInventory();
    if (command == QLatin1String("write"))
        return writeConfiguration();
    if (command == QLatin1String("commission"))
        return commissionReaders();
    if (command == QLatin1String("firmware"))
        return upgradeFirmware();
    return usageError(ToolText::of([&] { return tr("Unknown command %1.").arg(command); }));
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
    m_portParameters = {{parameterKey("Baud"), baud},
                        {parameterKey("Parity"), parity},
                        {parameterKey("Bits"), int(QSerialPort::Data8)},
                        {parameterKey("FlowCtrl"), int(QSerialPort::NoFlowControl)},
                        {parameterKey("StopBits"), stopBits}};

    const QString timeoutText = m_parser.value(QStringLiteral("timeout"));
    m_timeoutMs = timeoutText.toInt(&ok, 10);
    if (!ok || m_timeoutMs <= 0) {
        error = ToolText::of([&] { return tr("Invalid timeout %1").arg(timeoutText); });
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
    for (int address : addresses)
        m_addresses.append(uint8_t(address));
    return true;
}

// One port for every command but inventory, which takes -d more than once or --all-ports.
bool TagvaneCtl::parsePortOptions(const QString &command, ToolText &error)
{
    QStringList ports = m_parser.values(QStringLiteral("device"));
    ports.removeDuplicates();
    const bool allPorts = m_parser.isSet(QStringLiteral("all-ports"));
    if (ports.isEmpty() && !allPorts)
        error = ToolText::of([&] { return tr("No port given: use -d PORT."); });
    else if (!ports.isEmpty() && allPorts)
        error = ToolText::of([&] { return tr("-d and --all-ports cannot be given together."); });
    else if (ports.size() > 1 && command != QLatin1String("inventory"))
        error = ToolText::of(
                [&] { return tr("%1 takes one port; inventory takes several.").arg(command); });
    return error.isEmpty();
}

bool TagvaneCtl::parseScanOptions(ToolText &error)
{
    const QString baudText = m_parser.value(QStringLiteral("baud")).trimmed();
    m_scanRates.clear();
    if (baudText == AllRates)
        m_scanRates = standardBaudrates();
    for (const QString &item : baudText.split(QLatin1Char(','))) {
        if (baudText == AllRates)
            break;
        bool ok = false;
        const int rate = item.trimmed().toInt(&ok, 10);
        if (item.trimmed().isEmpty()) {
            error = ToolText::of(
                    [&] { return tr("An empty item in the baud rate list %1").arg(baudText); });
            return false;
        }
        if (!ok || rate <= 0) {
            error = ToolText::of([&] { return tr("Invalid baudrate %1").arg(item); });
            return false;
        }
        if (!checkRate(rate, error))
            return false;
        if (!m_scanRates.contains(rate))
            m_scanRates.append(rate);
    }
    const QString fromText = m_parser.value(QStringLiteral("from"));
    const QString toText = m_parser.value(QStringLiteral("to"));
    if (!parseAddress(fromText.trimmed(), &m_scanFrom) || m_scanFrom > MaxBusAddress) {
        error = ToolText::of([&] { return tr("Invalid address %1").arg(fromText); });
        return false;
    }
    if (!parseAddress(toText.trimmed(), &m_scanTo) || m_scanTo > MaxBusAddress) {
        error = ToolText::of([&] { return tr("Invalid address %1").arg(toText); });
        return false;
    }
    if (m_scanFrom > m_scanTo) {
        error = ToolText::of(
                [&] { return tr("--from %1 comes after --to %2.").arg(fromText, toText); });
        return false;
    }
    const QString waitText = m_parser.value(QStringLiteral("wait"));
    bool ok = false;
    m_scanWaitMs = waitText.toInt(&ok, 10);
    if (!ok || m_scanWaitMs <= 0) {
        error = ToolText::of([&] { return tr("Invalid wait %1").arg(waitText); });
        return false;
    }
    return true;
}

int TagvaneCtl::listPorts()
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    if (m_json) {
        QJsonArray array;
        for (const QSerialPortInfo &info : ports)
            array.append(portObject(info));
        m_document.insert(QStringLiteral("ports"), array);
        return Done;
    }
    for (const QSerialPortInfo &info : ports) {
        const QJsonObject port = portObject(info);
        QStringList columns;
        for (const char *key :
             {"name", "path", "description", "manufacturer", "serialNumber", "usb", "byId"}) {
            const QString value = port.value(QLatin1String(key)).toString();
            columns << (value.isEmpty() ? QStringLiteral("-") : value);
        }
        m_out << columns.join(QLatin1Char('\t')) << '\n';
    }
    return Done;
}

int TagvaneCtl::scanBus()
{
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    BusScanner scanner(&link);
    scanner.setWait(m_scanWaitMs + link.roundTripMs());
    scanner.setTimeout(m_timeoutMs);
    connect(this, &TagvaneCtl::interruptRequested, &scanner, &BusScanner::stop);
    ProgressLine progress(stderr, (m_scanTo - m_scanFrom + 1) * m_scanRates.size());
    if (m_trace)
        progress.silence();
    QJsonArray readers;
    bool portLost = false;
    for (int i = 0; i < m_scanRates.size() && !scanner.isStopped() && !portLost; ++i) {
        // The port stays open between speeds, so no other program can take it meanwhile.
        m_portParameters.insert(parameterKey("Baud"), m_scanRates.at(i));
        link.setBaud(m_scanRates.at(i));
        for (const QJsonValue reader : scanAtRate(scanner, i, readers.size(), progress))
            readers.append(reader);
        portLost = !link.isOpen();
    }
    progress.finish();
    if (scanner.isStopped())
        message(tr("Scan stopped."));
    m_document.insert(QStringLiteral("readers"), readers);
    // What was found is shown; the port went away, as the exit code says for every command.
    if (portLost && !m_interrupted)
        return fail(PortFailed, QStringLiteral("port-lost"), ToolText::of([&] {
                        return tr("%1 went away during the scan.")
                                .arg(m_parser.value(QStringLiteral("device")));
                    }));
    if (readers.isEmpty())
        return fail(NoReader, QStringLiteral("no-reader"),
                    ToolText::of([&] { return tr("No reader answered."); }));
    return Done;
}

// The readers found at one line speed, each printed as soon as it is named.
QJsonArray TagvaneCtl::scanAtRate(BusScanner &scanner, int rateIndex, int foundBefore,
                                  ProgressLine &progress)
{
    const int span = m_scanTo - m_scanFrom + 1;
    const QMetaObject::Connection shown
            = connect(&scanner, &BusScanner::probed, this, [&](int address, int found) {
                  progress.show(rateIndex * span + address - m_scanFrom + 1, foundBefore + found);
              });
    const QList<uint8_t> found = scanner.probe(m_scanFrom, m_scanTo);
    disconnect(shown);
    const LineSettings settings = LineSettings::fromParameters(m_portParameters, Group);
    const QString line = settings.shortForm();
    QJsonArray readers;
    for (uint8_t address : found) {
        // A stop before "ATI" went out leaves the reader found and not asked, which is not the
        // same as a reader that did not answer it.
        const bool asked = !scanner.isStopped();
        const std::optional<QString> answer
                = asked ? scanner.identification(address) : std::nullopt;
        const ToolText identification = ToolText::of([&] {
            return asked ? answer.value_or(BusScanner::unansweredText()) : tr("not identified");
        });
        readers.append(QJsonObject {
                {QStringLiteral("address"), readerName(address)},
                {QStringLiteral("baud"), m_scanRates.at(rateIndex)},
                {QStringLiteral("parity"), LineSettings::text(settings.parity)},
                {QStringLiteral("stopBits"), LineSettings::text(settings.stopBits)},
                {QStringLiteral("identified"), asked},
                {QStringLiteral("identification"), asked ? identification.english : QString()}});
        if (m_json)
            continue;
        progress.finish();
        m_out << readerName(address) << "  " << line << "  "
              << ConfigFields::visibleText(identification.local) << '\n';
        m_out.flush();
    }
    return readers;
}

bool TagvaneCtl::openLink(UARTCommunicator &link)
{
    const QString port = m_parser.value(QStringLiteral("device"));
    connect(&link, &UARTCommunicator::lineRefused, this, &TagvaneCtl::message);
    if (!link.open(port, m_portParameters)) {
        fail(PortFailed, QStringLiteral("port-failed"), ToolText::of([&] {
                 return tr("Cannot open %1: %2").arg(port, link.openFailureText());
             }));
        return false;
    }
    m_link = &link;
    connect(&link, &QObject::destroyed, this, [this] { m_link = nullptr; });
    traceLink(link);
    if (!link.openNotice().isEmpty())
        message(link.openNotice());
    link.setBaud(m_portParameters.value(parameterKey("Baud")).toInt());
    return true;
}

// With --verbose, every frame on the link; the trace ends with the link.
void TagvaneCtl::traceLink(UARTCommunicator &link)
{
    if (m_parser.isSet(QStringLiteral("verbose")))
        m_trace = new FrameTrace(&link, m_err, m_parser.isSet(QStringLiteral("keys")), &link);
}

int TagvaneCtl::readConfiguration()
{
    const QString output = m_parser.value(QStringLiteral("output"));
    const bool toFolder = m_parser.isSet(QStringLiteral("output")) && output != QLatin1String("-")
            && QFileInfo(output).isDir();
    if (m_addresses.size() > 1 && m_parser.isSet(QStringLiteral("output")) && !toFolder)
        return usageError(ToolText::of([&] {
            return tr("-o %1 is no folder: several readers are saved to a folder, one file each.")
                    .arg(output);
        }));
    if (m_addresses.size() == 1 && !toFolder)
        return readOne();
    return readReaders(nullptr, toFolder ? output : QString());
}

// One reader as a table, a file or one document with its configuration, as scripts and the
// format's description have known it from the start.
int TagvaneCtl::readOne()
{
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    ReaderList list(&link, m_parser.value(QStringLiteral("device")));
    list.setTimeout(m_timeoutMs);
    connect(&list, &ReaderList::notice, this, &TagvaneCtl::message);
    const ReaderReport report = list.read(m_addresses.first());
    if (report.failed()) {
        m_errorKind = report.result;
        m_errorMessage = report.message.english;
        return report.exitCode;
    }
    const bool withKeys = m_parser.isSet(QStringLiteral("keys"));
    if (m_parser.isSet(QStringLiteral("output")) && !saveOutput(*report.configuration, withKeys))
        return BadCommandLine;
    m_document.insert(QStringLiteral("address"), readerName(report.address));
    m_document.insert(QStringLiteral("configuration"),
                      QJsonDocument::fromJson(toJson(*report.configuration, withKeys)).object());
    if (!m_json && !m_parser.isSet(QStringLiteral("output")))
        printTable(*report.configuration);
    return Done;
}

int TagvaneCtl::checkReaders()
{
    ConfigurationFile file;
    if (!loadSections(file, QT_TR_NOOP("%1 has no section, so there is nothing to check.")))
        return BadCommandLine;
    return readReaders(&file, QString());
}

// Every reader of the list over one open port; with `reference` each is compared with it.
int TagvaneCtl::readReaders(const ConfigurationFile *reference, const QString &folder)
{
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    ReaderList list(&link, m_parser.value(QStringLiteral("device")));
    list.setTimeout(m_timeoutMs);
    list.setReference(reference);
    const bool withKeys = m_parser.isSet(QStringLiteral("keys"));
    if (!folder.isEmpty())
        list.setOutputFolder(folder, withKeys);
    connect(&list, &ReaderList::notice, this, &TagvaneCtl::message);
    connect(&list, &ReaderList::finished, this, [this, reference, withKeys](const ReaderReport &r) {
        if (!m_json)
            printReaderResult(r, reference != nullptr, withKeys);
    });
    const QList<ReaderReport> reports = list.run(m_addresses);
    const int worst = worstOf(reports);
    QJsonArray readers;
    for (const ReaderReport &report : reports)
        readers.append(reference ? report.checkJson(withKeys) : report.readJson(withKeys));
    m_document.insert(QStringLiteral("readers"), readers);
    return worst;
}

void TagvaneCtl::printReaderResult(const ReaderReport &report, bool checked, bool withKeys)
{
    const QStringList lines
            = checked ? QStringList {report.checkLine(withKeys)} : report.readLines();
    for (const QString &line : lines)
        m_out << line << '\n';
    m_out.flush();
}

int TagvaneCtl::takeInventory()
{
    Inventory::Plan plan;
    plan.ports = m_parser.values(QStringLiteral("device"));
    if (m_parser.isSet(QStringLiteral("all-ports"))) {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            plan.ports << info.systemLocation();
        if (plan.ports.isEmpty())
            return fail(PortFailed, QStringLiteral("no-port"),
                        ToolText::of([] { return tr("The system lists no port."); }));
    }
    plan.line = m_portParameters;
    plan.first = m_scanFrom;
    plan.last = m_scanTo;
    plan.waitMs = m_scanWaitMs;
    plan.timeoutMs = m_timeoutMs;
    plan.withKeys = m_parser.isSet(QStringLiteral("keys"));
    plan.progress = !m_parser.isSet(QStringLiteral("verbose"));
    if (m_parser.isSet(QStringLiteral("output"))) {
        plan.folder = m_parser.value(QStringLiteral("output"));
        if (!QFileInfo(plan.folder).isDir())
            return usageError(
                    ToolText::of([&] { return tr("-o %1 is no folder.").arg(plan.folder); }));
    }
    Inventory inventory(plan);
    connect(this, &TagvaneCtl::interruptRequested, &inventory, &Inventory::stop);
    connect(&inventory, &Inventory::notice, this, &TagvaneCtl::message);
    connect(&inventory, &Inventory::linkOpened, this,
            [this](UARTCommunicator *link) { traceLink(*link); });
    connect(&inventory, &Inventory::busFinished, this, [this](const BusReport &bus) {
        if (m_json)
            return;
        for (const QString &line : bus.lines())
            m_out << ConfigFields::visibleText(line) << '\n';
        m_out.flush();
    });
    return finishBuses(inventory.run());
}

int TagvaneCtl::finishBuses(const QList<BusReport> &buses)
{
    const bool withKeys = m_parser.isSet(QStringLiteral("keys"));
    int worst = Done;
    QJsonArray array;
    for (const BusReport &bus : buses) {
        worst = qMax(worst, bus.worstExitCode());
        array.append(bus.toJson(withKeys));
    }
    for (const BusReport &bus : buses) {
        if (bus.exitCode == worst && worst != Done && m_errorKind.isEmpty()) {
            m_errorKind = bus.status;
            m_errorMessage = bus.message.english;
        }
        worstOf(bus.readers, worst);
    }
    m_document.insert(QStringLiteral("buses"), array);
    return worst;
}

// "-" is standard output; a file is replaced whole or not at all.
bool TagvaneCtl::saveOutput(const ConfigurationFile &file, bool withKeys)
{
    const QString path = m_parser.value(QStringLiteral("output"));
    if (path == QLatin1String("-")) {
        m_out << QString::fromUtf8(toJson(file, withKeys));
        return true;
    }
    const ToolText error = ToolText::once([&] {
        QString why;
        return saveConfigurationFile(path, file, withKeys, why) ? QString() : why;
    });
    if (error.isEmpty())
        return true;
    fail(BadCommandLine, QStringLiteral("output-failed"), error);
    return false;
}

void TagvaneCtl::printTable(const ConfigurationFile &file)
{
    for (const QString &line : ReaderReport::tableLines(file))
        m_out << line << '\n';
}

bool TagvaneCtl::loadFile(ConfigurationFile &file)
{
    const QString path = m_parser.positionalArguments().value(1);
    ToolText error;
    if (path == QLatin1String("-")) {
        QByteArray content;
        if (readInput(content, error))
            error = ToolText::of([&] {
                QString why;
                return fromJson(content, file, why) ? QString() : why;
            });
        if (!error.isEmpty())
            error = ToolText::of([&] { return tr("standard input: %1").arg(error.asArgument()); });
    } else {
        // A file reads the same twice; a stream such as a pipe is read once.
        const auto load = [&] {
            QString why;
            return loadConfigurationFile(path, file, why) ? QString() : why;
        };
        error = QFileInfo(path).isFile() ? ToolText::of(load) : ToolText::once(load);
    }
    if (error.isEmpty())
        return checkFileRate(file);
    fail(BadCommandLine, QStringLiteral("bad-file"), error);
    return false;
}

// A file without a section leaves nothing to do: `noSection` says so, the file named as %1.
bool TagvaneCtl::loadSections(ConfigurationFile &file, const char *noSection)
{
    if (!loadFile(file))
        return false;
    const WriteSections sections = ConfigFields::sectionsOf(file);
    if (sections.connectivity || sections.device || sections.keys || sections.format)
        return true;
    fail(BadCommandLine, QStringLiteral("bad-file"),
         ToolText::of([&] { return tr(noSection).arg(m_parser.positionalArguments().value(1)); }));
    return false;
}

// Standard input, as far as a configuration file can go.
bool TagvaneCtl::readInput(QByteArray &content, ToolText &error)
{
    const qint64 limit = ConfigurationFileFormat::MaxFileSize;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            error = ToolText::of([code] { return QString::fromLocal8Bit(strerror(code)); });
            return false;
        }
        content.append(buffer, int(got));
        if (content.size() > limit) {
            error = ToolText::of([&] {
                return tr("larger than %1 KiB, not a configuration file").arg(limit / 1024);
            });
            return false;
        }
    }
}

int TagvaneCtl::writeConfiguration()
{
    ConfigurationFile file;
    if (!loadSections(file, QT_TR_NOOP("%1 has no section, so there is nothing to write.")))
        return BadCommandLine;
    if (file.hasAddress && m_addresses.size() > 1)
        return fail(
                BadCommandLine, QStringLiteral("bad-file"), ToolText::of([&] {
                    return tr(
                            "The file sets a bus address; written to several readers it would put "
                            "them all on one address. Remove connectivity.address from the file.");
                }));
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    if (!addressIsFree(link, file))
        return BadCommandLine;
    warnOfKeysOnNetwork(link, file);
    QList<ReaderReport> reports;
    for (uint8_t address : qAsConst(m_addresses)) {
        if (!link.isOpen()) {
            reports.append(
                    ReaderReport::notContacted(address, m_parser.value(QStringLiteral("device"))));
            message(reports.last().message.local);
        } else {
            reports.append(writeToReader(link, address, file));
        }
        printReport(reports.last());
    }
    return finishReports(reports);
}

// After its reset the reader moves to the file's address: another reader there already would
// leave two on one address, and neither of them reachable alone.
bool TagvaneCtl::addressIsFree(UARTCommunicator &link, const ConfigurationFile &file)
{
    const uint8_t target = uint8_t(file.config.busAddress);
    if (!file.hasAddress || target == m_addresses.first()
        || m_parser.isSet(QStringLiteral("force")))
        return true;
    BusScanner scanner(&link);
    scanner.setWait(qMin(m_timeoutMs, ProbeWaitMs) + link.roundTripMs());
    connect(this, &TagvaneCtl::interruptRequested, &scanner, &BusScanner::stop);
    if (!scanner.answers(target))
        return true;
    fail(BadCommandLine, QStringLiteral("address-taken"), ToolText::of([&] {
             return tr("%1: something already answers at %2, the file's new address; nothing was "
                       "written. --force writes it anyway.")
                     .arg(readerName(m_addresses.first()), readerName(target));
         }));
    return false;
}

void TagvaneCtl::warnOfKeysOnNetwork(const UARTCommunicator &link, const ConfigurationFile &file)
{
    if (ConfigFields::sectionsOf(file).keys && !link.keysExposedWarning().isEmpty())
        message(link.keysExposedWarning());
}

ReaderReport TagvaneCtl::writeToReader(UARTCommunicator &link, uint8_t address,
                                       const ConfigurationFile &file)
{
    ReaderReport report;
    report.address = address;
    ReaderSession session(&link, address);
    session.setTimeout(m_timeoutMs);
    ReaderConfig before;
    ReaderSequence firstRead = ReaderSequence::read();
    QString malformed;
    ReaderSession::Result result = session.read(firstRead, before, &malformed);
    if (result != ReaderSession::Done)
        return sessionFailure(report, session, result);
    const WriteSections sections = ConfigFields::sectionsOf(file);
    const ReaderConfig wanted = overlaid(before, file);
    if (m_parser.isSet(QStringLiteral("dry-run"))) {
        report.result = QStringLiteral("dry-run");
        report.changes = ConfigFields::changes(before, wanted, sections);
        return report;
    }
    QString error;
    if (m_parser.isSet(QStringLiteral("backup")) && !backUp(address, before, malformed, report)) {
        return report;
    }
    ReaderSequence write = ReaderSequence::write(wanted, sections);
    result = session.run(write);
    report.steps = write;
    if (result != ReaderSession::Done)
        return sessionFailure(report, session, result);
    if (m_parser.isSet(QStringLiteral("no-verify"))) {
        report.result = QStringLiteral("not-verified");
        return report;
    }
    ReaderConfig after;
    result = session.read(after);
    if (result != ReaderSession::Done)
        return sessionFailure(report, session, result);
    // New connectivity values wait for the reader's reset; they are named as pending.
    const WriteSections settled {false, true, true, true};
    report.changes = ConfigFields::changes(before, after, settled);
    const WriteSections connectivity {sections.connectivity, false, false, false};
    report.pendingChanges = ConfigFields::changes(before, wanted, connectivity);
    // The reader reports new connectivity values as soon as it took them, before the reset
    // that puts them to use: one it did not take is caught here, not after a power cycle.
    const QStringList unmet = ConfigFields::differences(wanted, after, sections);
    for (const QString &field : unmet)
        message(tr("%1: read back differs from what was written (written → read): %2")
                        .arg(readerName(address), field));
    if (!unmet.isEmpty())
        report.fail(ReadBackDiffers, QStringLiteral("read-back-differs"), ToolText::of([&] {
                        return ConfigFields::differences(wanted, after, sections)
                                .join(QStringLiteral("; "));
                    }));
    return report;
}

// A backup must hold only what the reader said: a connectivity reply this program cannot read
// would be saved as defaults the reader never had, and written back later as if they were its.
bool TagvaneCtl::backUp(uint8_t address, const ReaderConfig &config, const QString &malformed,
                        ReaderReport &report)
{
    if (!malformed.isNull() && !m_parser.isSet(QStringLiteral("force"))) {
        report.fail(NoReader, QStringLiteral("no-backup"), ToolText::of([&] {
                        return tr("%1: the reader's connectivity reply \"%2\" cannot be read, so "
                                  "no backup "
                                  "and nothing was written; --force backs up the rest without it.")
                                .arg(readerName(address), ConfigFields::visibleText(malformed));
                    }));
        message(report.message.local);
        return false;
    }
    ToolText error;
    if (!saveBackup(address, config, malformed.isNull(), error)) {
        report.fail(BadCommandLine, QStringLiteral("no-backup"), error);
        message(error.local);
        return false;
    }
    return true;
}

void TagvaneCtl::printReport(const ReaderReport &report)
{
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
    const bool withKeys = m_parser.isSet(QStringLiteral("keys"));
    QJsonArray readers;
    for (const ReaderReport &report : reports)
        readers.append(report.toJson(withKeys));
    m_document.insert(QStringLiteral("readers"), readers);
    return worst;
}

// The worst code of the reports and `worst`; the first report with it is the cause a script is
// told of, unless one was told already.
int TagvaneCtl::worstOf(const QList<ReaderReport> &reports, int worst)
{
    for (const ReaderReport &report : reports)
        worst = qMax(worst, report.exitCode);
    for (const ReaderReport &report : reports) {
        if (report.exitCode == worst && worst != Done && m_errorKind.isEmpty()) {
            m_errorKind = report.result;
            m_errorMessage = report.message.english;
        }
    }
    return worst;
}

// The reader's configuration just before the write, so a wrong file can be undone by hand.
bool TagvaneCtl::saveBackup(uint8_t address, const ReaderConfig &config, bool withConnectivity,
                            ToolText &error)
{
    const ToolText cause = ToolText::once([&] {
        QString why;
        return BackupFile::save(m_parser.value(QStringLiteral("backup")),
                                m_parser.value(QStringLiteral("device")), address, config,
                                withConnectivity, m_parser.isSet(QStringLiteral("keys")), why)
                ? QString()
                : why;
    });
    if (cause.isEmpty())
        return true;
    error = ToolText::of([&] {
        return tr("%1: no backup, so nothing was written: %2")
                .arg(readerName(address), cause.asArgument());
    });
    return false;
}

int TagvaneCtl::commissionReaders()
{
    ConfigurationFile file;
    if (!loadFile(file))
        return BadCommandLine;
    Commissioner::Plan plan;
    ToolText error;
    if (!parseCommissionOptions(plan, error))
        return usageError(error);
    if (m_parser.isSet(QStringLiteral("dry-run")))
        return commissionDryRun(plan, file);
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    // The commissioner waits for power cycles with the port open and stops by itself.
    m_link = nullptr;
    warnOfKeysOnNetwork(link, file);
    Commissioner commissioner(&link, plan);
    connect(this, &TagvaneCtl::interruptRequested, &commissioner, &Commissioner::stop);
    ProgressLine progress(stderr, plan.count);
    if (m_trace)
        progress.silence();
    connect(&commissioner, &Commissioner::notice, this, [&](const QString &text) {
        progress.finish();
        message(text);
    });
    connect(&commissioner, &Commissioner::waiting, this, [&](uint8_t address, qint64 leftMs) {
        progress.showText(
                tr("waiting for a reader at %1, %2 s left")
                        .arg(readerName(address), QString::number((leftMs + 999) / 1000)));
    });
    QList<ReaderReport> reports;
    int commissioned = 0;
    connect(&commissioner, &Commissioner::finished, this, [&](const Commissioner::Result &result) {
        progress.finish();
        reports.append(ReaderReport::fromCommissioning(result));
        printReport(reports.last());
        if (result.failed())
            return;
        ++commissioned;
        if (!m_json)
            m_out << readerName(result.address) << ": " << tr("commissioned") << '\n';
        m_out.flush();
    });
    commissioner.run(file);
    progress.finish();
    message(tr("%1 of %2 readers commissioned.").arg(commissioned).arg(plan.count));
    return finishReports(reports);
}

// What the first new reader would be given: read at the factory address, nothing written.
int TagvaneCtl::commissionDryRun(const Commissioner::Plan &plan, const ConfigurationFile &file)
{
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    ReaderReport report;
    report.address = plan.factoryAddress;
    ReaderSession session(&link, plan.factoryAddress);
    session.setTimeout(m_timeoutMs);
    ReaderConfig before;
    const ReaderSession::Result result = session.read(before);
    if (result != ReaderSession::Done) {
        sessionFailure(report, session, result);
    } else {
        ReaderConfig wanted = overlaid(before, file);
        wanted.busAddress = plan.first;
        WriteSections sections = ConfigFields::sectionsOf(file);
        sections.connectivity = true;
        report.result = QStringLiteral("dry-run");
        report.changes = ConfigFields::changes(before, wanted, sections);
    }
    printReport(report);
    return finishReports({report});
}

bool TagvaneCtl::parseCommissionOptions(Commissioner::Plan &plan, ToolText &error)
{
    if (!m_parser.isSet(QStringLiteral("first"))) {
        error = ToolText::of(
                [&] { return tr("No address for the first reader: use --first ADDR."); });
        return false;
    }
    int factory = 0;
    int seconds = 0;
    const QString firstText = m_parser.value(QStringLiteral("first"));
    const QString factoryText = m_parser.value(QStringLiteral("factory"));
    const QString countText = m_parser.value(QStringLiteral("count"));
    const QString waitText = m_parser.value(QStringLiteral("wait"));
    const QString timeoutText = m_parser.value(QStringLiteral("wait-timeout"));
    if (!parseReaderAddress(firstText, &plan.first))
        error = ToolText::of([&] { return tr("Invalid address %1").arg(firstText); });
    else if (!parseReaderAddress(factoryText, &factory))
        error = ToolText::of([&] { return tr("Invalid address %1").arg(factoryText); });
    else if (!parsePositive(countText, &plan.count))
        error = ToolText::of([&] { return tr("Invalid count %1").arg(countText); });
    else if (!parsePositive(waitText, &plan.pollWaitMs))
        error = ToolText::of([&] { return tr("Invalid wait %1").arg(waitText); });
    else if (!parsePositive(timeoutText, &seconds))
        error = ToolText::of([&] { return tr("Invalid wait timeout %1").arg(timeoutText); });
    else
        error = ToolText::of(
                [&] { return Commissioner::rangeError(plan.first, plan.count, factory); });
    plan.port = m_parser.value(QStringLiteral("device"));
    plan.factoryLine = m_portParameters;
    plan.factoryAddress = uint8_t(factory);
    plan.replyTimeoutMs = m_timeoutMs;
    plan.waitTimeoutMs = qint64(seconds) * 1000;
    return error.isEmpty();
}

int TagvaneCtl::upgradeFirmware()
{
    if (m_addresses.size() != 1)
        return usageError(ToolText::of([&] { return tr("firmware takes one address."); }));
    const bool dryRun = m_parser.isSet(QStringLiteral("dry-run"));
    if (!dryRun && !m_parser.isSet(QStringLiteral("yes")))
        return usageError(ToolText::of([&] {
            return tr("The reader leaves normal operation until a firmware image is "
                      "loaded. Please consult the manual and the update repository "
                      "first; add --yes to go ahead.");
        }));
    UARTCommunicator link;
    if (!openLink(link))
        return PortFailed;
    const uint8_t address = m_addresses.first();
    m_document.insert(QStringLiteral("address"), readerName(address));
    // The hand-off has no reply of its own: without a reader there, "sent" would mean nothing.
    BusScanner scanner(&link);
    scanner.setWait(qMin(m_timeoutMs, ProbeWaitMs) + link.roundTripMs());
    connect(this, &TagvaneCtl::interruptRequested, &scanner, &BusScanner::stop);
    if (!scanner.answers(address))
        return fail(NoReader, QStringLiteral("no-reply"), ToolText::of([&] {
                        return tr("%1: no reader answers, so nothing was sent.")
                                .arg(readerName(address));
                    }));
    if (dryRun) {
        m_document.insert(QStringLiteral("result"), QStringLiteral("dry-run"));
        if (!m_json)
            m_out << readerName(address) << ": " << tr("answers; boot-loader command not sent")
                  << '\n';
        return Done;
    }
    ReaderSession session(&link, address);
    if (!session.startFirmwareUpgrade())
        return fail(PortFailed, QStringLiteral("port-lost"), ToolText::of([&] {
                        return tr("%1: the command could not be sent.").arg(readerName(address));
                    }));
    m_document.insert(QStringLiteral("result"), QStringLiteral("sent"));
    if (!m_json)
        m_out << readerName(address) << ": " << tr("boot-loader command sent") << '\n';
    return Done;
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
void TagvaneCtl::message(const QString &text)
{
    // The frames that led to the message come before it.
    if (m_trace)
        m_trace->flush();
    m_err << QCoreApplication::applicationName() << ": " << ConfigFields::visibleText(text) << '\n';
    m_err.flush();
}

QString TagvaneCtl::readerName(uint8_t address) const
{
    return ConfigurationFileFormat::addressText(address);
}
