/*
 * Tests the bus monitor's table of sent and received frames. Each test gets a fresh simulated bus
 * holding a reader at 0x5F with known keys, a serial link to it, and a BusMonitor watching that
 * link. Records reach the model in batches, so helpers call showPending to make them rows at once.
 * The tests cover the order and masking of a configuration read, frames set aside or dropped,
 * pausing and clearing, the MaxRows limit, batch insertion, a flood of frames, saving to a file,
 * and the dock's place in the main window.
 */
#include "busmonitor.h"
#include "busmonitormodel.h"
#include "framecodec.h"
#include "ptypair.h"
#include "readerbus.h"
#include "readercommands.h"
#include "readersession.h"
#include "tagvaneconfig.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reader address used by every test except those that add the reader at 0x21.
constexpr uint8_t ReaderAddress = 0x5F;
// The two keys are given to the simulated reader in init so its replies carry them; the tests then
// look for them in the table to prove they are masked. Their 12 and 32 characters match the masks
// of 12 and 32 asterisks expected in the rows.
const QString ClassicKey = QStringLiteral("A1B2C3D4E5F6");
const QString PlusKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// A row as "direction address sum: text", the columns a test of the traffic looks at.
QString rowSummary(const BusMonitorModel &model, int row)
{
    auto cell = [&](int column) { return model.index(row, column).data().toString(); };
    // A sent row has an empty sum, giving "Sent 0x5F : AT+F?"; bytes outside any frame have an
    // empty address, giving "Received  junk: ...".
    return QStringLiteral("%1 %2 %3: %4")
            .arg(cell(BusMonitorModel::DirectionColumn), cell(BusMonitorModel::AddressColumn),
                 cell(BusMonitorModel::SumColumn), cell(BusMonitorModel::TextColumn));
}

QStringList summaries(const BusMonitorModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(rowSummary(model, row));
    return rows;
}

// Every cell of every row joined by '|', so a key found in any column, hex included, shows up in
// one search.
QString allText(const BusMonitorModel &model)
{
    QString text;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < BusMonitorModel::ColumnCount; ++column)
            text += model.index(row, column).data().toString() + QLatin1Char('|');
    }
    return text;
}

// Uses the number as the time too, so a row's TimeColumn tells which record it was; rowsBounded
// depends on that.
BusRecord numbered(int number)
{
    BusRecord record;
    record.ms = number;
    record.kind = BusRecord::Received;
    record.addr = ReaderAddress;
    record.payload = QByteArray::number(number);
    return record;
}

} // namespace

class TestBusMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readSequenceShown();
    void showKeysUnmasks();
    void setAsideFramesMarked();
    void droppedBytesGreyed_data();
    void droppedBytesGreyed();
    void pauseDropsAndCounts();
    void clearEmptiesEverything();
    void rowsBounded_data();
    void rowsBounded();
    void shownInBatches();
    void floodOnScreenStaysBounded();
    void savedAsShown_data();
    void savedAsShown();
    void dockKeptWithWindowState();

private:
    // Sends the command to the reader and waits for its reply; the monitor's batch is shown.
    bool ask(const QByteArray &command);
    void readConfiguration();

    // Created in init and deleted in cleanup for each test, the monitor first and the bus last, so
    // nothing outlives what it watches.
    ReaderBus *m_bus = nullptr;
    UARTCommunicator *m_link = nullptr;
    BusMonitor *m_monitor = nullptr;
};

void TestBusMonitor::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestBusMonitor::init()
{
    // The bus gets this object as parent, so it is also freed should init stop before cleanup
    // runs.
    m_bus = new ReaderBus(this);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_bus->start());
    // A PlusModel reader is used; row 5 of a read shows the two keys it holds in its reply.
    SimulatedReader *reader = m_bus->addReader(ReaderAddress, SimulatedReader::PlusModel);
    ReaderState state = reader->state();
    state.classicKey = ClassicKey;
    state.plusKey = PlusKey;
    reader->setState(state);
    m_link = new UARTCommunicator(this);
    // Baud is given through the same settings key the application uses.
    QVERIFY(m_link->open(m_bus->devicePath(), QVariantHash {{"RS485/Baud", 115200}}));
    m_link->setTarget(ReaderAddress);
    // The monitor watches this link; every frame through it goes to the model as a record.
    m_monitor = new BusMonitor(m_link);
}

