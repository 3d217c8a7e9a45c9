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
#include "progressline.h"
#include "stableportname.h"
#include "uartcommunicator.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSerialPortInfo>

#include <cstdio>

using namespace ReaderCommands;

namespace {

const QString AllRates = QStringLiteral("all");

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

} // namespace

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
    QJsonArray skipped;
    int first = 0;
    if (!openForSweep(link, first, skipped))
        return PortFailed;
    // Each refusal is named once, in the listing of the rate it skips.
    disconnect(&link, &UARTCommunicator::lineRefused, this, &TagvaneCtl::message);
    BusScanner scanner(&link);
    scanner.setWait(m_scanWaitMs);
    scanner.setTimeout(m_timeoutMs);
    connect(this, &TagvaneCtl::interruptRequested, &scanner, &BusScanner::stop);
    const int span = m_scanTo - m_scanFrom + 1;
    ProgressLine progress(stderr, span * m_scanRates.size());
    if (m_trace)
        progress.silence();
    QJsonArray readers;
    bool portLost = false;
    for (int i = first; i < m_scanRates.size() && !scanner.isStopped() && !portLost; ++i) {
        // The port stays open between speeds, so no other program can take it meanwhile.
        m_portParameters.insert(parameterKey("Baud"), m_scanRates.at(i));
        if (!link.applyBaud(m_scanRates.at(i)) && link.isOpen()) {
            progress.finish();
            skipRate(i, link, skipped);
            progress.show((i + 1) * span, readers.size());
            continue;
        }
        for (const QJsonValue reader : scanAtRate(scanner, i, readers.size(), progress))
            readers.append(reader);
        portLost = !link.isOpen();
    }
    progress.finish();
    if (scanner.isStopped())
        message(tr("Scan stopped."));
    m_document.insert(QStringLiteral("readers"), readers);
    m_document.insert(QStringLiteral("skipped"), skipped);
    // What was found is shown; the port went away, as the exit code says for every command.
    if (portLost && !m_interrupted)
        return fail(PortFailed, QStringLiteral("port-lost"), ToolText::of([&] {
                        return tr("%1 went away during the scan.")
                                .arg(m_parser.value(QStringLiteral("device")));
                    }));
    if (skipped.size() == m_scanRates.size())
        return fail(PortFailed, QStringLiteral("port-failed"), ToolText::of([&] {
                        return tr("%1 took none of the line speeds asked for.")
                                .arg(m_parser.value(QStringLiteral("device")));
                    }));
    if (readers.isEmpty())
        return fail(NoReader, QStringLiteral("no-reader"),
                    ToolText::of([&] { return tr("No reader answered."); }));
    return Done;
}

// Opens the port at the first rate of the sweep its line takes, from `rateIndex` on; the rates
// refused on the way are skipped, all of them when it took none (it stays closed then). False
// when it would not open for another reason.
bool TagvaneCtl::openForSweep(UARTCommunicator &link, int &rateIndex, QJsonArray &skipped)
{
    for (; rateIndex < m_scanRates.size(); ++rateIndex) {
        m_portParameters.insert(parameterKey("Baud"), m_scanRates.at(rateIndex));
        bool refused = false;
        if (openLink(link, &refused))
            return true;
        if (!refused)
            return false;
        skipRate(rateIndex, link, skipped);
    }
    return true;
}

// A rate the line did not take is never scanned: nothing heard meanwhile would be at it.
void TagvaneCtl::skipRate(int rateIndex, const UARTCommunicator &link, QJsonArray &skipped)
{
    const LineSettings settings = LineSettings::fromParameters(m_portParameters, parameterGroup());
    const ToolText reason = ToolText::of([&] { return link.lineRefusal(); });
    skipped.append(QJsonObject {{QStringLiteral("baud"), m_scanRates.at(rateIndex)},
                                {QStringLiteral("parity"), LineSettings::text(settings.parity)},
                                {QStringLiteral("stopBits"), LineSettings::text(settings.stopBits)},
                                {QStringLiteral("reason"), reason.english}});
    if (m_json)
        return;
    const QString text = tr("skipped: %1").arg(reason.local);
    m_out << "-  " << settings.shortForm() << "  " << ConfigFields::visibleText(text) << '\n';
    m_out.flush();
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
    const LineSettings settings = LineSettings::fromParameters(m_portParameters, parameterGroup());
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
    connect(&inventory, &Inventory::linkOpened, this, [this](UARTCommunicator *link) {
        traceLink(*link);
        m_keysNotice.watch(link);
    });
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
