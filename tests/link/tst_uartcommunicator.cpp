#include "framecodec.h"
#include "uartcommunicator.h"

#include "ptypair.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <termios.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray frame(uint8_t addr, const QByteArray &payload)
{
    return FrameCodec::encode(addr, payload);
}

// Takes every queued message, as "addr:payload" texts in queue order.
QStringList takeAll(UARTCommunicator &comm)
{
    QStringList messages;
    while (comm.pending()) {
        const UARTMessage message = comm.get();
        messages.append(QString::number(message.addr) + QLatin1Char(':')
                        + QString::fromLatin1(message.data));
    }
    return messages;
}

} // namespace

class TestUARTCommunicator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void bytesOnTheWire_data();
    void bytesOnTheWire();
    void oversizedPayloadRefused();
    void nothingSentWhenClosed();
    void receive_data();
    void receive();
    void receiverAskingForMoreGetsAnswerAtOnce();
    void strayStartBytesPassedOver_data();
    void strayStartBytesPassedOver();
    void getOnEmptyQueue();
    void waitAnswersAtOnce_data();
    void waitAnswersAtOnce();
    void closeKeepsQueueDropDiscards();
    void properties();
    void baudAppliedWhileOpen();
    void startOpenEndsBySignal_data();
    void startOpenEndsBySignal();
    void baudChangeEndsBySignal_data();
    void baudChangeEndsBySignal();
    void hangUpClosesPort();
    void destructionIsSilent();
    void lineWatched_data();
    void lineWatched();

private:
    bool openComm();
    // Writes `bytes` on the far end and waits until the link has read them.
    bool deliver(const QByteArray &bytes);

    QScopedPointer<PtyPair> m_pty;
    QScopedPointer<UARTCommunicator> m_comm;
};

void TestUARTCommunicator::initTestCase()
{
    qRegisterMetaType<QSerialPort::SerialPortError>();
    TestSupport::isolateSettings();
}

void TestUARTCommunicator::init()
{
    m_pty.reset(new PtyPair);
    if (!m_pty->isValid())
        QSKIP(qPrintable(m_pty->errorString()));
    m_comm.reset(new UARTCommunicator);
}

void TestUARTCommunicator::cleanup()
{
    m_comm.reset();
    m_pty.reset();
}

bool TestUARTCommunicator::openComm()
{
    return m_comm->open(m_pty->slavePath(), QVariantHash {{"RS485/Baud", 115200}});
}

bool TestUARTCommunicator::deliver(const QByteArray &bytes)
{
    // The pseudo-terminal hands bytes over asynchronously, so wait for the port to read them
    // rather than for the line to look empty.
    QSignalSpy portRead(m_comm->findChild<QSerialPort *>(), &QIODevice::readyRead);
    if (!m_pty->write(bytes) || !portRead.wait(5000))
        return false;
    QDeadlineTimer deadline(5000);
    while (m_pty->unreadBySlave() != 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The link takes the bytes up from the event queue.
    QCoreApplication::sendPostedEvents();
    return m_pty->unreadBySlave() == 0;
}

void TestUARTCommunicator::bytesOnTheWire_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("sendto empty") << "sendto 5F" << hex("7E005FDD");
    QTest::newRow("sendto ATI") << "sendto 01 ATI" << hex("7E030141544960");
    QTest::newRow("sendto message") << "message 01 ATI" << hex("7E030141544960");
    QTest::newRow("send to target") << "send ATI" << frame(0x2A, "ATI");
    QTest::newRow("pattern") << "pattern" << hex("55005500 7EFF7EFF");
}

