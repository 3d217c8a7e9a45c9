#include "buslistener.h"
#include "commissioner.h"
#include "configurationfile.h"
#include "portline.h"
#include "readerbus.h"
#include "readersession.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace ReaderCommands;

namespace {

constexpr uint8_t Factory = ReaderBus::FactoryAddress;
constexpr uint8_t First = 0x10;
constexpr int PollWaitMs = 20;
// Each way, through the tunnel: the round trip is twice the poll's own wait there.
constexpr int TunnelDelayMs = 150;
constexpr int TunnelPollWaitMs = 150;

enum Scenario {
    ArrivesLate,
    AddressTaken,
    StopWhilePolling,
    StopBetweenPolls,
    StopWhileWriting,
    StopAsReaderReturns,
    PortGoes,
    ReadBackDiffers,
    LargeRoundTrip,
};

// The device section the simulator's readers hold, but for the gain.
ConfigurationFile deviceFile()
{
    ConfigurationFile file;
    file.hasDevice = true;
    ReaderConfig &config = file.config;
    config.ledEnabled = true;
    config.buzzerEnabled = true;
    config.gain = 40;
    config.scanOnPowerUp = true;
    config.scanInterval = 500;
    return file;
}

// The same, and a line of its own the reader moves to.
ConfigurationFile fileWithLine()
{
    ConfigurationFile file = deviceFile();
    file.hasConnectivity = true;
    file.config.baudRate = 19200;
    file.config.parity = 2;
    file.config.stopBitsCode = 10;
    file.config.linkTimeout = 10;
    return file;
}

bool isPoll(const UARTMessage &frame, uint8_t address)
{
    return frame.addr == address && frame.data.isEmpty();
}

} // namespace

Q_DECLARE_METATYPE(Scenario)

// Holds the byte stream back in each direction, as a tunnel to a distant serial server does: the
// connection itself is made at once, so the link learns of the delay only from its replies.
class DelayingProxy : public QObject
{
public:
    DelayingProxy(quint16 target, int delayMs, QObject *parent = nullptr)
        : QObject(parent)
        , m_target(target)
        , m_delayMs(delayMs)
    {
        m_clock.start();
        connect(&m_server, &QTcpServer::newConnection, this, &DelayingProxy::accept);
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    struct Held
    {
        qint64 dueMs;
        QByteArray bytes;
    };
    struct Direction
    {
        QTcpSocket *to = nullptr;
        QList<Held> held;
        QTimer *timer = nullptr;
    };

    void accept()
    {
        QTcpSocket *client = m_server.nextPendingConnection();
        if (!client || m_client) {
            delete client;
            return;
        }
        m_client = client;
        auto *server = new QTcpSocket(this);
        server->connectToHost(QHostAddress::LocalHost, m_target);
        relay(client, server, m_up);
        relay(server, client, m_down);
    }

    void relay(QTcpSocket *from, QTcpSocket *to, Direction &direction)
    {
        direction.to = to;
        direction.timer = new QTimer(this);
        direction.timer->setSingleShot(true);
        connect(direction.timer, &QTimer::timeout, this,
                [this, &direction] { release(direction); });
        connect(from, &QIODevice::readyRead, this, [this, from, &direction] {
            direction.held.append({m_clock.elapsed() + m_delayMs, from->readAll()});
            if (!direction.timer->isActive())
                direction.timer->start(m_delayMs);
        });
    }

    void release(Direction &direction)
    {
        const qint64 now = m_clock.elapsed();
        while (!direction.held.isEmpty() && direction.held.first().dueMs <= now)
            direction.to->write(direction.held.takeFirst().bytes);
        if (!direction.held.isEmpty())
            direction.timer->start(int(direction.held.first().dueMs - now));
    }

    QTcpServer m_server;
    const quint16 m_target;
    const int m_delayMs;
    QElapsedTimer m_clock;
    QPointer<QTcpSocket> m_client;
    Direction m_up;
    Direction m_down;
};

class TestCommissioner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void commissions_data();
    void commissions();

private:
    bool openLink(bool throughTunnel);
    bool learnRoundTrip();
    Commissioner::Plan plan(int count, qint64 waitTimeoutMs, int pollWaitMs) const;
    void arrange(Scenario scenario, Commissioner &commissioner);
    void stopOnPoll(Commissioner &commissioner, int poll, int delayMs);

    QPointer<ReaderBus> m_bus;
    UARTCommunicator *m_link = nullptr;
    BusListener *m_listener = nullptr;
    DelayingProxy *m_proxy = nullptr;
    QString m_port;
    // How many frames the bus had heard when the stop came; -1 before it.
    int m_framesAtStop = -1;
};

