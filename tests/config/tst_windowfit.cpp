#include "tagvaneconfig.h"
#include "testsupport.h"
#include "windowfit.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

namespace {

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// What of the window a user must always reach and does not: empty when all is in view.
QStringList outOfView(const QMainWindow &window, QRect screen = QRect())
{
    if (screen.isNull())
        screen = window.screen()->availableGeometry();
    QStringList problems;
    if (!screen.contains(window.frameGeometry()))
        problems << QStringLiteral("window %1,%2 %3x%4 beyond the screen %5x%6")
                            .arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())
                            .arg(screen.width())
                            .arg(screen.height());
    for (const char *name : {"readButton", "writeButton", "statusBar", "fmtEdit"}) {
        auto widget = window.findChild<QWidget *>(name);
        if (!widget || !widget->isVisible())
            problems << QString(name) + " hidden";
        else if (widget->width() < widget->minimumSizeHint().width())
            problems << QString(name) + " squeezed";
        else if (qstrcmp(name, "fmtEdit") != 0 && !screen.contains(globalRect(widget)))
            problems << QString(name) + " beyond the screen";
    }
    return problems;
}

// A geometry as a larger screen, or one that is gone, leaves it stored.
QByteArray storedGeometry(const QRect &rect)
{
    QMainWindow other;
    other.setGeometry(rect);
    return other.saveGeometry();
}

} // namespace

// The window on whatever screen the platform gives, at the scale the environment sets: each
// case must leave Read, Write and the status bar on the screen.
class TestWindowFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fitsTheScreen_data();
    void fitsTheScreen();
    void busMonitorFits();
    void formKeptWhole_data();
    void formKeptWhole();
};

void TestWindowFit::initTestCase()
{
    TestSupport::isolateSettings();
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestWindowFit::init()
{
    QSettings().clear();
    WindowFit::setAvailableArea(QRect());
}

void TestWindowFit::fitsTheScreen_data()
{
    QTest::addColumn<QRect>("stored"); // null: nothing stored
    QTest::newRow("as built") << QRect();
    QTest::newRow("stored larger than the screen") << QRect(0, 0, 3000, 2400);
    QTest::newRow("stored beyond the screen") << QRect(2500, 1800, 500, 400);
    QTest::newRow("stored at a negative place") << QRect(-900, -700, 700, 700);
}

void TestWindowFit::fitsTheScreen()
{
    QFETCH(QRect, stored);
    if (!stored.isNull())
        QSettings().setValue("UI/Geometry", storedGeometry(stored));
    TagvaneConfig window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY2(outOfView(window).isEmpty(), qPrintable(outOfView(window).join("; ")));
}

// Opening the bus monitor leaves the window on the screen, and gives the monitor rows to read
// where the screen has room for them.
void TestWindowFit::busMonitorFits()
{
    TagvaneConfig window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto monitor = window.findChild<QDockWidget *>();
    QVERIFY(monitor);
    monitor->toggleViewAction()->trigger();
    QTRY_VERIFY(monitor->isVisible());
    QTest::qWait(100);
    QTRY_VERIFY2(outOfView(window).isEmpty(), qPrintable(outOfView(window).join("; ")));
    // Docked inside the window, or, where the two cannot share the screen, floating on it.
    // A floating one is on the screen, as whole as its own least width lets it be.
    const QRect screen = window.screen()->availableGeometry();
    // A dock set floating is placed by the window system after the layout pass that floated
    // it; on a loaded machine that comes a while later.
    const auto floatsOnScreen = [&screen, monitor] {
        const QRect dock = monitor->frameGeometry();
        return screen.contains(dock.topLeft())
                && (screen.contains(dock)
                    || dock.width() <= monitor->minimumSizeHint().width() + 2);
    };
    if (monitor->isFloating())
        QTRY_VERIFY_WITH_TIMEOUT(floatsOnScreen(), TestSupport::timeLimit(5000));
    else
        QVERIFY(window.rect().contains(
                QRect(monitor->mapTo(&window, QPoint(0, 0)), monitor->size())));
    auto view = monitor->findChild<QTableView *>("trafficView");
    const auto rows = [view] {
        return view->viewport()->height() / view->verticalHeader()->defaultSectionSize();
    };
    // A 600-pixel-high screen has room for six rows beside the form's buttons and the third of
    // the form that stays in view. The dock takes its share of the window in a layout pass of
    // its own, which a loaded machine may run late.
    const int wanted = window.screen()->availableGeometry().height() >= 600 ? 6 : 3;
    QTRY_VERIFY2(rows() >= wanted, qPrintable(QString::number(rows())));
    // The text column begins in view, no scrolling needed to find it, on a screen 640 wide or
    // more (1280 at scale 2); narrower, the columns before it already fill the width.
    if (screen.width() >= 640) {
        const int text = view->horizontalHeader()->sectionViewportPosition(
                view->model()->columnCount() - 1);
        QVERIFY2(text >= 0 && text < view->viewport()->width(), qPrintable(QString::number(text)));
    }
}

void TestWindowFit::formKeptWhole_data()
{
    QTest::addColumn<QSize>("screen"); // in device pixels, as the screen is sold
    QTest::addColumn<QString>("dock"); // empty: none opened

    for (const QSize &size : {QSize(1280, 1024), QSize(1024, 600), QSize(1920, 1080)}) {
        const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable(name + ", as opened")) << size << QString();
        QTest::newRow(qPrintable(name + ", readers")) << size << "readersDock";
        QTest::newRow(qPrintable(name + ", monitor")) << size << "busMonitor";
    }
}

