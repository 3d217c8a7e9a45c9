#include "commissioner.h"

#include "configfields.h"
#include "configurationfile.h"
#include "linesettings.h"
#include "readersession.h"
#include "uartcommunicator.h"
#include "writeplan.h"

using namespace ReaderCommands;
using ConfigurationFileFormat::addressText;

namespace {

// Polls go out this often while a reader is awaited, each waiting the plan's poll time.
constexpr int PollIntervalMs = 200;
// A reader that misses one probe is still there: an address counts as free only after these.
constexpr int TakenProbes = 3;

QString seconds(qint64 ms)
{
    return QString::number((ms + 999) / 1000);
}

} // namespace

Commissioner::Commissioner(UARTCommunicator *link, const Plan &plan, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_plan(plan)
    , m_lineSwitch(link, plan.port, plan.portLine.value_or(plan.factoryLine), this)
    , m_scanner(link, this)
    , m_pause(this)
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &Commissioner::poll);
    connect(&m_lineSwitch, &LineSwitch::switched, this, &Commissioner::lineSwitched);
    connect(&m_scanner, &BusScanner::probeFinished, this, &Commissioner::probeOver);
    connect(m_link, &UARTCommunicator::disconnected, this, &Commissioner::linkLost);
}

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

PortLine Commissioner::lineFor(const PortLine &base, const ReaderConfig &config)
{
    PortLine line = base;
    line.baud = quint32(config.baudRate);
    line.parity = LineSettings::parityFromReaderCode(config.parity);
    line.stopBits = LineSettings::stopBitsFromReaderCode(config.stopBitsCode);
    return line;
}

void Commissioner::start(const ConfigurationFile &file)
{
    if (m_running)
        return;
    m_running = true;
    m_file = file;
    m_results.clear();
    m_index = 0;
    QTimer::singleShot(0, this, [this] {
        if (m_stopped || m_plan.count <= 0) {
            m_running = false;
            emit done();
            return;
        }
        beginReader();
    });
}

void Commissioner::stop()
{
    const bool first = !m_stopped;
    m_stopped = true;
    if (!first)
        return;
    // Each of these ends with its own signal, which then ends the reader as stopped; a line
    // switch cannot be called off, and what follows it sees the stop.
    switch (m_phase) {
    case Phase::Polling:
    case Phase::Checking:
        m_scanner.stop();
        break;
    case Phase::Pausing:
        endWaitSoon();
        break;
    case Phase::Reading:
        if (m_session)
            m_session->cancel();
        break;
    case Phase::Job:
        if (m_job)
            m_job->cancel();
        break;
    case Phase::Idle:
    case Phase::SwitchingLine:
    case Phase::Ending:
        break;
    }
}

void Commissioner::beginReader()
{
    m_result = Result();
    m_result.address = uint8_t(m_plan.first + m_index);
    emit notice(tr("Reader %1 of %2: waiting for a new reader at %3, %4.")
                        .arg(m_index + 1)
                        .arg(m_plan.count)
                        .arg(addressText(m_plan.factoryAddress), m_plan.factoryLine.shortForm()));
    switchLine(m_plan.factoryLine, &Commissioner::awaitNewReader);
}

void Commissioner::awaitNewReader()
{
    emit awaiting(m_index, NewReader);
    const QString target = addressText(m_result.address);
    const QString factory = addressText(m_plan.factoryAddress);
    const qint64 limitMs = m_plan.waitTimeoutMs;
    awaitReader(m_plan.factoryAddress, &Commissioner::newReaderCame, [=] {
        return tr("%1: no reader answered at %2 within %3 s.")
                .arg(target, factory, seconds(limitMs));
    });
}

void Commissioner::newReaderCame()
{
    // A file without line settings keeps the reader on the line it came with.
    m_newLine = m_file.hasConnectivity ? lineFor(m_plan.factoryLine, m_file.config)
                                       : m_plan.factoryLine;
    m_result.line = m_newLine;
    // Checked at the line the new reader will use, where a reader already there would clash.
    switchLine(m_newLine, &Commissioner::checkAddress);
}

void Commissioner::checkAddress()
{
    m_phase = Phase::Checking;
    m_probes = 0;
    m_taken = false;
    probe(m_result.address);
}

