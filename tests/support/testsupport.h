#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QString>

#include <functional>

class QWidget;

namespace TestSupport {

// Points every default-constructed QSettings of this process at a fresh temporary store,
// so no suite reads or writes the user's own configuration. Call once, before any QSettings.
// Returns the store's folder.
QString isolateSettings();

// Runs `action` on the next modal widget that becomes active (a message box, an input dialog,
// a setup dialog), from inside its own event loop. Polls every few milliseconds for at most
// `timeoutMs`; returns at once, the action happens later.
void onNextModal(std::function<void(QWidget *)> action, int timeoutMs = 10000);

// Convenience: presses the button with this text (after removing "&" and a countdown such as
// " (5)") in the next modal box, or rejects the dialog when `buttonText` is empty.
// `seen` receives the box's text (QMessageBox::text or the window title) when not null.
void answerNextModal(const QString &buttonText, QString *seen = nullptr, int timeoutMs = 10000);

// A time limit a test puts on the code under test, stretched by TAGVANE_TEST_TIME_SCALE (a whole
// number, default 1): the sanitizer build runs several times slower on a loaded machine, and a
// bound that only holds on a fast build would make that stage flaky.
int timeLimit(int ms);

} // namespace TestSupport

#endif // TESTSUPPORT_H
