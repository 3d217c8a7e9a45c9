#include "tagvanectl.h"

// Commissioning from the command line: its options, its dry run, and the run itself.

#include "configfields.h"
#include "configurationfile.h"
#include "connectionoptions.h"
#include "frametrace.h"
#include "progressline.h"
#include "uartcommunicator.h"
#include "writeplan.h"

#include <QEventLoop>

#include <cstdio>

using namespace ReaderCommands;

namespace {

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

} // namespace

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
    int code = Done;
    // The tool's run returns its exit code; until it runs by signals itself, it waits here.
    QEventLoop running;
    connect(&commissioner, &Commissioner::done, this, [&] {
        progress.finish();
        message(tr("%1 of %2 readers commissioned.").arg(commissioned).arg(plan.count));
        code = finishReports(reports);
        running.quit();
    });
    commissioner.start(file);
    running.exec();
    return code;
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
        WritePlan write = WritePlan::fromFile(before, plan.factoryAddress, file);
        for (const QString &text : write.droppedKeysText(readerName(plan.factoryAddress)))
            message(text);
        write.wanted.busAddress = plan.first;
        write.sections.connectivity = true;
        report.result = QStringLiteral("dry-run");
        report.changes = ConfigFields::changes(before, write.wanted, write.sections);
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
