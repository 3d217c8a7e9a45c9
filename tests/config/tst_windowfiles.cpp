/*
 * Tests the configuration window's file handling through a WindowRig: saving the form with the
 * save action, opening files by path, the recent-files menu, and dropping a file onto the window.
 * Most tests start the rig against a simulated bus and reader and read the reader into the form.
 * They then drive the window's modal dialogs through a BoxWatch, whose handler answers each file
 * dialog or message box and records the box texts. init gives each test empty settings, a fresh
 * temporary directory and a new rig, and cleanup destroys them in that reverse order. Results are
 * judged from the form values, the recorded boxes and the bus command log.
 */
#include "boxwatch.h"
#include "testsupport.h"
#include "windowrig.h"

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "recentfiles.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Only the leading text of the address question; tests match it with startsWith, so further text
// such as the taken-address notice may follow.
const QString AddressQuestion = QStringLiteral("This file sets the reader's bus address to 0x21.");

// Answers whatever the window opens: a file dialog gets `path` (and the keys choice), a question
// gets `answer`; every message box's text is noted by the watch.
void answerBoxes(BoxWatch &watch, const QString &path, bool withKeys,
                 QMessageBox::StandardButton answer = QMessageBox::Open)
{
    // The lambda captures by value, so it stays valid after answerBoxes returns while the watch
    // keeps calling it for every later modal.
    watch.setOnOpen([path, withKeys, answer](QWidget *modal) {
        if (auto dialog = qobject_cast<QFileDialog *>(modal)) {
            // The keys check box is found by object name; a dialog without it just gets the path.
            if (auto keys = dialog->findChild<QCheckBox *>("includeKeysCheck"))
                keys->setChecked(withKeys);
            TestSupport::selectFile(dialog, path);
            static_cast<QDialog *>(dialog)->accept();
        } else if (auto box = qobject_cast<QMessageBox *>(modal)) {
            // A box without the requested button, such as a plain notice, is closed instead, so
            // the test never waits on an unanswered modal.
            QAbstractButton *button = box->button(answer);
            if (button)
                button->click();
            else
                box->close();
        }
    });
}

// Yields an empty array when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the whole content went out; empty content counts as written, since 0 == 0.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Keeps only the permission bits, or 0 if stat fails; a file set to read-only for all gives 0444.
mode_t fileMode(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// The fields the keys section holds.
bool isKeyField(const QString &value)
{
    // Form values come as "name=value", so the check is on the name prefix; saveAndOpenRoundTrip
    // uses it to pick the entries a keyless file leaves alone.
    return value.startsWith("keyEdit=") || value.startsWith("ulevEdit=")
            || value.startsWith("keyplusEdit=") || value.startsWith("keyBRadio=");
}

} // namespace

// Each private slot is a QtTest case, and a _data slot supplies rows to the slot of the same name;
// init and cleanup run around every case and row.
class TestWindowFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveAndOpenRoundTrip_data();
    void saveAndOpenRoundTrip();
    void refusedFileLeavesForm_data();
    void refusedFileLeavesForm();
    void addressQuestion_data();
    void addressQuestion();
    void writeOntoTakenAddress_data();
    void writeOntoTakenAddress();
    void missingSectionsKeepFields();
    void openedConnectivityIsWritten();
    void recentFiles();
    void keysTheReaderLacks();
    void formatLineTab();
    void formatLineControlRefused();
    void recentEntryRefused_data();
    void recentEntryRefused();
    void readOnlyFileNotReplaced();
    void droppedFileOpens();

