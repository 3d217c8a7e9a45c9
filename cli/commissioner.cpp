#include "commissioner.h"

#include "busscanner.h"
#include "configfields.h"
#include "configurationfile.h"
#include "eventwait.h"
#include "linesettings.h"
#include "portdiagnosis.h"
#include "portsettings.h"
#include "readersession.h"
#include "tagvanectl.h"
#include "uartcommunicator.h"

#include <QDeadlineTimer>
#include <QSerialPort>

using namespace ReaderCommands;
using ConfigurationFileFormat::addressText;

namespace {

const QString Group = QStringLiteral("RS485");
// Polls go out this often while a reader is awaited, each waiting the plan's poll time.
constexpr int PollIntervalMs = 200;
// A reader that misses one probe is still there: an address counts as free only after these.
constexpr int TakenProbes = 3;

QString key(const char *name)
{
    return Group + QLatin1Char('/') + QLatin1String(name);
}

bool sameFraming(const QVariantHash &a, const QVariantHash &b)
{
    return a.value(key("Parity")) == b.value(key("Parity"))
            && a.value(key("StopBits")) == b.value(key("StopBits"));
}

QString seconds(qint64 ms)
{
    return QString::number((ms + 999) / 1000);
}

} // namespace

Commissioner::Commissioner(UARTCommunicator *link, const Plan &plan, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_plan(plan)
    , m_line(plan.factoryLine)
{ }

QVariantHash Commissioner::lineFor(const QVariantHash &base, const ReaderConfig &config)
{
    QVariantHash line = base;
    line.insert(key("Baud"), config.baudRate);
    line.insert(key("Parity"),
                LineSettings::portValue(LineSettings::parityFromReaderCode(config.parity)));
    line.insert(key("StopBits"),
                LineSettings::portValue(LineSettings::stopBitsFromReaderCode(config.stopBitsCode)));
    return line;
}

QList<ReaderReport> Commissioner::run(const ConfigurationFile &file)
{
    QList<ReaderReport> reports;
    for (int index = 0; index < m_plan.count && !m_stopped; ++index) {
        const ReaderReport report = commission(index, file);
        reports.append(report);
        emit finished(report);
        // A reader that took its address but reads back otherwise leaves the factory address
        // free for the next; any other failure leaves the bus in a state the user must see to.
        if (report.failed() && report.exitCode != TagvaneCtl::ReadBackDiffers)
            break;
    }
    return reports;
}

void Commissioner::stop()
{
    m_stopped = true;
    emit stopRequested();
}

ReaderReport Commissioner::commission(int index, const ConfigurationFile &file)
{
    ReaderReport report;
    report.address = uint8_t(m_plan.first + index);
    const QString factory = addressText(m_plan.factoryAddress);
    emit notice(tr("Reader %1 of %2: waiting for a new reader at %3, %4.")
                        .arg(index + 1)
                        .arg(m_plan.count)
                        .arg(factory, lineSettingsText(m_plan.factoryLine, Group)));
    if (!switchLine(report, m_plan.factoryLine))
        return report;
    if (!waitFor(m_plan.factoryAddress)) {
        failWait(report, ToolText::of([&] {
                     return tr("%1: no reader answered at %2 within %3 s.")
                             .arg(addressText(report.address), factory,
                                  seconds(m_plan.waitTimeoutMs));
                 }));
        return report;
    }
    // A file without line settings keeps the reader on the line it came with.
    const QVariantHash newLine
            = file.hasConnectivity ? lineFor(m_plan.factoryLine, file.config) : m_plan.factoryLine;
    // Checked at the line the new reader will use, where a reader already there would clash.
    if (!switchLine(report, newLine))
        return report;
    const bool taken = isTaken(report.address);
    if (!switchLine(report, m_plan.factoryLine))
        return report;
    if (taken) {
        fail(report, TagvaneCtl::BadCommandLine, QStringLiteral("address-taken"), ToolText::of([&] {
                 return tr("%1 already answers: another reader on the bus has that address. "
                           "Nothing was written to the new reader at %2.")
                         .arg(addressText(report.address), factory);
             }));
        return report;
    }
    return writeReader(report, file, newLine);
}

// The new reader's configuration goes out at the factory line; it answers at the new one only
// once its power has been cut.
ReaderReport Commissioner::writeReader(ReaderReport report, const ConfigurationFile &file,
                                       const QVariantHash &newLine)
{
    const QString target = addressText(report.address);
    const QString factory = addressText(m_plan.factoryAddress);
    ReaderSession fresh(m_link, m_plan.factoryAddress);
    fresh.setTimeout(m_plan.replyTimeoutMs);
    connect(this, &Commissioner::stopRequested, &fresh, &ReaderSession::cancel);
    ReaderConfig before;
    ReaderSession::Result result = m_stopped ? ReaderSession::NoReply : fresh.read(before);
    if (result != ReaderSession::Done) {
        failSession(report, fresh, result);
        return report;
    }
    ReaderConfig wanted = overlaid(before, file);
    wanted.busAddress = report.address;
    const LineSettings line = LineSettings::fromParameters(newLine, Group);
    wanted.baudRate = int(line.baud);
    wanted.parity = LineSettings::readerCode(line.parity);
    wanted.stopBitsCode = LineSettings::readerCode(line.stopBits);
    WriteSections sections = ConfigFields::sectionsOf(file);
    sections.connectivity = true;
    ReaderSequence write = ReaderSequence::write(wanted, sections);
    result = m_stopped ? ReaderSession::NoReply : fresh.run(write);
    report.steps = write;
    if (result != ReaderSession::Done)
        tellStoredConnectivity(write, target, newLine);
    if (result != ReaderSession::Done && m_stopped) {
        fail(report, TagvaneCtl::NoReader, QStringLiteral("stopped"), ToolText::of([&] {
                 return tr("%1: stopped while the new reader at %2 was being written; it may "
                           "hold part of the file.")
                         .arg(target, factory);
             }));
        return report;
    }
    if (result != ReaderSession::Done) {
        failSession(report, fresh, result);
        return report;
    }
    emit notice(tr("%1: written to the new reader at %2. Power-cycle it now: it comes back at "
                   "%1, %3.")
                        .arg(target, factory, lineSettingsText(newLine, Group)));
    if (!switchLine(report, newLine))
        return report;
    if (!waitFor(report.address)) {
        failWait(report, ToolText::of([&] {
                     return tr("%1: the reader did not answer at its new address within %2 s.")
                             .arg(target, seconds(m_plan.waitTimeoutMs));
                 }));
        return report;
    }
    ReaderSession placed(m_link, report.address);
    placed.setTimeout(m_plan.replyTimeoutMs);
    connect(this, &Commissioner::stopRequested, &placed, &ReaderSession::cancel);
    ReaderConfig after;
    result = m_stopped ? ReaderSession::NoReply : placed.read(after);
    if (result != ReaderSession::Done) {
        failSession(report, placed, result);
        return report;
    }
    report.changes = ConfigFields::changes(before, after, sections);
    const QStringList unmet = ConfigFields::differences(wanted, after, sections);
    for (const QString &field : unmet)
        emit notice(tr("%1: read back differs from what was written (written → read): %2")
                            .arg(target, field));
    if (!unmet.isEmpty())
        report.fail(TagvaneCtl::ReadBackDiffers, QStringLiteral("read-back-differs"),
                    ToolText::of([&] {
                        return ConfigFields::differences(wanted, after, sections)
                                .join(QStringLiteral("; "));
                    }));
    return report;
}

// Once the reader took its connectivity it comes back at the new address after any power cut,
// whatever became of the rest of the write: the user must know where to look for it.
void Commissioner::tellStoredConnectivity(const ReaderSequence &write, const QString &target,
                                          const QVariantHash &newLine)
{
    const QList<ReaderSequence::Step> &steps = write.steps();
    if (steps.isEmpty() || steps.first().part != ReaderSequence::Connectivity
        || steps.first().result != ReaderSequence::Done)
        return;
    emit notice(tr("%1: the new reader stored its connectivity; after its next power cycle it "
                   "answers at %1, %2 (%3).")
                        .arg(target, lineSettingsText(newLine, Group), write.summary()));
}

// Polls until the reader answers, the wait runs out, the port goes or a stop comes.
bool Commissioner::waitFor(uint8_t address)
{
    const QDeadlineTimer deadline(m_plan.waitTimeoutMs);
    while (!m_stopped && m_link->isOpen()) {
        emit waiting(address, deadline.remainingTime());
        if (answers(address))
            return true;
        if (deadline.hasExpired())
            return false;
        pause(int(qMin<qint64>(PollIntervalMs, deadline.remainingTime())));
    }
    return false;
}

bool Commissioner::answers(uint8_t address)
{
    if (m_stopped)
        return false;
    BusScanner scanner(m_link);
    scanner.setWait(m_plan.pollWaitMs);
    connect(this, &Commissioner::stopRequested, &scanner, &BusScanner::stop);
    return scanner.answers(address);
}

bool Commissioner::isTaken(uint8_t address)
{
    bool taken = false;
    for (int probe = 0; probe < TakenProbes && !taken && !m_stopped; ++probe)
        taken = answers(address);
    return taken;
}

// False, with the report filled, when the port cannot take the line or a stop came.
bool Commissioner::switchLine(ReaderReport &report, const QVariantHash &line)
{
    if (m_stopped) {
        failWait(report, ToolText());
        return false;
    }
    if (useLine(line))
        return true;
    fail(report, TagvaneCtl::PortFailed, QStringLiteral("port-failed"), ToolText::of([&] {
             return tr("Cannot open %1: %2").arg(m_plan.port, m_link->openFailureText());
         }));
    return false;
}

// Parity and stop bits change only by opening the port anew; a speed changes on the open port.
bool Commissioner::useLine(const QVariantHash &line)
{
    const int baud = line.value(key("Baud")).toInt();
    if (!m_link->isOpen() || !sameFraming(line, m_line)) {
        m_link->close();
        if (!m_link->open(m_plan.port, line))
            return false;
    }
    m_link->setBaud(baud);
    m_line = line;
    return true;
}

void Commissioner::pause(int ms)
{
    if (ms <= 0 || m_stopped)
        return;
    EventWait wait(m_link);
    wait.stopOn(this, &Commissioner::stopRequested);
    wait.wait(ms);
}

void Commissioner::failSession(ReaderReport &report, const ReaderSession &session, int result)
{
    const auto outcome = ReaderSession::Result(result);
    if (m_stopped && outcome != ReaderSession::ErrorReply) {
        failWait(report, ToolText());
        return;
    }
    report.failExchange(outcome, ToolText::of([&] { return session.failureText(outcome); }));
    emit notice(report.message.local);
}

// A wait ends for one of three reasons, each told in its own words.
void Commissioner::failWait(ReaderReport &report, const ToolText &timedOut)
{
    const QString target = addressText(report.address);
    if (m_stopped)
        fail(report, TagvaneCtl::NoReader, QStringLiteral("stopped"), ToolText::of([&] {
                 return tr("%1: stopped before the reader was commissioned.").arg(target);
             }));
    else if (!m_link->isOpen())
        fail(report, TagvaneCtl::NoReader, QStringLiteral("port-lost"),
             ToolText::of([&] { return tr("%1: %2 went away.").arg(target, m_plan.port); }));
    else
        fail(report, TagvaneCtl::NoReader, QStringLiteral("timed-out"), timedOut);
}

void Commissioner::fail(ReaderReport &report, int code, const QString &word, const ToolText &text)
{
    report.fail(code, word, text);
    if (!text.isEmpty())
        emit notice(text.local);
}
