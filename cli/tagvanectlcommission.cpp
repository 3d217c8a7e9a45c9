/*
 * Commissioning loads the configuration file, turns the options into a Commissioner::Plan, and
 * then takes one of two paths. The dry run reads one reader at the factory address and shows what
 * it would be given. The real run hands the opened link to a Commissioner, which reports each
 * reader through finished, handled by commissioned, and the whole run through done.
 * m_readerStarted is shared by those handlers: set before the run and moved on after each reader,
 * it gives every report its time span. m_progress must exist before start, since every handler
 * writes through it.
 */
#include "tagvanectl.h"

// Commissioning from the command line: its options, its dry run, and the run itself.

#include "configfields.h"
#include "configurationfile.h"
#include "connectionoptions.h"
#include "frametrace.h"
#include "progressline.h"
#include "uartcommunicator.h"
#include "writeplan.h"

#include <QDateTime>

#include <cstdio>

using namespace ReaderCommands;

namespace {

// A bus address a reader can have: 255 reaches every reader at once.
bool parseReaderAddress(const QString &text, int *address)
{
    // The text is trimmed first, so surrounding spaces pass. An address that parses but exceeds
    // MaxBusAddress is refused like one that does not parse.
    return parseAddress(text.trimmed(), address) && *address <= MaxBusAddress;
}

// Base 10 only, so "0x10" fails. Zero, negatives and non-numbers fail: "3" gives 3 and true, "0"
// gives 0 and false, and *value is written even on failure.
bool parsePositive(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok && *value > 0;
}

} // namespace

void TagvaneCtl::commissionReaders()
{
    // The file is loaded first, so a bad file ends the run before the options are checked. The
    // options are parsed only inside the callback, once m_file holds the file.
    loadFile([this] {
        Commissioner::Plan plan;
        ToolText error;
        if (!parseCommissionOptions(plan, error)) {
            end(usageError(error));
            return;
        }
        if (m_parser.isSet(QStringLiteral("dry-run"))) {
            commissionDryRun(plan);
            return;
        }
        newLink();
        openLink([this, plan] { commission(plan); });
    });
}

void TagvaneCtl::commission(const Commissioner::Plan &plan)
{
    UARTCommunicator *link = m_link;
    // The commissioner waits for power cycles with the port open and stops by itself.
    m_link = nullptr;
    warnOfKeysOnNetwork(*link, m_file);
    auto *commissioner = new Commissioner(link, plan, m_run);
    connect(this, &TagvaneCtl::interruptRequested, commissioner, &Commissioner::stop);
    // Created before start, since the notice, waiting and finished handlers all call it;
    // plan.count is the total it counts towards.
    m_progress = std::make_unique<ProgressLine>(stderr, plan.count);
    if (!m_traces.isEmpty())
        m_progress->silence();
    connect(commissioner, &Commissioner::notice, this, [this](const QString &text) {
        m_progress->finish();
        message(text);
    });
    connect(commissioner, &Commissioner::waiting, this, [this](uint8_t address, qint64 leftMs) {
        // leftMs is rounded up to whole seconds: 1 ms and 1000 ms both show 1 s, and 1001 ms shows
        // 2 s. So 0 s appears only once no time is left.
        m_progress->showText(
                tr("waiting for a reader at %1, %2 s left")
                        .arg(readerName(address), QString::number((leftMs + 999) / 1000)));
    });
    connect(commissioner, &Commissioner::finished, this, &TagvaneCtl::commissioned);
    // Set just before start so that the first reader's span covers its wait too.
    m_readerStarted = QDateTime::currentDateTimeUtc();
    connect(commissioner, &Commissioner::done, this, [this, plan] {
        m_progress->finish();
        message(tr("%1 of %2 readers commissioned.").arg(m_commissioned).arg(plan.count));
        end(finishReports(m_reports));
    });
    commissioner->start(m_file);
}

void TagvaneCtl::commissioned(const Commissioner::Result &result)
{
    m_progress->finish();
    m_reports.append(ReaderReport::fromCommissioning(result));
    ReaderReport &report = m_reports.last();
    report.bus = m_parser.value(QStringLiteral("device"));
    // Each reader's time runs from the end of the one before: its wait for the power cycle too.
    report.started = m_readerStarted;
    report.ended = QDateTime::currentDateTimeUtc();
    m_readerStarted = report.ended;
    // Only a report that stopped after the user's interrupt is marked as interrupted; other stops
    // keep their own result.
    if (m_interrupted && m_reports.last().result == QLatin1String("stopped"))
        m_reports.last().interrupt();
    printReport(m_reports.last());
    // A failed reader is still printed by printReport, but it is neither counted in m_commissioned
    // nor given the commissioned line.
    if (result.failed())
        return;
    ++m_commissioned;
    if (!m_json)
        m_out << readerName(result.address) << ": " << tr("commissioned") << '\n';
    m_out.flush();
}

// What the first new reader would be given: read at the factory address, nothing written.
void TagvaneCtl::commissionDryRun(const Commissioner::Plan &plan)
{
    newLink();
    openLink([this, plan] {
        m_readerStarted = QDateTime::currentDateTimeUtc();
        auto *session = new ReaderSession(m_link, plan.factoryAddress, m_run);
        session->setTimeout(m_timeoutMs);
        connect(session, &ReaderSession::finished, this,
                [this, session, plan](ReaderSession::Result result) {
                    dryRunRead(*session, result, plan);
                });
        session->startRead();
    });
}

void TagvaneCtl::dryRunRead(const ReaderSession &session, ReaderSession::Result result,
                            const Commissioner::Plan &plan)
{
    ReaderReport report;
    report.address = plan.factoryAddress;
    report.bus = m_parser.value(QStringLiteral("device"));
    report.started = m_readerStarted;
    report.ended = QDateTime::currentDateTimeUtc();
    // A read that did not finish becomes a failure report, and nothing is compared.
    if (result != ReaderSession::Done) {
        sessionFailure(report, session, result);
    } else {
        const ReaderConfig &before = session.config();
        WritePlan write = WritePlan::fromFile(before, plan.factoryAddress, m_file);
        for (const QString &text : write.droppedKeysText(readerName(plan.factoryAddress)))
            message(text);
        // The file's own address is replaced by plan.first and the connectivity section is forced
        // on. This way the address change shows among the changes even when the file has no
        // connectivity section.
        write.wanted.busAddress = plan.first;
        write.sections.connectivity = true;
        report.result = QStringLiteral("dry-run");
        report.changes = ConfigFields::changes(before, write.wanted, write.sections);
        // The exit code is WouldChange only when something differs; an identical reader keeps the
        // report's default code.
        if (!report.changes.isEmpty())
            report.exitCode = WouldChange;
    }
    printReport(report);
    end(finishReports({report}));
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
    // The checks run in order and the first failure sets the error. Only when all of them parse
    // does rangeError judge first, count and factory together, and an empty text from it means the
    // plan holds.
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
    plan.factoryLine = m_portLine;
    plan.factoryAddress = uint8_t(factory);
    plan.replyTimeoutMs = m_timeoutMs;
    // Widened to qint64 before multiplying: 3,000,000 s is 3,000,000,000 ms, past the largest int.
    plan.waitTimeoutMs = qint64(seconds) * 1000;
    return error.isEmpty();
}
