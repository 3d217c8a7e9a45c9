#include "backupfile.h"
#include "busscanner.h"
#include "commissiondialog.h"
#include "fleetcontroller.h"
#include "lineswitch.h"
#include "portsettings.h"
#include "readersdock.h"
#include "readersmodel.h"
#include "scriptedprompter.h"
#include "testsupport.h"
#include "windowrig.h"
#include "writeselecteddialog.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSerialPort>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

namespace {

constexpr uint8_t SecondAddress = 0x10;
constexpr uint8_t ThirdAddress = 0x21;
// Where the window's own reader goes, so new readers can come at the factory address.
constexpr uint8_t MovedAddress = 0x30;
const QByteArray CommissionFile
        = R"({"kind": "tagvane-reader-configuration", "version": 1, )"
          R"("connectivity": {"baud": 19200, "parity": "odd", "stopBits": "1", )"
          R"("linkTimeoutMs": 10}, )"
          R"("device": {"led": true, "buzzer": true, "gain": 40, "scanOnPowerUp": true, )"
          R"("scanIntervalMs": 500}})";

} // namespace

// The readers panel on a simulated bus with several readers: what the start-up found, a scan of
// the dock, and switching the form from one reader to another.
class TestReadersDock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startupFillsDock();
    void dockFitsTheScreen();
    void scanFindsReaders();
    void scanStops();
    void windowWorkHoldsTheDock();
    void switchReader_data();
    void switchReader();
    void switchToSilentReader();
    void failedReadMarksTheRow_data();
    void failedReadMarksTheRow();
    void writeToSelected();
    void writeKeepsEachReadersAddress_data();
    void writeKeepsEachReadersAddress();
    void writeLeavesAMatchingReaderAlone();
    void writeStopsAfterReaderInProgress();
    void writeWaitsForThePreview();
    void writeRefreshesTheFormsReader();
    void writeReachesEachReaderAtItsLine();
    void writeCutByLostPort();
    void classicFormToPlusReader();
    void writeLeavesOutWhatTheFormsReaderDidNotReport_data();
    void writeLeavesOutWhatTheFormsReaderDidNotReport();
    void unreadableReplyIsNeverBackedUp_data();
    void unreadableReplyIsNeverBackedUp();
    void nonStandardRateAsksFirst();
    void compareAndExport();
    void findLostReader();
    void findLostReaderAddressText_data();
    void findLostReaderAddressText();
    void windowWithoutReader();
    void commissionThreeReaders();
    void commissionStopsDuringWait();
    void commissionFollowsTheFormsReader();
    void commissionRefusesRange_data();
    void commissionRefusesRange();

private:
    ReadersDock *dock() const { return m_rig->window->findChild<ReadersDock *>(); }
    ReadersModel *model() const { return dock()->model(); }
    FleetController *fleet() const { return m_rig->window->findChild<FleetController *>(); }
    QTableView *table() const { return m_rig->child<QTableView>("readersTable"); }
    QString cell(int row, int column, int role = Qt::DisplayRole) const
    {
        return model()->index(row, column).data(role).toString();
    }
    QString statusTip(uint8_t address) const;
    QStringList column(int column) const;
    QString rowStatus(uint8_t address) const;
    bool scan(int from, int to);
    void activate(uint8_t address);
    void select(const QList<uint8_t> &addresses);
    bool writeSelectedWith(const std::function<void(WriteSelectedDialog *)> &fill);
    bool writeSelected(QString *preview, const QString &backupFolder);
    void makeRoomForFactoryReaders();
    QString writeFile(QTemporaryDir &folder, const QByteArray &sections);
    static void chooseFile(WriteSelectedDialog *dialog, const QString &path);
    bool commission(const std::function<void(CommissionDialog *)> &fill,
                    const std::function<bool(CommissionDialog *)> &over);
    QPointer<CommissionDialog> m_commission;

    std::unique_ptr<WindowRig> m_rig;
};

void TestReadersDock::initTestCase()
{
    TestSupport::isolateSettings();
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestReadersDock::init()
{
    QSettings().clear();
    m_rig = std::make_unique<WindowRig>();
}

void TestReadersDock::cleanup()
{
    m_rig.reset();
    WindowTest::clearQuitFlag();
}

QStringList TestReadersDock::column(int column) const
{
    QStringList texts;
    for (int row = 0; row < model()->rowCount(); ++row)
        texts << cell(row, column);
    return texts;
}

QString TestReadersDock::rowStatus(uint8_t address) const
{
    const int row = model()->rowOf(address);
    return row < 0 ? QString() : cell(row, ReadersModel::StatusColumn);
}

// The row's status tooltip as plain text.
QString TestReadersDock::statusTip(uint8_t address) const
{
    const int row = model()->rowOf(address);
    return row < 0 ? QString()
                   : QTextDocumentFragment::fromHtml(
                             cell(row, ReadersModel::StatusColumn, Qt::ToolTipRole))
                             .toPlainText();
}

bool TestReadersDock::scan(int from, int to)
{
    m_rig->child<QSpinBox>("scanFromSpin")->setValue(from);
    m_rig->child<QSpinBox>("scanToSpin")->setValue(to);
    QSignalSpy busy(dock(), &ReadersDock::busyChanged);
    m_rig->child<QPushButton>("scanButton")->click();
    // The scan starts from the event loop, takes the bus and gives it back when it is over.
    return QTest::qWaitFor([&busy] { return busy.size() == 2; }, TestSupport::timeLimit(20000))
            && busy.at(0).at(0).toBool() && !busy.at(1).at(0).toBool();
}

void TestReadersDock::activate(uint8_t address)
{
    const int row = column(ReadersModel::AddressColumn)
                            .indexOf(ConfigurationFileFormat::addressText(address));
    QVERIFY(row >= 0);
    table()->setFocus();
    table()->setCurrentIndex(model()->index(row, 0));
    QTest::keyClick(table(), Qt::Key_Return);
}

void TestReadersDock::select(const QList<uint8_t> &addresses)
{
    table()->clearSelection();
    const QStringList shown = column(ReadersModel::AddressColumn);
    for (uint8_t address : addresses) {
        const int row = shown.indexOf(ConfigurationFileFormat::addressText(address));
        QVERIFY(row >= 0);
        table()->selectionModel()->select(model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Presses "Write to Selected", lets `fill` act on the dialog once the preview is complete, and
// confirms it; true once the dock is free.
bool TestReadersDock::writeSelectedWith(const std::function<void(WriteSelectedDialog *)> &fill)
{
    QPointer<WriteSelectedDialog> opened;
    const auto hook = connect(fleet(), &FleetController::writeDialogOpened, this,
                              [&opened](WriteSelectedDialog *dialog) { opened = dialog; });
    QSignalSpy busy(dock(), &ReadersDock::busyChanged);
    m_rig->child<QPushButton>("writeSelectedButton")->click();
    const bool previewed
            = QTest::qWaitFor([&opened] { return opened && opened->isPreviewComplete(); },
                              TestSupport::timeLimit(30000));
    disconnect(hook);
    if (!previewed)
        return false;
    fill(opened);
    opened->findChild<QPushButton *>("writeButton")->click();
    return QTest::qWaitFor([&busy] { return busy.size() == 2; }, TestSupport::timeLimit(30000));
}

// Presses "Write to Selected", notes the preview and confirms it; true once the dock is free.
bool TestReadersDock::writeSelected(QString *preview, const QString &backupFolder)
{
    return writeSelectedWith([preview, backupFolder](WriteSelectedDialog *dialog) {
        *preview = dialog->findChild<QPlainTextEdit *>("previewText")->toPlainText();
        dialog->findChild<QLineEdit *>("backupEdit")->setText(backupFolder);
    });
}

// A configuration file of these sections in `folder`.
QString TestReadersDock::writeFile(QTemporaryDir &folder, const QByteArray &sections)
{
    const QString path = folder.filePath("site.json");
    QFile out(path);
    const QByteArray json
            = R"({"kind": "tagvane-reader-configuration", "version": 1, )" + sections + "}";
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size())
        return QString();
    return path;
}

// The dialog's own From File, answered with `path`.
void TestReadersDock::chooseFile(WriteSelectedDialog *dialog, const QString &path)
{
    dialog->setPathChooser([path](QWidget *, const QString &) { return path; });
    dialog->findChild<QPushButton *>("fromFileButton")->click();
}

// A start-up that found several readers shows them all, the chosen one connected.
void TestReadersDock::startupFillsDock()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    m_rig->bus.addReader(SecondAddress);
    SimulatedReader *third = m_rig->bus.addReader(ThirdAddress);
    m_rig->comm->close();
    QSettings().setValue("RS485/Address", 255);
    // Short, so the whole bus is walked in seconds: a reply later than that is still taken with
    // a later address, and each "ATI" keeps the full wait.
    m_rig->window->setScanWait(TestSupport::timeLimit(10), 0);
    // The device choice: the second entry, the reader at 0x21.
    TestSupport::onNextModal<QInputDialog>([](QInputDialog *dialog) {
        dialog->setTextValue(dialog->comboBoxItems().value(1));
        dialog->accept();
    });
    QVERIFY(WindowTest::connectThrough(m_rig->window.get(), m_rig->bus.devicePath(), true));
    QVERIFY(QTest::qWaitFor([this] { return m_rig->controlsEnabled(); },
                            TestSupport::timeLimit(5000)));

    QVERIFY(dock()->isVisible());
    QCOMPARE(column(ReadersModel::AddressColumn), QStringList({"0x10", "0x21", "0x5F"}));
    QCOMPARE(column(ReadersModel::StatusColumn),
             QStringList({"Answered", "Connected", "Answered"}));
    QCOMPARE(cell(1, ReadersModel::IdentificationColumn), third->identification().simplified());
    QVERIFY(!column(ReadersModel::LineColumn).first().isEmpty());
    // The identification's title shows whole, however narrow the dock.
    QHeaderView *header = table()->horizontalHeader();
    QTRY_VERIFY2(
            header->sectionSize(ReadersModel::IdentificationColumn)
                    >= header->sectionSizeHint(ReadersModel::IdentificationColumn),
            qPrintable(QString::number(header->sectionSize(ReadersModel::IdentificationColumn))));
    QVERIFY(m_rig->window->windowTitle().contains("0x21"));
    // Reached from the keyboard: the View menu's entry and the dock's buttons have Alt keys.
    QVERIFY(dock()->toggleViewAction()->text().contains('&'));
    QVERIFY(m_rig->child<QPushButton>("scanButton")->text().contains('&'));
}

// Opened on the platform's small screen, the dock leaves the window on it.
void TestReadersDock::dockFitsTheScreen()
{
    TagvaneConfig window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto readers = window.findChild<ReadersDock *>();
    readers->toggleViewAction()->trigger();
    QTRY_VERIFY(readers->isVisible());
    QTest::qWait(100);
    const QRect screen = window.screen()->availableGeometry();
    QTRY_VERIFY2(screen.contains(window.frameGeometry()) || readers->isFloating(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                    .arg(window.frameGeometry().width())
                                    .arg(window.frameGeometry().height())
                                    .arg(screen.width())
                                    .arg(screen.height())));
    QVERIFY(screen.contains(readers->frameGeometry()));
}

// Rows appear for every reader that answers, a slow one too, with their identifications; while
// the scan runs nothing else may use the bus, and the window's reads work after it.
void TestReadersDock::scanFindsReaders()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    m_rig->bus.addReader(SecondAddress)->setLatencyMs(40);
    m_rig->bus.addReader(ThirdAddress);
    dock()->show();
    bool sawBusy = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [this, &sawBusy] {
        if (dock()->isBusy()) {
            sawBusy = true;
            QVERIFY(!m_rig->controlsEnabled());
            QVERIFY(!m_rig->child<QPushButton>("scanButton")->isEnabled());
            QVERIFY(m_rig->child<QPushButton>("stopScanButton")->isEnabled());
        }
    });
    watch.start(5);
    QVERIFY(scan(0, 0x60));
    watch.stop();
    QVERIFY(sawBusy);
    QCOMPARE(column(ReadersModel::AddressColumn), QStringList({"0x10", "0x21", "0x5F"}));
    QCOMPARE(cell(0, ReadersModel::IdentificationColumn),
             m_rig->bus.reader(SecondAddress)->identification().simplified());
    QVERIFY(!cell(2, ReadersModel::IdentificationColumn, Qt::ToolTipRole).isEmpty());
    QVERIFY(m_rig->controlsEnabled());
    QVERIFY(m_rig->read());
}