void TestCommissioner::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestCommissioner::init()
{
    REQUIRE_PSEUDO_TERMINAL();
    m_bus = new ReaderBus(this);
    QVERIFY(m_bus->start());
    m_link = new UARTCommunicator(this);
    m_framesAtStop = -1;
}

void TestCommissioner::cleanup()
{
    delete m_link;
    m_link = nullptr;
    delete m_proxy;
    m_proxy = nullptr;
    delete m_listener;
    m_listener = nullptr;
    delete m_bus;
}

bool TestCommissioner::openLink(bool throughTunnel)
{
    m_port = m_bus->devicePath();
    if (throughTunnel) {
        m_listener = new BusListener(this);
        if (!m_listener->listen(m_bus->devicePath(), QHostAddress::LocalHost, 0))
            return false;
        m_proxy = new DelayingProxy(m_listener->port(), TunnelDelayMs, this);
        if (!m_proxy->listen())
            return false;
        m_port = m_proxy->url();
    }
    QSignalSpy opened(m_link, &UARTCommunicator::opened);
    m_link->startOpen(m_port, PortLine());
    return opened.wait(TestSupport::timeLimit(5000));
}

// One exchange, as a connection sequence's read would have: the link's round trip is then that of
// its replies.
bool TestCommissioner::learnRoundTrip()
{
    ReaderSession session(m_link, Factory);
    session.setTimeout(TestSupport::timeLimit(2000));
    QSignalSpy exchanged(&session, &ReaderSession::exchanged);
    session.startExchange("ATI");
    return exchanged.wait(TestSupport::timeLimit(5000))
            && exchanged.first().first().value<ReaderSession::Result>() == ReaderSession::Done
            && m_link->roundTripMs() >= TunnelDelayMs;
}

Commissioner::Plan TestCommissioner::plan(int count, qint64 waitTimeoutMs, int pollWaitMs) const
{
    Commissioner::Plan plan;
    plan.port = m_port;
    plan.factoryLine = PortLine();
    plan.factoryAddress = Factory;
    plan.first = First;
    plan.count = count;
    plan.pollWaitMs = pollWaitMs;
    plan.replyTimeoutMs = TestSupport::timeLimit(2000);
    plan.waitTimeoutMs = waitTimeoutMs;
    return plan;
}

// Stops the run once the bus has heard `poll` polls of the factory address, `delayMs` later.
void TestCommissioner::stopOnPoll(Commissioner &commissioner, int poll, int delayMs)
{
    auto polls = std::make_shared<int>(0);
    connect(m_bus, &ReaderBus::frameReceived, &commissioner,
            [this, &commissioner, polls, poll, delayMs](const UARTMessage &frame) {
                if (!isPoll(frame, Factory) || ++*polls != poll)
                    return;
                QTimer::singleShot(delayMs, &commissioner, [this, &commissioner] {
                    m_framesAtStop = m_bus->received().size();
                    commissioner.stop();
                });
            });
}

