#include "inventory.h"

#include "bussurvey.h"
#include "uartcommunicator.h"

#include <QTimer>

#include <cstdio>
#include <numeric>

namespace {

int sum(const QVector<int> &values)
{
    return std::accumulate(values.cbegin(), values.cend(), 0);
}

} // namespace

Inventory::Inventory(const Plan &plan, QObject *parent)
    : QObject(parent)
    , m_plan(plan)
    , m_ports(distinctPorts(plan.ports))
    , m_positions(m_ports.size(), 0)
    , m_found(m_ports.size(), 0)
    , m_progress(stderr, (plan.last - plan.first + 1) * int(m_ports.size()))
{
    if (!m_plan.progress)
        m_progress.silence();
}

// One bus under two names, its device and its by-id link say, is looked at once.
QStringList Inventory::distinctPorts(const QStringList &ports)
{
    QStringList distinct;
    QStringList devices;
    for (const QString &port : ports) {
        const QString device = StablePortName::devicePath(port);
        if (devices.contains(device))
            continue;
        devices << device;
        distinct << port;
    }
    return distinct;
}

void Inventory::start()
{
    for (const QString &port : m_ports)
        addSurvey(port);
    m_scanning = int(m_surveys.size());
    m_turns.reset(int(m_surveys.size()), m_plan.jobs);
    startDue();
    if (m_surveys.isEmpty())
        QTimer::singleShot(0, this, &Inventory::finished);
}

void Inventory::startDue()
{
    for (int bus : m_turns.begin())
        m_surveys.at(bus)->start();
}

void Inventory::addSurvey(const QString &port)
{
    const int bus = int(m_surveys.size());
    auto *survey = new BusSurvey(port, m_plan, this);
    m_surveys.append(survey);
    connect(survey, &BusSurvey::notice, this, &Inventory::tell);
    connect(survey, &BusSurvey::linkOpened, this, &Inventory::linkOpened);
    connect(survey, &BusSurvey::probed, this,
            [this, bus](int position, int found) { showProbed(bus, position, found); });
    connect(survey, &BusSurvey::scanned, this, &Inventory::scanned);
    connect(survey, &BusSurvey::finished, this, [this, bus] { reportFinished(bus); });
    connect(survey, &BusSurvey::readerFinished, this, &Inventory::readerFinished);
}

void Inventory::stop()
{
    m_stopped = true;
    m_turns.stop();
    for (int i = 0; i < m_turns.begun(); ++i)
        m_surveys.at(i)->stop();
}

// A message starts on a line of its own; the bar comes back with the next probe.
void Inventory::tell(const QString &text)
{
    m_progress.finish();
    emit notice(text);
}

void Inventory::showProbed(int bus, int position, int found)
{
    m_positions[bus] = position;
    m_found[bus] = found;
    m_progress.show(sum(m_positions), sum(m_found));
}

void Inventory::scanned()
{
    if (--m_scanning == 0)
        m_progress.finish();
}

// In the order given: a bus done early waits for those before it. A bus whose port the stop
// kept from opening, or from its turn, was never looked at, and is left out.
void Inventory::reportFinished(int bus)
{
    m_turns.end(bus);
    startDue();
    while (const std::optional<BusTurns::Report> turn = m_turns.nextReport()) {
        const BusSurvey *survey = m_surveys.at(turn->index);
        if (turn->neverBegun || !survey->began())
            continue;
        m_buses.append(survey->report());
        emit busFinished(m_buses.last());
    }
    if (m_turns.allReported())
        emit finished();
}
