/*
 * Lists the system's serial ports, scans one bus across a sweep of line speeds, and takes an
 * inventory of one or more buses. parseScanOptions fills the rates, address range and wait that
 * the scan and the inventory both use. The scan opens the command's port at the first rate it
 * takes, skipping refused rates, then hands the open link to a RateScan. That scan's signals feed
 * skipRate, listReader and scanFinished, which gather m_skipped and m_listed and choose the exit
 * code. The inventory runs an Inventory job over the named or found ports, and finishBuses folds
 * each bus's outcome into the document and the exit code.
 */
#include "tagvanectl.h"

// The commands that look at whole buses: the ports, the scan and the inventory.

#include "busreport.h"
#include "busscanner.h"
#include "configfields.h"
#include "connectionoptions.h"
#include "frametrace.h"
#include "inventory.h"
#include "linesettings.h"
#include "portsettings.h"
#include "ratescan.h"
#include "stableportname.h"
#include "uartcommunicator.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSerialPortInfo>

using namespace ReaderCommands;

namespace {

// The --baud value that selects every standard rate instead of a comma-separated list.
const QString AllRates = QStringLiteral("all");

// Gives four hex digits each for vendor and product, e.g. vendor 0x1a and product 0x2b give
// "001a:002b", and an empty text when either is unknown.
QString usbIds(const QSerialPortInfo &info)
{
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return QString();
    return QStringLiteral("%1:%2")
            .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
            .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
}

// Both the JSON listing and the text columns of listPorts read from this object, so the two forms
// always carry the same fields.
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

} // namespace

// Returns false at the first bad value with `error` set; fields checked before it may already be
// overwritten.
bool TagvaneCtl::parseScanOptions(ToolText &error)
{
    const QString baudText = m_parser.value(QStringLiteral("baud")).trimmed();
    // Cleared first so a second parse does not add to the rates of the first.
    m_scanRates.clear();
    if (baudText == AllRates)
        m_scanRates = standardBaudrates();
    for (const QString &item : baudText.split(QLatin1Char(','))) {
        // With "all" the split yields that single item, so the loop ends before parsing it.
        if (baudText == AllRates)
            break;
        bool ok = false;
        const int rate = item.trimmed().toInt(&ok, 10);
        // An empty item such as the middle of "9600,,19200", or an empty --baud, is reported as
        // empty rather than as an invalid rate.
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
        // Duplicates are dropped keeping the first order: "9600,19200,9600" gives 9600, 19200.
        if (!m_scanRates.contains(rate))
            m_scanRates.append(rate);
    }
    const QString fromText = m_parser.value(QStringLiteral("from"));
    const QString toText = m_parser.value(QStringLiteral("to"));
    // Addresses run from zero to MaxBusAddress; a value that does not parse or lies above is
    // rejected.
    if (!parseAddress(fromText.trimmed(), &m_scanFrom) || m_scanFrom > MaxBusAddress) {
        error = ToolText::of([&] { return tr("Invalid address %1").arg(fromText); });
        return false;
    }
    if (!parseAddress(toText.trimmed(), &m_scanTo) || m_scanTo > MaxBusAddress) {
        error = ToolText::of([&] { return tr("Invalid address %1").arg(toText); });
        return false;
    }
    // Equal bounds are allowed and scan a single address.
    if (m_scanFrom > m_scanTo) {
        error = ToolText::of(
                [&] { return tr("--from %1 comes after --to %2.").arg(fromText, toText); });
        return false;
    }
    const QString waitText = m_parser.value(QStringLiteral("wait"));
    bool ok = false;
    m_scanWaitMs = waitText.toInt(&ok, 10);
    // The wait must be a positive number of milliseconds.
    if (!ok || m_scanWaitMs <= 0) {
        error = ToolText::of([&] { return tr("Invalid wait %1").arg(waitText); });
        return false;
    }
    return true;
}

// Ends with Done even when the system lists no port.
void TagvaneCtl::listPorts()
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    if (m_json) {
        QJsonArray array;
        for (const QSerialPortInfo &info : ports)
            array.append(portObject(info));
        m_document.insert(QStringLiteral("ports"), array);
        end(Done);
        return;
    }
    for (const QSerialPortInfo &info : ports) {
        const QJsonObject port = portObject(info);
        QStringList columns;
        for (const char *key :
             {"name", "path", "description", "manufacturer", "serialNumber", "usb", "byId"}) {
            const QString value = port.value(QLatin1String(key)).toString();
            // A missing field becomes "-" so every line has the same number of tab-separated
            // columns.
            columns << (value.isEmpty() ? QStringLiteral("-") : value);
        }
        m_out << columns.join(QLatin1Char('\t')) << '\n';
    }
    end(Done);
}

// Creates the command's port, then starts the sweep at its first rate.
void TagvaneCtl::scanBus()
{
    newLink();
    openSweepAt(0);
}

