#include "busfan.h"

#include "bussession.h"
#include "readerrun.h"
#include "tagvanectl.h"

#include <QCoreApplication>
#include <QTimer>

BusFan::BusFan(const QStringList &ports, const PortLine &line, int jobs, const Runner &runner,
               QObject *parent)
    : QObject(parent)
    , m_ports(ports)
    , m_line(line)
    , m_jobs(jobs)
    , m_runner(runner)
{ }

void BusFan::start(const QList<uint8_t> &addresses)
{
    m_addresses = addresses;
    for (int i = 0; i < m_ports.size(); ++i) {
        auto *session = new BusSession(m_ports.at(i), m_line, this);
        m_sessions.append(session);
        m_done.append(Bus {m_ports.at(i), {}});
        m_runs.append(nullptr);
        connect(session->link(), &UARTCommunicator::lineRefused, this, &BusFan::notice);
        connect(session, &BusSession::opened, this, [this, i] { opened(i); });
        connect(session, &BusSession::openFailed, this, [this, i] { openFailed(i); });
    }
    m_turns.reset(int(m_sessions.size()), m_jobs);
    startDue();
    if (m_sessions.isEmpty())
        QTimer::singleShot(0, this, &BusFan::finished);
}

void BusFan::startDue()
{
    for (int index : m_turns.begin()) {
        BusSession *session = m_sessions.at(index);
        // The speed the readers' replies are read at; the closed port takes it when it opens.
        session->link()->setBaud(int(m_line.baud));
        session->open();
    }
}

void BusFan::stop()
{
    m_stopped = true;
    m_turns.stop();
    for (int i = 0; i < m_turns.begun(); ++i) {
        // The reader in progress is told as interrupted, with the steps it got through.
        if (m_runs.at(i))
            m_runs.at(i)->stop();
        BusSession *session = m_sessions.at(i);
        // A reader exchange under way ends as a lost port; nothing more goes out.
        if (session->link()->isOpening())
            session->cancelOpen();
        else
            session->close();
    }
}

void BusFan::opened(int index)
{
    BusSession *session = m_sessions.at(index);
    emit linkOpened(session->link());
    if (!session->link()->openNotice().isEmpty())
        emit notice(session->link()->openNotice());
    // Begun, it ends from the event loop: done() is heard all the same.
    ReaderRun *run = m_runner(session->link(), session->port(), m_addresses, this);
    m_runs[index] = run;
    connect(run, &ReaderRun::finished, this, &BusFan::readerFinished);
    connect(run, &ReaderRun::done, this, [this, index, run] {
        const QList<ReaderReport> reports = run->reports();
        run->deleteLater();
        busDone(index, reports);
    });
}

// Each reader of a bus that would not open is told so, as it was never asked.
void BusFan::openFailed(int index)
{
    const QString port = m_ports.at(index);
    const QString why = m_sessions.at(index)->link()->openFailureText();
    const ToolText text = ToolText::of([&] {
        return QCoreApplication::translate("TagvaneCtl", "Cannot open %1: %2").arg(port, why);
    });
    QList<ReaderReport> reports;
    for (uint8_t address : qAsConst(m_addresses)) {
        ReaderReport report = m_stopped ? ReaderReport::notStarted(address)
                                        : ReaderReport::notContacted(address, port);
        if (!m_stopped)
            report.fail(TagvaneCtl::PortFailed, QStringLiteral("port-failed"), text);
        report.bus = port;
        reports << report;
    }
    if (!m_stopped)
        emit notice(text.local);
    busDone(index, reports);
}

void BusFan::busDone(int index, const QList<ReaderReport> &reports)
{
    BusSession *session = m_sessions.at(index);
    session->close();
    // What nobody took answered nothing asked, as a trace of the bus shows.
    session->link()->setAsideQueued();
    m_done[index].reports = reports;
    m_turns.end(index);
    startDue();
    reportInOrder();
}

// A bus a stop kept from its turn is told with its readers not contacted.
void BusFan::reportInOrder()
{
    while (const std::optional<BusTurns::Report> turn = m_turns.nextReport()) {
        const int index = turn->index;
        if (turn->neverBegun) {
            for (uint8_t address : qAsConst(m_addresses)) {
                ReaderReport report = ReaderReport::notStarted(address);
                report.bus = m_ports.at(index);
                m_done[index].reports << report;
            }
        }
        m_buses.append(m_done.at(index));
        emit busFinished(m_buses.last());
    }
    if (m_turns.allReported())
        emit finished();
}