void TestUARTCommunicator::bytesOnTheWire()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, wire);

    QVERIFY(openComm());
    m_comm->setTarget(0x2A);
    const QStringList words = call.split(QLatin1Char(' '));
    const QByteArray payload = words.size() > 2 ? words.at(2).toLatin1() : QByteArray();
    bool sent = false;
    if (words.at(0) == QLatin1String("sendto")) {
        sent = m_comm->sendto(uint8_t(words.at(1).toInt(nullptr, 16)), payload);
    } else if (words.at(0) == QLatin1String("message")) {
        UARTMessage message;
        message.addr = uint8_t(words.at(1).toInt(nullptr, 16));
        message.data = payload;
        sent = m_comm->sendto(message);
    } else if (words.at(0) == QLatin1String("send")) {
        sent = m_comm->send(words.at(1).toLatin1());
    } else {
        sent = QMetaObject::invokeMethod(m_comm.data(), "sendPattern", Qt::DirectConnection,
                                         Q_RETURN_ARG(bool, sent))
                && sent;
    }
    QVERIFY(sent);
    QCOMPARE(m_pty->read(wire.size()).toHex(), wire.toHex());
    QCOMPARE(m_pty->read(1, 50).toHex(), QByteArray());
}

void TestUARTCommunicator::oversizedPayloadRefused()
{
    QVERIFY(openComm());
    QVERIFY(!m_comm->sendto(0x01, QByteArray(256, 'A')));
    QVERIFY(m_comm->sendto(0x01, QByteArray(255, 'A')));
    QCOMPARE(m_pty->read(259).size(), 259);
    QCOMPARE(m_pty->read(1, 50), QByteArray());
}

void TestUARTCommunicator::nothingSentWhenClosed()
{
    QVERIFY(!m_comm->sendto(0x01, "ATI"));
    QVERIFY(!m_comm->sendPattern());
    QVERIFY(openComm());
    m_comm->close();
    QVERIFY(!m_comm->send("ATI"));
    QVERIFY(!m_comm->sendto(UARTMessage()));
    QCOMPARE(m_pty->read(1, 100), QByteArray());
}

void TestUARTCommunicator::receive_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QStringList>("messages");

    const QByteArray ok = frame(0x5F, "OK");
    QTest::newRow("whole frame") << QByteArrayList {ok} << QStringList {"95:OK"};
    QTest::newRow("frame in pieces")
            << QByteArrayList {ok.left(1), ok.mid(1, 2), ok.mid(3, 2), ok.mid(5)}
            << QStringList {"95:OK"};
    QTest::newRow("two frames in one read")
            << QByteArrayList {ok + frame(0x01, "ATI")} << QStringList {"95:OK", "1:ATI"};
    QTest::newRow("second frame split")
            << QByteArrayList {ok + frame(0x01, "ATI").left(4), frame(0x01, "ATI").mid(4)}
            << QStringList {"95:OK", "1:ATI"};
    QTest::newRow("junk and bad sum dropped")
            << QByteArrayList {hex("0102"), hex("7E005FDE"), ok} << QStringList {"95:OK"};
    QTest::newRow("any address queued")
            << QByteArrayList {frame(0x00, "A"), frame(0xFE, "B")} << QStringList {"0:A", "254:B"};
}

// Messages appear only once their last byte is in, one readyRead() each, in order.
void TestUARTCommunicator::receive()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, messages);

    QVERIFY(openComm());
    m_comm->setTarget(0x5F);
    QSignalSpy ready(m_comm.data(), &UARTCommunicator::readyRead);
    QStringList received;
    for (const QByteArray &piece : pieces) {
        QVERIFY(deliver(piece));
        QCOMPARE(ready.count(), m_comm->queue() + received.size());
        received.append(takeAll(*m_comm));
    }
    QCOMPARE(received, messages);
    QCOMPARE(ready.count(), messages.size());
}

