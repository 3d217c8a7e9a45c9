#include "framecodec.h"
#include "uartcommunicator.h"

#include "testsupport.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A serial server played from a script on a thread of its own, so that it answers while the link
// goes on with its event loop. Takes one
// client on 127.0.0.1, on a port of its own.
class ScriptedServer
{
public:
    using Script = std::function<void(ScriptedServer &server)>;

    explicit ScriptedServer(Script script)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, script] {
            pollfd waiting {m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 10000) != 1)
                return;
            m_client = ::accept(m_listener, nullptr, nullptr);
            if (m_client < 0)
                return;
            script(*this);
            ::close(m_client);
        });
    }
    ~ScriptedServer()
    {
        m_thread.join();
        ::close(m_listener);
    }

    QString url(const char *scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(m_port);
    }

    // What came from the client, up to `count` bytes or until `ms` pass.
    QByteArray read(int count, int ms = 5000)
    {
        QByteArray bytes;
        while (bytes.size() < count) {
            pollfd waiting {m_client, POLLIN, 0};
            if (::poll(&waiting, 1, ms) != 1)
                break;
            char buffer[256];
            const ssize_t got = ::recv(m_client, buffer,
                                       size_t(qMin<int>(sizeof(buffer), count - bytes.size())), 0);
            if (got <= 0)
                break;
            bytes.append(buffer, int(got));
            // As it comes, so that the test sees how far the client has got.
            record(QByteArray(buffer, int(got)));
        }
        return bytes;
    }

    // Reads the client's COM port commands until `count` of them have ended.
    QList<QByteArray> readCommands(int count)
    {
        QByteArray bytes;
        while (bytes.count("\xff\xf0") < count) {
            const QByteArray more = read(1);
            if (more.isEmpty())
                break;
            bytes += more;
        }
        QList<QByteArray> commands;
        for (const QByteArray &piece : bytes.split(char(0xf0))) {
            if (piece.startsWith("\xff\xfa\x2c"))
                commands.append(piece.mid(3, piece.size() - 4));
        }
        return commands;
    }

    void write(const QByteArray &bytes)
    {
        ::send(m_client, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }

    // Agrees to the COM port option after the client's greeting.
    void agree()
    {
        read(9);
        write(QByteArray::fromHex("fffd2cfffd00fffb00"));
    }

    // Answers each command with the value it asked for, except where `changed` says otherwise.
    void answer(const QList<QByteArray> &commands, const QHash<int, QByteArray> &changed = {})
    {
        for (const QByteArray &command : commands) {
            const int code = quint8(command.at(0));
            const QByteArray value = changed.value(code, command.mid(1));
            write(QByteArray::fromHex("fffa2c") + char(code + 100) + value
                  + QByteArray::fromHex("fff0"));
        }
    }

    QByteArray received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    void record(const QByteArray &bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received += bytes;
    }

    int m_listener = -1;
    int m_client = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QByteArray m_received;
};

// A port on which nothing listens: taken from the system, then given back.
quint16 closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

PortLine line(int baud, int parity, int stopBits)
{
    return PortLine::fromParameters(
            {{"RS485/Baud", baud}, {"RS485/Parity", parity}, {"RS485/StopBits", stopBits}});
}

void addOpenRow(const char *name, const std::function<void(QTestData &)> &row)
{
    row(QTest::newRow(name));
}

// Fails the case under way, whatever the caller then makes of the answer.
bool broken(const char *what)
{
    QTest::qFail(what, __FILE__, __LINE__);
    return false;
}