void TestBusMonitor::cleanup()
{
    delete m_monitor;
    m_monitor = nullptr;
    delete m_link;
    m_link = nullptr;
    delete m_bus;
    m_bus = nullptr;
}

// Returns false when sending fails or no reply comes in time, so callers can QVERIFY the whole
// exchange.
bool TestBusMonitor::ask(const QByteArray &command)
{
    m_link->drop();
    // The spy exists before the send, so a reply that comes quickly is not missed.
    QSignalSpy replied(m_link, &UARTCommunicator::readyRead);
    if (!m_link->send(command) || !replied.wait(TestSupport::timeLimit(3000)))
        return false;
    // Flushes the monitor's waiting batch so the rows can be checked at once, without waiting for
    // the batch to be shown.
    m_monitor->model()->showPending();
    return true;
}

// Sends each read command in turn and waits for its reply; a missing reply fails the calling test.
void TestBusMonitor::readConfiguration()
{
    for (const QByteArray &command : ReaderCommands::readCommands())
        QVERIFY(ask(command));
}

// A read as the window does it: each command out and its reply back, in order, with the key
// values hidden in the reply to "AT+K?" and in a keys write.
void TestBusMonitor::readSequenceShown()
{
    readConfiguration();
    QVERIFY(ask("AT+KA" + ClassicKey.toLatin1()));

    const BusMonitorModel &model = *m_monitor->model();
    const QStringList rows = summaries(model);
    // Five commands, four read and one key write, each a sent row followed by its reply, give 10
    // rows.
    QCOMPARE(rows.size(), 10);
    const QStringList commands
            = {"AT+[?", "AT+L?;+Z?;+G?;+T?;+SCAN?", "AT+K?", "AT+F?", "AT+KA************"};
    for (int i = 0; i < commands.size(); ++i) {
        // Commands sit on even rows and their replies on the odd row after, so command i is row 2i
        // and its reply row 2i+1.
        QCOMPARE(rows.at(2 * i), "Sent 0x5F : " + commands.at(i));
        QVERIFY2(rows.at(2 * i + 1).startsWith("Received 0x5F good: "),
                 qPrintable(rows.at(2 * i + 1)));
    }
    // Row 5 is the reply to the third command, "AT+K?"; the key values in it are replaced by one
    // asterisk per character.
    QVERIFY2(rows.at(5).contains("+A************..+U********..+X********************************"),
             qPrintable(rows.at(5)));
    QVERIFY(rows.at(5).endsWith("..OK.."));
    // Row 8 is the sent key write, command index 4; its hex is masked as "**" pairs too.
    const QString sentKeys = model.index(8, BusMonitorModel::HexColumn).data().toString();
    QVERIFY2(sentKeys.startsWith("41 54 2B 4B 41 ** **"), qPrintable(sentKeys));
    // "AT+KA" plus the 12-character key gives the length of 17.
    QCOMPARE(model.index(8, BusMonitorModel::LengthColumn).data().toString(), "17");

    const QString everything = allText(model);
    QVERIFY(!everything.contains(ClassicKey));
    QVERIFY(!everything.contains(PlusKey));
    // Checks the key's bytes as they would appear in the hex column, spaced and in upper case.
    QVERIFY(!everything.contains(ClassicKey.toLatin1().toHex(' ').toUpper()));

    // Times count from the port's opening and never go back.
    qint64 last = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const qint64 ms = model.index(row, BusMonitorModel::TimeColumn).data().toLongLong();
        QVERIFY(ms >= last);
        last = ms;
    }
    // No row may be stamped later than the link's own clock.
    QVERIFY(last <= m_link->msSinceOpen());
}