// Stop ends the walk where it is: the readers past it are not found, and the bus is given back.
void TestReadersDock::scanStops()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    m_rig->bus.addReader(SecondAddress);
    dock()->show();
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [this](const UARTMessage &frame) {
        if (frame.data.isEmpty() && frame.addr == 0x30)
            m_rig->child<QPushButton>("stopScanButton")->click();
    });
    QVERIFY(scan(0, ReaderCommands::MaxBusAddress));
    QCOMPARE(column(ReadersModel::AddressColumn), QStringList({"0x10"}));
    auto progress = m_rig->child<QProgressBar>("scanProgress");
    QVERIFY(progress->value() < progress->maximum());
    QVERIFY(!m_rig->bus.commandLog().isEmpty());
    const int probes = m_rig->bus.received().size();
    QTest::qWait(100);
    QCOMPARE(m_rig->bus.received().size(), probes);
    QVERIFY(m_rig->read());
}

// The window's own read holds the bus: it says so by its signal, and the dock's actions are off
// until it is over.
void TestReadersDock::windowWorkHoldsTheDock()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    dock()->show();
    QSignalSpy busy(m_rig->window.get(), &TagvaneConfig::busyChanged);
    bool offWhileBusy = true;
    connect(m_rig->window.get(), &TagvaneConfig::busyChanged, this, [&](bool held) {
        if (held)
            offWhileBusy = offWhileBusy && !m_rig->child<QPushButton>("scanButton")->isEnabled()
                    && !m_rig->child<QPushButton>("writeSelectedButton")->isEnabled()
                    && !m_rig->child<QPushButton>("findLostButton")->isEnabled();
    });
    QVERIFY(m_rig->read());
    QCOMPARE(busy.size(), 2);
    QVERIFY(busy.at(0).at(0).toBool());
    QVERIFY(!busy.at(1).at(0).toBool());
    QVERIFY(offWhileBusy);
    QVERIFY(m_rig->child<QPushButton>("scanButton")->isEnabled());
    QVERIFY(m_rig->child<QPushButton>("findLostButton")->isEnabled());
}

void TestReadersDock::switchReader_data()
{
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("switched");

    QTest::newRow("no changes") << false << "" << true;
    QTest::newRow("changes kept") << true << "Cancel" << false;
    QTest::newRow("changes discarded") << true << "Discard and Switch" << true;
    QTest::newRow("changes written first") << true << "Write and Switch" << true;
}

// The form follows the reader chosen in the dock, and asks before unwritten changes are lost.
void TestReadersDock::switchReader()
{
    QFETCH(bool, edited);
    QFETCH(QString, answer);
    QFETCH(bool, switched);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    SimulatedReader *second = m_rig->bus.addReader(SecondAddress);
    ReaderState state = second->state();
    state.gain = 25;
    second->setState(state);
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress}, {"first", "second\nmore"});
    model()->setConnected(WindowRig::ReaderAddress);
    auto gain = m_rig->child<QSpinBox>("gainSpin");
    if (edited)
        gain->setValue(gain->value() == 30 ? 31 : 30);
    const int shownGain = gain->value();
    const int firstGain = m_rig->reader->state().gain;
    ScriptedPrompter prompter;
    if (edited)
        prompter.expect("Tagvane", answer, "have not been written");
    m_rig->window->setPrompter(&prompter);

    activate(SecondAddress);
    if (switched)
        QVERIFY(QTest::qWaitFor([this] { return m_rig->comm->target() == SecondAddress; },
                                TestSupport::timeLimit(5000)));
    QVERIFY(QTest::qWaitFor([this] { return m_rig->controlsEnabled(); },
                            TestSupport::timeLimit(5000)));
    QCOMPARE(prompter.asked().isEmpty(), !edited);
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    if (edited) {
        QStringList choices;
        for (const Prompt::Choice &choice : prompter.asked().first().choices)
            choices << choice.text;
        // Each with an Alt key of its own.
        QCOMPARE(choices.filter("&").size(), 3);
        QCOMPARE(choices.join('|').remove('&'),
                 QStringLiteral("Write and Switch|Discard and Switch|Cancel"));
    }
    // The edits reached the reader they were made for only when the user said so.
    QCOMPARE(m_rig->reader->state().gain, answer == "Write and Switch" ? shownGain : firstGain);

    const uint8_t target = switched ? SecondAddress : WindowRig::ReaderAddress;
    QCOMPARE(m_rig->comm->target(), target);
    QCOMPARE(rowStatus(target), QString("Connected"));
    const QString targetText = ConfigurationFileFormat::addressText(target);
    QVERIFY(m_rig->window->windowTitle().contains(targetText));
    QVERIFY(m_rig->child<QLabel>("linkLabel")->text().contains(targetText));
    if (switched) {
        QCOMPARE(m_rig->status(), QString("Config read"));
        QCOMPARE(gain->value(), 25);
        QCOMPARE(m_rig->child<QSpinBox>("addressSpin")->value(), int(SecondAddress));
        QCOMPARE(rowStatus(WindowRig::ReaderAddress), QString("Answered"));
        QVERIFY(!m_rig->window->hasUnwrittenChanges());
        QVERIFY(!m_rig->window->windowTitle().startsWith('*'));
        QCOMPARE(m_rig->child<QLabel>("devInfoLabel")->toolTip().contains("more"), true);
    } else {
        QCOMPARE(gain->value(), shownGain);
        QVERIFY(m_rig->window->hasUnwrittenChanges());
    }
}

