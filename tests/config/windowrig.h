#ifndef WINDOWRIG_H
#define WINDOWRIG_H

#include "editedreaderstate.h"
#include "linesettings.h"
#include "qhexlineedit.h"
#include "readerbus.h"
#include "scriptedprompter.h"
#include "tagvaneconfig.h"
#include "testsupport.h"
#include "uartcommunicator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// What every suite that drives the window does to it, on whichever bus it runs.
namespace WindowTest {

template<typename T>
T *child(const QWidget *window, const char *name)
{
    T *widget = window->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

inline QString status(const QMainWindow *window)
{
    return window->statusBar()->currentMessage();
}

inline bool controlsEnabled(const QWidget *window)
{
    return child<QWidget>(window, "controlWidget")->isEnabled();
}

// Opens the port as the connection sequence would, without running it; null when it cannot.
inline UARTCommunicator *openPort(QWidget *window, const QString &devicePath, uint8_t address)
{
    window->show();
    auto comm = window->findChild<UARTCommunicator *>();
    if (!comm || !comm->open(devicePath))
        return nullptr;
    comm->setTarget(address);
    return comm;
}

// A click that leaves the controls enabled started nothing.
inline bool read(QMainWindow *window)
{
    child<QPushButton>(window, "readButton")->click();
    if (controlsEnabled(window))
        return false;
    return QTest::qWaitFor([window] { return controlsEnabled(window); },
                           TestSupport::timeLimit(5000))
            && status(window) == QLatin1String("Config read");
}

inline bool write(QMainWindow *window, int deadlineMs)
{
    child<QPushButton>(window, "writeButton")->click();
    return QTest::qWaitFor([window] { return controlsEnabled(window); }, deadlineMs)
            && status(window) == QLatin1String("Config written");
}

inline ReaderState shownState(const QWidget *window)
{
    ReaderState state;
    state.busAddress = child<QSpinBox>(window, "addressSpin")->value();
    state.stopBitsCode = LineSettings::readerCode(LineSettings::stopBitsFromChoice(
            child<QComboBox>(window, "stopCombo")->currentIndex()));
    state.parity = LineSettings::readerCode(LineSettings::parityFromChoice(
            child<QComboBox>(window, "parityCombo")->currentIndex()));
    state.baudRate = child<QSpinBox>(window, "baudSpin")->value();
    state.linkTimeout = child<QSpinBox>(window, "timeoutSpin")->value();
    state.ledEnabled = child<QCheckBox>(window, "ledCheck")->isChecked();
    state.buzzerEnabled = child<QCheckBox>(window, "buzzCheck")->isChecked();
    state.gain = child<QSpinBox>(window, "gainSpin")->value();
    state.scanOnPowerUp = child<QCheckBox>(window, "scanCheck")->isChecked();
    state.scanInterval = child<QSpinBox>(window, "intervalSpin")->value();
    state.classicKeyType = child<QRadioButton>(window, "keyBRadio")->isChecked() ? 'B' : 'A';
    state.classicKey = child<QHexLineEdit>(window, "keyEdit")->text();
    state.ultralightKey = child<QHexLineEdit>(window, "ulevEdit")->text();
    state.plusKey = child<QHexLineEdit>(window, "keyplusEdit")->text();
    state.outputFormat = child<QLineEdit>(window, "fmtEdit")->text();
    return state;
}

inline void showState(const QWidget *window, const ReaderState &state)
{
    child<QSpinBox>(window, "addressSpin")->setValue(state.busAddress);
    child<QComboBox>(window, "stopCombo")
            ->setCurrentIndex(LineSettings::choiceIndex(
                    LineSettings::stopBitsFromReaderCode(state.stopBitsCode)));
    child<QComboBox>(window, "parityCombo")
            ->setCurrentIndex(
                    LineSettings::choiceIndex(LineSettings::parityFromReaderCode(state.parity)));
    child<QSpinBox>(window, "baudSpin")->setValue(state.baudRate);
    child<QSpinBox>(window, "timeoutSpin")->setValue(state.linkTimeout);
    child<QCheckBox>(window, "ledCheck")->setChecked(state.ledEnabled);
    child<QCheckBox>(window, "buzzCheck")->setChecked(state.buzzerEnabled);
    child<QSpinBox>(window, "gainSpin")->setValue(state.gain);
    child<QCheckBox>(window, "scanCheck")->setChecked(state.scanOnPowerUp);
    child<QSpinBox>(window, "intervalSpin")->setValue(state.scanInterval);
    child<QRadioButton>(window, state.classicKeyType == 'B' ? "keyBRadio" : "keyARadio")
            ->setChecked(true);
    child<QHexLineEdit>(window, "keyEdit")->setText(state.classicKey);
    child<QHexLineEdit>(window, "ulevEdit")->setText(state.ultralightKey);
    child<QHexLineEdit>(window, "keyplusEdit")->setText(state.plusKey);
    child<QLineEdit>(window, "fmtEdit")->setText(state.outputFormat);
}

// Runs the window's connection sequence to its end: true when a reader is connected.
inline bool connectThrough(TagvaneConfig *window, const QString &port, bool hasConnectionOptions)
{
    QSignalSpy over(window, &TagvaneConfig::connectFinished);
    window->startConnecting(port, hasConnectionOptions);
    return QTest::qWaitFor([&over] { return !over.isEmpty(); }, TestSupport::timeLimit(30000))
            && over.first().first().toBool();
}

// Runs the application's own loop until something quits it; 99 means nothing did within
// `watchdogMs`. Running the real loop also resets Qt's quit flag for the tests after.
inline int runUntilQuit(const std::function<void()> &start, int watchdogMs)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    watchdog.start(watchdogMs);
    QTimer::singleShot(0, qApp, start);
    return QApplication::exec();
}

// A quit inside a test leaves Qt's quit flag set, which ends every later nested loop at once;
// running the application's own loop clears it.
inline void clearQuitFlag()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
}

} // namespace WindowTest

