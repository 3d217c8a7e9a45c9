/*
 * Drives BusTurns through a script of steps for each row and compares a log of what it gave back.
 * reset(count, jobs) sets the number of buses and how many may run at once; with 0, all three
 * begin together. begin() gives the indexes that may start now, end() frees the turn of one bus,
 * stop() keeps the rest from starting, and nextReport() gives reports until it has none left.
 */
#include "busturns.h"

#include <QtTest>

class TestBusTurns : public QObject
{
    Q_OBJECT

private slots:
    void turns_data();
    void turns();
};

void TestBusTurns::turns_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("jobs");
    // b: begin what may, e<N>: bus N ends, s: stop, r: tell what is due
    QTest::addColumn<QString>("steps");
    // What begin and the reports gave, in turn: "b0,1" begun, "r1" told, "r2!" never begun.
    QTest::addColumn<QString>("seen");

    QTest::newRow("all at once") << 3 << 0 << "b e2 r e0 r e1 r"
                                 << "b0,1,2 r r0 r1,2";
    QTest::newRow("two at a time") << 3 << 2 << "b e1 r b e0 r b e2 r"
                                   << "b0,1 r b2 r0,1 b r2";
    QTest::newRow("stop keeps the rest from their turn") << 4 << 2 << "b s b e1 r e0 r"
                                                         << "b0,1 b r r0,1,2!,3!";
    QTest::newRow("a bus ending twice frees one turn") << 3 << 1 << "b e0 e0 b b"
                                                       << "b0 b1 b";
    QTest::newRow("no buses") << 0 << 2 << "b r"
                              << "b r";
}

void TestBusTurns::turns()
{
    QFETCH(int, count);
    QFETCH(int, jobs);
    QFETCH(QString, steps);
    QFETCH(QString, seen);
    BusTurns turns;
    turns.reset(count, jobs);
    QStringList log;
    // Steps are separated by single spaces. Any step other than b, s or r is an end, and the
    // number after its first letter names the bus.
    for (const QString &step : steps.split(' ')) {
        if (step == "b") {
            QStringList begun;
            for (int index : turns.begin())
                begun << QString::number(index);
            log << "b" + begun.join(',');
        } else if (step == "s") {
            turns.stop();
        } else if (step == "r") {
            QStringList told;
            // Loops until nextReport() gives an empty value. A '!' marks a report for a bus that
            // never began.
            while (const auto report = turns.nextReport())
                told << QString::number(report->index) + (report->neverBegun ? "!" : "");
            log << "r" + told.join(',');
        } else {
            // "e2" ends bus 2. The "ending twice" row checks that a second end of the same bus
            // frees no second turn.
            turns.end(step.mid(1).toInt());
        }
    }
    QCOMPARE(log.join(' '), seen);
}

QTEST_GUILESS_MAIN(TestBusTurns)
#include "tst_busturns.moc"