// Opens `comm` by signals: the one signal that ends the open must come after startOpen() has
// returned, with the event loop running meanwhile. Whether it opened.
bool openLink(UARTCommunicator &comm, const QString &url, const PortLine &line)
{
    QSignalSpy opened(&comm, &UARTCommunicator::opened);
    QSignalSpy failed(&comm, &UARTCommunicator::openFailed);
    comm.startOpen(url, line);
    if (!opened.isEmpty() || !failed.isEmpty() || !comm.isOpening())
        return broken("the open ended inside startOpen()");
    const bool ended = QTest::qWaitFor([&] { return !opened.isEmpty() || !failed.isEmpty(); },
                                       TestSupport::timeLimit(20000));
    if (!ended || opened.count() + failed.count() != 1 || comm.isOpening())
        return broken("the open did not end with one signal");
    if (comm.isOpen() != !opened.isEmpty())
        return broken("the port's state does not match the signal");
    return !opened.isEmpty();
}

const QByteArray OddLine = QByteArray::fromHex("0100004b00") + '|' + QByteArray::fromHex("0208")
        + '|' + QByteArray::fromHex("0302") + '|' + QByteArray::fromHex("0401");

} // namespace

class TestNetworkTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openFailures_data();
    void openFailures();
    void openCancelledAtEachStep_data();
    void openCancelledAtEachStep();
    void lineSettingsSentAndChecked_data();
    void lineSettingsSentAndChecked();
    void refusedLineSettingsNamed();
    void framesCrossEscaped();
    void newRateSetOnServer();
    void ratesChangedBySignals_data();
    void ratesChangedBySignals();
    void lostConnectionLikeLostAdapter_data();
    void lostConnectionLikeLostAdapter();
    void rawPortSaysLineIsFixed();
    void roundTripFollowsTheReplies_data();
    void roundTripFollowsTheReplies();
    void frameInTwoSegmentsWaitedFor();
};

void TestNetworkTransport::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestNetworkTransport::openFailures_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("server"); // 0 none, 1 closes at once, 2 silent, 3 Telnet at once
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("words");

    addOpenRow("refused", [](QTestData &row) {
        row << "tcp" << 0 << "127.0.0.1"
            << "refused the connection";
    });
    addOpenRow("unknown host", [](QTestData &row) {
        row << "rfc2217" << 0 << "no-such-host.invalid"
            << "not found";
    });
    addOpenRow("raw server closes", [](QTestData &row) {
        row << "tcp" << 1 << ""
            << "Another client may hold this port";
    });
    addOpenRow("rfc2217 server closes", [](QTestData &row) {
        row << "rfc2217" << 1 << ""
            << "Another client may hold this port";
    });
    addOpenRow("no rfc2217 on the server", [](QTestData &row) {
        row << "rfc2217" << 2 << ""
            << "name the port tcp://";
    });
    addOpenRow("malformed name", [](QTestData &row) {
        row << "tcp" << 0 << "a b"
            << "not a valid name";
    });
    addOpenRow("raw name for a Telnet server", [](QTestData &row) {
        row << "tcp" << 3 << ""
            << "name it rfc2217://127.0.0.1:";
    });
}

void TestNetworkTransport::openFailures()
{
    QFETCH(QString, scheme);
    QFETCH(int, server);
    QFETCH(QString, host);
    QFETCH(QString, words);

    QScopedPointer<ScriptedServer> scripted;
    QString url;
    if (server == 0) {
        url = QStringLiteral("%1://%2:%3").arg(scheme, host).arg(closedPort());
    } else {
        scripted.reset(new ScriptedServer([server](ScriptedServer &s) {
            if (server == 3)
                s.write(QByteArray::fromHex("fffb00fffd00fffb03"));
            if (server >= 2)
                s.read(64, 4000);
        }));
        url = scripted->url(scheme.toLatin1().constData());
    }
    UARTCommunicator comm;
    QVERIFY(!openLink(comm, url, line(115200, QSerialPort::NoParity, QSerialPort::OneStop)));
    QVERIFY(!comm.isOpen());
    QVERIFY2(comm.openFailureText().contains(words), qPrintable(comm.openFailureText()));
}