// A receiver that asks for more inside its slot hears at once what is there: no event loop
// runs under it, so nothing arrives, fires or is announced meanwhile, and no message is seen
// twice or lost.
void TestUARTCommunicator::receiverAskingForMoreGetsAnswerAtOnce()
{
    QVERIFY(openComm());
    int announced = 0;
    int queuedAtFirstSignal = -1;
    int announcedInside = -1;
    bool answer = false;
    bool fired = false;
    bool firedInside = true;
    QObject timers;
    connect(m_comm.data(), &UARTCommunicator::readyRead, this, [&] {
        if (++announced > 1)
            return;
        queuedAtFirstSignal = m_comm->queue();
        QTimer::singleShot(0, &timers, [&fired] { fired = true; });
        m_pty->write(frame(0x03, "C"));
        answer = m_comm->waitMessageReady(5000);
        firedInside = fired;
        announcedInside = announced;
    });
    QVERIFY(m_pty->write(frame(0x01, "A") + frame(0x02, "B")));
    QTRY_COMPARE_WITH_TIMEOUT(announced, 3, TestSupport::timeLimit(5000));
    QCOMPARE(queuedAtFirstSignal, 2);
    QVERIFY(answer);
    QVERIFY(!firedInside);
    QCOMPARE(announcedInside, 1);
    QVERIFY(fired);
    QCOMPARE(takeAll(*m_comm), (QStringList {"1:A", "2:B", "3:C"}));
    QCOMPARE(m_pty->read(1, 100), QByteArray());
    QCOMPARE(announced, 3);
}

void TestUARTCommunicator::strayStartBytesPassedOver_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    // What each piece brings out, the messages joined by commas.
    QTest::addColumn<QStringList>("messages");

    const QByteArray ok = frame(0x5F, "OK");
    QTest::newRow("stray byte in the reply's read")
            << QByteArrayList {hex("7E") + ok} << QStringList {"95:OK"};
    QTest::newRow("stray byte on its own, then reply")
            << QByteArrayList {hex("7E"), ok} << QStringList {"", "95:OK"};
    QTest::newRow("three stray bytes")
            << QByteArrayList {hex("7E7E7E") + ok} << QStringList {"95:OK"};
    QTest::newRow("stray byte between two replies")
            << QByteArrayList {ok + hex("7E"), frame(0x5F, "ERROR")}
            << QStringList {"95:OK", "95:ERROR"};
    QTest::newRow("stray start with a huge length, then reply")
            << QByteArrayList {hex("7EFF") + ok} << QStringList {"95:OK"};
    QTest::newRow("stray start with a huge length on its own, then reply")
            << QByteArrayList {hex("7EFF"), ok} << QStringList {"", "95:OK"};
    // However long the line is quiet between the two reads, nothing gives the half frame up.
    QTest::newRow("reply in two parts")
            << QByteArrayList {ok.left(3), ok.mid(3)} << QStringList {"", "95:OK"};
    QTest::newRow("stray byte, reply in two parts")
            << QByteArrayList {hex("7E") + ok.left(3), ok.mid(3)} << QStringList {"", "95:OK"};
}

// A transceiver switching direction can put a 0x7E on the line whose false frame would
// swallow the reply: the reply comes out as soon as it is whole behind it, and a reply read in
// two parts comes whole with the second, with no timer in between to give its start up.
void TestUARTCommunicator::strayStartBytesPassedOver()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, messages);

    QVERIFY(openComm());
    QStringList seen;
    for (const QByteArray &piece : pieces) {
        QVERIFY(deliver(piece));
        seen.append(takeAll(*m_comm).join(QLatin1Char(',')));
    }
    QCOMPARE(seen, messages);

    // Nothing of the false frame is left to delay the next reply.
    QVERIFY(deliver(frame(0x01, "next")));
    QCOMPARE(takeAll(*m_comm), QStringList {"1:next"});
}

void TestUARTCommunicator::getOnEmptyQueue()
{
    const UARTMessage message = m_comm->get();
    QCOMPARE(message.addr, uint8_t(0xFF));
    QVERIFY(message.data.isEmpty());
    QCOMPARE(m_comm->queue(), 0);
}

void TestUARTCommunicator::waitAnswersAtOnce_data()
{
    QTest::addColumn<QString>("line"); // what the line brought before the question
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("ready");

    QTest::newRow("quiet line") << "quiet" << 0 << false;
    QTest::newRow("quiet line, with time") << "quiet" << 100 << false;
    QTest::newRow("quiet line, without limit") << "quiet" << -1 << false;
    QTest::newRow("message queued") << "message" << 0 << true;
    QTest::newRow("message queued, with time") << "message" << 200 << true;
    // A frame that is not complete yet is not a message.
    QTest::newRow("half a frame") << "half frame" << 20000 << false;
    QTest::newRow("bytes not read yet") << "unread" << 20000 << true;
}