private:
    bool startRead();
    QString savedFile(bool withKeys);

    std::unique_ptr<WindowRig> m_rig;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWindowFiles::initTestCase()
{
    TestSupport::isolateSettings();
    // Closing a dialog or window during a test must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestWindowFiles::init()
{
    // The recent-files list lives in settings, so clearing them starts each test with an empty
    // Recent menu, which recentEntryRefused counts on.
    QSettings().clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_rig = std::make_unique<WindowRig>();
}

void TestWindowFiles::cleanup()
{
    m_rig.reset();
    m_dir.reset();
    WindowTest::clearQuitFlag();
}

bool TestWindowFiles::startRead()
{
    // read is tried only if start succeeded; either failure makes the QVERIFY in the caller fail.
    if (!m_rig->start())
        return false;
    return m_rig->read();
}

// What the form shows after a read of the edited reader, saved through the menu.
QString TestWindowFiles::savedFile(bool withKeys)
{
    // The name follows withKeys, so the two rows of a data-driven test write different files.
    const QString path = m_dir->filePath(withKeys ? "with-keys.json" : "without-keys.json");
    BoxWatch watch;
    answerBoxes(watch, path, withKeys);
    // The save dialog is answered synchronously by the watch; an empty string tells the caller no
    // file appeared.
    m_rig->child<QAction>("actionSaveConfiguration")->trigger();
    return QFile::exists(path) ? path : QString();
}

void TestWindowFiles::saveAndOpenRoundTrip_data()
{
    QTest::addColumn<bool>("withKeys");
    QTest::newRow("keys left out") << false;
    QTest::newRow("keys included") << true;
}

// What is saved comes back into the form as it was; keys only when they were asked for, and
// then in a file no one else can read. Opening sends nothing to the reader.
void TestWindowFiles::saveAndOpenRoundTrip()
{
    QFETCH(bool, withKeys);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    // Snapshot of the form as read, compared entry by entry after the reopen.
    const QStringList read = m_rig->formValues();

    const QString path = savedFile(withKeys);
    QVERIFY(!path.isEmpty());
    const QByteArray content = fileContent(path);
    // The key text and the "keys" section must appear exactly when keys were asked for.
    QCOMPARE(content.contains("A0A1A2A3A4A5"), withKeys);
    QCOMPARE(content.contains("\"keys\""), withKeys);
    if (withKeys)
        QCOMPARE(fileMode(path) & 0077, mode_t(0));

    // A default ReaderState supplies the values that key entries should keep when the file has no
    // keys.
    m_rig->setForm(ReaderState());
    const QStringList cleared = m_rig->formValues();
    // Clearing the log first leaves only what the open itself sends.
    m_rig->bus.clearLog();
    BoxWatch watch;
    answerBoxes(watch, path, withKeys);
    m_rig->child<QAction>("actionOpenConfiguration")->trigger();

    QStringList expected;
    // Each entry is the value read, except key entries of a keyless file, which keep their cleared
    // value.
    for (int i = 0; i < read.size(); ++i)
        expected << (!withKeys && isKeyField(read.at(i)) ? cleared.at(i) : read.at(i));
    // The file moves the reader: it goes into the form once the bus was looked at and the user
    // asked.
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->formValues(), expected, TestSupport::timeLimit(5000));
    QCOMPARE(watch.seen().size(), 2); // the file dialog, then the address question
    QVERIFY(watch.seen().last().startsWith(AddressQuestion));
    // A short wait lets any late command reach the bus before the log is checked.
    QTest::qWait(50);
    // Only the probe of the file's address went out; nothing reached the reader.
    QCOMPARE(m_rig->bus.commandLog(), QStringList(QString()));
}

void TestWindowFiles::refusedFileLeavesForm_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("named");

    const QByteArray head = "{\"kind\": \"tagvane-reader-configuration\", \"version\": 1, ";
    // Truncated JSON, refused as invalid.
    QTest::newRow("not JSON") << QByteArray("{\"kind\": ") << "not valid JSON";
    QTest::newRow("gain out of range") << head
                    + "\"device\": {\"led\": true, \"buzzer\": true, \"gain\": 99, "
                      "\"scanOnPowerUp\": true, \"scanIntervalMs\": 5}}"
                                       << "device.gain";
    // A field name holding markup; the error box must name it as text, checked with the text
    // format below.
    QTest::newRow("unknown field in markup")
            << head + "\"format\": {\"line\": \"%u\", \"<b>bold</b>\": 1}}"
            << "format.<b>bold</b>";
    QTest::newRow("newer version")
            << QByteArray("{\"kind\": \"tagvane-reader-configuration\", \"version\": 9}")
            << "version";
    // Empty content means nothing is written, so the path named missing.json does not exist.
    QTest::newRow("no such file") << QByteArray() << "missing.json";
}