void TestReadersDock::failedReadMarksTheRow_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("row");
    QTest::newRow("silent") << true << "The device is not responding"
                            << "Connected, no answer";
    QTest::newRow("ERROR") << false << "Device communication error"
                           << "Connected, error";
}

// The form's reader stops answering, or refuses: its row says so, the other readers stay in the
// panel, and switching to one of them works as before.
void TestReadersDock::failedReadMarksTheRow()
{
    QFETCH(bool, silent);
    QFETCH(QString, box);
    QFETCH(QString, row);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.addReader(SecondAddress);
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress}, {"first", "second"});
    model()->setConnected(WindowRig::ReaderAddress);
    m_rig->window->setReplyTimeout(300);
    ReaderFaults faults;
    faults.silent = silent;
    if (!silent)
        faults.errorTo = ReaderCommands::ReadDevice;
    m_rig->reader->setFaults(faults);
    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "OK", box);
    m_rig->window->setPrompter(&prompter);

    m_rig->child<QPushButton>("readButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(prompter.pending() == 0 && m_rig->controlsEnabled(),
                             TestSupport::timeLimit(10000));
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(rowStatus(WindowRig::ReaderAddress), row);
    QCOMPARE(column(ReadersModel::AddressColumn).size(), 2);
    QVERIFY(!m_rig->window->quitRequested());

    activate(SecondAddress);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->comm->target() == SecondAddress && m_rig->controlsEnabled(),
                             TestSupport::timeLimit(5000));
    QCOMPARE(m_rig->status(), QString("Config read"));
    QCOMPARE(rowStatus(SecondAddress), QString("Connected"));
}

// A reader gone from the bus is marked, and the form stays with the one it shows.
void TestReadersDock::switchToSilentReader()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.addReader(SecondAddress)->setPowered(false);
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress}, {"first", "second"});
    model()->setConnected(WindowRig::ReaderAddress);
    activate(SecondAddress);
    QVERIFY(QTest::qWaitFor([this] { return rowStatus(SecondAddress) == "No answer"; },
                            TestSupport::timeLimit(5000)));
    QVERIFY(m_rig->controlsEnabled());
    QCOMPARE(m_rig->comm->target(), WindowRig::ReaderAddress);
    QVERIFY(m_rig->read());
}

// Three readers get the form, each keeping its own address; the one that goes missing halfway is
// reported and the batch goes on. The preview shows each reader's values, never a key's.
void TestReadersDock::writeToSelected()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    const QList<uint8_t> targets {SecondAddress, 0x30, 0x40};
    for (uint8_t address : targets)
        m_rig->bus.addReader(address);
    SimulatedReader *missing = m_rig->bus.reader(0x30);
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [missing](const UARTMessage &frame) {
        if (frame.addr == SecondAddress && frame.data == "AT+P")
            missing->setPowered(false);
    });
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress, 0x30, 0x40}, {});
    auto gain = m_rig->child<QSpinBox>("gainSpin");
    gain->setValue(25);
    select(targets);
    QTemporaryDir backups;
    QString preview;
    QVERIFY(writeSelected(&preview, backups.path()));

    QVERIFY2(preview.contains("device.gain: 33 \u2192 25"), qPrintable(preview));
    QVERIFY(preview.contains("0x40:"));
    QVERIFY(!preview.contains("A0A1A2A3A4A5") && !preview.contains("FFFFFFFFFFFF"));
    QVERIFY(!preview.contains("connectivity.address"));
    QCOMPARE(rowStatus(SecondAddress), QString("Written"));
    QCOMPARE(rowStatus(0x30), QString("Error"));
    QCOMPARE(rowStatus(0x40), QString("Written"));
    // The engine's steps, in the row's tooltip.
    QVERIFY2(statusTip(SecondAddress).contains("reset written"),
             qPrintable(statusTip(SecondAddress)));
    QVERIFY2(statusTip(0x30).contains("no reply"), qPrintable(statusTip(0x30)));
    for (uint8_t address : {SecondAddress, uint8_t(0x40)}) {
        const ReaderState state = m_rig->bus.reader(address)->state();
        QCOMPARE(state.gain, 25);
        QCOMPARE(state.busAddress, int(address));
        QCOMPARE(state.baudRate, 9600); // the form's line goes to all
    }
    // What each reader held before, under the tool's names; none for the one that went.
    const QStringList saved = QDir(backups.path()).entryList(QDir::Files);
    QCOMPARE(saved.size(), 3);
    const QString port = BackupFile::portPart(m_rig->bus.devicePath());
    QVERIFY2(saved.first().startsWith(port + "-0x10-"), qPrintable(saved.first()));
    QVERIFY(m_rig->controlsEnabled());
    QVERIFY(m_rig->readDiscardingEdits());
}

void TestReadersDock::writeKeepsEachReadersAddress_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: the form is written
    QTest::addColumn<int>("gain");
    QTest::addColumn<int>("baud");

    QTest::newRow("the form, which shows the window's reader's address")
            << QByteArray() << 25 << 9600;
    QTest::newRow("a file that names an address")
            << QByteArray(R"({"kind": "tagvane-reader-configuration", "version": 1, )"
                          R"("connectivity": {"address": "0x22", "baud": 19200, )"
                          R"("parity": "none", "stopBits": "1", "linkTimeoutMs": 10}, )"
                          R"("device": {"led": true, "buzzer": true, "gain": 27, )"
                          R"("scanOnPowerUp": true, "scanIntervalMs": 500}})")
            << 27 << 19200;
}

// Each reader of a batch is read, written and read back at its own address, whatever address the
// source gives: the connectivity written names the reader's own, and nothing goes to the source's
// address or to the reader the form shows.
void TestReadersDock::writeKeepsEachReadersAddress()
{
    QFETCH(QByteArray, file);
    QFETCH(int, gain);
    QFETCH(int, baud);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    const QList<uint8_t> targets {SecondAddress, 0x40};
    for (uint8_t address : targets)
        m_rig->bus.addReader(address);
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress, 0x40}, {});
    m_rig->child<QSpinBox>("gainSpin")->setValue(25);
    QTemporaryDir folder;
    const QString path = folder.filePath("site.json");
    if (!file.isEmpty()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    }
    QHash<int, QStringList> sent;
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [&sent](const UARTMessage &frame) {
        sent[frame.addr].append(QString::fromLatin1(frame.data));
    });
    select(targets);
    // Qt's own file dialog, as the user gets it.
    QVERIFY(writeSelectedWith([&file, &path](WriteSelectedDialog *dialog) {
        if (!file.isEmpty()) {
            TestSupport::onNextModal<QFileDialog>([&path](QFileDialog *files) {
                TestSupport::selectFile(files, path);
                QMetaObject::invokeMethod(files, "accept");
            });
            dialog->findChild<QPushButton *>("fromFileButton")->click();
        }
    }));

    QStringList reads;
    for (const QByteArray &command : ReaderCommands::readCommands())
        reads.append(QString::fromLatin1(command));
    for (uint8_t address : targets) {
        const QStringList frames = sent.value(address);
        const QString name = ConfigurationFileFormat::addressText(address);
        QCOMPARE(rowStatus(address), QString("Written"));
        // Read for the preview, written, and read back.
        QVERIFY2(frames.size() > 2 * reads.size(), qPrintable(frames.join(" | ")));
        QCOMPARE(frames.mid(0, reads.size()), reads);
        QCOMPARE(frames.mid(frames.size() - reads.size()), reads);
        const QStringList written = frames.mid(reads.size(), frames.size() - 2 * reads.size());
        QCOMPARE(written.last(), QString("AT+P"));
        QVERIFY2(written.first().startsWith(QStringLiteral("AT+[=%1,").arg(address)),
                 qPrintable(name + ": " + written.join(" | ")));
        const ReaderState state = m_rig->bus.reader(address)->state();
        QCOMPARE(state.busAddress, int(address));
        QCOMPARE(state.gain, gain);
        QCOMPARE(state.baudRate, baud);
    }
    QVERIFY(!sent.contains(0x22));
    QVERIFY2(!sent.contains(WindowRig::ReaderAddress),
             qPrintable(sent.value(WindowRig::ReaderAddress).join(" | ")));
    QVERIFY(m_rig->readDiscardingEdits());
}