// The link never waits: the answer is what is there now, whatever time it is given, and
// nothing runs meanwhile.
void TestUARTCommunicator::waitAnswersAtOnce()
{
    QFETCH(QString, line);
    QFETCH(int, ms);
    QFETCH(bool, ready);

    QVERIFY(openComm());
    const QByteArray ok = frame(0x5F, "OK");
    if (line == "message") {
        QVERIFY(deliver(ok));
    } else if (line == "half frame") {
        QVERIFY(deliver(ok.left(3)));
    } else if (line == "unread") {
        // The port takes the bytes in; the link's handler, queued behind it, has not run.
        auto port = m_comm->findChild<QSerialPort *>();
        QVERIFY(m_pty->write(ok));
        QVERIFY(port->waitForReadyRead(TestSupport::timeLimit(5000)));
    }
    const int queued = m_comm->queue();
    QObject timers;
    bool fired = false;
    QTimer::singleShot(0, &timers, [&fired] { fired = true; });
    QCOMPARE(m_comm->waitMessageReady(ms), ready);
    QVERIFY(!fired);
    QCOMPARE(m_comm->queue(), queued);
}

void TestUARTCommunicator::closeKeepsQueueDropDiscards()
{
    QVERIFY(openComm());
    QSignalSpy disconnected(m_comm.data(), &UARTCommunicator::disconnected);
    // The half frame must not survive the close and merge with bytes after a reopen.
    QVERIFY(deliver(frame(0x01, "A") + frame(0x02, "B") + frame(0x03, "C").left(4)));
    QCOMPARE(m_comm->queue(), 2);

    m_comm->close();
    QVERIFY(!m_comm->isOpen());
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(m_comm->queue(), 2);

    QVERIFY(openComm());
    QVERIFY(deliver(frame(0x03, "C").mid(4) + frame(0x04, "D")));
    QCOMPARE(m_comm->queue(), 3);
    QCOMPARE(m_comm->get().addr, uint8_t(0x01));

    m_comm->drop();
    QCOMPARE(m_comm->queue(), 0);
    QVERIFY(!m_comm->pending());
    QCOMPARE(m_comm->get().addr, uint8_t(0xFF));
    QVERIFY(m_comm->isOpen());
}

void TestUARTCommunicator::properties()
{
    QCOMPARE(m_comm->property("baud").toInt(), 115200);
    QCOMPARE(m_comm->property("portName").toString(), QString());
    QVERIFY(m_comm->setProperty("target", QVariant::fromValue<uint8_t>(95)));
    QCOMPARE(m_comm->target(), uint8_t(95));
    QCOMPARE(m_comm->property("target").value<uint8_t>(), uint8_t(95));
    QVERIFY(!m_comm->setProperty("portName", QStringLiteral("ttyS0")));

    QVERIFY(openComm());
    const QString name = m_comm->property("portName").toString();
    QVERIFY2(name.endsWith(QLatin1String(":95")), qPrintable(name));
    const QString device = name.left(name.size() - 3);
    QVERIFY2(!device.isEmpty() && m_pty->slavePath().endsWith(device), qPrintable(name));

    m_comm->close();
    QCOMPARE(m_comm->portName(), QString());
}

void TestUARTCommunicator::baudAppliedWhileOpen()
{
    auto lineSpeed = [this] {
        termios line;
        return tcgetattr(m_pty->slaveFd(), &line) == 0 ? cfgetospeed(&line) : speed_t(0);
    };

    m_comm->setBaud(9600);
    QCOMPARE(m_comm->baud(), 9600);
    QVERIFY(openComm());
    QCOMPARE(lineSpeed(), speed_t(B115200));
    QCOMPARE(m_comm->baud(), 9600);

    QVERIFY(m_comm->setProperty("baud", 19200));
    QCOMPARE(m_comm->baud(), 19200);
    QCOMPARE(lineSpeed(), speed_t(B19200));
}