void Commissioner::addressProbed(bool answered)
{
    ++m_probes;
    if (!answered && !m_stopped && m_probes < TakenProbes) {
        probe(m_result.address);
        return;
    }
    m_taken = answered;
    switchLine(m_plan.factoryLine, &Commissioner::addressChecked);
}

void Commissioner::addressChecked()
{
    if (!m_taken) {
        readNewReader();
        return;
    }
    const QString target = addressText(m_result.address);
    const QString factory = addressText(m_plan.factoryAddress);
    fail(AddressTaken, [=] {
        return tr("%1 already answers: another reader on the bus has that address. Nothing "
                  "was written to the new reader at %2.")
                .arg(target, factory);
    });
    finishReader();
}

// Read apart from the write: a file without line settings still moves the reader, and keeps
// the link timeout only the reader can tell.
void Commissioner::readNewReader()
{
    if (endIfStopped())
        return;
    m_phase = Phase::Reading;
    auto *session = new ReaderSession(m_link, m_plan.factoryAddress, this);
    m_session = session;
    session->setTimeout(m_plan.replyTimeoutMs);
    connect(session, &ReaderSession::finished, this, &Commissioner::newReaderRead);
    session->startRead();
}

void Commissioner::newReaderRead(ReaderSession::Result answer)
{
    ReaderSession *session = m_session;
    session->deleteLater();
    if (answer != ReaderSession::Done) {
        failSession(answer, session->failureMaker(answer));
        finishReader();
        return;
    }
    if (endIfStopped())
        return;
    writeNewReader(session->config(), session->malformedConnectivity());
}

// The new reader's configuration goes out at the factory line; it answers at the new one only
// once its power has been cut, and some readers cut it themselves when told to apply.
void Commissioner::writeNewReader(const ReaderConfig &before, const QString &malformed)
{
    m_before = before;
    m_placed = placedFile(before);
    WriteJob *job = newJob(m_plan.factoryAddress);
    job->setCurrent(before, malformed);
    WriteJob::Options options;
    // Every section goes out, as one whole configuration for a reader that moves.
    options.sendUnchanged = true;
    // Read back once the reader is at its new address: see readBack().
    options.verify = false;
    options.timeoutMs = m_plan.replyTimeoutMs;
    job->setOptions(options);
    const QString factory = addressText(m_plan.factoryAddress);
    connect(job, &WriteJob::planned, this, [this, job, factory] {
        for (const QString &text : job->plan().droppedKeysText(factory))
            emit notice(text);
    });
    connect(job, &WriteJob::finished, this, &Commissioner::newReaderWritten);
    job->start();
}

WriteJob *Commissioner::newJob(uint8_t address)
{
    m_phase = Phase::Job;
    auto *job = new WriteJob(m_link, address, this);
    m_job = job;
    job->setFile(m_placed);
    return job;
}

// The file with the reader's new address and line; its other connectivity values are the
// file's, or the reader's own when the file has none.
ConfigurationFile Commissioner::placedFile(const ReaderConfig &before) const
{
    ConfigurationFile placed = m_file;
    ReaderConfig &wanted = placed.config;
    if (!placed.hasConnectivity)
        wanted.linkTimeout = before.linkTimeout;
    placed.hasConnectivity = true;
    placed.hasAddress = true;
    wanted.busAddress = m_result.address;
    const LineSettings line = m_newLine.settings();
    wanted.baudRate = int(line.baud);
    wanted.parity = LineSettings::readerCode(line.parity);
    wanted.stopBitsCode = LineSettings::readerCode(line.stopBits);
    return placed;
}