void TestReadersDock::unreadableReplyIsNeverBackedUp_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("said");

    QTest::newRow("connectivity list too short")
            << QByteArray("AT+[?") << QByteArray("+[=16,20,1,8\r\nOK\r\n")
            << "connectivity reply cannot be read: +[=16,20,1,8";
    QTest::newRow("connectivity baud no number")
            << QByteArray("AT+[?") << QByteArray("+[=16,20,1,8,fast,10\r\nOK\r\n")
            << "connectivity.baud is not a number";
    QTest::newRow("gain out of range")
            << QByteArray("AT+L?;+Z?;+G?;+T?;+SCAN?")
            << QByteArray("+L1\r\n+Z0\r\n+G=99\r\n+T500\r\n+SCAN=2\r\nOK\r\n") << "device.gain";
}

// A backup holds only what the reader said: a reader whose reply cannot be read is neither
// backed up with values it never reported nor written; the others go on.
void TestReadersDock::unreadableReplyIsNeverBackedUp()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);
    QFETCH(QString, said);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    SimulatedReader *garbled = m_rig->bus.addReader(SecondAddress);
    m_rig->bus.addReader(0x40);
    ReaderFaults faults;
    faults.answerTo = query;
    faults.answerWith = reply;
    garbled->setFaults(faults);
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress, 0x40}, {});
    m_rig->child<QSpinBox>("gainSpin")->setValue(25);
    select({SecondAddress, 0x40});
    QTemporaryDir backups;
    QString preview;
    QVERIFY(writeSelected(&preview, backups.path()));

    QCOMPARE(rowStatus(SecondAddress), QString("Error"));
    QCOMPARE(rowStatus(0x40), QString("Written"));
    // The preview says the reply cannot be read, not how defaults in its place would change.
    if (said.startsWith("connectivity reply")) {
        const QString block = preview.section("0x10:", 1).section("\n0x", 0, 0);
        QVERIFY2(block.contains("connectivity reply cannot be read")
                         && !block.contains("connectivity."),
                 qPrintable(preview));
    }
    QVERIFY(model()->rowOf(SecondAddress) >= 0);
    const QString tip = statusTip(SecondAddress);
    QVERIFY2(tip.contains(said), qPrintable(tip));
    QVERIFY(garbled->state().gain != 25);
    const QStringList saved = QDir(backups.path()).entryList(QDir::Files);
    QCOMPARE(saved.size(), 1);
    QVERIFY2(saved.first().contains("-0x40-"), qPrintable(saved.first()));
}

// A reader that holds the form's values already is not written at all, not even "AT+P".
void TestReadersDock::writeLeavesAMatchingReaderAlone()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    SimulatedReader *twin = m_rig->bus.addReader(0x40);
    ReaderState state = m_rig->reader->state();
    state.busAddress = 0x40;
    twin->setState(state);
    model()->setReaders({WindowRig::ReaderAddress, 0x40}, {});
    select({0x40});
    QStringList sentToTwin;
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [&sentToTwin](const UARTMessage &frame) {
        if (frame.addr == 0x40)
            sentToTwin.append(QString::fromLatin1(frame.data));
    });
    QString preview;
    QVERIFY(writeSelected(&preview, QString()));
    QVERIFY2(preview.contains("0x40: no changes"), qPrintable(preview));
    QCOMPARE(rowStatus(0x40), QString("Unchanged"));
    // Read for the preview, and nothing more.
    QStringList reads;
    for (const QByteArray &command : ReaderCommands::readCommands())
        reads.append(QString::fromLatin1(command));
    QCOMPARE(sentToTwin, reads);
}

// Stop lets the reader in progress finish; the others are not touched, and say so.
void TestReadersDock::writeStopsAfterReaderInProgress()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.addReader(SecondAddress);
    m_rig->bus.addReader(0x40);
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress, 0x40}, {});
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [this](const UARTMessage &frame) {
        if (frame.addr == SecondAddress && frame.data == "AT+P")
            m_rig->child<QPushButton>("stopScanButton")->click();
    });
    m_rig->child<QSpinBox>("gainSpin")->setValue(25);
    // What an earlier batch left is no result of this one.
    model()->setResult(0x40, ReadersModel::Written, "device written");
    select({SecondAddress, 0x40});
    QString preview;
    QVERIFY(writeSelected(&preview, QString()));
    QCOMPARE(rowStatus(SecondAddress), QString("Written"));
    QCOMPARE(m_rig->bus.reader(0x40)->state().gain, 33);
    QVERIFY2(!statusTip(0x40).contains("device written"), qPrintable(statusTip(0x40)));
    QCOMPARE(m_rig->status(), QString("Stopped. Written to 1 of 2 readers"));
    QCOMPARE(rowStatus(0x40), QString("Not contacted"));
}

// The question opens at once and fills as the readers are read: until the last one is, Write
// is off and not the default button, so Enter typed meanwhile writes nothing. Cancelled, the
// progress bar stands at no share of the work.
void TestReadersDock::writeWaitsForThePreview()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.addReader(SecondAddress);
    m_rig->bus.addReader(0x40)->setLatencyMs(TestSupport::timeLimit(150));
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress, 0x40}, {});
    m_rig->child<QSpinBox>("gainSpin")->setValue(25);
    select({SecondAddress, 0x40});
    QPointer<WriteSelectedDialog> dialog;
    bool completeAtOpen = true;
    connect(fleet(), &FleetController::writeDialogOpened, this,
            [&dialog, &completeAtOpen](WriteSelectedDialog *opened) {
                dialog = opened;
                completeAtOpen = opened->isPreviewComplete();
            });
    QSignalSpy busy(dock(), &ReadersDock::busyChanged);
    m_rig->bus.clearLog();
    m_rig->child<QPushButton>("writeSelectedButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog, TestSupport::timeLimit(5000));
    QVERIFY(!completeAtOpen);
    auto write = dialog->findChild<QPushButton *>("writeButton");
    QVERIFY(!write->isEnabled());
    QVERIFY(!write->isDefault());
    QTest::keyClick(dialog, Qt::Key_Return);
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(QTest::qWaitFor([&dialog] { return dialog->isPreviewComplete(); },
                            TestSupport::timeLimit(10000)));
    QVERIFY(write->isEnabled());
    QVERIFY(write->isDefault());
    const QString preview = dialog->findChild<QPlainTextEdit *>("previewText")->toPlainText();
    QVERIFY2(preview.contains("0x10:") && preview.contains("0x40:"), qPrintable(preview));
    dialog->reject();
    QVERIFY(QTest::qWaitFor([&busy] { return busy.size() == 2; }, TestSupport::timeLimit(5000)));
    for (const QString &command : m_rig->bus.commandLog())
        QVERIFY2(command.contains('?') || command.isEmpty(), qPrintable(command));
    QCOMPARE(m_rig->child<QProgressBar>("scanProgress")->text(), QString());
    QCOMPARE(rowStatus(SecondAddress), QString("Answered"));
    QCOMPARE(rowStatus(0x40), QString("Answered"));
    QVERIFY(m_rig->readDiscardingEdits());
}