// Frames that answer nothing asked stay in view, told apart from the replies the read used.
void TestBusMonitor::setAsideFramesMarked()
{
    // The reader keeps pushing a card line every 5 ms, unasked, between and during the exchanges.
    ReaderFaults faults;
    faults.pushLine = "+CARD=04A1B2C3D4";
    faults.pushEveryMs = 5;
    m_bus->reader(ReaderAddress)->setFaults(faults);
    // A second reader at 0x21, which the session at 0x5F never asks.
    m_bus->addReader(0x21);
    ReaderSession session(m_link, ReaderAddress);
    QByteArray reply;
    QCOMPARE(session.exchange("ATI", reply), ReaderSession::Done);
    // Another reader's frame comes in while the read waits for its own.
    m_link->sendto(0x21, "ATI");
    // Leaves time for 0x21's reply to arrive before the read starts.
    QTest::qWait(30);
    ReaderCommands::ReaderConfig config;
    QCOMPARE(session.read(config), ReaderSession::Done);
    m_monitor->model()->showPending();

    const QStringList rows = summaries(*m_monitor->model());
    // The card line shows as its own row, marked set aside rather than good.
    QVERIFY(rows.contains("Received 0x5F set aside: +CARD=04A1B2C3D4.."));
    const QStringList setAside = rows.filter(" set aside: ");
    QVERIFY(setAside.contains(
            "Received 0x21 set aside: Tagvane RFID reader TR-485..FW 2.4.1..OK.."));
    // Card lines that come after the read's last reply await the next exchange's judgement.
    const int lastReply = rows.indexOf("Received 0x5F good: +F=%u..OK..");
    QVERIFY(lastReply > 0);
    // Before the last reply, no card line may be marked good, so good rows there are only replies
    // to asked commands.
    QVERIFY(rows.mid(0, lastReply).filter("Received 0x5F good: +CARD").isEmpty());
    // The five replies the exchanges took, and nothing else from the reader before the last.
    QCOMPARE(rows.mid(0, lastReply + 1).filter("Received 0x5F good: ").size(), 5);
}

// Show keys reveals the keys in every row and hides them again when cleared.
void TestBusMonitor::showKeysUnmasks()
{
    readConfiguration();
    const BusMonitorModel &model = *m_monitor->model();
    QSignalSpy changed(m_monitor->model(), &QAbstractItemModel::dataChanged);

    auto check = m_monitor->findChild<QCheckBox *>("showKeysCheck");
    QVERIFY(check);
    QVERIFY(!check->isChecked());
    check->setChecked(true);
    // The whole table changes in one dataChanged signal, not one per row.
    QCOMPARE(changed.count(), 1);
    QVERIFY(allText(model).contains("+A" + ClassicKey));
    QVERIFY(allText(model).contains("+X" + PlusKey));
    check->setChecked(false);
    QVERIFY(!allText(model).contains(ClassicKey));
    // The choice lasts for the session only.
    QVERIFY(QSettings().allKeys().filter("key", Qt::CaseInsensitive).isEmpty());
}

void TestBusMonitor::droppedBytesGreyed_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("dropped");

    // The bad-sum fault makes the reader's first frame fail its check, so the dropped row still
    // shows its address and the start of the reply.
    QTest::newRow("bad sum") << "bad sum"
                             << "Received 0x5F bad: +L";
    QTest::newRow("junk before the reply") << "junk"
                                           << "Received  junk: .<b>..";
}

// A frame that failed its sum and bytes outside any frame are shown, greyed, and do not hide
// the good reply behind them.
void TestBusMonitor::droppedBytesGreyed()
{
    QFETCH(QString, fault);
    QFETCH(QString, dropped);

    ReaderFaults faults;
    faults.badSumFirst = fault == "bad sum";
    if (fault == "junk")
        faults.junkBefore = QByteArray("\x01<b>\xFF\r", 6);
    m_bus->reader(ReaderAddress)->setFaults(faults);
    QVERIFY(ask("AT+L?;+Z?;+G?;+T?;+SCAN?"));

    const BusMonitorModel &model = *m_monitor->model();
    // One sent row, one dropped row and the good reply the exchange used.
    QCOMPARE(model.rowCount(), 3);
    QVERIFY2(rowSummary(model, 1).startsWith(dropped), qPrintable(rowSummary(model, 1)));
    QVERIFY(rowSummary(model, 2).startsWith("Received 0x5F good: "));
    // The dropped row uses the disabled text brush of the application palette; a good row sets no
    // foreground at all.
    const QBrush grey = QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    QCOMPARE(model.index(1, BusMonitorModel::TextColumn).data(Qt::ForegroundRole).value<QBrush>(),
             grey);
    QVERIFY(!model.index(2, BusMonitorModel::TextColumn).data(Qt::ForegroundRole).isValid());
}