// Opens the port at the first rate of the sweep its line takes, from `rateIndex` on; the rates
// refused on the way are skipped, all of them when it took none (it stays closed then).
void TagvaneCtl::openSweepAt(int rateIndex)
{
    // Past the last rate, every rate was refused, so scanFinished sees as many skipped lines as
    // rates and reports port-failed; e.g. rates 9600 and 19200 both refused give two skips out of
    // two.
    if (rateIndex >= m_scanRates.size()) {
        scanFinished(false, false);
        return;
    }
    // openLink opens at m_portLine, so the rate tried is set there first.
    m_portLine.baud = quint32(m_scanRates.at(rateIndex));
    // A refused rate is recorded and the next one tried, so the sweep moves on through these
    // callbacks until a rate opens or none is left.
    openLink([this, rateIndex] { sweepOpened(rateIndex); },
             [this, rateIndex] {
                 skipRate(rateIndex);
                 openSweepAt(rateIndex + 1);
             });
}

void TagvaneCtl::sweepOpened(int rateIndex)
{
    // Each refusal is named once, in the listing of the rate it skips.
    disconnect(m_link, &UARTCommunicator::lineRefused, this, &TagvaneCtl::message);
    // The scan starts at the rate that opened; rates before it were already recorded as skipped.
    RateScan::Plan plan;
    plan.rates = m_scanRates;
    plan.first = m_scanFrom;
    plan.last = m_scanTo;
    plan.waitMs = m_scanWaitMs;
    plan.timeoutMs = m_timeoutMs;
    // The progress line is shown only when no frame trace is active.
    plan.progress = m_traces.isEmpty();
    auto *scan = new RateScan(m_link, plan, m_run);
    connect(this, &TagvaneCtl::interruptRequested, scan, &RateScan::stop);
    connect(scan, &RateScan::rateSkipped, this, &TagvaneCtl::skipRate);
    connect(scan, &RateScan::readerFound, this, &TagvaneCtl::listReader);
    // The scan's own state tells scanFinished whether it was stopped or lost the port.
    connect(scan, &RateScan::finished, this,
            [this, scan] { scanFinished(scan->isStopped(), scan->portLost()); });
    scan->start(rateIndex);
}

LineSettings TagvaneCtl::lineAt(int rateIndex) const
{
    // A copy, so m_portLine keeps its own speed; e.g. rateIndex 1 of 9600, 19200 gives the line
    // settings at 19200.
    PortLine line = m_portLine;
    line.baud = quint32(m_scanRates.at(rateIndex));
    return line.settings();
}

// A rate the line did not take is never scanned: nothing heard meanwhile would be at it.
void TagvaneCtl::skipRate(int rateIndex)
{
    const LineSettings settings = lineAt(rateIndex);
    // The reason is read from the link, so this must run while the link still holds the refusal of
    // this rate.
    const ToolText reason = ToolText::of([&] { return m_link->lineRefusal(); });
    QJsonObject skipped = BusReport::lineJson(settings);
    // The document keeps the English reason and the text output the local one.
    skipped.insert(QStringLiteral("reason"), reason.english);
    m_skipped.append(skipped);
    if (m_json)
        return;
    const QString text = tr("skipped: %1").arg(reason.local);
    m_out << "-  " << settings.shortForm() << "  " << ConfigFields::visibleText(text) << '\n';
    m_out.flush();
}

// Each reader is printed as soon as it is named.
void TagvaneCtl::listReader(int rateIndex, int address, bool asked,
                            const std::optional<QString> &identification)
{
    const LineSettings settings = lineAt(rateIndex);
    // A reader that was asked and answered shows its identification, one asked without answer the
    // scanner's unanswered text, and one never asked "not identified".
    const ToolText text = ToolText::of([&] {
        return asked ? identification.value_or(BusScanner::unansweredText()) : tr("not identified");
    });
    const QString name = readerName(uint8_t(address));
    QJsonObject reader = BusReport::lineJson(settings);
    reader.insert(QStringLiteral("address"), name);
    reader.insert(QStringLiteral("bus"), m_parser.value(QStringLiteral("device")));
    reader.insert(QStringLiteral("identified"), asked);
    // What the reader said, or null: a person's "no answer" is no identification.
    reader.insert(QStringLiteral("identification"),
                  identification ? QJsonValue(*identification) : QJsonValue(QJsonValue::Null));
    reader.insert(QStringLiteral("at"), ReaderReport::timeText(QDateTime::currentDateTimeUtc()));
    m_listed.append(reader);
    // Every reader is streamed as found, in either output mode.
    streamReader(reader);
    if (m_json)
        return;
    m_out << name << "  " << settings.shortForm() << "  " << ConfigFields::visibleText(text.local)
          << '\n';
    // Flushed so each reader appears as soon as it is found.
    m_out.flush();
}