// A batch that writes the form's own reader leaves the form showing what the reader holds
// afterwards, not what it held before, which a later Write would put back.
void TestReadersDock::writeRefreshesTheFormsReader()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.addReader(SecondAddress);
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress}, {});
    model()->setConnected(WindowRig::ReaderAddress);
    QTemporaryDir folder;
    const QString path = writeFile(folder,
                                   R"("device": {"led": true, "buzzer": true, )"
                                   R"("gain": 27, "scanOnPowerUp": true, )"
                                   R"("scanIntervalMs": 500})");
    QVERIFY(!path.isEmpty());
    QVERIFY(m_rig->child<QSpinBox>("gainSpin")->value() != 27);
    select({WindowRig::ReaderAddress, SecondAddress});
    QVERIFY(writeSelectedWith([path](WriteSelectedDialog *dialog) { chooseFile(dialog, path); }));
    QCOMPARE(m_rig->reader->state().gain, 27);
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->child<QSpinBox>("gainSpin")->value(), 27,
                              TestSupport::timeLimit(5000));
    QTRY_COMPARE(m_rig->status(), QString("Config read"));
    QVERIFY(!m_rig->window->hasUnwrittenChanges());
    // Still marked as the form's reader, beside what the batch did to it.
    QCOMPARE(rowStatus(WindowRig::ReaderAddress), QString("Connected, written"));
    QCOMPARE(rowStatus(SecondAddress), QString("Written"));
}

// A reader that answers at another line than the port's (as commissioning leaves it) is read and
// written there; the port is back at its own line afterwards.
void TestReadersDock::writeReachesEachReaderAtItsLine()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    makeRoomForFactoryReaders();
    SimulatedReader *slow = m_rig->bus.addReader(0x40);
    ReaderState state = slow->state();
    state.baudRate = 19200;
    state.parity = 1;
    slow->setState(state);
    slow->powerCycle();
    m_rig->bus.addReader(SecondAddress);
    const PortLine line = PortLine::fromParameters(
            {{"RS485/Baud", 19200},
             {"RS485/Parity", LineSettings::portValue(LineSettings::Parity::Odd)}},
            "RS485");
    model()->addAnswered(SecondAddress);
    model()->addReader(0x40, line.shortForm(), line);
    QTemporaryDir folder;
    const QString path = writeFile(folder,
                                   R"("device": {"led": true, "buzzer": true, )"
                                   R"("gain": 40, "scanOnPowerUp": true, )"
                                   R"("scanIntervalMs": 500})");
    select({SecondAddress, 0x40});
    QVERIFY(writeSelectedWith([path](WriteSelectedDialog *dialog) { chooseFile(dialog, path); }));
    QCOMPARE(rowStatus(0x40), QString("Written"));
    QCOMPARE(rowStatus(SecondAddress), QString("Written"));
    QCOMPARE(slow->state().gain, 40);
    QCOMPARE(m_rig->bus.reader(SecondAddress)->state().gain, 40);
    QCOMPARE(m_rig->comm->baud(), 115200);
    QVERIFY(m_rig->read());
}

// The port gone in the middle of a batch: the reader being written says which steps reached it,
// and the one after it was never contacted, which is no error of that reader's.
void TestReadersDock::writeCutByLostPort()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.addReader(SecondAddress);
    m_rig->bus.addReader(0x40);
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress, 0x40}, {});
    m_rig->child<QSpinBox>("gainSpin")->setValue(25);
    bool lost = false;
    // The window's own offer to reconnect.
    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "Reconnect", "The serial adapter was disconnected");
    m_rig->window->setPrompter(&prompter);
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [&](const UARTMessage &frame) {
        if (lost || frame.addr != SecondAddress || frame.data.contains('?'))
            return;
        lost = true;
        auto port = m_rig->comm->findChild<QSerialPort *>();
        QVERIFY(port);
        emit port->errorOccurred(QSerialPort::ResourceError);
    });
    select({SecondAddress, 0x40});
    QString preview;
    QVERIFY(writeSelected(&preview, QString()));
    QVERIFY(lost);
    QCOMPARE(rowStatus(SecondAddress), QString("Error"));
    QVERIFY2(statusTip(SecondAddress).contains("reset: not sent"),
             qPrintable(statusTip(SecondAddress)));
    QCOMPARE(rowStatus(0x40), QString("Not contacted"));
    QVERIFY2(statusTip(0x40).contains("port went away"), qPrintable(statusTip(0x40)));
    QCOMPARE(m_rig->bus.reader(0x40)->state().gain, 33);
    QTRY_VERIFY_WITH_TIMEOUT(prompter.pending() == 0, TestSupport::timeLimit(10000));
    QCOMPARE(prompter.unexpected(), QStringList());
    m_rig->window->setPrompter(nullptr);
}

// The form of a Classic reader has no Plus or Ultralight key: written to a Plus reader, the
// preview names no key as removed, the reader keeps its own and reads back as written.
void TestReadersDock::classicFormToPlusReader()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.addReader(SecondAddress, SimulatedReader::Classic);
    SimulatedReader *plus = m_rig->bus.addReader(0x40, SimulatedReader::PlusModel);
    const QString plusKey = plus->state().plusKey;
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress, 0x40}, {});
    model()->setConnected(WindowRig::ReaderAddress);
    activate(SecondAddress);
    QVERIFY(QTest::qWaitFor([this] { return m_rig->comm->target() == SecondAddress; },
                            TestSupport::timeLimit(5000)));
    QTRY_COMPARE(m_rig->status(), QString("Config read"));
    QVERIFY(!m_rig->child<QWidget>("plusBox")->isEnabled());
    m_rig->child<QSpinBox>("gainSpin")->setValue(25);
    select({0x40});
    QStringList sent;
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [&sent](const UARTMessage &frame) {
        if (frame.addr == 0x40 && !frame.data.contains('?'))
            sent.append(QString::fromLatin1(frame.data));
    });
    QString preview;
    QVERIFY(writeSelected(&preview, QString()));
    // Only the section that differs goes out, then the reset.
    QCOMPARE(sent.size(), 2);
    QVERIFY2(sent.first().startsWith("AT+L") && sent.first().contains("+G=25"),
             qPrintable(sent.first()));
    QCOMPARE(sent.last(), QString("AT+P"));
    QVERIFY2(!preview.contains("removed"), qPrintable(preview));
    QVERIFY2(preview.contains("device.gain"), qPrintable(preview));
    QCOMPARE(rowStatus(0x40), QString("Written"));
    QCOMPARE(plus->state().gain, 25);
    QCOMPARE(plus->state().plusKey, plusKey);
}

void TestReadersDock::writeLeavesOutWhatTheFormsReaderDidNotReport_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("edited"); // the gain set in the form before the batch
    QTest::addColumn<QString>("leftOut");
    QTest::addColumn<int>("gain");       // the other reader's afterwards; -1: its own
    QTest::addColumn<QString>("format"); // the same; empty: its own

    const QByteArray noGain("+L0\r\n+Z0\r\n+T1234\r\n+SCAN=0\r\nOK\r\n");
    QTest::newRow("gain not reported") << QByteArray(ReaderCommands::ReadDevice) << noGain << false
                                       << "gain" << -1 << "%1 test";
    QTest::newRow("gain not reported, edited")
            << QByteArray(ReaderCommands::ReadDevice) << noGain << true << "" << 25 << "%1 test";
    QTest::newRow("format line not reported")
            << QByteArray(ReaderCommands::ReadFormat) << QByteArray("OK\r\n") << false
            << "format line" << 40 << "";
}

// Written to other readers, the form leaves out the sections its own reader did not report in
// full, as the form's Write does, unless they were edited; the preview says which.
void TestReadersDock::writeLeavesOutWhatTheFormsReaderDidNotReport()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);
    QFETCH(bool, edited);
    QFETCH(QString, leftOut);
    QFETCH(int, gain);
    QFETCH(QString, format);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    SimulatedReader *other = m_rig->bus.addReader(SecondAddress);
    const ReaderState before = other->state();
    QVERIFY(before.gain != 40 && before.outputFormat != "%1 test");
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress}, {});
    model()->setConnected(WindowRig::ReaderAddress);
    ReaderFaults faults;
    faults.answerTo = query;
    faults.answerWith = reply;
    m_rig->reader->setFaults(faults);
    m_rig->child<QPushButton>("readButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->controlsEnabled()
                                     && m_rig->status().startsWith("Config read; not reported"),
                             TestSupport::timeLimit(5000));
    if (edited)
        m_rig->child<QSpinBox>("gainSpin")->setValue(25);
    select({SecondAddress});
    QString preview;
    QVERIFY(writeSelected(&preview, QString()));

    const QString note = "Not reported by the form's reader, so not written: ";
    if (leftOut.isEmpty())
        QVERIFY2(!preview.contains(note), qPrintable(preview));
    else
        QVERIFY2(preview.contains(note + leftOut), qPrintable(preview));
    if (gain < 0)
        QVERIFY2(!preview.contains("device."), qPrintable(preview));
    QCOMPARE(rowStatus(SecondAddress), QString("Written"));
    QCOMPARE(other->state().gain, gain < 0 ? before.gain : gain);
    QCOMPARE(other->state().outputFormat, format.isEmpty() ? before.outputFormat : format);
}