void TestCommissioner::arrange(Scenario scenario, Commissioner &commissioner)
{
    // The user power-cycles the reader when told to.
    connect(&commissioner, &Commissioner::awaiting, m_bus, [this](int, Commissioner::Wait what) {
        if (what == Commissioner::PowerCycle)
            QTimer::singleShot(0, m_bus, &ReaderBus::powerCycle);
    });
    switch (scenario) {
    case ArrivesLate: {
        // The new reader is connected after the third poll, and moves to a line of its own.
        m_bus->setLineChecked(true);
        auto polls = std::make_shared<int>(0);
        connect(m_bus, &ReaderBus::frameReceived, this, [this, polls](const UARTMessage &frame) {
            if (isPoll(frame, Factory) && ++*polls == 3)
                QTimer::singleShot(0, m_bus, [this] { m_bus->addFactoryReaders(1); });
        });
        break;
    }
    case AddressTaken:
        m_bus->addReader(First);
        m_bus->addFactoryReaders(1);
        break;
    case StopWhilePolling:
        stopOnPoll(commissioner, 2, 0);
        break;
    case StopBetweenPolls:
        // Long after the poll's own wait, well before the next poll.
        stopOnPoll(commissioner, 2, 100);
        break;
    case StopWhileWriting:
        m_bus->addFactoryReaders(1);
        connect(m_bus, &ReaderBus::frameReceived, &commissioner,
                [this, &commissioner](const UARTMessage &frame) {
                    if (frame.data.startsWith("AT+[=") && m_framesAtStop < 0) {
                        m_framesAtStop = m_bus->received().size();
                        commissioner.stop();
                    }
                });
        break;
    case StopAsReaderReturns: {
        // The answer at the new address is taken, and the stop comes before the commissioner
        // hears of it: queued before the scanner's own word that the probe is over.
        m_bus->addFactoryReaders(1);
        auto applied = std::make_shared<bool>(false);
        auto polledBack = std::make_shared<bool>(false);
        connect(m_bus, &ReaderBus::frameReceived, this,
                [applied, polledBack](const UARTMessage &frame) {
                    *applied = *applied || frame.data == Apply;
                    *polledBack = *polledBack || (*applied && isPoll(frame, First));
                });
        connect(
                m_link, &UARTCommunicator::readyRead, &commissioner,
                [this, polledBack, &commissioner] {
                    if (!*polledBack || m_framesAtStop >= 0)
                        return;
                    m_framesAtStop = m_bus->received().size();
                    commissioner.stop();
                },
                Qt::QueuedConnection);
        break;
    }
    case PortGoes: {
        auto polls = std::make_shared<int>(0);
        connect(m_bus, &ReaderBus::frameReceived, this, [this, polls](const UARTMessage &frame) {
            if (isPoll(frame, Factory) && ++*polls == 2)
                QTimer::singleShot(0, this, [this] { delete m_bus; });
        });
        break;
    }
    case ReadBackDiffers: {
        // The first reader takes the write, then falls back to its old gain when told to apply;
        // the second keeps what it is told.
        SimulatedReader *fickle = m_bus->addFactoryReaders(2).first();
        connect(m_bus, &ReaderBus::frameReceived, fickle, [fickle](const UARTMessage &frame) {
            if (frame.data == Apply && fickle->isPowered() && fickle->address() == Factory) {
                ReaderState state = fickle->state();
                state.gain = 33;
                fickle->setState(state);
            }
        });
        break;
    }
    case LargeRoundTrip:
        m_bus->addFactoryReaders(1);
        break;
    }
}

void TestCommissioner::commissions_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("count");
    // The outcome of each reader begun.
    QTest::addColumn<QList<int>>("outcomes");
    // What the first reader's result says, in part; nothing for one commissioned.
    QTest::addColumn<QString>("message");

    const QList<int> commissioned {Commissioner::Commissioned};
    QTest::newRow("a reader connected after some polls")
            << ArrivesLate << 1 << commissioned << QString();
    QTest::newRow("the new address answers already")
            << AddressTaken << 1 << QList<int> {Commissioner::AddressTaken}
            << "0x10 already answers: another reader on the bus has that address. Nothing was "
               "written to the new reader at 0x5F.";
    const QList<int> stopped {Commissioner::Stopped};
    const QString stoppedText = "0x10: stopped before the reader was commissioned.";
    QTest::newRow("stop while a poll waits") << StopWhilePolling << 2 << stopped << stoppedText;
    QTest::newRow("stop between polls") << StopBetweenPolls << 2 << stopped << stoppedText;
    QTest::newRow("stop while the reader is written")
            << StopWhileWriting << 2 << stopped
            << "0x10: stopped while the new reader at 0x5F was being written";
    QTest::newRow("stop as the reader answers at its new address")
            << StopAsReaderReturns << 2 << stopped << stoppedText;
    QTest::newRow("the port goes while a reader is awaited")
            << PortGoes << 2 << QList<int> {Commissioner::PortLost} << "went away";
    // The factory address is free again, so the next reader is commissioned all the same.
    QTest::newRow("a reader reads back otherwise")
            << ReadBackDiffers << 2
            << QList<int> {Commissioner::ReadBackDiffers, Commissioner::Commissioned}
            << "device.gain: 40 → 33";
    // Every poll is answered, each after a round trip above the poll's own wait.
    QTest::newRow("a link with a large round trip")
            << LargeRoundTrip << 1 << commissioned << QString();
}

