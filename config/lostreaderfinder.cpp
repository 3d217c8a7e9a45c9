#include "lostreaderfinder.h"

#include "busscanner.h"
#include "portsettings.h"
#include "readersdock.h"
#include "uartcommunicator.h"

#include <iterator>

namespace {

// The slowest rate a reader can be given.
constexpr int SlowestReaderBaud = 1200;
// The parities in the order a moved reader most likely has them.
const LineSettings::Parity Parities[]
        = {LineSettings::Parity::None, LineSettings::Parity::Odd, LineSettings::Parity::Even};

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

QList<int> LostReaderFinder::rates()
{
    QList<int> usable;
    for (int rate : standardBaudrates()) {
        if (rate >= SlowestReaderBaud)
            usable.append(rate);
    }
    return usable;
}

int LostReaderFinder::attempts()
{
    return rates().size() * int(std::size(Parities));
}

// Every rate with no parity first, then with each of the others.
int LostReaderFinder::rateOf(int attempt)
{
    const QList<int> all = rates();
    return all.at(attempt % all.size());
}

LineSettings::Parity LostReaderFinder::parityOf(int attempt)
{
    return Parities[attempt / rates().size()];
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
    m_found.reset();
    m_refusals.clear();
    m_portLost = false;
    tryNext();
}

void LostReaderFinder::tryNext()
{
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
        emit tried(++m_attempt);
        tryNext();
        return;
    }
    if (!open) {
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
    scanner->setWait(ReadersDock::defaultWait(rateOf(m_attempt)));
    connect(scanner, &BusScanner::probeFinished, this, &LostReaderFinder::probed);
    scanner->startProbe(m_first, m_last);
}

void LostReaderFinder::probed()
{
    const QList<uint8_t> heard = m_scanner->found();
    m_scanner->deleteLater();
    if (!heard.isEmpty())
        m_found = Found {lineOf(m_attempt), rateOf(m_attempt), parityOf(m_attempt), heard};
    emit tried(++m_attempt);
    tryNext();
}

void LostReaderFinder::restore()
{
    m_restoring = true;
    m_lineSwitch.startUse(m_base);
}

void LostReaderFinder::restored(bool open)
{
    m_restoring = false;
    m_portLost = !open;
    emit finished();
}

void LostReaderFinder::stop()
{
    m_stopped = true;
    if (m_scanner)
        m_scanner->stop();
}
