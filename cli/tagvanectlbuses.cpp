#include "tagvanectl.h"

// read, check and write given -d more than once: the same readers on every bus, the buses side
// by side, reported in the order given.

#include "configfields.h"
#include "stableportname.h"
#include "uartcommunicator.h"

#include <QJsonArray>

bool TagvaneCtl::severalPortsTaken(const QString &command)
{
    static const QStringList several {QStringLiteral("read"), QStringLiteral("check"),
                                      QStringLiteral("write"), QStringLiteral("inventory")};
    return several.contains(command);
}

// One bus under two names, its device and its by-id link say, is one bus, as in an inventory.
QStringList TagvaneCtl::ports() const
{
    QStringList ports;
    QStringList devices;
    for (const QString &port : m_parser.values(QStringLiteral("device"))) {
        const QString device = StablePortName::devicePath(port);
        if (devices.contains(device))
            continue;
        devices << device;
        ports << port;
    }
    return ports;
}

void TagvaneCtl::fanOut(const BusFan::Runner &runner,
                        const std::function<QStringList(const ReaderReport &)> &lines)
{
    auto *fan = new BusFan(ports(), m_portLine, m_jobs, runner, m_run);
    connect(this, &TagvaneCtl::interruptRequested, fan, &BusFan::stop);
    connect(fan, &BusFan::notice, this, &TagvaneCtl::message);
    connect(fan, &BusFan::linkOpened, this, [this](UARTCommunicator *link) {
        traceLink(*link);
        m_keysNotice.watch(link);
    });
    connect(fan, &BusFan::readerFinished, this,
            [this](const ReaderReport &report) { streamReader(reportJson(report)); });
    connect(fan, &BusFan::busFinished, this, [this, lines](const BusFan::Bus &bus) {
        if (m_json)
            return;
        m_out << ConfigFields::visibleText(bus.port) << '\n';
        for (const ReaderReport &report : bus.reports) {
            for (const QString &line : lines(report))
                m_out << line << '\n';
        }
        m_out.flush();
    });
    connect(fan, &BusFan::finished, this, [this, fan] {
        QList<ReaderReport> all;
        for (const BusFan::Bus &bus : fan->buses())
            all += bus.reports;
        end(finishReports(all));
    });
    fan->start(m_addresses);
}