void TestCommissioner::commissions()
{
    QFETCH(Scenario, scenario);
    QFETCH(int, count);
    QFETCH(QList<int>, outcomes);
    QFETCH(QString, message);
    const bool tunnel = scenario == LargeRoundTrip;
    QVERIFY(openLink(tunnel));
    // Long enough for any reader that answers; the rows that time out are the tool's.
    const qint64 waitMs = TestSupport::timeLimit(10000);
    Commissioner commissioner(
            m_link,
            plan(count, waitMs, tunnel ? TestSupport::timeLimit(TunnelPollWaitMs) : PollWaitMs));
    arrange(scenario, commissioner);
    if (tunnel)
        QVERIFY(learnRoundTrip());
    QStringList notices;
    connect(&commissioner, &Commissioner::notice, this,
            [&notices](const QString &text) { notices << text; });
    QList<int> waits;
    connect(&commissioner, &Commissioner::awaiting, this,
            [&waits](int, Commissioner::Wait what) { waits << what; });
    QList<Commissioner::Result> finished;
    connect(&commissioner, &Commissioner::finished, this,
            [&finished](const Commissioner::Result &result) { finished << result; });
    QSignalSpy done(&commissioner, &Commissioner::done);
    const ConfigurationFile file = scenario == ArrivesLate ? fileWithLine() : deviceFile();

    commissioner.start(file);
    QCOMPARE(done.count(), 0);
    QVERIFY(done.wait(TestSupport::timeLimit(20000)));
    const QList<Commissioner::Result> &results = commissioner.results();
    QList<int> got;
    for (const Commissioner::Result &result : results)
        got << result.outcome;
    QVERIFY2(got == outcomes, qPrintable(notices.join('\n')));
    QCOMPARE(finished.size(), results.size());
    QVERIFY2(results.first().message().contains(message), qPrintable(results.first().message()));
    QVERIFY2(notices.first().startsWith("Reader 1 of " + QString::number(count)),
             qPrintable(notices.join('\n')));
    for (const QString &text : qAsConst(notices))
        QVERIFY2(!text.contains("no reader answered"), qPrintable(text));

    if (m_framesAtStop >= 0) {
        // Whatever was under way was called off: the bus hears nothing more.
        QTest::qWait(TestSupport::timeLimit(300));
        QCOMPARE(m_bus->received().size(), m_framesAtStop);
        QCOMPARE(done.count(), 1);
    }
    if (scenario == AddressTaken) {
        for (const QString &command : m_bus->commandLog())
            QVERIFY2(!command.startsWith("AT+"), qPrintable(command));
    }
    const Commissioner::Result &first = results.first();
    if (first.outcome != Commissioner::Commissioned
        && first.outcome != Commissioner::ReadBackDiffers)
        return;
    // Written at the factory address, awaited and read back at the new one.
    QCOMPARE(waits.mid(0, 2), QList<int>({Commissioner::NewReader, Commissioner::PowerCycle}));
    QVERIFY(first.steps && first.steps->succeeded());
    const QString written = "0x10: written to the new reader at 0x5F. Power-cycle it now";
    QVERIFY2(notices.filter(written).size() == 1, qPrintable(notices.join('\n')));
    SimulatedReader *reader = m_bus->reader(First);
    QVERIFY(reader && reader->isPowered());
    QCOMPARE(reader->state().busAddress, int(First));
    const QStringList changes = [&first] {
        QStringList texts;
        for (const ConfigFields::Change &change : first.changes)
            texts << ConfigFields::changeText(change);
        return texts;
    }();
    QVERIFY2(changes.contains("connectivity.address: 0x5F → 0x10"), qPrintable(changes.join('\n')));
    if (first.outcome == Commissioner::Commissioned)
        QVERIFY2(changes.contains("device.gain: 33 → 40"), qPrintable(changes.join('\n')));
    else
        QVERIFY2(notices.contains("0x10: read back differs from what was written (written → read): "
                                  "device.gain: 40 → 33"),
                 qPrintable(notices.join('\n')));
    if (scenario == LargeRoundTrip) {
        // Each poll waits out the round trip: the reader answered the first one, at either
        // address, not a later poll with a reply that came too late for its own.
        const QList<UARTMessage> frames = m_bus->received();
        int factoryPolls = 0;
        int pollsBack = 0;
        bool applied = false;
        for (const UARTMessage &frame : frames) {
            factoryPolls += isPoll(frame, Factory);
            applied = applied || frame.data == Apply;
            pollsBack += applied && isPoll(frame, First);
        }
        QCOMPARE(factoryPolls, 1);
        QCOMPARE(pollsBack, 1);
    }
    if (scenario == ArrivesLate) {
        QCOMPARE(reader->state().baudRate, 19200);
        QCOMPARE(first.line.baud, 19200u);
        QCOMPARE(commissioner.line().baud, 19200u);
        QVERIFY2(changes.contains("connectivity.parity: none → even"),
                 qPrintable(changes.join('\n')));
    }
}

QTEST_GUILESS_MAIN(TestCommissioner)
#include "tst_commissioner.moc"