// A write that would move readers off the standard rates asks first; declined, nothing goes out.
void TestReadersDock::nonStandardRateAsksFirst()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.addReader(SecondAddress);
    model()->setReaders({WindowRig::ReaderAddress, SecondAddress}, {});
    m_rig->child<QSpinBox>("baudSpin")->setValue(115201);
    select({SecondAddress});
    ScriptedPrompter prompter;
    prompter.expect("Connectivity Parameters", "Cancel", "0x10 to 115201 bit/s");
    m_rig->window->setPrompter(&prompter);
    m_rig->bus.clearLog();
    QVERIFY(writeSelectedWith([](WriteSelectedDialog *) {}));
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    // Read for the preview, and left as it was.
    QCOMPARE(rowStatus(SecondAddress), QString("Answered"));
    for (const QString &command : m_rig->bus.commandLog())
        QVERIFY2(!command.contains('='), qPrintable(command));
    QCOMPARE(m_rig->bus.reader(SecondAddress)->state().baudRate, 115200);
}

// Each reader read and marked against a file, the differing fields named (a key only as changed);
// the table then saved as the commissioning record, a reader's text never a formula.
void TestReadersDock::compareAndExport()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    QTemporaryDir folder;
    const QString path = folder.filePath("site.json");
    QVERIFY(m_rig->window->saveConfiguration(path, true));
    ReaderState same = TestSupport::editedReaderState();
    same.busAddress = SecondAddress;
    SimulatedReader *matching = m_rig->bus.addReader(SecondAddress);
    matching->setState(same);
    ReaderFaults faults;
    faults.identification = "=cmd|calc\r\nline two";
    m_rig->bus.addReader(0x40)->setFaults(faults);
    model()->setReaders({SecondAddress, 0x40}, {"second", "=cmd|calc, line two"});
    select({SecondAddress, 0x40});
    FleetController::Choosers choosers;
    choosers.openPath = [path](const QString &) { return path; };
    fleet()->setChoosers(choosers);
    QSignalSpy busy(dock(), &ReadersDock::busyChanged);
    m_rig->child<QPushButton>("compareButton")->click();
    QVERIFY(QTest::qWaitFor([&busy] { return busy.size() == 2; }, TestSupport::timeLimit(20000)));
    QCOMPARE(rowStatus(SecondAddress), QString("Matches"));
    QCOMPARE(rowStatus(0x40), QString("Differs"));
    const QString tip = statusTip(0x40);
    // Which side is which: the reader's value comes first, the file's after the arrow.
    QVERIFY2(tip.startsWith("The reader's value \u2192 the file's:"), qPrintable(tip));
    QVERIFY2(tip.contains("device.gain: 33 \u2192 40"), qPrintable(tip));
    QVERIFY2(tip.contains("keys.classicKey: changed"), qPrintable(tip));
    QVERIFY(!tip.contains("A0A1A2A3A4A5") && !tip.contains("FFFFFFFFFFFF"));

    // Offered under the port's name, in the home folder, as CSV.
    const QString suggested = fleet()->suggestedReportPath();
    QVERIFY2(QFileInfo(suggested).fileName().startsWith(
                     "readers-" + BackupFile::portPart(m_rig->bus.devicePath()) + "-"),
             qPrintable(suggested));
    QVERIFY(suggested.endsWith(".csv"));
    QCOMPARE(QFileInfo(suggested).absolutePath(), QDir::homePath());

    const QString csvPath = folder.filePath("report.csv");
    QString offeredPath;
    choosers.savePath = [&](const QString &, const QString &offer) {
        offeredPath = offer;
        return csvPath;
    };
    fleet()->setChoosers(choosers);
    m_rig->child<QPushButton>("exportButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(csvPath), TestSupport::timeLimit(5000));
    // The dialog opens on the suggested name (its minute may have turned meanwhile).
    QVERIFY2(offeredPath.startsWith(suggested.section('-', 0, -3)) && offeredPath.endsWith(".csv"),
             qPrintable(offeredPath));
    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csvFile.readAll()).split("\r\n");
    QCOMPARE(lines.value(0),
             QString("address,identification,line_settings,action,result,time,"
                     "steps,port,port_line,program"));
    QVERIFY(lines.value(1).startsWith("0x10,second,"));
    QVERIFY(lines.value(1).contains(",Compare,Matches,"));
    // The bus and the program that made the record, on each row; the steps of the comparison.
    const QString program = QStringLiteral("TagvaneCfg %1").arg(TAGVANE_VERSION);
    QVERIFY2(lines.value(1).endsWith(
                     QStringLiteral(",%1,115200 8N1,%2").arg(m_rig->bus.devicePath(), program)),
             qPrintable(lines.value(1)));
    QVERIFY2(lines.value(2).contains("device.gain: 33 \u2192 40"), qPrintable(lines.value(2)));
    QVERIFY2(lines.value(2).startsWith("0x40,\"'=cmd|calc, line two\","),
             qPrintable(lines.value(2)));

    const QString jsonPath = folder.filePath("report.json");
    QVERIFY(m_rig->window->saveReport(jsonPath, true));
    QFile jsonFile(jsonPath);
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    const QJsonDocument record = QJsonDocument::fromJson(jsonFile.readAll());
    QCOMPARE(record["program"].toString(), program);
    QCOMPARE(record["bus"]["port"].toString(), m_rig->bus.devicePath());
    QCOMPARE(record["bus"]["line"].toString(), QString("115200 8N1"));
    const QJsonArray readers = record["readers"].toArray();
    QCOMPARE(readers.size(), 2);
    QCOMPARE(readers.at(1)["address"].toString(), QString("0x40"));
    QCOMPARE(readers.at(1)["result"].toString(), QString("Differs"));
    QCOMPARE(readers.at(1)["identification"].toString(), QString("=cmd|calc, line two"));
    QVERIFY(QDateTime::fromString(readers.at(1)["time"].toString(), Qt::ISODate).isValid());
}

// A reader moved to 19200 bit/s with odd parity is found at its address and connected at that
// line. A pseudo-terminal cannot tell even parity from none, so odd is the one that tells.
void TestReadersDock::findLostReader()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.setLineChecked(true);
    SimulatedReader *lost = m_rig->bus.addReader(0x30);
    ReaderState state = lost->state();
    state.baudRate = 19200;
    state.parity = 1;
    lost->setState(state);
    lost->powerCycle();
    FleetController::Choosers choosers;
    choosers.lostAddress = [] { return std::optional<QString>("0x30"); };
    fleet()->setChoosers(choosers);
    ScriptedPrompter prompter;
    prompter.expect("Find Lost Reader", "Yes", "0x30");
    m_rig->window->setPrompter(&prompter);
    auto progress = m_rig->child<QProgressBar>("scanProgress");
    QStringList shown;
    connect(progress, &QProgressBar::valueChanged, this, [&] {
        if (shown.isEmpty() || shown.last() != progress->text())
            shown << progress->text();
    });
    m_rig->child<QPushButton>("findLostButton")->click();
    QVERIFY(QTest::qWaitFor([this] { return m_rig->comm->target() == 0x30; },
                            TestSupport::timeLimit(60000)));
    QVERIFY(QTest::qWaitFor([this] { return m_rig->controlsEnabled(); },
                            TestSupport::timeLimit(5000)));
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(prompter.asked().size(), 1);
    const QString offered = prompter.asked().first().text;
    QVERIFY2(offered.contains("0x30") && offered.contains("19200"), qPrintable(offered));
    QCOMPARE(m_rig->status(), QString("Config read"));
    QCOMPARE(m_rig->comm->baud(), 19200);
    QCOMPARE(m_rig->child<QSpinBox>("baudSpin")->value(), 19200);
    QCOMPARE(LineSettings::parityFromChoice(m_rig->child<QComboBox>("parityCombo")->currentIndex()),
             LineSettings::Parity::Odd);
    QCOMPARE(rowStatus(0x30), QString("Connected"));
    QVERIFY(m_rig->child<QLabel>("linkLabel")->text().contains("19200"));
    // The bar moved while the lines were tried, with the time the rest would take.
    QVERIFY2(!shown.filter(QRegularExpression("^[1-9]\\d*% \u2014 about \\d+ (s|min) left$"))
                      .isEmpty(),
             qPrintable(shown.join(" | ")));
}