void TestUARTCommunicator::startOpenEndsBySignal_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("interrupt"); // what the caller does before the signal
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("words");

    QTest::newRow("pseudo-terminal")
            << true << "" << true << int(QSerialPort::NoError) << QString();
    QTest::newRow("missing device") << false << "" << false << int(QSerialPort::DeviceNotFoundError)
                                    << "There is no device";
    QTest::newRow("cancelled before its signal")
            << true << "cancel" << false << int(QSerialPort::UnknownError) << "cancelled";
    QTest::newRow("closed before its signal")
            << true << "close" << false << int(QSerialPort::UnknownError) << "cancelled";
}

// A local port opens at once, but says so only from the event loop, as a network port does:
// whoever starts an open hears of its end in one way for both.
void TestUARTCommunicator::startOpenEndsBySignal()
{
    QFETCH(bool, present);
    QFETCH(QString, interrupt);
    QFETCH(bool, opens);
    QFETCH(int, error);
    QFETCH(QString, words);

    QSignalSpy opened(m_comm.data(), &UARTCommunicator::opened);
    QSignalSpy failed(m_comm.data(), &UARTCommunicator::openFailed);
    QSignalSpy disconnected(m_comm.data(), &UARTCommunicator::disconnected);
    const QString path = present ? m_pty->slavePath() : m_pty->slavePath() + "-gone";
    m_comm->startOpen(path, PortLine::fromParameters({{"RS485/Baud", 115200}}));
    QVERIFY(m_comm->isOpening());
    if (interrupt == "cancel")
        m_comm->cancelOpen();
    else if (interrupt == "close")
        m_comm->close();
    QCOMPARE(opened.count() + failed.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count() + failed.count(), 1, TestSupport::timeLimit(5000));
    QCOMPARE(opened.count(), opens ? 1 : 0);
    QVERIFY(!m_comm->isOpening());
    QCOMPARE(m_comm->isOpen(), opens);
    QCOMPARE(int(m_comm->openError()), error);
    QVERIFY2(m_comm->openFailureText().contains(words, Qt::CaseInsensitive),
             qPrintable(m_comm->openFailureText()));
    // Nobody heard the port open, so nobody hears it close.
    QCOMPARE(disconnected.count(), 0);
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    QCOMPARE(opened.count() + failed.count(), 1);
    if (opens) {
        QVERIFY(deliver(frame(0x5F, "OK")));
        QCOMPARE(takeAll(*m_comm), QStringList {"95:OK"});
    }
}

void TestUARTCommunicator::baudChangeEndsBySignal_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("taken");

    QTest::newRow("open port") << true << true;
    // A closed port takes the speed when it next opens.
    QTest::newRow("closed port") << false << false;
}

void TestUARTCommunicator::baudChangeEndsBySignal()
{
    QFETCH(bool, open);
    QFETCH(bool, taken);

    if (open)
        QVERIFY(openComm());
    QSignalSpy applied(m_comm.data(), &UARTCommunicator::baudApplied);
    QSignalSpy refused(m_comm.data(), &UARTCommunicator::lineRefused);
    m_comm->startBaudChange(19200);
    QCOMPARE(applied.count(), 0);
    QVERIFY(applied.wait(TestSupport::timeLimit(5000)));
    QCOMPARE(applied.at(0).at(0).toBool(), taken);
    QCOMPARE(m_comm->baud(), 19200);
    QCOMPARE(refused.count(), 0);
    QVERIFY(m_comm->lineRefusal().isEmpty());
    if (open) {
        termios line;
        QCOMPARE(tcgetattr(m_pty->slaveFd(), &line), 0);
        QCOMPARE(cfgetospeed(&line), speed_t(B19200));
    }
}