void Commissioner::newReaderWritten(WriteJob::Outcome outcome)
{
    WriteJob *job = m_job;
    job->deleteLater();
    m_result.steps = job->steps();
    m_asked = job->asked();
    if (outcome == WriteJob::NotVerified) {
        const QString target = addressText(m_result.address);
        emit notice(
                tr("%1: written to the new reader at %2. Power-cycle it now: it comes back "
                   "at %1, %3.")
                        .arg(target, addressText(m_plan.factoryAddress), m_newLine.shortForm()));
        switchLine(m_newLine, &Commissioner::awaitPowerCycle);
        return;
    }
    if (m_result.steps)
        tellStoredConnectivity(*m_result.steps);
    // A job called off before its first command sent nothing: the reader was never written.
    if (outcome == WriteJob::WriteFailed && m_stopped && m_result.steps) {
        const QString target = addressText(m_result.address);
        const QString factory = addressText(m_plan.factoryAddress);
        fail(Stopped, [=] {
            return tr("%1: stopped while the new reader at %2 was being written; it may hold "
                      "part of the file.")
                    .arg(target, factory);
        });
    } else {
        failSession(job->failure(), job->failureMaker());
    }
    finishReader();
}

void Commissioner::awaitPowerCycle()
{
    emit awaiting(m_index, PowerCycle);
    const QString target = addressText(m_result.address);
    const qint64 limitMs = m_plan.waitTimeoutMs;
    awaitReader(m_result.address, &Commissioner::readBack, [=] {
        return tr("%1: the reader did not answer at its new address within %2 s.")
                .arg(target, seconds(limitMs));
    });
}

// What the reader holds at its new address, held against the file as a write would plan it: a
// plan that would send nothing is a reader that took all of it. Nothing is sent.
void Commissioner::readBack()
{
    if (endIfStopped())
        return;
    WriteJob *job = newJob(m_result.address);
    WriteJob::Options options;
    options.dryRun = true;
    options.timeoutMs = m_plan.replyTimeoutMs;
    job->setOptions(options);
    connect(job, &WriteJob::finished, this, &Commissioner::readBackDone);
    job->start();
}

void Commissioner::readBackDone(WriteJob::Outcome outcome)
{
    WriteJob *job = m_job;
    job->deleteLater();
    if (outcome != WriteJob::DryRun || !job->before()) {
        failSession(job->failure(), job->failureMaker());
        finishReader();
        return;
    }
    m_result.changes = ConfigFields::changes(m_before, *job->before(), m_asked);
    // The plan goes from what was read to what was written; the user is told the other way.
    QList<ConfigFields::Change> unmet;
    for (ConfigFields::Change change : job->changes()) {
        std::swap(change.before, change.after);
        unmet << change;
    }
    const QString target = addressText(m_result.address);
    for (const ConfigFields::Change &change : qAsConst(unmet))
        emit notice(tr("%1: read back differs from what was written (written → read): %2")
                            .arg(target, ConfigFields::changeText(change)));
    if (!unmet.isEmpty()) {
        m_result.outcome = ReadBackDiffers;
        m_result.describe = [unmet] {
            QStringList texts;
            for (const ConfigFields::Change &change : unmet)
                texts << ConfigFields::changeText(change);
            return texts.join(QStringLiteral("; "));
        };
    }
    finishReader();
}

void Commissioner::finishReader()
{
    m_phase = Phase::Ending;
    m_results.append(m_result);
    const QPointer<Commissioner> alive(this);
    emit finished(m_result);
    if (!alive)
        return;
    // A reader that took its address but reads back otherwise leaves the factory address free
    // for the next; any other failure leaves the bus in a state the user must see to.
    const bool goOn = !m_stopped && (!m_result.failed() || m_result.outcome == ReadBackDiffers)
            && m_index + 1 < m_plan.count;
    if (goOn) {
        ++m_index;
        beginReader();
        return;
    }
    m_phase = Phase::Idle;
    m_running = false;
    emit done();
}

// Polls until the reader answers, the wait runs out, the port goes or a stop comes.
void Commissioner::awaitReader(uint8_t address, Step answered, const Text &timedOut)
{
    m_awaited = address;
    m_afterWait = answered;
    m_timedOut = timedOut;
    m_deadline = m_plan.waitTimeoutMs > 0 ? QDeadlineTimer(m_plan.waitTimeoutMs)
                                          : QDeadlineTimer(QDeadlineTimer::Forever);
    poll();
}

void Commissioner::poll()
{
    if (m_stopped || !m_link->isOpen()) {
        waitFailed();
        return;
    }
    m_phase = Phase::Polling;
    emit waiting(m_awaited, m_deadline.remainingTime());
    probe(m_awaited);
}