void TestReadersDock::findLostReaderAddressText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("probed"); // -1: refused, nothing sent

    QTest::newRow("leading zero is decimal") << "010" << 10;
    QTest::newRow("hexadecimal") << " 0X1f " << 0x1F;
    QTest::newRow("highest") << "254" << 254;
    QTest::newRow("sign") << "+5" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("broadcast") << "255" << -1;
    QTest::newRow("no digits after 0x") << "0x" << -1;
    QTest::newRow("exponent") << "1e2" << -1;
}

// The address typed is read as the tool reads its --address: the same reader either way.
void TestReadersDock::findLostReaderAddressText()
{
    QFETCH(QString, text);
    QFETCH(int, probed);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.clearLog();
    int firstProbe = -1;
    // The search runs inside the click; Stop at its first probe ends it there.
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [&](const UARTMessage &frame) {
        if (firstProbe >= 0 || !frame.data.isEmpty())
            return;
        firstProbe = frame.addr;
        QTimer::singleShot(0, this,
                           [this] { m_rig->child<QPushButton>("stopScanButton")->click(); });
    });
    FleetController::Choosers choosers;
    choosers.lostAddress = [text] { return std::optional<QString>(text); };
    fleet()->setChoosers(choosers);
    ScriptedPrompter prompter;
    if (probed < 0)
        prompter.expect("Find Lost Reader", "OK");
    m_rig->window->setPrompter(&prompter);
    m_rig->child<QPushButton>("findLostButton")->click();
    if (probed < 0) {
        QTRY_VERIFY_WITH_TIMEOUT(prompter.pending() == 0, TestSupport::timeLimit(5000));
        QCOMPARE(prompter.asked().first().text, text + " is no bus address.");
        QVERIFY(m_rig->bus.received().isEmpty());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(firstProbe >= 0, TestSupport::timeLimit(10000));
    QCOMPARE(firstProbe, probed);
    QVERIFY(QTest::qWaitFor([this] { return !dock()->isBusy(); }, TestSupport::timeLimit(20000)));
    // Stopped is what the user did, not a search that found nothing; the bar does not stand at
    // the share it had reached.
    QVERIFY2(m_rig->status().startsWith("Find Lost Reader stopped after 1 of"),
             qPrintable(m_rig->status()));
    QCOMPARE(m_rig->child<QProgressBar>("scanProgress")->text(), QString());
    QCOMPARE(prompter.unexpected(), QStringList());
}

// No reader answered at start-up and the window opened all the same: the readers panel's Scan
// finds the reader that was at another address, Find Lost Reader the one at another line, and
// either row is switched to and read.
void TestReadersDock::windowWithoutReader()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    m_rig->comm->close();
    m_rig->bus.setLineChecked(true);
    SimulatedReader *lost = m_rig->bus.addReader(0x30);
    ReaderState state = lost->state();
    state.baudRate = 9600;
    lost->setState(state);
    lost->powerCycle();
    QSettings().setValue("RS485/Address", SecondAddress);
    QVERIFY(!WindowTest::connectThrough(m_rig->window.get(), m_rig->bus.devicePath(), true));
    QCOMPARE(m_rig->window->connectFailure().reason, ConnectFailure::NoReply);
    QSignalSpy opened(m_rig->window.get(), &TagvaneConfig::openedWithoutReader);
    m_rig->window->openWithoutReader(m_rig->bus.devicePath());
    QVERIFY(QTest::qWaitFor([&opened] { return !opened.isEmpty(); },
                            TestSupport::timeLimit(10000)));
    QVERIFY(opened.first().first().toBool());
    QVERIFY(dock()->isVisible());
    QVERIFY(m_rig->child<QLabel>("linkLabel")->text().contains("115200 8N1"));

    QVERIFY(scan(0, 0x60));
    QCOMPARE(column(ReadersModel::AddressColumn), QStringList({"0x5F"}));
    QCOMPARE(column(ReadersModel::LineColumn), QStringList({"115200 8N1"}));

    FleetController::Choosers choosers;
    choosers.lostAddress = [] { return std::optional<QString>("0x30"); };
    fleet()->setChoosers(choosers);
    ScriptedPrompter prompter;
    prompter.expect("Find Lost Reader", "Yes", "9600 8N1");
    m_rig->window->setPrompter(&prompter);
    m_rig->child<QPushButton>("findLostButton")->click();
    QVERIFY(QTest::qWaitFor([this] { return m_rig->comm->target() == 0x30; },
                            TestSupport::timeLimit(60000)));
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->controlsEnabled() && m_rig->status() == "Config read",
                             TestSupport::timeLimit(5000));
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(m_rig->comm->baud(), 9600);
    QCOMPARE(m_rig->child<QSpinBox>("baudSpin")->value(), 9600);
    QCOMPARE(rowStatus(0x30), QString("Connected"));
    QCOMPARE(column(ReadersModel::LineColumn), QStringList({"9600 8N1", "115200 8N1"}));
    QVERIFY(m_rig->child<QLabel>("linkLabel")->text().contains("0x30"));

    // Back to the one the scan found, at the line the port opened with.
    activate(WindowRig::ReaderAddress);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->comm->target() == WindowRig::ReaderAddress
                                     && m_rig->controlsEnabled()
                                     && m_rig->status() == "Config read",
                             TestSupport::timeLimit(10000));
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(m_rig->comm->baud(), 115200);
    QCOMPARE(m_rig->child<QSpinBox>("gainSpin")->value(), m_rig->reader->state().gain);
    QCOMPARE(rowStatus(WindowRig::ReaderAddress), QString("Connected"));
    QCOMPARE(rowStatus(0x30), QString("Answered"));
    m_rig->window->setPrompter(nullptr);
}

// The window's reader leaves the factory address, as a commissioned one would have.
void TestReadersDock::makeRoomForFactoryReaders()
{
    ReaderState state = m_rig->reader->state();
    state.busAddress = MovedAddress;
    // Still at the line the window reached it at, after every power cycle of the bus.
    state.baudRate = m_rig->comm->baud();
    state.parity = 0;
    state.stopBitsCode = 10;
    m_rig->reader->setState(state);
    m_rig->reader->powerCycle();
    m_rig->comm->setTarget(MovedAddress);
    model()->setReaders({MovedAddress}, {"connected"});
    model()->setConnected(MovedAddress);
    m_rig->bus.setLineChecked(true);
}

// Opens File > Commission New Readers, lets `fill` set it up, presses Start and closes the
// dialog once `over` holds.
bool TestReadersDock::commission(const std::function<void(CommissionDialog *)> &fill,
                                 const std::function<bool(CommissionDialog *)> &over)
{
    const auto hook
            = connect(fleet(), &FleetController::commissionDialogOpened, this,
                      [this, fill](CommissionDialog *dialog) {
                          m_commission = dialog;
                          QTimer::singleShot(0, this, [this, fill] {
                              fill(m_commission);
                              m_commission->findChild<QPushButton *>("startButton")->click();
                          });
                      });
    bool closed = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [this, &over, &closed] {
        if (m_commission && !closed && over(m_commission)) {
            closed = true;
            m_commission->findChild<QPushButton *>("closeButton")->click();
        }
    });
    watch.start(10);
    auto action = m_rig->window->findChild<QAction *>("actionCommission");
    if (!action || !action->text().contains('&'))
        return false;
    action->trigger();
    const bool done = QTest::qWaitFor([this, &closed] { return closed && !m_commission; },
                                      TestSupport::timeLimit(60000));
    disconnect(hook);
    return done;
}

