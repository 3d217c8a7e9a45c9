/*
 * Tests the list of recent network ports kept in the settings, how malformed stored entries are
 * left out of it, and the dialog that asks for a port until the answer is well-formed or is
 * cancelled. Each test runs on an emptied, isolated settings store.
 */
#include "networkportchoice.h"

#include "testsupport.h"

#include <QInputDialog>
#include <QSettings>
#include <QtTest>

class TestNetworkPortChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void remembered_data();
    void remembered();
    void storedGarbageLeftOut();
    void askedUntilWellFormed();
    void askCancelled();
};

void TestNetworkPortChoice::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestNetworkPortChoice::init()
{
    QSettings().clear();
}

void TestNetworkPortChoice::remembered_data()
{
    QTest::addColumn<QStringList>("used");
    QTest::addColumn<QStringList>("offered");

    // The newest port comes first, and a port used again moves to the front instead of being
    // listed twice. Local port names are not kept. Of six ports remembered, only the last five are
    // offered.
    QTest::newRow("most recent first") << QStringList {"tcp://a:1", "rfc2217://b:2"}
                                       << QStringList {"rfc2217://b:2", "tcp://a:1"};
    QTest::newRow("used again moves up") << QStringList {"tcp://a:1", "tcp://b:2", "tcp://a:1"}
                                         << QStringList {"tcp://a:1", "tcp://b:2"};
    QTest::newRow("local ports not kept")
            << QStringList {"tcp://a:1", "ttyUSB0", "/dev/pts/3"} << QStringList {"tcp://a:1"};
    QTest::newRow("only the last few")
            << QStringList {"tcp://h:1", "tcp://h:2", "tcp://h:3",
                            "tcp://h:4", "tcp://h:5", "tcp://h:6"}
            << QStringList {"tcp://h:6", "tcp://h:5", "tcp://h:4", "tcp://h:3", "tcp://h:2"};
}

void TestNetworkPortChoice::remembered()
{
    QFETCH(QStringList, used);
    QFETCH(QStringList, offered);
    for (const QString &port : used)
        NetworkPortChoice::remember(port);
    QCOMPARE(NetworkPortChoice::recentPorts(), offered);
}

void TestNetworkPortChoice::storedGarbageLeftOut()
{
    // The raw list is written under the key that the list itself uses. Entries with a blank,
    // entries that are not port addresses and repeats are dropped when the list is read back.
    QSettings().setValue(
            "Connection/RecentNetworkPorts",
            QStringList {"tcp://a:1", "tcp://a b:1", "rm -rf", "tcp://a:1", "tcp://c:3"});
    QCOMPARE(NetworkPortChoice::recentPorts(), (QStringList {"tcp://a:1", "tcp://c:3"}));
}

void TestNetworkPortChoice::askedUntilWellFormed()
{
    QStringList labels;
    const QStringList typed {"rfc2217://cabinet", "  rfc2217://cabinet:4001 "};
    int asked = 0;
    // Held in a std::function so that the handler can arm itself again for the next dialog. asked
    // counts the answers given so far, and the second answer carries blanks that the result must
    // not keep.
    std::function<void(QInputDialog *)> answer = [&](QInputDialog *dialog) {
        labels.append(dialog->labelText());
        dialog->setTextValue(typed.at(asked++));
        // The handler is armed again before accept(), so it is already in place when ask() opens
        // its next dialog.
        if (asked < typed.size())
            TestSupport::onNextModal<QInputDialog>(answer);
        dialog->accept();
    };
    TestSupport::onNextModal<QInputDialog>(answer);
    QWidget parent;
    QString port;
    QVERIFY(NetworkPortChoice::ask(&parent, port));
    QCOMPARE(port, QStringLiteral("rfc2217://cabinet:4001"));
    QCOMPARE(labels.size(), 2);
    // The second question says what was wrong with the first answer.
    QVERIFY2(labels.at(1).contains("rfc2217://cabinet: the TCP port"), qPrintable(labels.at(1)));
}

void TestNetworkPortChoice::askCancelled()
{
    // Cancelling must return false and leave port exactly as it was.
    TestSupport::answerNextModal(QString());
    QWidget parent;
    QString port = QStringLiteral("unchanged");
    QVERIFY(!NetworkPortChoice::ask(&parent, port));
    QCOMPARE(port, QStringLiteral("unchanged"));
}

QTEST_MAIN(TestNetworkPortChoice)
#include "tst_networkportchoice.moc"
