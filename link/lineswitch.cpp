#include "lineswitch.h"

#include "uartcommunicator.h"

#include <QTimer>

namespace {

const QString BaudKey = QStringLiteral("RS485/Baud");
const QString ParityKey = QStringLiteral("RS485/Parity");
const QString StopBitsKey = QStringLiteral("RS485/StopBits");

bool sameFraming(const QVariantHash &a, const QVariantHash &b)
{
    return a.value(ParityKey) == b.value(ParityKey) && a.value(StopBitsKey) == b.value(StopBitsKey);
}

} // namespace

LineSwitch::LineSwitch(UARTCommunicator *link, const QString &port, const QVariantHash &line,
                       QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_port(port)
    , m_line(line)
{ }

bool LineSwitch::use(const QVariantHash &line)
{
    m_refusal.clear();
    if (!m_link->isOpen() || !sameFraming(line, m_line)) {
        m_link->close();
        if (!m_link->open(m_port, line)) {
            m_refusal = m_link->lineRefusal();
            return false;
        }
    }
    const bool taken = m_link->applyBaud(line.value(BaudKey).toInt());
    m_refusal = m_link->lineRefusal();
    // A speed refused leaves the port at the line it had.
    if (taken || !m_link->isOpen())
        m_line = line;
    return m_link->isOpen();
}

void LineSwitch::startUse(const QVariantHash &line)
{
    QTimer::singleShot(0, this, [this, line] { emit switched(use(line)); });
}