void Commissioner::polled(bool answered)
{
    if (answered) {
        (this->*m_afterWait)();
        return;
    }
    if (m_stopped || !m_link->isOpen() || m_deadline.hasExpired()) {
        waitFailed();
        return;
    }
    const qint64 left = m_deadline.isForever() ? PollIntervalMs : m_deadline.remainingTime();
    m_phase = Phase::Pausing;
    m_pause.start(int(qBound(qint64(0), left, qint64(PollIntervalMs))));
}

// Out of the caller first: a stop may come from a front end's slot, a lost port from inside the
// link's own handler.
void Commissioner::endWaitSoon()
{
    m_pause.stop();
    m_phase = Phase::Ending;
    QTimer::singleShot(0, this, &Commissioner::waitFailed);
}

void Commissioner::waitFailed()
{
    failWait(m_timedOut);
    finishReader();
}

// Each probe waits the plan's poll time and the link's round trip as it stands then: through a
// tunnel a reader's answer takes that much longer, and one heard late would be taken for none.
void Commissioner::probe(uint8_t address)
{
    m_probed = address;
    m_scanner.setWait(m_plan.pollWaitMs);
    m_scanner.startProbe(address, address);
}

void Commissioner::probeOver()
{
    const bool answered = m_scanner.found().contains(m_probed);
    if (m_phase == Phase::Polling)
        polled(answered);
    else if (m_phase == Phase::Checking)
        addressProbed(answered);
}

void Commissioner::linkLost()
{
    // Every other step hears of it through the scanner, the session or the job.
    if (m_phase == Phase::Pausing)
        endWaitSoon();
}

// A stop may come after what was under way had already ended well: the next step must not send
// anything then.
bool Commissioner::endIfStopped()
{
    if (!m_stopped)
        return false;
    failWait(Text());
    finishReader();
    return true;
}

void Commissioner::switchLine(const PortLine &line, Step next)
{
    if (endIfStopped())
        return;
    m_phase = Phase::SwitchingLine;
    m_afterSwitch = next;
    m_lineSwitch.startUse(line);
}

void Commissioner::lineSwitched(bool open)
{
    if (m_phase != Phase::SwitchingLine)
        return;
    if (!open) {
        const QString port = m_plan.port;
        const QPointer<UARTCommunicator> link = m_link;
        fail(PortFailed, [=] {
            return tr("Cannot open %1: %2").arg(port, link ? link->openFailureText() : QString());
        });
        finishReader();
        return;
    }
    if (endIfStopped())
        return;
    (this->*m_afterSwitch)();
}

void Commissioner::failSession(ReaderSession::Result outcome, const Text &text)
{
    if (m_stopped && outcome != ReaderSession::ErrorReply) {
        failWait(Text());
        return;
    }
    m_result.exchange = outcome;
    fail(ExchangeFailed, text);
}

// A wait ends for one of three reasons, each told in its own words.
void Commissioner::failWait(const Text &timedOut)
{
    const QString target = addressText(m_result.address);
    if (m_stopped)
        fail(Stopped,
             [=] { return tr("%1: stopped before the reader was commissioned.").arg(target); });
    else if (!m_link->isOpen())
        fail(PortLost,
             [=, port = m_plan.port] { return tr("%1: %2 went away.").arg(target, port); });
    else
        fail(TimedOut, timedOut);
}

// Once the reader took its connectivity it comes back at the new address after any power cut,
// whatever became of the rest of the write: the user must know where to look for it.
void Commissioner::tellStoredConnectivity(const ReaderSequence &write)
{
    const QList<ReaderSequence::Step> &steps = write.steps();
    if (steps.isEmpty() || steps.first().part != ReaderSequence::Connectivity
        || steps.first().result != ReaderSequence::Done)
        return;
    emit notice(
            tr("%1: the new reader stored its connectivity; after its next power cycle it "
               "answers at %1, %2 (%3).")
                    .arg(addressText(m_result.address), m_newLine.shortForm(), write.summary()));
}

void Commissioner::fail(Outcome outcome, const Text &text)
{
    m_result.outcome = outcome;
    m_result.describe = text;
    const QString shown = m_result.message();
    if (!shown.isEmpty())
        emit notice(shown);
}
