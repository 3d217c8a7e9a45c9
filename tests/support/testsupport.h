#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QMetaObject>
#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

namespace TestSupport {

// How long a case waits for a box it expects, before the stretch of timeLimit().
constexpr int BoxWaitMs = 10000;

// Points every default-constructed QSettings of this process at a fresh temporary store,
// so no suite reads or writes the user's own configuration. Call once, before any QSettings.
// Returns the store's folder.
QString isolateSettings();

// Hands the next modal of kind `Box` that opens to `action`, from inside its own event loop, and
// returns at once. A box of another kind that opens first, or none within `timeoutMs`, fails the
// case, naming what was open, and closes it, so the case ends instead of hanging; a progress
// dialog is passed over. Several expectations are answered in the order they were given.
template<typename Box>
void onNextModal(std::function<void(Box *)> action, int timeoutMs = BoxWaitMs)
{
    expectModal(
            Box::staticMetaObject, nullptr,
            [action](QWidget *modal) { action(static_cast<Box *>(modal)); }, timeoutMs,
            QString());
}

// The untyped form of the above; `accepts` may refine the kind and `what` names it in failures.
void expectModal(const QMetaObject &kind, std::function<bool(QWidget *)> accepts,
                 std::function<void(QWidget *)> action, int timeoutMs, const QString &what);

// Presses the button with this text (after removing "&" and a countdown such as " (5)") in the
// next modal dialog, or rejects the dialog when `buttonText` is empty. A dialog without that
// button fails the case, as above. `seen` receives the box's text (QMessageBox::text or the
// window title) when not null.
void answerNextModal(const QString &buttonText, QString *seen = nullptr,
                     int timeoutMs = BoxWaitMs);

// Puts `path` into a file dialog's name field. QFileDialog::selectFile leaves the field alone
// once the field has the focus, and whether it has it yet depends on how soon the test acts.
void selectFile(QFileDialog *dialog, const QString &path);

// Whether this machine can give the simulated bus a pseudo-terminal: the only reason a suite on
// the bus may skip. A bus that has one and still fails fails the case.
bool pseudoTerminalAvailable();

// A time limit a test puts on the code under test, stretched by TAGVANE_TEST_TIME_SCALE (a whole
// number, default 1): the sanitizer build runs several times slower on a loaded machine, and a
// bound that only holds on a fast build would make that stage flaky.
int timeLimit(int ms);

} // namespace TestSupport

// A case on the simulated bus skips only when the machine cannot give it a pseudo-terminal;
// with one, a bus or a read that fails is the case's failure, checked after this.
#define REQUIRE_PSEUDO_TERMINAL() \
    do { \
        if (!TestSupport::pseudoTerminalAvailable()) \
            QSKIP("no pseudo-terminal for the simulated bus"); \
    } while (false)

#endif // TESTSUPPORT_H