// An unplugged adapter makes the port fail on every pass of the event loop until it is
// closed; the link closes it at once and says so.
void TestUARTCommunicator::hangUpClosesPort()
{
    QVERIFY(openComm());
    auto port = m_comm->findChild<QSerialPort *>();
    QVERIFY(port);
    QSignalSpy errors(port, &QSerialPort::errorOccurred);
    QSignalSpy disconnected(m_comm.data(), &UARTCommunicator::disconnected);

    m_pty->closeMaster();
    QTRY_VERIFY(!m_comm->isOpen());
    QVERIFY(errors.count() >= 1);
    QVERIFY(disconnected.count() >= 1);
    QVERIFY(!m_comm->send("ATI"));

    const int errorsSoFar = errors.count();
    QTest::qWait(300);
    QCOMPARE(errors.count(), errorsSoFar);
    QCOMPARE(m_comm->portName(), QString());
}

void TestUARTCommunicator::destructionIsSilent()
{
    QVERIFY(openComm());
    QSignalSpy disconnected(m_comm.data(), &UARTCommunicator::disconnected);
    QVERIFY(deliver(frame(0x01, "A")));
    m_comm.reset();
    QCOMPARE(disconnected.count(), 0);
}

void TestUARTCommunicator::lineWatched_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QStringList>("events");

    const QByteArray ok = frame(0x5F, "OK");
    QByteArray badSum = frame(0x5F, "OK");
    badSum[badSum.size() - 1] = char(badSum.back() + 1);
    QTest::newRow("reply") << QByteArrayList {ok} << QStringList {"in 95 OK good", "ready"};
    QTest::newRow("junk, bad sum, reply")
            << QByteArrayList {hex("0102") + badSum + ok}
            << QStringList {"skipped 0102", "in 95 OK bad", "in 95 OK good", "ready"};
    QTest::newRow("two replies in one read")
            << QByteArrayList {ok + frame(0x01, "A")}
            << QStringList {"in 95 OK good", "in 1 A good", "ready", "ready"};
    // The stray byte is known for junk as soon as the reply behind it is whole.
    QTest::newRow("stray start byte") << QByteArrayList {hex("7E") + ok}
                                      << QStringList {"skipped 7e", "in 95 OK good", "ready"};
}

// A monitor hears of every frame in both directions, and of a reply before the receiver of
// readyRead() can answer it.
void TestUARTCommunicator::lineWatched()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, events);

    QVERIFY(openComm());
    QStringList seen;
    connect(m_comm.data(), &UARTCommunicator::frameSent, this,
            [&](uint8_t addr, const QByteArray &payload, const QByteArray &raw) {
                seen.append(QStringLiteral("out %1 %2 %3")
                                    .arg(addr)
                                    .arg(QString::fromLatin1(payload), QString(raw.toHex())));
            });
    connect(m_comm.data(), &UARTCommunicator::frameReceived, this,
            [&](uint8_t addr, const QByteArray &payload, bool good) {
                seen.append(QStringLiteral("in %1 %2 %3")
                                    .arg(addr)
                                    .arg(QString::fromLatin1(payload), good ? "good" : "bad"));
            });
    connect(m_comm.data(), &UARTCommunicator::bytesSkipped, this,
            [&](const QByteArray &bytes) { seen.append("skipped " + bytes.toHex()); });
    connect(m_comm.data(), &UARTCommunicator::readyRead, this, [&] { seen.append("ready"); });

    QVERIFY(m_comm->sendto(0x01, "ATI"));
    QCOMPARE(seen, QStringList {"out 1 ATI 7e030141544960"});
    seen.clear();
    QVERIFY(!m_comm->sendto(0x01, QByteArray(256, 'A')));
    QVERIFY(seen.isEmpty());

    for (const QByteArray &piece : pieces)
        QVERIFY(deliver(piece));
    QTRY_COMPARE_WITH_TIMEOUT(seen, events, TestSupport::timeLimit(2000));
    QVERIFY(m_comm->msSinceOpen() >= 0);
}

QTEST_GUILESS_MAIN(TestUARTCommunicator)
#include "tst_uartcommunicator.moc"