// The window on a simulated bus with one reader at 0x5F holding the edited configuration, for
// the suites that drive the window's own additions.
class WindowRig
{
public:
    static constexpr uint8_t ReaderAddress = 0x5F;

    bool start()
    {
        if (!bus.start())
            return false;
        reader = bus.addReader(ReaderAddress, SimulatedReader::PlusModel);
        reader->setState(TestSupport::editedReaderState());
        window = std::make_unique<TagvaneConfig>();
        comm = WindowTest::openPort(window.get(), bus.devicePath(), ReaderAddress);
        return comm != nullptr;
    }

    template<typename T>
    T *child(const char *name) const
    {
        return WindowTest::child<T>(window.get(), name);
    }

    // Started, then the window finds the reader through its own connection sequence and has
    // read it, as at start-up.
    bool startThroughConnection()
    {
        if (!start())
            return false;
        comm->close();
        QSettings().setValue("RS485/Address", ReaderAddress);
        if (!WindowTest::connectThrough(window.get(), bus.devicePath(), true))
            return false;
        return QTest::qWaitFor([this] { return controlsEnabled(); }, TestSupport::timeLimit(5000))
                && status() == QLatin1String("Config read");
    }

    QString status() const { return WindowTest::status(window.get()); }
    bool controlsEnabled() const { return WindowTest::controlsEnabled(window.get()); }
    bool read() { return WindowTest::read(window.get()); }
    // A read over edits the form still holds: the question before it is answered with
    // "Discard and Read".
    bool readDiscardingEdits()
    {
        ScriptedPrompter prompter;
        if (window->hasUnwrittenChanges())
            prompter.expect(QStringLiteral("Tagvane"), QStringLiteral("Discard and Read"));
        window->setPrompter(&prompter);
        const bool done = read() && prompter.pending() == 0 && prompter.unexpected().isEmpty();
        window->setPrompter(nullptr);
        return done;
    }
    // The connectivity notice closes by itself; the test need not answer it.
    bool write() { return WindowTest::write(window.get(), 12000); }
    void setForm(const ReaderState &state) { WindowTest::showState(window.get(), state); }

    // Every field as "name=value", in the form's order, so a comparison shows which one differs.
    QStringList formValues() const
    {
        QStringList values;
        for (const char *name :
             {"addressSpin", "baudSpin", "timeoutSpin", "gainSpin", "intervalSpin"})
            values << QStringLiteral("%1=%2").arg(name).arg(child<QSpinBox>(name)->value());
        for (const char *name : {"stopCombo", "parityCombo"})
            values << QStringLiteral("%1=%2").arg(name).arg(child<QComboBox>(name)->currentIndex());
        for (const char *name : {"ledCheck", "buzzCheck", "scanCheck", "keyBRadio"})
            values << QStringLiteral("%1=%2").arg(name).arg(
                    child<QAbstractButton>(name)->isChecked());
        for (const char *name : {"keyEdit", "ulevEdit", "keyplusEdit", "fmtEdit"})
            values << QStringLiteral("%1=%2").arg(name, child<QLineEdit>(name)->text());
        return values;
    }

    ReaderBus bus;
    SimulatedReader *reader = nullptr;
    std::unique_ptr<TagvaneConfig> window;
    UARTCommunicator *comm = nullptr;
};

#endif // WINDOWRIG_H
