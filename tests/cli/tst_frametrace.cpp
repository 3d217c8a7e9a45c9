// The trace's order and verdicts as the link reports frames: a received frame waits for its
// verdict and holds back what came after it, but never without bound.

#include "frametrace.h"
#include "uartcommunicator.h"

#include <QBuffer>
#include <QTextStream>
#include <QtTest>

namespace {

const QByteArray Command = QByteArrayLiteral("AT+F?");
const QByteArray Reply = QByteArrayLiteral("+F=%u\r\nOK\r\n");
const QByteArray Card = QByteArrayLiteral("+CARD=04A1B2C3D4");

} // namespace

class TestFrameTrace : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void verdictsKeepTheOrder();
    void floodIsNotKept();

private:
    // The sum and text columns of every line printed so far.
    QStringList printed() const;

    UARTCommunicator *m_link = nullptr;
    QBuffer *m_buffer = nullptr;
    QTextStream *m_out = nullptr;
    FrameTrace *m_trace = nullptr;
};

void TestFrameTrace::init()
{
    m_link = new UARTCommunicator(this);
    m_buffer = new QBuffer(this);
    m_buffer->open(QIODevice::WriteOnly);
    m_out = new QTextStream(m_buffer);
    m_trace = new FrameTrace(m_link, *m_out, false, this);
}

void TestFrameTrace::cleanup()
{
    delete m_trace;
    delete m_out;
    delete m_link;
    delete m_buffer;
}

QStringList TestFrameTrace::printed() const
{
    QStringList lines;
    for (const QString &line : QString::fromLatin1(m_buffer->data()).split('\n')) {
        const QStringList columns = line.split('\t');
        if (columns.size() == 7)
            lines << columns.at(1) + ' ' + columns.at(4) + ' ' + columns.at(6);
    }
    return lines;
}

void TestFrameTrace::verdictsKeepTheOrder()
{
    emit m_link->frameSent(0x5F, Command, QByteArray());
    emit m_link->frameReceived(0x5F, Card, true);
    emit m_link->frameReceived(0x5F, Reply, true);
    emit m_link->frameReceived(0x5F, Card, true);
    // Nothing is known of the first card line yet: it and all after it wait.
    QCOMPARE(printed(), QStringList {"Sent  AT+F?"});

    emit m_link->frameSetAside(0x5F, Card);
    QCOMPARE(printed(), (QStringList {"Sent  AT+F?", "Received set aside +CARD=04A1B2C3D4"}));

    emit m_link->bytesSkipped(QByteArrayLiteral("\x01zz"));
    emit m_link->frameSetAside(0x5F, Card);
    QCOMPARE(printed().size(), 2);

    // The next command: the reply was taken, the rest was judged before it went out.
    emit m_link->frameSent(0x5F, Command, QByteArray());
    QCOMPARE(printed(),
             (QStringList {"Sent  AT+F?", "Received set aside +CARD=04A1B2C3D4",
                           "Received good +F=%u..OK..", "Received set aside +CARD=04A1B2C3D4",
                           "Received junk .zz", "Sent  AT+F?"}));
}

void TestFrameTrace::floodIsNotKept()
{
    const int flood = int(FrameTrace::MaxHeld) + 10;
    for (int i = 0; i < flood; ++i)
        emit m_link->frameReceived(0x5F, Card, true);
    QCOMPARE(printed().size(), 10);

    delete m_trace;
    m_trace = nullptr;
    QCOMPARE(printed().size(), flood);
}

QTEST_GUILESS_MAIN(TestFrameTrace)
#include "tst_frametrace.moc"