// Three readers fresh from the factory, one after the other at its address, each power-cycled
// when asked: each takes its new address and the file's line, shows in the panel, and answers
// there; the window's own reader is reached at its line afterwards.
void TestReadersDock::commissionThreeReaders()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    makeRoomForFactoryReaders();
    m_rig->bus.addFactoryReaders(3);
    QTemporaryDir folder;
    const QString path = folder.filePath("site.json");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(CommissionFile) > 0);
    out.close();
    // The user power-cycles the reader when the window says so, which it does while it waits.
    QStringList asked;
    bool written = false;
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [&](const UARTMessage &frame) {
        if (frame.addr == ReaderBus::FactoryAddress && frame.data == "AT+P")
            written = true;
        if (!frame.data.isEmpty() || !m_commission)
            return;
        const QString state = m_commission->findChild<QLabel *>("commissionState")->text();
        if (asked.isEmpty() || asked.last() != state)
            asked << state;
        if (written && frame.addr != ReaderBus::FactoryAddress) {
            written = false;
            QTimer::singleShot(0, &m_rig->bus, &ReaderBus::powerCycle);
        }
    });
    QString results;
    QString progress;
    QVERIFY(commission(
            [path](CommissionDialog *dialog) {
                dialog->setPathChooser([path](QWidget *, const QString &) { return path; });
                dialog->findChild<QPushButton *>("fromFileButton")->click();
                dialog->findChild<QSpinBox *>("firstSpin")->setValue(0x10);
                dialog->findChild<QSpinBox *>("countSpin")->setValue(3);
                dialog->findChild<QSpinBox *>("waitSpin")->setValue(20);
            },
            [&](CommissionDialog *dialog) {
                results = dialog->findChild<QPlainTextEdit *>("commissionResults")->toPlainText();
                progress = dialog->findChild<QProgressBar *>("commissionProgress")->text();
                return !dialog->isRunning() && results.count('\n') >= 2;
            }));

    QCOMPARE(progress, QString("3 of 3 readers commissioned"));
    QCOMPARE(results.count("commissioned, answers at 19200 8O1"), 3);
    QCOMPARE(asked.mid(0, 2),
             QStringList({"Connect the next reader", "Power-cycle the reader now"}));
    // The start-up found one reader, so the table was hidden: the new readers bring it up.
    QVERIFY(dock()->isVisible());
    QCOMPARE(column(ReadersModel::AddressColumn), QStringList({"0x10", "0x11", "0x12", "0x30"}));
    // Each new row says what the reader is, as a scan's would.
    for (int row = 0; row < 3; ++row)
        QVERIFY2(!cell(row, ReadersModel::IdentificationColumn).isEmpty(),
                 qPrintable(QString::number(row)));
    QCOMPARE(column(ReadersModel::StatusColumn),
             QStringList({"Written", "Written", "Written", "Connected"}));
    QVERIFY2(column(ReadersModel::LineColumn).first().startsWith("19200 8O1"),
             qPrintable(column(ReadersModel::LineColumn).first()));
    // The window is back at its own reader's line.
    QVERIFY(m_rig->controlsEnabled());
    QVERIFY(m_rig->read());
    QCOMPARE(m_rig->comm->baud(), 115200);
    // A row at a line of its own is read there, and the window's own reader at its old line.
    activate(0x10);
    QTRY_COMPARE(int(m_rig->comm->target()), 0x10);
    QTRY_COMPARE(m_rig->status(), QString("Config read"));
    QCOMPARE(m_rig->comm->baud(), 19200);
    QCOMPARE(column(ReadersModel::StatusColumn).first(), QString("Connected"));
    activate(MovedAddress);
    QTRY_COMPARE(int(m_rig->comm->target()), int(MovedAddress));
    QTRY_COMPARE(m_rig->status(), QString("Config read"));
    QCOMPARE(m_rig->comm->baud(), 115200);

    // Asked past the window, whose reply handler would take the answers.
    m_rig->comm->disconnect(m_rig->window.get());
    LineSwitch line(m_rig->comm, m_rig->bus.devicePath(), {});
    QSignalSpy switched(&line, &LineSwitch::switched);
    line.startUse(PortLine::fromParameters(
            {{"RS485/Baud", 19200},
             {"RS485/Parity", LineSettings::portValue(LineSettings::Parity::Odd)}},
            "RS485"));
    QTRY_COMPARE_WITH_TIMEOUT(switched.size(), 1, TestSupport::timeLimit(5000));
    QVERIFY(switched.first().first().toBool());
    const auto answers = [this](uint8_t address) {
        BusScanner scanner(m_rig->comm);
        scanner.setWait(TestSupport::timeLimit(100));
        QSignalSpy probed(&scanner, &BusScanner::probeFinished);
        scanner.startProbe(address, address);
        return QTest::qWaitFor([&probed] { return !probed.isEmpty(); },
                               TestSupport::timeLimit(5000))
                && scanner.found().contains(address);
    };
    for (uint8_t address : {0x10, 0x11, 0x12}) {
        QVERIFY2(answers(address), qPrintable(QString::number(address, 16)));
        QCOMPARE(m_rig->bus.reader(address)->state().gain, 40);
    }
    QVERIFY(!answers(ReaderBus::FactoryAddress));
}

// Stop ends the wait for a new reader at once: nothing goes out after it and no row appears.
void TestReadersDock::commissionStopsDuringWait()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    makeRoomForFactoryReaders();
    int sentAtStop = -1;
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [&](const UARTMessage &frame) {
        if (frame.addr == ReaderBus::FactoryAddress && sentAtStop < 0 && m_commission) {
            sentAtStop = m_rig->bus.received().size();
            m_commission->findChild<QPushButton *>("stopButton")->click();
        }
    });
    QString results;
    QVERIFY(commission(
            [](CommissionDialog *) {},
            [&](CommissionDialog *dialog) {
                results = dialog->findChild<QPlainTextEdit *>("commissionResults")->toPlainText();
                return !dialog->isRunning() && !results.isEmpty();
            }));
    QCOMPARE(results, QString("0x01: stopped before the reader was commissioned."));
    QCOMPARE(column(ReadersModel::AddressColumn), QStringList({"0x30"}));
    QTest::qWait(300);
    QCOMPARE(m_rig->bus.received().size(), sentAtStop);
    QVERIFY(m_rig->read());
}

// The form's own reader, at the factory address, is the first one commissioned: the form
// follows it to its new address instead of showing a reader that is no longer there.
void TestReadersDock::commissionFollowsTheFormsReader()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    QCOMPARE(m_rig->comm->target(), ReaderBus::FactoryAddress);
    // The form's line is the port's, so the reader comes back where the window listens.
    ReaderState state = m_rig->reader->state();
    state.baudRate = m_rig->comm->baud();
    state.parity = 0;
    state.stopBitsCode = 10;
    m_rig->reader->setState(state);
    QVERIFY(m_rig->read());
    bool written = false;
    connect(&m_rig->bus, &ReaderBus::frameReceived, this, [&](const UARTMessage &frame) {
        if (frame.addr == ReaderBus::FactoryAddress && frame.data == "AT+P")
            written = true;
        if (written && frame.data.isEmpty() && frame.addr != ReaderBus::FactoryAddress) {
            written = false;
            QTimer::singleShot(0, &m_rig->bus, &ReaderBus::powerCycle);
        }
    });
    QVERIFY(commission(
            [](CommissionDialog *dialog) {
                dialog->findChild<QSpinBox *>("firstSpin")->setValue(0x10);
                dialog->findChild<QSpinBox *>("waitSpin")->setValue(20);
            },
            [](CommissionDialog *dialog) {
                return !dialog->isRunning()
                        && !dialog->findChild<QPlainTextEdit *>("commissionResults")
                                    ->toPlainText()
                                    .isEmpty();
            }));
    // The form follows once the reader answers at its new address.
    QTRY_COMPARE_WITH_TIMEOUT(int(m_rig->comm->target()), 0x10, TestSupport::timeLimit(5000));
    QTRY_COMPARE(m_rig->status(), QString("Config read"));
    const QStringList addresses = column(ReadersModel::AddressColumn);
    const QStringList statuses = column(ReadersModel::StatusColumn);
    QCOMPARE(statuses.at(addresses.indexOf("0x10")), QString("Connected"));
    QCOMPARE(statuses.at(addresses.indexOf("0x5F")), QString("No answer"));
}

void TestReadersDock::commissionRefusesRange_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("reason");
    QTest::newRow("over the factory address")
            << 0x5E << 2 << "The new addresses 0x5E to 0x5F include the factory address 0x5F.";
    QTest::newRow("past the last address")
            << 0xFA << 6 << "6 readers from 0xFA run past the last address 0xFE.";
}

// A range the run could not finish, or that a reader left at the factory address would answer
// in, is refused before anything goes out.
void TestReadersDock::commissionRefusesRange()
{
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QString, reason);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    m_rig->bus.clearLog();
    QString shown;
    QVERIFY(commission(
            [first, count](CommissionDialog *dialog) {
                dialog->findChild<QSpinBox *>("firstSpin")->setValue(first);
                dialog->findChild<QSpinBox *>("countSpin")->setValue(count);
            },
            [&shown](CommissionDialog *dialog) {
                shown = dialog->findChild<QLabel *>("commissionState")->text();
                return !shown.isEmpty();
            }));
    QCOMPARE(shown, reason);
    QCOMPARE(m_rig->bus.received().size(), 0);
    QVERIFY(!dock()->isBusy());
}

QTEST_MAIN(TestReadersDock)
#include "tst_readersdock.moc"
