// Standard input read by its notifier: bytes taken as they come, the end or the limit ending the
// read, and never a wait that holds up the event loop.

#include "standardinput.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

class TestStandardInput : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void readsAsBytesCome_data();
    void readsAsBytesCome();
    void closedDescriptorFails();
    void stopEndsAtOnce();

private:
    // A pipe whose write end the case feeds; both ends closed when the case is over.
    bool openPipe();

    int m_ends[2] = {-1, -1};
};

bool TestStandardInput::openPipe()
{
    return ::pipe2(m_ends, O_CLOEXEC) == 0;
}

void TestStandardInput::cleanup()
{
    for (int &end : m_ends) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void TestStandardInput::readsAsBytesCome_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("tooLarge");

    QTest::newRow("nothing") << QList<QByteArray>() << qint64(16) << false;
    QTest::newRow("one piece") << QList<QByteArray> {"{\"kind\": 1}"} << qint64(16) << false;
    QTest::newRow("pieces with pauses")
            << QList<QByteArray> {"{\"ki", "nd\": ", "1}"} << qint64(16) << false;
    QTest::newRow("up to the limit")
            << QList<QByteArray> {"0123456789", "012345"} << qint64(16) << false;
    QTest::newRow("beyond the limit")
            << QList<QByteArray> {"0123456789", "0123456"} << qint64(16) << true;
}

// Each piece is taken while the other end stays open; only the end, or the limit, ends the read.
void TestStandardInput::readsAsBytesCome()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(qint64, limit);
    QFETCH(bool, tooLarge);
    QVERIFY(openPipe());
    StandardInput input(m_ends[0], limit);
    QSignalSpy finished(&input, &StandardInput::finished);
    input.start();

    QByteArray sent;
    for (const QByteArray &piece : qAsConst(pieces)) {
        QCOMPARE(::write(m_ends[1], piece.constData(), size_t(piece.size())),
                 ssize_t(piece.size()));
        sent += piece;
        QTRY_COMPARE_WITH_TIMEOUT(input.content(), sent, TestSupport::timeLimit(5000));
    }
    if (tooLarge) {
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestSupport::timeLimit(5000));
        QVERIFY2(input.error().english.contains("larger than"), qPrintable(input.error().english));
        return;
    }
    QVERIFY(finished.isEmpty());
    ::close(m_ends[1]);
    m_ends[1] = -1;
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestSupport::timeLimit(5000));
    QVERIFY(input.error().isEmpty());
    QCOMPARE(input.content(), sent);
}

void TestStandardInput::closedDescriptorFails()
{
    QVERIFY(openPipe());
    ::close(m_ends[0]);
    StandardInput input(m_ends[0], 16);
    m_ends[0] = -1;
    QSignalSpy finished(&input, &StandardInput::finished);
    input.start();
    QVERIFY(finished.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestSupport::timeLimit(5000));
    QVERIFY(!input.error().isEmpty());
}

// A Ctrl+C while the other end says nothing.
void TestStandardInput::stopEndsAtOnce()
{
    QVERIFY(openPipe());
    QCOMPARE(::write(m_ends[1], "{", 1), ssize_t(1));
    StandardInput input(m_ends[0], 16);
    QSignalSpy finished(&input, &StandardInput::finished);
    input.start();
    QTRY_COMPARE_WITH_TIMEOUT(input.content(), QByteArray("{"), TestSupport::timeLimit(5000));
    input.stop();
    QCOMPARE(finished.count(), 1);
    QVERIFY(input.error().isEmpty());
    // Told once: bytes after the stop are not taken.
    QCOMPARE(::write(m_ends[1], "}", 1), ssize_t(1));
    QTest::qWait(TestSupport::timeLimit(20));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(input.content(), QByteArray("{"));
}

QTEST_GUILESS_MAIN(TestStandardInput)
#include "tst_standardinput.moc"