// Frames that arrive while paused are not kept, only counted; the read itself goes on.
void TestBusMonitor::pauseDropsAndCounts()
{
    auto pause = m_monitor->findChild<QPushButton *>("pauseButton");
    QVERIFY(pause);
    // Two rows before the pause; the paused exchange adds none but counts its sent frame and its
    // reply.
    QVERIFY(ask("AT+[?"));
    pause->setChecked(true);
    QVERIFY(ask("AT+K?"));
    QCOMPARE(m_monitor->model()->rowCount(), 2);
    QCOMPARE(m_monitor->missedWhilePaused(), 2);
    auto counts = m_monitor->findChild<QLabel *>("countLabel");
    // QTRY is used because the label may update after the count does.
    QTRY_COMPARE(counts->text(), QString::fromUtf8("Frames: 2 · not kept while paused: 2"));
    pause->setChecked(false);
    QVERIFY(ask("AT+F?"));
    // After resuming, the next sent frame becomes row 2, right after the rows kept before the
    // pause.
    QCOMPARE(summaries(*m_monitor->model()).mid(2, 1), QStringList {"Sent 0x5F : AT+F?"});
    // The missed count stays after resuming; only clearing resets it.
    QCOMPARE(m_monitor->missedWhilePaused(), 2);
}

// Clearing removes the shown rows, the missed count and any record still waiting for its batch.
void TestBusMonitor::clearEmptiesEverything()
{
    auto pause = m_monitor->findChild<QPushButton *>("pauseButton");
    QVERIFY(ask("AT+[?"));
    pause->setChecked(true);
    QVERIFY(ask("AT+K?"));
    pause->setChecked(false);
    m_monitor->model()->add(numbered(1)); // waiting for its batch
    m_monitor->findChild<QPushButton *>("clearButton")->click();
    QCOMPARE(m_monitor->model()->rowCount(), 0);
    QCOMPARE(m_monitor->missedWhilePaused(), 0);
    m_monitor->model()->showPending();
    // The record added just before clearing must not reappear at the next batch.
    QCOMPARE(m_monitor->model()->rowCount(), 0);
}

void TestBusMonitor::rowsBounded_data()
{
    QTest::addColumn<QList<int>>("batches");
    QTest::addColumn<int>("firstKept");

    // firstKept is the number, and so the time, of the oldest row left; with max+5 records the
    // first 5 are pushed out, and max-1 then 3 records push out 2.
    const int max = BusMonitorModel::MaxRows;
    QTest::newRow("exactly full") << QList<int> {max} << 0;
    QTest::newRow("one batch too many") << QList<int> {max + 5} << 5;
    QTest::newRow("full table, then more") << QList<int> {max - 1, 3} << 2;
    // Three full tables leave only the last, so the oldest row kept is record 2*max.
    QTest::newRow("three tables' worth") << QList<int> {max, max, max} << 2 * max;
}

// Only the latest rows are kept, however the records come; the oldest go first.
void TestBusMonitor::rowsBounded()
{
    QFETCH(QList<int>, batches);
    QFETCH(int, firstKept);

    BusMonitorModel model;
    int number = 0;
    for (const int size : batches) {
        for (int i = 0; i < size; ++i)
            model.add(numbered(number++));
        model.showPending();
    }
    // number ends as the total added, so the count is the total up to MaxRows.
    QCOMPARE(model.rowCount(), qMin(number, BusMonitorModel::MaxRows));
    QCOMPARE(model.index(0, BusMonitorModel::TimeColumn).data().toInt(), firstKept);
    QCOMPARE(model.index(model.rowCount() - 1, BusMonitorModel::TimeColumn).data().toInt(),
             number - 1);
}

// Records reach the table in one insertion per batch, not one per frame.
void TestBusMonitor::shownInBatches()
{
    // No showPending here, so the batch is shown only once the event loop runs.
    BusMonitorModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 50; ++i)
        model.add(numbered(i));
    // Adding records inserts no rows until the batch is shown.
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(inserted.wait(TestSupport::timeLimit(2000)));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.rowCount(), 50);
}