void TestNetworkTransport::openCancelledAtEachStep_data()
{
    QTest::addColumn<QString>("host"); // a listening server's port, or a closed one without
    QTest::addColumn<bool>("server");
    QTest::addColumn<int>("agreeAndAsked"); // the commands the server has heard when cancelled

    // A name that takes the lookup a moment, and an address that needs none.
    QTest::newRow("looking up the name") << "localhost" << false << -1;
    QTest::newRow("connecting") << "127.0.0.1" << false << -1;
    // The server takes the connection and then answers nothing.
    QTest::newRow("negotiating") << "127.0.0.1" << true << 0;
    QTest::newRow("setting the line") << "127.0.0.1" << true << 4;
}

// However far an open has got, it can be given up at once, and the event loop runs all the
// while: a server that takes the connection and then never answers holds nobody up.
void TestNetworkTransport::openCancelledAtEachStep()
{
    QFETCH(QString, host);
    QFETCH(bool, server);
    QFETCH(int, agreeAndAsked);

    QScopedPointer<ScriptedServer> scripted;
    QString url = QStringLiteral("rfc2217://%1:%2").arg(host).arg(closedPort());
    if (server) {
        scripted.reset(new ScriptedServer([agreeAndAsked](ScriptedServer &s) {
            if (agreeAndAsked > 0)
                s.agree();
            // Until the client goes.
            s.read(4096, 10000);
        }));
        url = scripted->url("rfc2217");
    }
    UARTCommunicator comm;
    QSignalSpy opened(&comm, &UARTCommunicator::opened);
    QSignalSpy failed(&comm, &UARTCommunicator::openFailed);
    QSignalSpy disconnected(&comm, &UARTCommunicator::disconnected);
    comm.startOpen(url, line(115200, 0, 1));
    QVERIFY(comm.isOpening());
    if (server) {
        // The greeting, and the line's commands when the server agreed.
        QTRY_VERIFY_WITH_TIMEOUT(scripted->received().size() >= 9
                                         && scripted->received().count("\xff\xf0") >= agreeAndAsked,
                                 TestSupport::timeLimit(5000));
        QTimer tick;
        tick.setSingleShot(true);
        QSignalSpy ticked(&tick, &QTimer::timeout);
        tick.start(10);
        QVERIFY(ticked.wait(TestSupport::timeLimit(1000)));
        QVERIFY(comm.isOpening());
    }
    QCOMPARE(opened.count() + failed.count(), 0);

    comm.cancelOpen();
    QCOMPARE(failed.count(), 0);
    QVERIFY(failed.wait(TestSupport::timeLimit(1000)));
    QVERIFY2(comm.openFailureText().contains(QLatin1String("cancelled")),
             qPrintable(comm.openFailureText()));
    QVERIFY(!comm.isOpen());
    QVERIFY(!comm.isOpening());
    QCOMPARE(disconnected.count(), 0);
    // Nothing of the open given up comes after.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    QCOMPARE(opened.count(), 0);
    QCOMPARE(failed.count(), 1);
}

void TestNetworkTransport::lineSettingsSentAndChecked_data()
{
    QTest::addColumn<QString>("host");
    addOpenRow("odd parity", [](QTestData &row) { row << "127.0.0.1"; });
    // The name may stand for ::1 as well, where nothing listens: the next address is tried.
    addOpenRow("odd parity, the server named", [](QTestData &row) { row << "localhost"; });
}

void TestNetworkTransport::lineSettingsSentAndChecked()
{
    QList<QByteArray> commands;
    ScriptedServer server([&](ScriptedServer &s) {
        s.agree();
        commands = s.readCommands(4);
        s.answer(commands);
        s.read(1, 300);
    });
    QFETCH(QString, host);
    UARTCommunicator comm;
    QVERIFY2(openLink(comm, server.url("rfc2217").replace("127.0.0.1", host),
                      line(19200, QSerialPort::OddParity, QSerialPort::OneStop)),
             qPrintable(comm.openFailureText()));
    QVERIFY(comm.isNetworkPort());
    QVERIFY(comm.openNotice().isEmpty());
    QVERIFY(!comm.keysExposedWarning().isEmpty());
    comm.close();
    QCOMPARE(commands.join('|'), OddLine);
}