void TestWindowFiles::refusedFileLeavesForm()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, named);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    const QString path = m_dir->filePath(content.isEmpty() ? "missing.json" : "bad.json");
    if (!content.isEmpty())
        QVERIFY(writeFile(path, content));
    m_rig->child<QSpinBox>("gainSpin")->setValue(20); // an unwritten edit survives as well
    const QStringList before = m_rig->formValues();

    BoxWatch watch;
    Qt::TextFormat format = Qt::AutoText;
    // Every modal is closed; a message box's text format is noted first, since it must be plain
    // text so a name like <b>bold</b> is not rendered.
    watch.setOnOpen([&format](QWidget *modal) {
        if (auto box = qobject_cast<QMessageBox *>(modal))
            format = box->textFormat();
        modal->close();
    });
    // Each refused file makes openConfiguration return false after exactly one box naming the
    // field or reason.
    QVERIFY(!m_rig->window->openConfiguration(path));
    QCOMPARE(watch.seen().size(), 1);
    QVERIFY2(watch.seen().first().contains(named), qPrintable(watch.seen().first()));
    QCOMPARE(format, Qt::PlainText);
    // The form is untouched, including the unwritten gain edit.
    QCOMPARE(m_rig->formValues(), before);
}

void TestWindowFiles::addressQuestion_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("taken"); // another reader answers at the file's address
    QTest::newRow("another address, opened")
            << "0x21" << int(QMessageBox::Open) << true << true << false;
    QTest::newRow("another address, cancelled")
            << "0x21" << int(QMessageBox::Cancel) << true << false << false;
    QTest::newRow("a taken address, opened")
            << "0x21" << int(QMessageBox::Open) << true << true << true;
    // 0x5F is the address the reader already has, so no question is asked and the answer 0 is
    // never used.
    QTest::newRow("the reader's own address") << "0x5F" << 0 << false << true << false;
}

void TestWindowFiles::addressQuestion()
{
    QFETCH(QString, address);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, opened);
    QFETCH(bool, taken);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    if (taken)
        m_rig->bus.addReader(0x21);
    const QString path = m_dir->filePath("address.json");
    QVERIFY(writeFile(path,
                      "{\"kind\": \"tagvane-reader-configuration\", \"version\": 1, "
                      "\"connectivity\": {\"address\": \""
                              + address.toLatin1()
                              + "\", \"baud\": 19200, \"parity\": \"odd\", "
                                "\"stopBits\": \"2\", \"linkTimeoutMs\": 50}}"));
    BoxWatch watch;
    answerBoxes(watch, path, false, QMessageBox::StandardButton(answer));
    // Opening finishes after the bus probe; the first signal argument tells whether the file went
    // into the form.
    QSignalSpy ended(m_rig->window.get(), &TagvaneConfig::configurationOpened);
    QVERIFY(m_rig->window->openConfiguration(path));
    // The signal may already have fired inside openConfiguration, so the spy is checked before
    // waiting.
    QVERIFY(!ended.isEmpty() || ended.wait(TestSupport::timeLimit(10000)));
    QCOMPARE(ended.first().first().toBool(), opened);
    QCOMPARE(!watch.seen().isEmpty(), asked);
    if (asked) {
        QVERIFY(watch.seen().first().startsWith(AddressQuestion));
        QCOMPARE(watch.seen().first().contains("Another device already answers at 0x21."), taken);
    }
    // The file's 19200 reaches the form only when opened; otherwise the 9600 from the read stays.
    QCOMPARE(m_rig->child<QSpinBox>("baudSpin")->value(), opened ? 19200 : 9600);
}

// A write that moves the reader onto an address something answers at asks first; cancelled,
// nothing is written.
void TestWindowFiles::writeOntoTakenAddress_data()
{
    QTest::addColumn<bool>("taken");
    QTest::newRow("taken") << true;
    QTest::newRow("free") << false;
}

void TestWindowFiles::writeOntoTakenAddress()
{
    QFETCH(bool, taken);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    if (taken)
        m_rig->bus.addReader(0x30);
    m_rig->child<QSpinBox>("addressSpin")->setValue(0x30);
    m_rig->bus.clearLog();
    BoxWatch watch;
    // Cancel answers the taken-address notice; no file dialog is expected, so no path is given.
    answerBoxes(watch, QString(), false, QMessageBox::Cancel);
    m_rig->child<QPushButton>("writeButton")->click();
    // Write has ended once the controls are enabled again; the extra wait lets stray commands
    // arrive.
    QTRY_VERIFY(m_rig->controlsEnabled());
    QTest::qWait(100);
    const QStringList log = m_rig->bus.commandLog();
    // A notice must lead the first box exactly when the address is taken.
    QCOMPARE(!watch.seen().isEmpty()
                     && watch.seen().first().startsWith("Another device already answers at 0x30."),
             taken);
    // The probe goes out either way; the line only when the address is free.
    QCOMPARE(log.filter("AT+[=").isEmpty(), taken);
}

