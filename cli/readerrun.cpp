/*
 * Walks a list of reader addresses one at a time. start() queues next(). next() either concludes a
 * reader at once, because the run was stopped or the port is closed, or hands it to the subclass's
 * startReader(). conclude() stamps the report and calls next() again. The number of reports so far
 * is the index of the next address.
 */
#include "readerrun.h"

#include "uartcommunicator.h"

#include <QTimer>

ReaderRun::ReaderRun(UARTCommunicator *link, const QString &port, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_port(port)
{ }

void ReaderRun::start(const QList<uint8_t> &addresses)
{
    m_addresses = addresses;
    m_reports.clear();
    // Queued, so the first reader and done() come only after start() returns; an empty list gives
    // done() at once.
    QTimer::singleShot(0, this, &ReaderRun::next);
}

void ReaderRun::stop()
{
    m_stopped = true;
}

void ReaderRun::next()
{
    if (m_reports.size() == m_addresses.size()) {
        emit done();
        return;
    }
    const uint8_t address = m_addresses.at(m_reports.size());
    // A reader never begun has no times of its own.
    m_readerStarted = QDateTime();
    if (m_stopped) {
        // Said once for the run, not once per reader.
        conclude(ReaderReport::notStarted(address));
        return;
    }
    if (!m_link->isOpen()) {
        const ReaderReport report = ReaderReport::notContacted(address, m_port);
        emit notice(report.message.local);
        conclude(report);
        return;
    }
    m_readerStarted = QDateTime::currentDateTimeUtc();
    startReader(address);
}

void ReaderRun::conclude(const ReaderReport &report)
{
    m_reports.append(report);
    ReaderReport &last = m_reports.last();
    // A report whose result is "not-started" was never in progress, so it is not told as
    // interrupted.
    if (m_stopped && last.failed() && last.result != QLatin1String("not-started")) {
        last.interrupt();
        emit notice(last.message.local);
    }
    last.bus = m_port;
    last.started = m_readerStarted;
    last.ended = QDateTime::currentDateTimeUtc();
    emit finished(m_reports.last());
    next();
}
