#include "commissioner.h"

#include "busscanner.h"
#include "configfields.h"
#include "configurationfile.h"
#include "eventwait.h"
#include "linesettings.h"
#include "portdiagnosis.h"
#include "portsettings.h"
#include "readersession.h"
#include "uartcommunicator.h"
#include "writeplan.h"

#include <QDeadlineTimer>
#include <QPointer>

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

QString seconds(qint64 ms)
{
    return QString::number((ms + 999) / 1000);
}

} // namespace

Commissioner::Commissioner(UARTCommunicator *link, const Plan &plan, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_plan(plan)
    , m_lineSwitch(link, plan.port, plan.portLine.isEmpty() ? plan.factoryLine : plan.portLine)
{ }

QString Commissioner::rangeError(int first, int count, int factory)
{
    const qint64 last = qint64(first) + count - 1;
    if (last > MaxBusAddress)
        return tr("%1 readers from %2 run past the last address %3.")
                .arg(count)
                .arg(addressText(uint8_t(first)), addressText(MaxBusAddress));
    // A reader left at the factory address would answer for the next new one.
    if (factory >= first && factory <= last)
        return tr("The new addresses %1 to %2 include the factory address %3.")
                .arg(addressText(uint8_t(first)), addressText(uint8_t(last)),
                     addressText(uint8_t(factory)));
    return QString();
}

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

QList<Commissioner::Result> Commissioner::run(const ConfigurationFile &file)
{
    QList<Result> results;
    for (int index = 0; index < m_plan.count && !m_stopped; ++index) {
        const Result result = commission(index, file);
        results.append(result);
        emit finished(result);
        // A reader that took its address but reads back otherwise leaves the factory address
        // free for the next; any other failure leaves the bus in a state the user must see to.
        if (result.failed() && result.outcome != ReadBackDiffers)
            break;
    }
    return results;
}

void Commissioner::stop()
{
    m_stopped = true;
    emit stopRequested();
}

Commissioner::Result Commissioner::commission(int index, const ConfigurationFile &file)
{
    Result result;
    result.address = uint8_t(m_plan.first + index);
    const QString factory = addressText(m_plan.factoryAddress);
    emit notice(tr("Reader %1 of %2: waiting for a new reader at %3, %4.")
                        .arg(index + 1)
                        .arg(m_plan.count)
                        .arg(factory, lineSettingsText(m_plan.factoryLine, Group)));
    if (!switchLine(result, m_plan.factoryLine))
        return result;
    emit awaiting(index, NewReader);
    if (!waitFor(m_plan.factoryAddress)) {
        const QString target = addressText(result.address);
        const qint64 limitMs = m_plan.waitTimeoutMs;
        failWait(result, [=] {
            return tr("%1: no reader answered at %2 within %3 s.")
                    .arg(target, factory, seconds(limitMs));
        });
        return result;
    }
    // A file without line settings keeps the reader on the line it came with.
    const QVariantHash newLine
            = file.hasConnectivity ? lineFor(m_plan.factoryLine, file.config) : m_plan.factoryLine;
    result.line = newLine;
    // Checked at the line the new reader will use, where a reader already there would clash.
    if (!switchLine(result, newLine))
        return result;
    const bool taken = isTaken(result.address);
    if (!switchLine(result, m_plan.factoryLine))
        return result;
    if (taken) {
        const QString target = addressText(result.address);
        fail(result, AddressTaken, [=] {
            return tr("%1 already answers: another reader on the bus has that address. Nothing "
                      "was written to the new reader at %2.")
                    .arg(target, factory);
        });
        return result;
    }
    return writeReader(result, index, file, newLine);
}

// The new reader's configuration goes out at the factory line; it answers at the new one only
// once its power has been cut.
Commissioner::Result Commissioner::writeReader(Result result, int index,
                                               const ConfigurationFile &file,
                                               const QVariantHash &newLine)
{
    const QString target = addressText(result.address);
    const QString factory = addressText(m_plan.factoryAddress);
    ReaderSession fresh(m_link, m_plan.factoryAddress);
    fresh.setTimeout(m_plan.replyTimeoutMs);
    connect(this, &Commissioner::stopRequested, &fresh, &ReaderSession::cancel);
    ReaderConfig before;
    ReaderSession::Result answer = m_stopped ? ReaderSession::NoReply : fresh.read(before);
    if (answer != ReaderSession::Done) {
        failSession(result, fresh, answer);
        return result;
    }
    WritePlan plan = WritePlan::fromFile(before, m_plan.factoryAddress, file);
    for (const QString &text : plan.droppedKeysText(factory))
        emit notice(text);
    ReaderConfig &wanted = plan.wanted;
    wanted.busAddress = result.address;
    const LineSettings line = LineSettings::fromParameters(newLine, Group);
    wanted.baudRate = int(line.baud);
    wanted.parity = LineSettings::readerCode(line.parity);
    wanted.stopBitsCode = LineSettings::readerCode(line.stopBits);
    WriteSections &sections = plan.sections;
    sections.connectivity = true;
    ReaderSequence write = ReaderSequence::write(wanted, sections);
    answer = m_stopped ? ReaderSession::NoReply : fresh.run(write);
    result.steps = write;
    if (answer != ReaderSession::Done)
        tellStoredConnectivity(write, target, newLine);
    if (answer != ReaderSession::Done && m_stopped) {
        fail(result, Stopped, [=] {
            return tr("%1: stopped while the new reader at %2 was being written; it may hold "
                      "part of the file.")
                    .arg(target, factory);
        });
        return result;
    }
    if (answer != ReaderSession::Done) {
        failSession(result, fresh, answer);
        return result;
    }
    emit notice(tr("%1: written to the new reader at %2. Power-cycle it now: it comes back at "
                   "%1, %3.")
                        .arg(target, factory, lineSettingsText(newLine, Group)));
    if (!switchLine(result, newLine))
        return result;
    emit awaiting(index, PowerCycle);
    if (!waitFor(result.address)) {
        const qint64 limitMs = m_plan.waitTimeoutMs;
        failWait(result, [=] {
            return tr("%1: the reader did not answer at its new address within %2 s.")
                    .arg(target, seconds(limitMs));
        });
        return result;
    }
    ReaderSession placed(m_link, result.address);
    placed.setTimeout(m_plan.replyTimeoutMs);
    connect(this, &Commissioner::stopRequested, &placed, &ReaderSession::cancel);
    ReaderConfig after;
    answer = m_stopped ? ReaderSession::NoReply : placed.read(after);
    if (answer != ReaderSession::Done) {
        failSession(result, placed, answer);
        return result;
    }
    result.changes = ConfigFields::changes(before, after, sections);
    const QStringList unmet = ConfigFields::differences(wanted, after, sections);
    for (const QString &field : unmet)
        emit notice(tr("%1: read back differs from what was written (written → read): %2")
                            .arg(target, field));
    if (!unmet.isEmpty()) {
        result.outcome = ReadBackDiffers;
        result.describe = [wanted, after, sections] {
            return ConfigFields::differences(wanted, after, sections).join(QStringLiteral("; "));
        };
    }
    return result;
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
    const QDeadlineTimer deadline = m_plan.waitTimeoutMs > 0
            ? QDeadlineTimer(m_plan.waitTimeoutMs)
            : QDeadlineTimer(QDeadlineTimer::Forever);
    while (!m_stopped && m_link->isOpen()) {
        emit waiting(address, deadline.remainingTime());
        if (answers(address))
            return true;
        if (deadline.hasExpired())
            return false;
        const qint64 left = deadline.isForever() ? PollIntervalMs : deadline.remainingTime();
        pause(int(qMin<qint64>(PollIntervalMs, left)));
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

// False, with the result filled, when the port cannot take the line or a stop came.
bool Commissioner::switchLine(Result &result, const QVariantHash &line)
{
    if (m_stopped) {
        failWait(result, Text());
        return false;
    }
    if (m_lineSwitch.use(line))
        return true;
    const QString port = m_plan.port;
    const QPointer<UARTCommunicator> link = m_link;
    fail(result, PortFailed, [=] {
        return tr("Cannot open %1: %2").arg(port, link ? link->openFailureText() : QString());
    });
    return false;
}

void Commissioner::pause(int ms)
{
    if (ms <= 0 || m_stopped)
        return;
    EventWait wait(m_link);
    wait.stopOn(this, &Commissioner::stopRequested);
    wait.wait(ms);
}

void Commissioner::failSession(Result &result, const ReaderSession &session,
                               ReaderSession::Result outcome)
{
    if (m_stopped && outcome != ReaderSession::ErrorReply) {
        failWait(result, Text());
        return;
    }
    result.exchange = outcome;
    fail(result, ExchangeFailed, session.failureMaker(outcome));
}

// A wait ends for one of three reasons, each told in its own words.
void Commissioner::failWait(Result &result, const Text &timedOut)
{
    const QString target = addressText(result.address);
    if (m_stopped)
        fail(result, Stopped,
             [=] { return tr("%1: stopped before the reader was commissioned.").arg(target); });
    else if (!m_link->isOpen())
        fail(result, PortLost,
             [=, port = m_plan.port] { return tr("%1: %2 went away.").arg(target, port); });
    else
        fail(result, TimedOut, timedOut);
}

void Commissioner::fail(Result &result, Outcome outcome, const Text &text)
{
    result.outcome = outcome;
    result.describe = text;
    const QString shown = result.message();
    if (!shown.isEmpty())
        emit notice(shown);
}

void Commissioner::start(const ConfigurationFile &file)
{
    QTimer::singleShot(0, this, [this, file] {
        m_results = run(file);
        emit done();
    });
}