// Sections the file leaves out leave their fields, and their write commands, alone.
void TestWindowFiles::missingSectionsKeepFields()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    const QStringList before = m_rig->formValues();
    const QString path = m_dir->filePath("format-only.json");
    QVERIFY(writeFile(path,
                      "{\"kind\": \"tagvane-reader-configuration\", \"version\": 1, "
                      "\"format\": {\"line\": \"%u;\"}}"));
    QVERIFY(m_rig->window->openConfiguration(path));
    QStringList expected = before;
    // The format entry is the last form value and the only one the file changes.
    expected.last() = "fmtEdit=%u;";
    QCOMPARE(m_rig->formValues(), expected);

    m_rig->bus.clearLog();
    QVERIFY(m_rig->write());
    // The first command of the write must be the format command, checked by its prefix; the reader
    // then holds "%u;".
    QVERIFY(m_rig->bus.commandLog().first().startsWith("AT+L"));
    QCOMPARE(m_rig->reader->state().outputFormat, QStringLiteral("%u;"));
}

// A file's connectivity section is the user's choice even where it matches the form: Write
// sends it.
void TestWindowFiles::openedConnectivityIsWritten()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    // The file saved without keys is reopened as it is, and the address question is answered with
    // Open.
    const QString path = savedFile(false);
    QVERIFY(!path.isEmpty());
    BoxWatch watch;
    answerBoxes(watch, path, false);
    QSignalSpy opened(m_rig->window.get(), &TagvaneConfig::configurationOpened);
    QVERIFY(m_rig->window->openConfiguration(path));
    QVERIFY(!opened.isEmpty() || opened.wait(TestSupport::timeLimit(10000)));
    QVERIFY(opened.first().first().toBool());
    m_rig->bus.clearLog();
    QVERIFY(m_rig->write());
    // After the probe of the new address.
    QCOMPARE(m_rig->bus.commandLog().value(1), QStringLiteral("AT+[=33,15,2,8, 9600,25"));
}

// Five paths, newest first, and nothing but paths in the store; an entry opens its file, and
// one whose file is gone drops out.
void TestWindowFiles::recentFiles()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    // The keyed save comes first; the store must still hold no key text afterwards.
    const QString saved = savedFile(true);
    QVERIFY(!saved.isEmpty());
    QStringList paths;
    // Six saves with gains 20 to 25; prepend keeps paths newest first, so paths.at(0) is gain-25
    // and gain-20 falls off the five-entry menu.
    for (int i = 0; i < 6; ++i) {
        paths.prepend(m_dir->filePath(QStringLiteral("gain-%1.json").arg(20 + i)));
        m_rig->child<QSpinBox>("gainSpin")->setValue(20 + i);
        QVERIFY(m_rig->window->saveConfiguration(paths.first(), true));
    }
    auto menu = m_rig->child<QMenu>("menuRecent");
    QCOMPARE(menu->actions().size(), 5);
    for (int i = 0; i < 5; ++i)
        QVERIFY(menu->actions().at(i)->text().endsWith(paths.at(i)));
    // sync writes the settings to disk before the store file is read raw.
    QSettings().sync();
    QFile store(QSettings().fileName());
    QVERIFY(store.open(QIODevice::ReadOnly));
    QVERIFY(!store.readAll().contains("A0A1A2A3A4A5"));

    BoxWatch watch;
    answerBoxes(watch, QString(), false);
    // Menu before: gain-25, 24, 23, 22, 21, so entry 3 is gain-22.
    menu->actions().at(3)->trigger(); // gain-22.json
    QTRY_COMPARE(m_rig->child<QSpinBox>("gainSpin")->value(), 22);
    // Opening moves its entry to the top, numbered "&1 ", so the menu becomes gain-22, 25, 24, 23,
    // 21.
    QCOMPARE(menu->actions().first()->text(), "&1 " + paths.at(3));

    QVERIFY(QFile::remove(paths.at(0)));
    // After that move, entry 1 is gain-25, the file just removed.
    menu->actions().at(1)->trigger(); // gain-25.json, gone
    QTRY_COMPARE(watch.seen().size(), 2);
    QVERIFY(watch.seen().last().contains("gain-25.json"));
    // The failed entry leaves the menu, leaving four.
    QTRY_COMPARE(menu->actions().size(), 4);
    for (QAction *action : menu->actions())
        QVERIFY(!action->text().endsWith(paths.at(0)));
}