void TestNetworkTransport::refusedLineSettingsNamed()
{
    ScriptedServer server([](ScriptedServer &s) {
        s.agree();
        // The server's port cannot do odd parity and says it kept none.
        s.answer(s.readCommands(4), {{3, QByteArray::fromHex("01")}});
        s.read(1, 300);
    });
    UARTCommunicator comm;
    QVERIFY(!openLink(comm, server.url("rfc2217"),
                      line(19200, QSerialPort::OddParity, QSerialPort::OneStop)));
    QVERIFY2(comm.openFailureText().contains(QLatin1String("19200 8O1")),
             qPrintable(comm.openFailureText()));
    QCOMPARE(comm.lineRefusal(), comm.openFailureText());
}

// A frame's bytes are data to the Telnet layer: an 0xFF in them goes doubled both ways.
void TestNetworkTransport::framesCrossEscaped()
{
    const QByteArray payload("\xff\x01OK\xff", 5);
    const QByteArray frame = FrameCodec::encode(7, payload);
    QVERIFY(frame.contains(char(0xff)));
    // Another payload back: a reply that is an exact copy of the command is the adapter's echo.
    const QByteArray answer("\xff\x02OK\xff", 5);
    const QByteArray reply = FrameCodec::encode(7, answer);
    QVERIFY(reply.mid(3).contains(char(0xff)));
    ScriptedServer server([&](ScriptedServer &s) {
        s.agree();
        s.answer(s.readCommands(4));
        s.read(frame.size() + frame.count(char(0xff)), 3000);
        s.write(QByteArray::fromHex("fff1") + reply.left(3) + QByteArray::fromHex("fffb01")
                + reply.mid(3).replace("\xff", "\xff\xff"));
        s.read(3, 1000);
    });
    UARTCommunicator comm;
    QVERIFY2(openLink(comm, server.url("rfc2217"), line(115200, 0, 1)),
             qPrintable(comm.openFailureText()));
    QVERIFY(comm.sendto(7, payload));
    QTRY_VERIFY(comm.pending());
    const UARTMessage message = comm.get();
    QCOMPARE(int(message.addr), 7);
    QCOMPARE(message.data, answer);
    comm.close();
    // The escaped frame, then the refusal of the echo the server offered.
    QVERIFY(server.received().contains(QByteArray(frame).replace("\xff", "\xff\xff")
                                       + QByteArray::fromHex("fffe01")));
}

void TestNetworkTransport::newRateSetOnServer()
{
    QList<QByteArray> later;
    ScriptedServer server([&](ScriptedServer &s) {
        s.agree();
        s.answer(s.readCommands(4));
        const QList<QByteArray> first = s.readCommands(1);
        s.answer(first);
        later = first;
        // The second new rate is more than this server's port can do.
        s.answer(s.readCommands(1), {{1, QByteArray::fromHex("0001c200")}});
        s.read(1, 300);
    });
    UARTCommunicator comm;
    QSignalSpy refused(&comm, &UARTCommunicator::lineRefused);
    QVERIFY(openLink(comm, server.url("rfc2217"), line(115200, 0, 1)));
    QSignalSpy applied(&comm, &UARTCommunicator::baudApplied);
    comm.startBaudChange(9600);
    QVERIFY(applied.wait(TestSupport::timeLimit(5000)));
    QCOMPARE(refused.count(), 0);
    comm.startBaudChange(921600);
    QVERIFY(applied.wait(TestSupport::timeLimit(5000)));
    QCOMPARE(refused.count(), 1);
    QVERIFY(refused.at(0).at(0).toString().contains(QLatin1String("921600")));
    comm.close();
    QCOMPARE(later, QList<QByteArray> {QByteArray::fromHex("0100002580")});
}

