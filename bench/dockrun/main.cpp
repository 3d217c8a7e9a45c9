// Drives the readers dock for the benchmark: "scan" walks the whole bus from the dock, "switch"
// makes the reader at 0x10 the connected one from the dock's table. Prints the wall time in ms
// and what was found, as one JSON object.

#include "configurationfile.h"
#include "readersdock.h"
#include "readersmodel.h"
#include "tagvaneconfig.h"
#include "uartcommunicator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTextStream>
#include <QTimer>

namespace {

// FirstReader is the link's target when main starts and the row marked connected before the
// switch; SecondReader is the row the switch moves to.
constexpr uint8_t FirstReader = 0x5F;
constexpr uint8_t SecondReader = 0x10;
// ScanWaitMs goes into the dock's scan wait spin box before the scan. TimeLimitMs bounds every
// wait in runUntil, so a run that never completes ends with exit 1 after a minute instead of
// hanging.
constexpr int ScanWaitMs = 20;
constexpr int TimeLimitMs = 60000;

// Runs the event loop until `done` holds or the time limit passes; false on the latter.
bool runUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    // Polls the event loop until the condition holds or the limit passes; done is checked once
    // more on return, so a condition that became true during the last pass still counts as
    // success.
    while (!done() && clock.elapsed() < TimeLimitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Sets the wait spin box and clicks the scan button, so the dock runs its normal scan path. The
// busyChanged connection is made before the click so that the end of the scan, busy turning false,
// is not missed. Timing runs from the click to that signal; the addresses are collected from the
// dock's model afterwards and are not timed. Returns -1 on timeout.
qint64 scan(TagvaneConfig &window, ReadersDock &dock, QJsonArray &found)
{
    window.findChild<QSpinBox *>(QStringLiteral("scanWaitSpin"))->setValue(ScanWaitMs);
    bool over = false;
    QObject::connect(&dock, &ReadersDock::busyChanged, &dock, [&over](bool busy) { over = !busy; });
    QElapsedTimer clock;
    clock.start();
    window.findChild<QPushButton *>(QStringLiteral("scanButton"))->click();
    if (!runUntil([&over] { return over; }))
        return -1;
    const qint64 elapsed = clock.elapsed();
    for (uint8_t address : dock.model()->addresses())
        found.append(ConfigurationFileFormat::addressText(address));
    return elapsed;
}

// Gives the model two rows, SecondReader first, with FirstReader marked connected, and makes row 0
// current, so the Return key sent to the table acts on SecondReader. The run counts as done only
// when all three hold at once: the link targets SecondReader, the control widget is enabled again
// and the status bar reads "Config read".
qint64 switchReader(TagvaneConfig &window, ReadersDock &dock, UARTCommunicator &link)
{
    dock.model()->setReaders({SecondReader, FirstReader}, {QString(), QString()});
    dock.model()->setConnected(FirstReader);
    auto table = window.findChild<QTableView *>(QStringLiteral("readersTable"));
    table->setCurrentIndex(dock.model()->index(0, 0));
    auto controls = window.findChild<QWidget *>(QStringLiteral("controlWidget"));
    QElapsedTimer clock;
    clock.start();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(table, &enter);
    const bool read = runUntil([&] {
        return link.target() == SecondReader && controls->isEnabled()
                && window.statusBar()->currentMessage() == QLatin1String("Config read");
    });
    return read ? clock.elapsed() : -1;
}

} // namespace

// Expects the program name, a port and a mode: "scan" runs the scan and any other word runs the
// switch. A wrong count exits 2; a missing link or dock, a port that will not open, or a timeout
// exits 1.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    TagvaneConfig window;
    auto link = window.findChild<UARTCommunicator *>();
    auto dock = window.findChild<ReadersDock *>();
    window.show();
    if (!link || !dock || !link->open(arguments.at(1)))
        return 1;
    // The target and a free bus are set before the run so the dock can act at once. The output is
    // one compact JSON line holding ms and found; found stays empty for the switch.
    link->setTarget(FirstReader);
    dock->setBusFree(true);
    dock->show();
    QJsonArray found;
    const qint64 elapsed = arguments.at(2) == QLatin1String("scan")
            ? scan(window, *dock, found)
            : switchReader(window, *dock, *link);
    if (elapsed < 0)
        return 1;
    QTextStream(stdout) << QJsonDocument(QJsonObject {{QStringLiteral("ms"), elapsed},
                                                      {QStringLiteral("found"), found}})
                                   .toJson(QJsonDocument::Compact)
                        << '\n';
    return 0;
}
