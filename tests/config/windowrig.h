#ifndef WINDOWRIG_H
#define WINDOWRIG_H

#include "editedreaderstate.h"
#include "qhexlineedit.h"
#include "readerbus.h"
#include "tagvaneconfig.h"
#include "uartcommunicator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>

// The window on a simulated bus with one reader at 0x5F holding the edited configuration, for
// the suites that drive the window's own additions. Opens the port as the connection sequence
// would, without running it.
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
        window->show();
        comm = window->findChild<UARTCommunicator *>();
        if (!comm || !comm->open(bus.devicePath()))
            return false;
        comm->setTarget(ReaderAddress);
        return true;
    }

    template<typename T>
    T *child(const char *name) const
    {
        T *widget = window->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }

    QString status() const { return window->statusBar()->currentMessage(); }
    bool controlsEnabled() const { return child<QWidget>("controlWidget")->isEnabled(); }

    bool read()
    {
        child<QPushButton>("readButton")->click();
        return QTest::qWaitFor([this] { return controlsEnabled(); }, 5000)
                && status() == QLatin1String("Config read");
    }

    // The connectivity notice closes by itself; the test need not answer it.
    bool write()
    {
        child<QPushButton>("writeButton")->click();
        return QTest::qWaitFor([this] { return controlsEnabled(); }, 12000)
                && status() == QLatin1String("Config written");
    }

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

    void setForm(const ReaderState &state)
    {
        child<QSpinBox>("addressSpin")->setValue(state.busAddress);
        child<QComboBox>("stopCombo")
                ->setCurrentIndex(state.stopBitsCode == 15           ? 1
                                          : state.stopBitsCode == 20 ? 2
                                                                     : 0);
        child<QComboBox>("parityCombo")->setCurrentIndex(state.parity);
        child<QSpinBox>("baudSpin")->setValue(state.baudRate);
        child<QSpinBox>("timeoutSpin")->setValue(state.linkTimeout);
        child<QCheckBox>("ledCheck")->setChecked(state.ledEnabled);
        child<QCheckBox>("buzzCheck")->setChecked(state.buzzerEnabled);
        child<QSpinBox>("gainSpin")->setValue(state.gain);
        child<QCheckBox>("scanCheck")->setChecked(state.scanOnPowerUp);
        child<QSpinBox>("intervalSpin")->setValue(state.scanInterval);
        child<QRadioButton>(state.classicKeyType == 'B' ? "keyBRadio" : "keyARadio")
                ->setChecked(true);
        child<QLineEdit>("keyEdit")->setText(state.classicKey);
        child<QLineEdit>("ulevEdit")->setText(state.ultralightKey);
        child<QLineEdit>("keyplusEdit")->setText(state.plusKey);
        child<QLineEdit>("fmtEdit")->setText(state.outputFormat);
    }

    ReaderBus bus;
    SimulatedReader *reader = nullptr;
    std::unique_ptr<TagvaneConfig> window;
    UARTCommunicator *comm = nullptr;
};

// A quit inside a test leaves Qt's quit flag set, which ends every later nested loop at once;
// running the application's own loop clears it.
inline void clearQuitFlag()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
}

#endif // WINDOWRIG_H