void TestNetworkTransport::ratesChangedBySignals_data()
{
    QTest::addColumn<QList<int>>("rates");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("refusal"); // what lineRefused() said, empty for nothing
    QTest::addColumn<int>("baud");        // the link's rate at the end

    // The server's port cannot do 921600 and keeps 115200; it never answers about 300.
    QTest::newRow("taken") << QList<int> {9600} << QStringList {"taken"} << QString() << 9600;
    QTest::newRow("refused, with the server's answer")
            << QList<int> {921600} << QStringList {"refused"}
            << "did not take the line speed 921600: it answered 115200." << 115200;
    QTest::newRow("unanswered") << QList<int> {300} << QStringList {"refused"}
                                << "did not take the line speed 300: it did not answer." << 115200;
    QTest::newRow("two in a row, answered in turn")
            << QList<int> {9600, 921600} << QStringList {"taken", "refused"}
            << "did not take the line speed 921600: it answered 115200." << 9600;
    QTest::newRow("refused, then taken")
            << QList<int> {921600, 19200} << QStringList {"refused", "taken"}
            << "did not take the line speed 921600: it answered 115200." << 19200;
}

// A rate change on an open RFC 2217 port waits for the server's answer by signals, within the
// answer's time limit; the link is free meanwhile.
void TestNetworkTransport::ratesChangedBySignals()
{
    QFETCH(QList<int>, rates);
    QFETCH(QStringList, taken);
    QFETCH(QString, refusal);
    QFETCH(int, baud);

    ScriptedServer server([rates](ScriptedServer &s) {
        s.agree();
        s.answer(s.readCommands(4));
        for (const int rate : rates) {
            const QList<QByteArray> asked = s.readCommands(1);
            if (rate == 921600)
                s.answer(asked, {{1, QByteArray::fromHex("0001c200")}});
            else if (rate != 300)
                s.answer(asked);
        }
        s.read(1, 5000);
    });
    UARTCommunicator comm;
    QVERIFY(openLink(comm, server.url("rfc2217"), line(115200, 0, 1)));
    QSignalSpy applied(&comm, &UARTCommunicator::baudApplied);
    QSignalSpy refused(&comm, &UARTCommunicator::lineRefused);
    for (const int rate : rates)
        comm.startBaudChange(rate);
    QCOMPARE(applied.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(applied.count(), rates.size(), TestSupport::timeLimit(10000));
    QStringList answers;
    for (const QList<QVariant> &answer : applied)
        answers.append(answer.at(0).toBool() ? "taken" : "refused");
    QCOMPARE(answers, taken);
    QCOMPARE(refused.count(), refusal.isEmpty() ? 0 : 1);
    if (!refusal.isEmpty())
        QVERIFY2(refused.at(0).at(0).toString().endsWith(refusal),
                 qPrintable(refused.at(0).at(0).toString()));
    // A refusal last is what lineRefusal() names.
    QCOMPARE(comm.baud(), baud);
    QCOMPARE(comm.lineRefusal().isEmpty(), taken.last() == QLatin1String("taken"));
    QVERIFY(comm.isOpen());
    comm.close();
}

void TestNetworkTransport::lostConnectionLikeLostAdapter_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("raw") << "tcp";
    QTest::newRow("rfc2217") << "rfc2217";
}

void TestNetworkTransport::lostConnectionLikeLostAdapter()
{
    QFETCH(QString, scheme);
    const bool rfc = scheme == QLatin1String("rfc2217");
    ScriptedServer server([rfc](ScriptedServer &s) {
        if (rfc) {
            s.agree();
            s.answer(s.readCommands(4));
        }
        // Up a while, then gone, as when the server is switched off.
        s.read(1, 700);
    });
    UARTCommunicator comm;
    QSignalSpy disconnected(&comm, &UARTCommunicator::disconnected);
    QVERIFY2(openLink(comm, server.url(scheme.toLatin1().constData()), line(115200, 0, 1)),
             qPrintable(comm.openFailureText()));
    QVERIFY(disconnected.wait(TestSupport::timeLimit(5000)));
    QVERIFY(!comm.isOpen());
    QVERIFY(!comm.send("AT"));
}

