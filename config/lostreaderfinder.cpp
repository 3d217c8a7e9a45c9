/*
 * Searches for readers moved to an unknown line. Each attempt switches the port through LineSwitch
 * to one rate and parity from order(), then probes the address range with a BusScanner. It moves
 * on until some address answers, the list runs out or stop() is called. One LineSwitch signal
 * serves both the attempts and the final return to the base line, told apart by m_restoring.
 * Progress is counted in planned probe waits, so doneMs(), plannedMs() and estimatedMsLeft() share
 * one unit.
 */
#include "lostreaderfinder.h"

#include "busscanner.h"
#include "portsettings.h"
#include "readersdock.h"
#include "uartcommunicator.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// The slowest rate a reader can be given.
constexpr int SlowestReaderBaud = 1200;
// The rates readers are most often moved to, in the order they are tried.
const int CommonRates[] = {115200, 9600, 19200, 38400, 57600};
// The parities in the order a moved reader most likely has them.
const LineSettings::Parity OtherParities[]
        = {LineSettings::Parity::Odd, LineSettings::Parity::Even};

} // namespace

LostReaderFinder::LostReaderFinder(UARTCommunicator *link, const QString &port,
                                   const PortLine &line, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_base(line)
    , m_lineSwitch(link, port, line)
{
    connect(&m_lineSwitch, &LineSwitch::switched, this, [this](bool open) {
        if (m_restoring)
            restored(open);
        else
            lineSwitched(open);
    });
}

// The common rates without parity, then with each; then every other rate a reader takes, the
// fastest first, with each parity in turn.
QList<LostReaderFinder::Attempt> LostReaderFinder::order()
{
    QList<int> common;
    QList<int> rest;
    // Rates below the slowest a reader takes are dropped, and those not among CommonRates form the
    // tail.
    for (int rate : standardBaudrates()) {
        if (rate < SlowestReaderBaud)
            continue;
        if (std::find(std::begin(CommonRates), std::end(CommonRates), rate)
            == std::end(CommonRates))
            rest.append(rate);
    }
    // Common rates keep CommonRates order, but only those standardBaudrates() also offers.
    for (int rate : CommonRates) {
        if (standardBaudrates().contains(rate))
            common.append(rate);
    }
    // The faster a line, the sooner its probes are over.
    std::sort(rest.begin(), rest.end(), std::greater<int>());
    // With, say, five common rates and three others, this yields 15 common attempts, then 9 tail
    // ones, 24 in all; attempt 5 is then 115200 with odd parity.
    QList<Attempt> attempts;
    for (int rate : qAsConst(common))
        attempts.append({rate, LineSettings::Parity::None});
    for (LineSettings::Parity parity : OtherParities) {
        for (int rate : qAsConst(common))
            attempts.append({rate, parity});
    }
    for (int rate : qAsConst(rest)) {
        attempts.append({rate, LineSettings::Parity::None});
        for (LineSettings::Parity parity : OtherParities)
            attempts.append({rate, parity});
    }
    return attempts;
}

int LostReaderFinder::attempts()
{
    // order() is rebuilt on each call, so counts and lookups by index refer to the same list.
    return int(order().size());
}

int LostReaderFinder::rateOf(int attempt)
{
    return order().at(attempt).baud;
}

LineSettings::Parity LostReaderFinder::parityOf(int attempt)
{
    return order().at(attempt).parity;
}

QList<PortLine> LostReaderFinder::lines(const PortLine &base)
{
    QList<PortLine> all;
    for (const Attempt &attempt : order()) {
        PortLine line = base;
        line.baud = quint32(attempt.baud);
        line.parity = attempt.parity;
        all.append(line);
    }
    return all;
}

int LostReaderFinder::waitAt(int baud)
{
    return ReadersDock::defaultWait(baud);
}

qint64 LostReaderFinder::attemptMs(int attempt, int count)
{
    return qint64(count) * waitAt(rateOf(attempt));
}

qint64 LostReaderFinder::plannedMs(int first, int last)
{
    qint64 total = 0;
    // The range is inclusive: probing 1..32 counts 32 addresses at every attempt.
    for (int attempt = 0; attempt < attempts(); ++attempt)
        total += attemptMs(attempt, last - first + 1);
    return total;
}

qint64 LostReaderFinder::doneMs() const
{
    // Once every attempt is over, m_attempt equals attempts(), and rateOf() would read past the
    // list.
    const qint64 current
            = m_attempt < attempts() ? qint64(m_probedInAttempt) * waitAt(rateOf(m_attempt)) : 0;
    return m_doneMs + current;
}

std::optional<qint64> LostReaderFinder::estimatedMsLeft() const
{
    const qint64 done = doneMs();
    // There is no estimate before any wait is counted, which also keeps the division below away
    // from zero.
    if (done <= 0 || !m_clock.isValid())
        return std::nullopt;
    const qint64 left = plannedMs(m_first, m_last) - done;
    // Scales the planned remainder by the real pace: 2000 ms planned, done in 3000 ms real, with
    // 8000 ms planned left, gives 12000 ms.
    return qMax<qint64>(0, left * m_clock.elapsed() / done);
}

PortLine LostReaderFinder::lineOf(int attempt) const
{
    PortLine line = m_base;
    line.baud = quint32(rateOf(attempt));
    line.parity = parityOf(attempt);
    return line;
}

void LostReaderFinder::start(int first, int last)
{
    m_first = first;
    m_last = last;
    m_attempt = 0;
    m_doneMs = 0;
    m_probedInAttempt = 0;
    m_clock.start();
    m_found.reset();
    m_refusals.clear();
    m_portLost = false;
    // The clock starts before the first switch, so time spent switching lines counts into the
    // pace.
    tryNext();
}

void LostReaderFinder::tryNext()
{
    // A hit, a stop or the end of the list first returns to the base line; finished() then comes
    // from restored().
    if (m_stopped || m_found || m_attempt >= attempts()) {
        restore();
        return;
    }
    m_lineSwitch.startUse(lineOf(m_attempt));
}

void LostReaderFinder::lineSwitched(bool open)
{
    // The port stays at another line than the one asked for, or was closed when it would not
    // open at it: nothing heard now would be at that line.
    if (!m_lineSwitch.refusal().isEmpty()) {
        m_refusals.append(m_lineSwitch.refusal());
        // A refused line still counts as an attempt, so triedCount() and the planned time move
        // past it.
        attemptOver();
        return;
    }
    if (!open) {
        // The port did not open at the line: the search ends here, without returning to the base
        // line.
        m_portLost = true;
        emit finished();
        return;
    }
    if (m_stopped) {
        restore();
        return;
    }
    auto *scanner = new BusScanner(m_link, this);
    m_scanner = scanner;
    // Each probe waits the dock's default for this rate, the same wait plannedMs() counted.
    scanner->setWait(ReadersDock::defaultWait(rateOf(m_attempt)));
    connect(scanner, &BusScanner::probed, this, [this](int address) {
        // Addresses are probed in order from m_first, so address 5 of 1..32 means five probed.
        m_probedInAttempt = address - m_first + 1;
        emit progressed();
    });
    connect(scanner, &BusScanner::probeFinished, this, &LostReaderFinder::probed);
    scanner->startProbe(m_first, m_last);
}

void LostReaderFinder::probed()
{
    // The list is read before the scanner is scheduled for deletion.
    const QList<uint8_t> heard = m_scanner->found();
    m_scanner->deleteLater();
    // Only the first line with answers is kept, since tryNext() ends the search once m_found is
    // set.
    if (!heard.isEmpty())
        m_found = Found {lineOf(m_attempt), rateOf(m_attempt), parityOf(m_attempt), heard};
    attemptOver();
}

void LostReaderFinder::attemptOver()
{
    // The whole attempt's planned time is added even when it was refused or cut short, keeping
    // doneMs() in the same units as plannedMs().
    m_doneMs += attemptMs(m_attempt, m_last - m_first + 1);
    m_probedInAttempt = 0;
    // tried() carries the count of attempts done, one past the index just finished.
    emit tried(++m_attempt);
    emit progressed();
    tryNext();
}

void LostReaderFinder::restore()
{
    // Marks the next switched() as the return, which the constructor's lambda routes to
    // restored().
    m_restoring = true;
    m_lineSwitch.startUse(m_base);
}

void LostReaderFinder::restored(bool open)
{
    m_restoring = false;
    // portLost() now tells whether the port reopened at the base line.
    m_portLost = !open;
    emit finished();
}

void LostReaderFinder::stop()
{
    // The flag makes the next call of tryNext() or lineSwitched() restore the base line; a scanner
    // under way is stopped as well.
    m_stopped = true;
    if (m_scanner)
        m_scanner->stop();
}