// A reader that never stops talking, with the monitor on screen: every reply still reaches the
// link's receiver, and the table holds only the latest rows, keys masked.
void TestBusMonitor::floodOnScreenStaysBounded()
{
    // A plain pseudo-terminal pair stands in for the reader, so frames can be written as fast as
    // the test likes; the test is skipped where none can be made.
    PtyPair line;
    if (!line.isValid())
        QSKIP(qPrintable(line.errorString()));
    UARTCommunicator link;
    QVERIFY(link.open(line.slavePath(), QVariantHash {{"RS485/Baud", 115200}}));
    BusMonitor monitor(&link);
    monitor.show();
    int announced = 0;
    // The receiver counts each announcement and empties the link, as a consumer of the link would.
    connect(&link, &UARTCommunicator::readyRead, &link, [&] {
        ++announced;
        link.drop();
    });

    // 2000 more frames than the table holds, written 500 at a time, so the oldest rows must be
    // pushed out while the monitor is shown.
    const int frames = BusMonitorModel::MaxRows + 2000;
    const int perWrite = 500;
    QByteArray burst;
    for (int i = 0; i < perWrite; ++i)
        burst += FrameCodec::encode(ReaderAddress, "+U11223344\r\nOK\r\n");
    for (int sent = 0; sent < frames; sent += perWrite) {
        QVERIFY(line.write(burst));
        // Each write must be announced frame by frame, 500 more times, before the next, so no
        // reply is lost to the monitor's work.
        QTRY_COMPARE_WITH_TIMEOUT(announced, sent + perWrite, TestSupport::timeLimit(5000));
    }
    monitor.model()->showPending();
    const BusMonitorModel &model = *monitor.model();
    QCOMPARE(model.rowCount(), BusMonitorModel::MaxRows);
    // The newest row is a masked reply.
    QCOMPARE(rowSummary(model, model.rowCount() - 1), "Received 0x5F good: +U********..OK..");
}

void TestBusMonitor::savedAsShown_data()
{
    QTest::addColumn<bool>("showKeys");
    // ownerOnly is read and write for the owner alone; 0 skips the permission check.
    QTest::addColumn<int>("permissions"); // 0: as the umask makes it

    const int ownerOnly = int(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("keys masked") << false << 0;
    QTest::newRow("keys shown, owner only") << true << ownerOnly;
}

void TestBusMonitor::savedAsShown()
{
    QFETCH(bool, showKeys);
    QFETCH(int, permissions);

    readConfiguration();
    m_monitor->findChild<QCheckBox *>("showKeysCheck")->setChecked(showKeys);
    QTemporaryDir folder;
    const QString path = folder.filePath("traffic.txt");
    QVERIFY(m_monitor->saveTo(path));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    // The file holds exactly the model's text, masked or not as shown.
    QCOMPARE(text, m_monitor->model()->toText());
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    // One header line plus the 8 rows of the read: four commands and their replies.
    QCOMPARE(lines.size(), 1 + 8);
    QCOMPARE(lines.first(), "Time (ms)\tDirection\tAddress\tLength\tSum\tHex\tText");
    QCOMPARE(text.contains(ClassicKey), showKeys);
    // Masked rows keep the permissions the umask gives.
    if (!permissions)
        return;
    const QFile::Permissions mask = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ReadOwner | QFile::WriteOwner;
    // With keys shown, group and others get neither read nor write, and the owner gets both.
    QCOMPARE(int(file.permissions() & mask), permissions);
}

// Hidden at first, opened from the View menu, and open again at the next start when it was
// left open.
void TestBusMonitor::dockKeptWithWindowState()
{
    // Cleared settings make the first start a true first start, with the dock hidden.
    QSettings().clear();
    bool openedNextTime = false;
    // Each pass builds and destroys its own window, so the second pass sees only what the first
    // left in the settings.
    for (int start = 0; start < 2; ++start) {
        TagvaneConfig window;
        auto dock = window.findChild<BusMonitor *>("busMonitor");
        QVERIFY(dock);
        QCOMPARE(dock->windowTitle(), "Bus Monitor");
        auto view = window.findChild<QMenu *>("menuView");
        QVERIFY(view);
        // The dock's toggle is the View menu's last action, which is how it is opened.
        QCOMPARE(view->actions().last(), dock->toggleViewAction());
        window.show();
        if (start == 0) {
            QVERIFY(!dock->isVisible());
            dock->toggleViewAction()->trigger();
            QVERIFY(dock->isVisible());
        } else {
            // At the second start the dock must come back visible, since it was left open.
            openedNextTime = dock->isVisible();
        }
    }
    QVERIFY(openedNextTime);
}

QTEST_MAIN(TestBusMonitor)
#include "tst_busmonitor.moc"