// On a screen of the given size, at whatever scale the run sets: the window opens wide enough
// for the form and the readers beside it, a dock never presses the form below the width it
// needs (no sideways scrolling) nor below a third of its height, and all stays on the screen.
void TestWindowFit::formKeptWhole()
{
    QFETCH(QSize, screen);
    QFETCH(QString, dock);

    const int wait = TestSupport::timeLimit(5000);
    const qreal scale = qApp->devicePixelRatio();
    const QRect area(QPoint(0, 0), screen / scale);
    WindowFit::setAvailableArea(area);
    TagvaneConfig window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto scroll = window.findChild<QScrollArea *>("formScroll");
    QVERIFY(scroll);
    QWidget *form = scroll->widget();
    auto readers = window.findChild<QDockWidget *>("readersDock");
    QVERIFY(readers);
    // Room for the form at its own width, the readers at theirs, the window's margins and a bar.
    const int besides = window.centralWidget()->width() - scroll->width()
            + scroll->verticalScrollBar()->sizeHint().width() + 10;
    const bool roomForBoth
            = area.width() >= form->sizeHint().width() + readers->sizeHint().width() + besides;
    if (roomForBoth)
        QTRY_VERIFY2_WITH_TIMEOUT(window.width()
                                          >= form->sizeHint().width() + readers->sizeHint().width(),
                                  qPrintable(QString::number(window.width())), wait);

    // A screen with room for the whole form beside the readers shows it without a scroll bar,
    // when the window has opened and when the form has grown since.
    const int outside = window.frameGeometry().height() - scroll->height();
    const bool roomForHeight = area.height() >= form->sizeHint().height() + outside + 10;
    const auto shownWhole = [scroll, form] {
        const int width = scroll->viewport()->width();
        const int whole = form->hasHeightForWidth() ? form->heightForWidth(width)
                                                    : form->sizeHint().height();
        return scroll->viewport()->height() >= whole && !scroll->verticalScrollBar()->isVisible();
    };
    const auto heights = [scroll, form] {
        return QStringLiteral("%1 for %2")
                .arg(scroll->viewport()->height())
                .arg(form->sizeHint().height());
    };
    if (roomForHeight)
        QTRY_VERIFY2_WITH_TIMEOUT(shownWhole(), qPrintable(heights()), wait);
    // The reader's identification comes above the form once the window is open.
    auto identification = window.findChild<QLabel *>("devInfoLabel");
    QVERIFY(identification);
    identification->setText(QStringLiteral("Tagvane RFID reader TR-485 FW 2.4.1"));

    if (!dock.isEmpty()) {
        auto opened = window.findChild<QDockWidget *>(dock);
        QVERIFY(opened);
        opened->toggleViewAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(opened->isVisible(), wait);
        if (opened == readers && roomForBoth) {
            QTRY_VERIFY2_WITH_TIMEOUT(scroll->viewport()->width() >= form->sizeHint().width(),
                                      qPrintable(QString::number(scroll->viewport()->width())),
                                      wait);
            QVERIFY(!readers->isFloating());
        }
        // A 1024×600 screen has room for the monitor inside the window, beside a third of
        // the form.
        if (dock == "busMonitor" && area.height() >= 600) {
            QTRY_VERIFY2_WITH_TIMEOUT(scroll->viewport()->height() >= form->sizeHint().height() / 3,
                                      qPrintable(QString::number(scroll->viewport()->height())),
                                      wait);
            QVERIFY(!opened->isFloating());
        }
    }
    QTRY_VERIFY2_WITH_TIMEOUT(outOfView(window, area).isEmpty(),
                              qPrintable(outOfView(window, area).join("; ")), wait);
    if (dock != "busMonitor" && roomForHeight)
        QTRY_VERIFY2_WITH_TIMEOUT(shownWhole(), qPrintable(heights()), wait);
    if (area.width() >= form->minimumSizeHint().width() + besides) {
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY2(form->width() >= form->minimumSizeHint().width(),
                 qPrintable(QString::number(form->width())));
    }
}

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