// A Classic reader cannot take the file's Ultralight and Plus keys: the user is told which,
// and the key it can take is taken.
void TestWindowFiles::keysTheReaderLacks()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    // The model is set between start and read, so the read reflects a Classic reader.
    m_rig->reader->setModel(SimulatedReader::Classic);
    QVERIFY(m_rig->read());
    const QString path = m_dir->filePath("keys.json");
    QVERIFY(writeFile(path,
                      "{\"kind\": \"tagvane-reader-configuration\", \"version\": 1, \"keys\": "
                      "{\"classicKeyType\": \"B\", \"classicKey\": \"0102030405A6\", "
                      "\"ultralightKey\": \"0BADC0DE\", "
                      "\"plusKey\": \"00112233445566778899AABBCCDDEEFF\"}}"));
    BoxWatch watch;
    // Every box is closed; one box must list both keys the reader cannot take.
    watch.setOnOpen([](QWidget *modal) { modal->close(); });
    QVERIFY(m_rig->window->openConfiguration(path));
    QCOMPARE(watch.seen().size(), 1);
    QVERIFY2(watch.seen().first().contains("keys.ultralightKey")
                     && watch.seen().first().contains("keys.plusKey"),
             qPrintable(watch.seen().first()));
    // The Classic key and its B type still reach the form.
    QCOMPARE(m_rig->child<QLineEdit>("keyEdit")->text(), QString("0102030405A6"));
    QVERIFY(m_rig->child<QRadioButton>("keyBRadio")->isChecked());
}

// A TAB is a separator people want: the field shows it, and it reaches the reader as a TAB.
// Other control characters do not get into the field.
void TestWindowFiles::formatLineTab()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    const QString path = m_dir->filePath("tab.json");
    QVERIFY(writeFile(path,
                      "{\"kind\": \"tagvane-reader-configuration\", \"version\": 1, "
                      "\"format\": {\"line\": \"%u\\t%t\"}}"));
    QVERIFY(m_rig->window->openConfiguration(path));
    auto field = m_rig->child<QLineEdit>("fmtEdit");
    // The tab is shown as the visible symbol U+2409 and turned back into a tab when written.
    QCOMPARE(field->text(), QString::fromUtf8("%u\u2409%t"));
    // Moves the cursor to the end without selecting, so inserts append.
    field->end(false);
    field->insert(QStringLiteral("\a"));
    field->insert(QStringLiteral("\x1b[2J"));
    // The text is unchanged after both inserts, so the printable characters after the escape are
    // refused along with it.
    QCOMPARE(field->text(), QString::fromUtf8("%u\u2409%t"));
    // A typed tab is shown with the same symbol.
    field->insert(QStringLiteral("\t;"));
    QCOMPARE(field->text(), QString::fromUtf8("%u\u2409%t\u2409;"));
    QVERIFY(m_rig->write());
    QCOMPARE(m_rig->reader->state().outputFormat, QStringLiteral("%u\t%t\t;"));
}

// A line the reader itself reported with a control character in it is shown, and not written
// back.
void TestWindowFiles::formatLineControlRefused()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    ReaderState state = m_rig->reader->state();
    // The reader reports a format holding a bell character, which the field shows as U+2407.
    state.outputFormat = QStringLiteral("%u\a");
    m_rig->reader->setState(state);
    QVERIFY(m_rig->read());
    QCOMPARE(m_rig->child<QLineEdit>("fmtEdit")->text(), QString::fromUtf8("%u\u2407"));
    // A gain change gives the write something to send.
    m_rig->child<QSpinBox>("gainSpin")->setValue(20);
    m_rig->bus.clearLog();
    BoxWatch watch;
    watch.setOnOpen([](QWidget *modal) { modal->close(); });
    m_rig->child<QPushButton>("writeButton")->click();
    QTRY_VERIFY(m_rig->controlsEnabled());
    QCOMPARE(watch.seen().size(), 1);
    QVERIFY2(watch.seen().first().contains("U+0007"), qPrintable(watch.seen().first()));
    // The log is empty: the refusal happens before anything, even a probe, goes out.
    QCOMPARE(m_rig->bus.commandLog(), QStringList());
}

void TestWindowFiles::recentEntryRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("kept");
    // kept is false for paths that can never be a regular file and true for files that exist but
    // are bad.
    QTest::newRow("folder") << "folder"
                            << "not a regular file" << false;
    QTest::newRow("pipe") << "fifo"
                          << "not a regular file" << false;
    QTest::newRow("device") << "device"
                            << "not a regular file" << false;
    QTest::newRow("empty file") << "empty"
                                << "the file is empty" << true;
    QTest::newRow("bad file") << "bad"
                              << "not valid JSON" << true;
}