void TagvaneCtl::scanFinished(bool stopped, bool portLost)
{
    // A stop only adds a message; the outcome is still chosen from what was found.
    if (stopped)
        message(tr("Scan stopped."));
    // Readers and skipped lines go into the document before any outcome is chosen, so a failed
    // scan still shows them.
    m_document.insert(QStringLiteral("readers"), m_listed);
    m_document.insert(QStringLiteral("skipped"), m_skipped);
    const QString port = m_parser.value(QStringLiteral("device"));
    // What was found is shown; the port went away, as the exit code says for every command.
    if (portLost && !m_interrupted)
        end(fail(PortFailed, QStringLiteral("port-lost"),
                 ToolText::of([&] { return tr("%1 went away during the scan.").arg(port); })));
    else if (m_skipped.size() == m_scanRates.size())
        end(fail(PortFailed, QStringLiteral("port-failed"), ToolText::of([&] {
                     return tr("%1 took none of the line speeds asked for.").arg(port);
                 })));
    else if (m_listed.isEmpty())
        end(fail(NoReader, QStringLiteral("no-reader"),
                 ToolText::of([&] { return tr("No reader answered."); })));
    else
        end(Done);
}

void TagvaneCtl::takeInventory()
{
    Inventory::Plan plan;
    // Ports named with --device come first and the system's ports are appended after them.
    plan.ports = m_parser.values(QStringLiteral("device"));
    if (m_parser.isSet(QStringLiteral("all-ports"))) {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            plan.ports << info.systemLocation();
        // Only fails when no port was named and the system lists none.
        if (plan.ports.isEmpty()) {
            end(fail(PortFailed, QStringLiteral("no-port"),
                     ToolText::of([] { return tr("The system lists no port."); })));
            return;
        }
    }
    plan.jobs = m_jobs;
    plan.line = m_portLine;
    plan.first = m_scanFrom;
    plan.last = m_scanTo;
    plan.waitMs = m_scanWaitMs;
    // With --verbose no progress line is drawn.
    plan.progress = !m_parser.isSet(QStringLiteral("verbose"));
    startInventory(plan);
}

// What every inventory takes from the options, its buses named or found: the reply time,
// keys, and the folder its readers' files go to.
void TagvaneCtl::startInventory(Inventory::Plan plan)
{
    plan.timeoutMs = m_timeoutMs;
    plan.withKeys = m_parser.isSet(QStringLiteral("keys"));
    if (m_parser.isSet(QStringLiteral("output"))) {
        plan.folder = m_parser.value(QStringLiteral("output"));
        // -o must name an existing folder; anything else is a usage error before any port opens.
        if (!QFileInfo(plan.folder).isDir()) {
            end(usageError(
                    ToolText::of([&] { return tr("-o %1 is no folder.").arg(plan.folder); })));
            return;
        }
    }
    runInventory(plan);
}

void TagvaneCtl::runInventory(const Inventory::Plan &plan)
{
    // Owned by m_run, like the other jobs of the command.
    auto *inventory = new Inventory(plan, m_run);
    connect(this, &TagvaneCtl::interruptRequested, inventory, &Inventory::stop);
    connect(inventory, &Inventory::notice, this, &TagvaneCtl::message);
    // Every link the inventory opens is traced and watched for keys crossing the bus.
    connect(inventory, &Inventory::linkOpened, this, [this](UARTCommunicator *link) {
        traceLink(*link);
        m_keysNotice.watch(link);
    });
    connect(inventory, &Inventory::readerFinished, this, [this](const ReaderReport &report) {
        // Each reader is streamed as it finishes, with its keys only under --keys.
        streamReader(BusReport::readerJson(report, m_parser.isSet(QStringLiteral("keys"))));
    });
    connect(inventory, &Inventory::busFinished, this, [this](const BusReport &bus) {
        // In text mode a bus's lines are printed when that bus finishes; with --json only the
        // final document carries them.
        if (m_json)
            return;
        for (const QString &line : bus.lines())
            m_out << ConfigFields::visibleText(line) << '\n';
        m_out.flush();
    });
    connect(inventory, &Inventory::finished, this,
            [this, inventory] { end(finishBuses(inventory->buses())); });
    inventory->start();
}

int TagvaneCtl::finishBuses(const QList<BusReport> &buses)
{
    const bool withKeys = m_parser.isSet(QStringLiteral("keys"));
    int worst = Done;
    QJsonArray array;
    for (const BusReport &bus : buses) {
        // The worst outcome follows ExitCodes' order, not the largest number; e.g. one bus Done
        // and one NoReader give NoReader.
        worst = ExitCodes::worse(worst, bus.worstExitCode());
        array.append(bus.toJson(withKeys));
    }
    for (const BusReport &bus : buses) {
        // The error kind and message come from the first bus whose code equals the worst, unless
        // an error was already recorded.
        if (bus.exitCode == worst && worst != Done && m_errorKind.isEmpty()) {
            m_errorKind = bus.status;
            m_errorMessage = bus.message.english;
        }
        worstOf(bus.readers, worst);
    }
    m_document.insert(QStringLiteral("buses"), array);
    return worst;
}
