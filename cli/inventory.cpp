#include "inventory.h"

#include "busscanner.h"
#include "linesettings.h"
#include "progressline.h"
#include "readerlist.h"
#include "tagvanectl.h"
#include "uartcommunicator.h"

#include <cstdio>

namespace {

const QString Group = QStringLiteral("RS485");

} // namespace

Inventory::Inventory(const Plan &plan, QObject *parent)
    : QObject(parent)
    , m_plan(plan)
{ }

QList<BusReport> Inventory::run()
{
    QList<BusReport> buses;
    QStringList devices;
    for (const QString &port : qAsConst(m_plan.ports)) {
        if (m_stopped)
            break;
        // One bus under two names, its device and its by-id link say, is looked at once.
        const QString device = StablePortName::devicePath(port);
        if (devices.contains(device))
            continue;
        devices << device;
        buses.append(survey(port));
        emit busFinished(buses.last());
    }
    return buses;
}

void Inventory::stop()
{
    m_stopped = true;
    if (m_scanner)
        m_scanner->stop();
    // A reader exchange under way ends as a lost port; nothing more goes out.
    if (m_link)
        m_link->close();
}

BusReport Inventory::survey(const QString &port)
{
    BusReport bus;
    bus.port = StablePortName::of(port, m_plan.byIdFolder);
    bus.device = StablePortName::devicePath(port);
    bus.line = LineSettings::fromParameters(m_plan.line, Group).shortForm();
    UARTCommunicator link;
    if (!open(link, port, bus))
        return bus;
    const QList<uint8_t> found = scan(link);
    if (!link.isOpen() && !m_stopped) {
        bus.fail(TagvaneCtl::PortFailed, QStringLiteral("port-lost"),
                 ToolText::of([&] { return tr("%1 went away during the scan.").arg(bus.port); }));
        emit notice(bus.message.local);
    } else if (found.isEmpty() && !m_stopped) {
        bus.fail(TagvaneCtl::NoReader, QStringLiteral("no-reader"),
                 ToolText::of([&] { return tr("%1: no reader answered.").arg(bus.port); }));
        emit notice(bus.message.local);
    }
    ReaderList list(&link, bus.port);
    list.setTimeout(m_plan.timeoutMs);
    if (!m_plan.folder.isEmpty())
        list.setOutputFolder(m_plan.folder, m_plan.withKeys);
    connect(&list, &ReaderList::notice, this, &Inventory::notice);
    bus.readers = list.run(found);
    // The readers after it say so one by one; the bus says it once.
    if (!link.isOpen() && !m_stopped && bus.status == QLatin1String("done"))
        bus.fail(TagvaneCtl::PortFailed, QStringLiteral("port-lost"), ToolText::of([&] {
                     return tr("%1 went away while its readers were read.").arg(bus.port);
                 }));
    return bus;
}

bool Inventory::open(UARTCommunicator &link, const QString &port, BusReport &bus)
{
    connect(&link, &UARTCommunicator::lineRefused, this, &Inventory::notice);
    connect(&link, &UARTCommunicator::echoRecognised, this,
            [this] { emit notice(tr("the adapter echoes what it sends")); });
    if (!link.open(port, m_plan.line)) {
        bus.fail(TagvaneCtl::PortFailed, QStringLiteral("port-failed"), ToolText::of([&] {
                     return tr("Cannot open %1: %2").arg(bus.port, link.openFailureText());
                 }));
        emit notice(bus.message.local);
        return false;
    }
    emit linkOpened(&link);
    if (!link.openNotice().isEmpty())
        emit notice(link.openNotice());
    link.setBaud(m_plan.line.value(Group + QStringLiteral("/Baud")).toInt());
    m_link = &link;
    return true;
}

QList<uint8_t> Inventory::scan(UARTCommunicator &link)
{
    BusScanner scanner(&link);
    m_scanner = &scanner;
    scanner.setWait(m_plan.waitMs);
    scanner.setTimeout(m_plan.timeoutMs);
    ProgressLine progress(stderr, m_plan.last - m_plan.first + 1);
    if (!m_plan.progress)
        progress.silence();
    connect(&scanner, &BusScanner::probed, this,
            [&](int address, int found) { progress.show(address - m_plan.first + 1, found); });
    const QList<uint8_t> found = scanner.probe(m_plan.first, m_plan.last);
    progress.finish();
    return found;
}