// An entry refused for what it is can never open and leaves the menu; a file that is there
// but bad may yet be mended, and stays.
void TestWindowFiles::recentEntryRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, kept);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    QString path = m_dir->filePath(kind);
    if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "device")
        path = "/dev/null";
    else
        QVERIFY(writeFile(path, kind == "bad" ? "{" : ""));
    // Added straight to the recent list so the test sees whether the refusal removes it.
    RecentFiles::add(path);

    BoxWatch watch;
    watch.setOnOpen([](QWidget *modal) { modal->close(); });
    QVERIFY(!m_rig->window->openConfiguration(path));
    QCOMPARE(watch.seen().size(), 1);
    QVERIFY2(watch.seen().first().contains(message), qPrintable(watch.seen().first()));
    QCOMPARE(RecentFiles::paths().contains(path), kept);
    // The menu mirrors the list: one entry if kept, else none, since init cleared the settings.
    QCOMPARE(m_rig->child<QMenu>("menuRecent")->actions().size(), kept ? 1 : 0);
}

// A protected file is not replaced: the user is told, stays in the dialog and picks another
// name. The dialog proposes one after the reader's address.
void TestWindowFiles::readOnlyFileNotReplaced()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    const QString kept = m_dir->filePath("protected.json");
    const QString other = m_dir->filePath("other.json");
    QVERIFY(writeFile(kept, "old"));
    // Read-only for owner, group and others: mode 0444.
    QVERIFY(QFile::setPermissions(
            kept, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QString proposed;
    BoxWatch watch;
    watch.setOnOpen([&proposed, kept, other](QWidget *modal) {
        if (auto dialog = qobject_cast<QFileDialog *>(modal)) {
            proposed = dialog->selectedFiles().value(0);
            TestSupport::selectFile(dialog, kept);
            // Later: the box it opens must be seen by the watch, not inside its own handler.
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog *>(dialog)->accept(); });
        } else if (auto box = qobject_cast<QMessageBox *>(modal)) {
            // The refusal box's parent is the file dialog; after Ok, a dialog still shown gets the
            // other name on a later turn of the event loop.
            auto dialog = qobject_cast<QFileDialog *>(box->parentWidget());
            box->button(QMessageBox::Ok)->click();
            // Still open: another name is taken.
            if (dialog && dialog->isVisible()) {
                QTimer::singleShot(0, dialog, [dialog, other] {
                    TestSupport::selectFile(dialog, other);
                    static_cast<QDialog *>(dialog)->accept();
                });
            }
        }
    });
    m_rig->child<QAction>("actionSaveConfiguration")->trigger();
    // The name proposed by the dialog comes from the reader's address, 0x5F.
    QCOMPARE(QFileInfo(proposed).fileName(), QString("0x5F.json"));
    // Two boxes are seen: the save dialog and the read-only notice.
    QCOMPARE(watch.seen().size(), 2);
    QVERIFY2(watch.seen().last().contains("read-only"), qPrintable(watch.seen().last()));
    // The protected file keeps its mode and old content, and the other name receives the
    // configuration.
    QCOMPARE(fileMode(kept), mode_t(0444));
    QCOMPARE(fileContent(kept), QByteArray("old"));
    QVERIFY(fileContent(other).contains("tagvane-reader-configuration"));
}

void TestWindowFiles::droppedFileOpens()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(startRead());
    const QString path = m_dir->filePath("gain.json");
    QVERIFY(writeFile(path,
                      "{\"kind\": \"tagvane-reader-configuration\", \"version\": 1, "
                      "\"device\": {\"led\": true, \"buzzer\": true, \"gain\": 44, "
                      "\"scanOnPowerUp\": true, \"scanIntervalMs\": 5}}"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // The window must accept the drag enter before a drop counts; both events go synchronously to
    // the window at the same point.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_rig->window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_rig->window.get(), &drop);
    // Gain 44 comes from the dropped file; QTRY allows the open to finish after the drop returns.
    QTRY_COMPARE(m_rig->child<QSpinBox>("gainSpin")->value(), 44);
}

// The class is declared in this file with Q_OBJECT, so its moc output is included here.
QTEST_MAIN(TestWindowFiles)
#include "tst_windowfiles.moc"
