#include "lostreaderfinder.h"

#include "busscanner.h"
#include "portsettings.h"
#include "readersdock.h"
#include "uartcommunicator.h"

#include <iterator>

namespace {

const QString BaudKey = QStringLiteral("RS485/Baud");
const QString ParityKey = QStringLiteral("RS485/Parity");
// The slowest rate a reader can be given.
constexpr int SlowestReaderBaud = 1200;
// The parities in the order a moved reader most likely has them.
const LineSettings::Parity Parities[]
        = {LineSettings::Parity::None, LineSettings::Parity::Odd, LineSettings::Parity::Even};

} // namespace

LostReaderFinder::LostReaderFinder(UARTCommunicator *link, const QString &port,
                                   const QVariantHash &line, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_base(line)
    , m_lineSwitch(link, port, line)
{ }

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

std::optional<LostReaderFinder::Found> LostReaderFinder::find(int first, int last)
{
    std::optional<Found> result;
    int attempt = 0;
    for (const LineSettings::Parity parity : Parities) {
        for (const int rate : rates()) {
            if (m_stopped || result || m_portLost)
                break;
            QVariantHash line = m_base;
            line.insert(BaudKey, rate);
            line.insert(ParityKey, LineSettings::portValue(parity));
            const bool open = m_lineSwitch.use(line);
            // The port stays at another line than the one asked for, or was closed when it
            // would not open at it: nothing heard now would be at that line.
            if (!m_lineSwitch.refusal().isEmpty()) {
                m_refusals.append(m_lineSwitch.refusal());
                emit tried(++attempt);
                continue;
            }
            if (!open) {
                m_portLost = true;
                break;
            }
            BusScanner scanner(m_link);
            connect(this, &LostReaderFinder::stopRequested, &scanner, &BusScanner::stop);
            scanner.setWait(ReadersDock::defaultWait(rate));
            const QList<uint8_t> found = scanner.probe(first, last);
            emit tried(++attempt);
            if (!found.isEmpty())
                result = Found {line, rate, parity, found};
        }
    }
    if (!m_portLost)
        m_portLost = !m_lineSwitch.use(m_base);
    return result;
}

void LostReaderFinder::stop()
{
    m_stopped = true;
    emit stopRequested();
}