void TestNetworkTransport::rawPortSaysLineIsFixed()
{
    ScriptedServer server([](ScriptedServer &s) { s.read(1, 1000); });
    UARTCommunicator comm;
    QVERIFY(openLink(comm, server.url("socket"), line(19200, QSerialPort::OddParity, 1)));
    QVERIFY(comm.openNotice().contains(QLatin1String("cannot be set")));
    QVERIFY(comm.roundTripMs() > 0);
    comm.close();
    // Nothing of the Telnet layer goes to a raw port.
    QCOMPARE(server.received(), QByteArray());
}

void TestNetworkTransport::roundTripFollowsTheReplies_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("replySize");
    QTest::addColumn<bool>("delayIsNetwork");

    QTest::newRow("raw: from the replies") << "tcp" << 115200 << 0 << true;
    QTest::newRow("RFC 2217: from the negotiation") << "rfc2217" << 115200 << 0 << true;
    // 100 bytes at 1200 bit/s take the whole delay on the bus: none of it is the network's.
    QTest::newRow("raw: a slow line's wire time") << "tcp" << 1200 << 100 << false;
}

// Through a tunnel the connection is made at once at its near end and the delay comes after:
// every wait that crosses the link must grow with it, but not by the bus's own time.
void TestNetworkTransport::roundTripFollowsTheReplies()
{
    QFETCH(QString, scheme);
    QFETCH(int, baud);
    QFETCH(int, replySize);
    QFETCH(bool, delayIsNetwork);
    static constexpr int DelayMs = 300;
    const auto delay = [] { std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs)); };
    const QByteArray probe = FrameCodec::encode(0x05, QByteArray());
    const QByteArray reply = FrameCodec::encode(0x05, QByteArray(replySize, 'x'));
    const bool rfc2217 = scheme == "rfc2217";
    ScriptedServer server([&](ScriptedServer &s) {
        if (rfc2217) {
            s.read(9);
            delay();
            s.write(QByteArray::fromHex("fffd2cfffd00fffb00"));
            s.answer(s.readCommands(4));
        } else if (s.read(probe.size()) == probe) {
            delay();
            s.write(reply);
        }
        s.read(1, 1000);
    });
    UARTCommunicator comm;
    QVERIFY(openLink(comm, server.url(scheme.toLatin1().constData()), line(115200, 0, 1)));
    if (rfc2217) {
        QVERIFY2(comm.roundTripMs() >= DelayMs, qPrintable(QString::number(comm.roundTripMs())));
        return;
    }
    comm.setBaud(baud);
    QVERIFY(comm.sendto(0x05, QByteArray()));
    QTRY_VERIFY_WITH_TIMEOUT(comm.pending(), TestSupport::timeLimit(5000));
    const QString measured = QString::number(comm.roundTripMs());
    if (delayIsNetwork)
        QVERIFY2(comm.roundTripMs() >= DelayMs, qPrintable(measured));
    else
        QVERIFY2(comm.roundTripMs() < DelayMs / 2, qPrintable(measured));
    comm.close();
    QCOMPARE(comm.roundTripMs(), 0);
}

// A server that sends a frame in two segments with a pause between them: the frame is whole
// once its second part comes, however long the pause.
void TestNetworkTransport::frameInTwoSegmentsWaitedFor()
{
    const QByteArray command = FrameCodec::encode(0x05, "ATI");
    const QByteArray reply = FrameCodec::encode(0x05, "OK\r\n");
    ScriptedServer server([&](ScriptedServer &s) {
        if (s.read(command.size()) != command)
            return;
        s.write(reply.left(4));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.write(reply.mid(4));
        s.read(1, 1000);
    });
    UARTCommunicator comm;
    QVERIFY(openLink(comm, server.url("tcp"), line(115200, 0, 1)));
    QVERIFY(comm.sendto(0x05, "ATI"));
    QTRY_VERIFY_WITH_TIMEOUT(comm.pending(), TestSupport::timeLimit(5000));
    QCOMPARE(comm.get().data, QByteArray("OK\r\n"));
}

QTEST_GUILESS_MAIN(TestNetworkTransport)
#include "tst_networktransport.moc"
