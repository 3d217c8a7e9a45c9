/*
 * Qt Test cases that drive the configuration window through a WindowRig, which holds the window, a
 * simulated reader on a bus, and the UART link between them. Each test starts from cleared
 * settings and a fresh rig made in init(), and cleanup() destroys the rig and clears the quit
 * flag, so one test's quit request does not carry into the next. Tests answer the window's
 * questions with a ScriptedPrompter or a BoxWatch instead of a user. They then check form values,
 * field marks, the window title, the bus command log and the reader's own state. The local helpers
 * read and set a field by its widget type, fake an adapter loss on the link's port, and press a
 * modal's button by its text.
 */
#include "boxwatch.h"
#include "commissiondialog.h"
#include "fieldmarks.h"
#include "readerform.h"
#include "scriptedprompter.h"
#include "testsupport.h"
#include "windowrig.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSerialPort>
#include <QSettings>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QtTest>

namespace {

// Opening text of the adapter-loss message; tests filter prompts and boxes by it, so these checks
// break if the window's wording changes and this string does not.
const QString LostText = QStringLiteral("The serial adapter was disconnected");

// Sets a field through the widget type it turns out to be, tried in the order spin box, combo box,
// button, line edit; a combo takes an index, not a text, and a widget of any other type is left as
// it was. The widget's own setters are used, so the change goes through the same signals an edit
// by a user would, unless the value is unchanged.
void setFieldValue(QWidget *field, const QVariant &value)
{
    if (auto spin = qobject_cast<QSpinBox *>(field))
        spin->setValue(value.toInt());
    else if (auto combo = qobject_cast<QComboBox *>(field))
        combo->setCurrentIndex(value.toInt());
    else if (auto button = qobject_cast<QAbstractButton *>(field))
        button->setChecked(value.toBool());
    else if (auto edit = qobject_cast<QLineEdit *>(field))
        edit->setText(value.toString());
}

// Reads a field back as the QVariant that setFieldValue takes, in the same type order, so a value
// read here can be set again to undo an edit. Anything that is not a spin box, combo or button is
// read as a line edit, so the field must be one of these four types.
QVariant fieldValue(QWidget *field)
{
    if (auto spin = qobject_cast<QSpinBox *>(field))
        return spin->value();
    if (auto combo = qobject_cast<QComboBox *>(field))
        return combo->currentIndex();
    if (auto button = qobject_cast<QAbstractButton *>(field))
        return button->isChecked();
    return qobject_cast<QLineEdit *>(field)->text();
}

// The adapter pulled out, as the port reports it: the link sees the same error a vanished
// device gives. The simulator cannot take its pseudo-terminal away and bring it back under
// the same name, so the port stays where it was for the reconnect.
void loseAdapter(UARTCommunicator *comm)
{
    // The port is found as a child object of the link, by type. A failed QVERIFY here records the
    // failure and returns from this helper only, and the calling test goes on.
    auto port = comm->findChild<QSerialPort *>();
    QVERIFY(port);
    // Emitting the signal directly runs whatever the link connected to errorOccurred, without the
    // port itself changing state.
    emit port->errorOccurred(QSerialPort::ResourceError);
}

// Presses the first button of a modal whose text, with ampersands removed, equals text, so
// "&Reconnect" matches "Reconnect". When no button matches, the modal is closed instead, so an
// unexpected box does not stay open.
void clickButton(QWidget *modal, const QString &text)
{
    for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
        if (button->text().remove('&') == text) {
            button->click();
            return;
        }
    }
    modal->close();
}

} // namespace

// QTEST_MAIN runs this object. Its private slots other than initTestCase, init and cleanup are the
// tests, and the _data slots supply their rows. The rig pointer is the only state the tests share,
// and it is rebuilt before every test.
class TestWindowChanges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formRoundTrip_data();
    void formRoundTrip();
    void marksFollowEdits_data();
    void marksFollowEdits();
    void closeWithUnwrittenChanges_data();
    void closeWithUnwrittenChanges();
    void readAsksAboutUnwrittenChanges_data();
    void readAsksAboutUnwrittenChanges();
    void cutReadKeepsMarks();
    void adapterLossOffersReconnect_data();
    void adapterLossOffersReconnect();
    void adapterLossExit();
    void linkKeepsTheLineOpened();
    void closeWhileCommissioning();
    void keyboard();
    void languageInUseChecked_data();
    void languageInUseChecked();

private:
    // Owned rig, replaced in init() and reset in cleanup(), so no window or simulated reader
    // outlives its test.
    std::unique_ptr<WindowRig> m_rig;
};

void TestWindowChanges::initTestCase()
{
    // Runs once, before the first init(), so every QSettings made later by the tests and the
    // window comes after the isolation.
    TestSupport::isolateSettings();
    // Closing the window in a test must not end the application, because later tests still need
    // the event loop; quitting is checked through quitRequested instead.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestWindowChanges::init()
{
    // Clears settings before the rig is made, so the new window reads no language, address or baud
    // stored by an earlier test.
    QSettings().clear();
    m_rig = std::make_unique<WindowRig>();
}

void TestWindowChanges::cleanup()
{
    // The rig goes first, then the quit flag, so a flag set by a test that closed or quit the
    // window does not reach the next test.
    m_rig.reset();
    WindowTest::clearQuitFlag();
}

void TestWindowChanges::formRoundTrip_data()
{
    // The rows run the round trip with the optional Ultralight and Plus keys and without them.
    QTest::addColumn<bool>("optionalKeys");
    QTest::newRow("every key") << true;
    QTest::newRow("no Ultralight or Plus key") << false;
}

// What the form is given is what it gives back, the keys the reader did not report left out,
// and the marks start from what the reader holds.
void TestWindowChanges::formRoundTrip()
{
    QFETCH(bool, optionalKeys);
    // This test needs no reader or port: a bare window is made directly in place of the rig's, and
    // only its form is used.
    m_rig->window = std::make_unique<TagvaneConfig>();
    auto form = m_rig->window->findChild<ReaderForm *>();
    QVERIFY(form);
    ReaderCommands::ReaderConfig config;
    config.busAddress = 0x21;
    config.stopBitsCode = 20;
    config.parity = 2;
    config.baudRate = 9600;
    config.linkTimeout = 25;
    config.ledEnabled = true;
    config.gain = 33;
    config.scanOnPowerUp = true;
    config.scanInterval = 1234;
    config.classicKeyType = 'B';
    config.classicKey = "A0A1A2A3A4A5";
    if (optionalKeys) {
        config.ultralightKey = "0011AABB";
        config.plusKey = "00112233445566778899AABBCCDDEEFF";
    }
    config.outputFormat = "%u test";
    form->show(config);
    const ReaderCommands::ReaderConfig shown = form->config();
    // Compares through each write-command builder rather than field by field, so only what would
    // be sent to the reader has to survive the form.
    QCOMPARE(ReaderCommands::connectivityWrite(shown), ReaderCommands::connectivityWrite(config));
    QCOMPARE(ReaderCommands::deviceWrite(shown), ReaderCommands::deviceWrite(config));
    QCOMPARE(ReaderCommands::keysWrite(shown), ReaderCommands::keysWrite(config));
    QCOMPARE(ReaderCommands::formatWrite(shown), ReaderCommands::formatWrite(config));
    // The optional keys must come back absent exactly when they went in absent, not as empty
    // strings.
    QCOMPARE(shown.ultralightKey.has_value(), optionalKeys);
    QCOMPARE(shown.plusKey.has_value(), optionalKeys);

    // Taking the form's current values as what the reader holds clears every mark. The next show()
    // changes gain from 33 to 34 while the reader values stay at 33, so the form must be marked
    // again.
    form->marks()->setReaderValues(form->marks()->values());
    QVERIFY(!form->hasUnwrittenChanges());
    config.gain = 34;
    form->show(config);
    QVERIFY(form->hasUnwrittenChanges());
}

void TestWindowChanges::marksFollowEdits_data()
{
    // Each row names the edited field, the widget whose bold font shows the mark (the field itself
    // for the LED check and the key edits), the value set, and the expected tool tip. The key rows
    // expect a generic tip, so a reader's key never appears in the tip.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QVariant>("edited");
    QTest::addColumn<QString>("tip");

    // The tips expect the simulated reader to hold gain 40, address 0x21, Even parity and the LED
    // off.
    QTest::newRow("gain") << "gainSpin"
                          << "label_2" << QVariant(20) << "Reader: 40";
    QTest::newRow("address") << "addressSpin"
                             << "label_3" << QVariant(0x30) << "Reader: 0x21";
    QTest::newRow("parity") << "parityCombo"
                            << "label_9" << QVariant(0) << "Reader: Even";
    QTest::newRow("LED") << "ledCheck"
                         << "ledCheck" << QVariant(true) << "Reader: off";
    QTest::newRow("format in markup") << "fmtEdit"
                                      << "label_4" << QVariant("%u") << "Reader: <i>%u</i>";
    QTest::newRow("classic key") << "keyEdit"
                                 << "keyEdit" << QVariant("FFFFFFFFFFFF")
                                 << "Differs from the reader";
    QTest::newRow("plus key") << "keyplusEdit"
                              << "keyplusEdit" << QVariant(QString(32, 'F'))
                              << "Differs from the reader";
}

// An edit marks its field and the title; undoing it, or writing it, takes the mark away.
void TestWindowChanges::marksFollowEdits()
{
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(QVariant, edited);
    QFETCH(QString, tip);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    ReaderState state = m_rig->reader->state();
    state.outputFormat = QStringLiteral("<i>%u</i>"); // the reader's text is never markup
    m_rig->reader->setState(state);
    // Reading after changing the reader's state brings the markup format into the form as the
    // reader's value.
    QVERIFY(m_rig->read());
    auto fieldWidget = m_rig->child<QWidget>(qPrintable(field));
    auto labelWidget = m_rig->child<QWidget>(qPrintable(label));
    const QString title = m_rig->window->windowTitle();
    // Kept to undo the edit later; the marks must go as soon as the value equals the reader's
    // again, not only after a write.
    const QVariant readerValue = fieldValue(fieldWidget);
    QVERIFY(!labelWidget->font().bold());

    setFieldValue(fieldWidget, edited);
    QVERIFY(labelWidget->font().bold());
    // The tip may be rich text, so it is compared as plain text; in the format row this proves the
    // tags show as text rather than as italics.
    QCOMPARE(QTextDocumentFragment::fromHtml(fieldWidget->toolTip()).toPlainText(), tip);
    QVERIFY(!fieldWidget->toolTip().contains("A0A1A2") && !fieldWidget->toolTip().contains("0011"));
    // A screen reader gets the mark as it is, plain, from the field itself.
    QCOMPARE(QAccessible::queryAccessibleInterface(fieldWidget)->text(QAccessible::Description),
             tip);
    // The title mark is a leading asterisk before the unchanged title.
    QCOMPARE(m_rig->window->windowTitle(), "*" + title);
    QVERIFY(m_rig->window->hasUnwrittenChanges());

    setFieldValue(fieldWidget, readerValue);
    QVERIFY(!labelWidget->font().bold());
    QVERIFY(fieldWidget->toolTip().isEmpty());
    QVERIFY(fieldWidget->accessibleDescription().isEmpty());
    QCOMPARE(m_rig->window->windowTitle(), title);

    setFieldValue(fieldWidget, edited);
    BoxWatch notice; // the connectivity notice, for the address
    // After a write, the written values are what the reader holds, so the same edited value no
    // longer counts as a change.
    QVERIFY(m_rig->write());
    QVERIFY(!labelWidget->font().bold());
    QCOMPARE(m_rig->window->windowTitle(), title);
    QVERIFY(!m_rig->window->hasUnwrittenChanges());
}

void TestWindowChanges::closeWithUnwrittenChanges_data()
{
    // Columns: how the window is closed, whether gain was edited, the answer to the prompt,
    // whether a prompt is expected, whether the window quits, and the gain the reader holds
    // afterwards. Only "written first" answers Write, so only there does the edited gain of 20
    // reach the reader; every other row leaves it at 40.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("quits");
    QTest::addColumn<int>("readerGain");

    QTest::newRow("nothing changed") << "close" << false << "" << false << true << 40;
    QTest::newRow("cancelled") << "close" << true << "Cancel" << true << false << 40;
    QTest::newRow("discarded") << "close" << true << "Discard" << true << true << 40;
    QTest::newRow("written first") << "close" << true << "Write" << true << true << 20;
    QTest::newRow("File > Exit, cancelled") << "exit" << true << "Cancel" << true << false << 40;
    QTest::newRow("Ctrl+Q, cancelled") << "Ctrl+Q" << true << "Cancel" << true << false << 40;
    QTest::newRow("Ctrl+Q, discarded") << "Ctrl+Q" << true << "Discard" << true << true << 40;
    // A termination request quits without asking, even with edits, and the test makes no
    // visibility check for it.
    QTest::newRow("termination signal") << "terminate" << true << "" << false << true << 40;
}

void TestWindowChanges::closeWithUnwrittenChanges()
{
    QFETCH(QString, way);
    QFETCH(bool, edited);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(bool, quits);
    QFETCH(int, readerGain);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    QVERIFY(m_rig->read());
    if (edited)
        m_rig->child<QSpinBox>("gainSpin")->setValue(20);

    ScriptedPrompter prompter;
    // A prompt is scripted only for rows that expect one; any other prompt lands in unexpected()
    // and fails the check below.
    if (asked)
        prompter.expect("Tagvane", answer, "have not been written");
    m_rig->window->setPrompter(&prompter);
    // Ctrl+Q is a window shortcut, so the window must be active for the key click to reach it.
    QApplication::setActiveWindow(m_rig->window.get());
    if (way == "close")
        m_rig->window->close();
    else if (way == "exit")
        m_rig->child<QAction>("actionExit")->trigger();
    else if (way == "Ctrl+Q")
        QTest::keyClick(m_rig->window.get(), Qt::Key_Q, Qt::ControlModifier);
    else
        m_rig->window->requestQuit();

    // A close may finish only after a write round trip, so the quit flag is polled rather than
    // read once.
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->window->quitRequested(), quits, TestSupport::timeLimit(8000));
    QCOMPARE(prompter.asked().isEmpty(), !asked);
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    if (asked) {
        // Every choice answers to an Alt key of its own.
        for (const Prompt::Choice &choice : prompter.asked().first().choices)
            QVERIFY2(choice.text.contains('&'), qPrintable(choice.text));
    }
    if (way != "terminate")
        QCOMPARE(m_rig->window->isVisible(), !quits);
    // Checks the reader itself, so "written first" proves the write reached the simulated reader
    // before the quit.
    QCOMPARE(m_rig->reader->state().gain, readerGain);
}

void TestWindowChanges::readAsksAboutUnwrittenChanges_data()
{
    // sent is the exact command log expected on the bus after F5: the read sequence, nothing when
    // cancelled, or the write sequence followed by the read.
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("shownGain");
    QTest::addColumn<int>("readerGain");
    QTest::addColumn<bool>("marked");

    const QStringList read = {"AT+[?", "AT+L?;+Z?;+G?;+T?;+SCAN?", "AT+K?", "AT+F?"};
    // The write list carries the edited gain, 20, and the other values as the reader held them;
    // write + read puts the write before the refresh.
    const QStringList write = {"AT+L0;+Z0;+G=20;+T1234;+SCAN0",
                               "AT+KBA0A1A2A3A4A5;+KU0011AABB;+KX00112233445566778899AABBCCDDEEFF",
                               "AT+F=%1 test", "AT+P"};
    QTest::newRow("nothing changed") << false << "" << read << 40 << 40 << false;
    // Cancel leaves the edit shown and marked, and sends nothing.
    QTest::newRow("cancelled") << true << "Cancel" << QStringList() << 20 << 40 << true;
    QTest::newRow("discarded") << true << "Discard and Read" << read << 40 << 40 << false;
    QTest::newRow("written first") << true << "Write and Read" << write + read << 20 << 20 << false;
}

// F5 replaces the form with the reader's values: edits the reader does not have are not lost
// without a question.
void TestWindowChanges::readAsksAboutUnwrittenChanges()
{
    QFETCH(bool, edited);
    QFETCH(QString, answer);
    QFETCH(QStringList, sent);
    QFETCH(int, shownGain);
    QFETCH(int, readerGain);
    QFETCH(bool, marked);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    QVERIFY(m_rig->read());
    if (edited)
        m_rig->child<QSpinBox>("gainSpin")->setValue(20);
    ScriptedPrompter prompter;
    if (edited)
        prompter.expect("Tagvane", answer, "have not been written");
    m_rig->window->setPrompter(&prompter);
    // The log is cleared after the start-up read, so only the commands that F5 causes are
    // compared.
    m_rig->bus.clearLog();

    QApplication::setActiveWindow(m_rig->window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_rig->window.get()));
    QTest::keyClick(m_rig->window.get(), Qt::Key_F5);
    // Waits until enough commands have gone out and the controls are enabled again, which is when
    // the read, or the write and read, has ended.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->controlsEnabled()
                                     && m_rig->bus.commandLog().size() >= sent.size(),
                             TestSupport::timeLimit(10000));
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    if (edited) {
        QStringList choices;
        for (const Prompt::Choice &choice : prompter.asked().first().choices)
            choices << choice.text;
        // Three choices in this order, each with its own accelerator; the ampersands are removed
        // only for the text comparison.
        QCOMPARE(choices.size(), 3);
        for (const QString &choice : choices)
            QVERIFY2(choice.contains('&'), qPrintable(choice));
        QCOMPARE(choices.join('|').remove('&'),
                 QStringLiteral("Write and Read|Discard and Read|Cancel"));
    }
    QCOMPARE(m_rig->bus.commandLog(), sent);
    QCOMPARE(m_rig->child<QSpinBox>("gainSpin")->value(), shownGain);
    QCOMPARE(m_rig->reader->state().gain, readerGain);
    // marked is true only in the cancelled row, where the edit survives.
    QCOMPARE(m_rig->window->hasUnwrittenChanges(), marked);
    QCOMPARE(m_rig->window->windowTitle().startsWith('*'), marked);
}

// A read the reader stops answering half-way leaves the fields it never reached as they were:
// still edits, still marked, and still asked about.
void TestWindowChanges::cutReadKeepsMarks()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    QVERIFY(m_rig->read());
    // A short reply time-out makes the silent reader end the read quickly.
    m_rig->window->setReplyTimeout(300);
    m_rig->child<QSpinBox>("gainSpin")->setValue(20);
    ReaderFaults faults;
    // The reader does not answer the device read, so the gain field, edited to 20 just before, is
    // never overwritten.
    faults.silentTo = ReaderCommands::ReadDevice;
    m_rig->reader->setFaults(faults);
    ScriptedPrompter prompter;
    // Scripted in the order the window asks: first the unwritten-changes question, then the
    // no-response error.
    prompter.expect("Tagvane", "Discard and Read");
    prompter.expect("Tagvane", "OK", "The device is not responding");
    m_rig->window->setPrompter(&prompter);

    m_rig->child<QPushButton>("readButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(prompter.pending() == 0 && m_rig->controlsEnabled(),
                             TestSupport::timeLimit(10000));
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(m_rig->child<QSpinBox>("gainSpin")->value(), 20);
    QVERIFY(m_rig->window->hasUnwrittenChanges());
    QVERIFY(m_rig->window->windowTitle().startsWith('*'));
    QVERIFY(m_rig->child<QLabel>("label_2")->font().bold());

    // The reader answers again; closing still asks.
    m_rig->reader->setFaults(ReaderFaults());
    prompter.expect("Tagvane", "Cancel", "have not been written");
    m_rig->window->close();
    QCOMPARE(prompter.pending(), 0);
    // Cancel keeps the window open and the quit flag unset.
    QVERIFY(!m_rig->window->quitRequested());
}

// Another instance of the program stores its own line while this one connects: the window
// shows, and opens again after a loss, the line its port was opened with.
void TestWindowChanges::linkKeepsTheLineOpened()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    // The rig's link is closed so that the window makes its own connection below.
    m_rig->comm->close();
    QSettings().setValue("RS485/Address", WindowRig::ReaderAddress);
    QObject context;
    // On each frame with no data, another program is imitated by storing a different baud, 9600,
    // in the shared settings while this connection is still being made.
    connect(&m_rig->bus, &ReaderBus::frameReceived, &context, [](const UARTMessage &frame) {
        if (frame.data.isEmpty())
            QSettings().setValue("RS485/Baud", 9600);
    });
    QVERIFY(WindowTest::connectThrough(m_rig->window.get(), m_rig->bus.devicePath(), true));
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->controlsEnabled(), TestSupport::timeLimit(5000));
    // The stored baud did change, so the checks below show that the window keeps to the line it
    // opened rather than to the stored one.
    QCOMPARE(QSettings().value("RS485/Baud").toInt(), 9600);
    const QString link = m_rig->child<QLabel>("linkLabel")->text();
    // The label shows 115200, the line that was opened, not the 9600 now stored.
    QVERIFY2(link.endsWith("0x5F \u00B7 115200 8N1"), qPrintable(link));

    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "Reconnect", LostText);
    m_rig->window->setPrompter(&prompter);
    // Reconnect must reopen at 115200 as well, not at the stored 9600.
    loseAdapter(m_rig->comm);
    QTRY_VERIFY_WITH_TIMEOUT(prompter.pending() == 0 && m_rig->comm->isOpen(),
                             TestSupport::timeLimit(10000));
    QCOMPARE(prompter.unexpected(), QStringList());
    QCOMPARE(m_rig->comm->baud(), 115200);
    QVERIFY(m_rig->read());
    // The prompter is a local, so it is detached before it goes out of scope.
    m_rig->window->setPrompter(nullptr);
}

void TestWindowChanges::adapterLossOffersReconnect_data()
{
    // The loss happens either while a reply is awaited, on a frame the bus receives, or when a box
    // opens during the write.
    QTest::addColumn<bool>("duringNotice");
    QTest::newRow("reply awaited") << false;
    QTest::newRow("connectivity notice open") << true;
}

// The port gone in the middle of a write: one plain box and no time-out after it; the form
// stays as it was, and Reconnect opens the same port without sending anything by itself.
void TestWindowChanges::adapterLossOffersReconnect()
{
    QFETCH(bool, duringNotice);
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    auto link = m_rig->child<QLabel>("linkLabel");
    // The label names the port without its "/dev/" prefix, followed by address, baud and frame
    // format.
    const QString port = m_rig->bus.devicePath().mid(int(strlen("/dev/")));
    QCOMPARE(link->text(), port + QString::fromUtf8(" · 0x5F · 115200 8N1"));
    // What a screen reader says of the label holds its text.
    QCOMPARE(QAccessible::queryAccessibleInterface(link)->text(QAccessible::Name),
             "Serial link: " + link->text());
    m_rig->child<QSpinBox>("gainSpin")->setValue(20);
    // The notice row relies on the timeout edit, made in that row only, to bring up a box during
    // the write; that row counts two boxes, the notice and the loss.
    if (duringNotice)
        m_rig->child<QSpinBox>("timeoutSpin")->setValue(30);
    // Snapshot of the form, to prove the loss changed none of it.
    const QStringList edited = m_rig->formValues();

    bool lost = false;
    // The guard causes the loss only once, although frames keep arriving and boxes keep opening.
    const auto lose = [&] {
        if (!lost) {
            lost = true;
            loseAdapter(m_rig->comm);
        }
    };
    if (!duringNotice)
        connect(&m_rig->bus, &ReaderBus::frameReceived, m_rig->window.get(), lose);
    BoxWatch boxes;
    boxes.setOnOpen([&](QWidget *) {
        if (duringNotice)
            lose();
    });
    // Every box is answered with Reconnect; a box without such a button is closed instead.
    boxes.setFinish([](QWidget *modal) { clickButton(modal, "Reconnect"); });
    m_rig->bus.clearLog();
    m_rig->child<QPushButton>("writeButton")->click();
    // Waits for both the loss and a reopened port, since the reconnect comes through the box
    // answered above.
    QTRY_VERIFY_WITH_TIMEOUT(lost && m_rig->comm->isOpen(), TestSupport::timeLimit(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), TestSupport::timeLimit(8000));
    // The port is open before the reconnect has told the window so: the link shows it then.
    QTRY_VERIFY_WITH_TIMEOUT(link->isEnabled(), TestSupport::timeLimit(5000));

    // No reader to time out: the window's reply timer must not be left running.
    for (QTimer *timer :
         m_rig->window->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY(!timer->isActive());
    // Exactly one loss message, whichever of the two paths found the port gone.
    QCOMPARE(boxes.seen().filter(LostText).size(), 1);
    // What of the write reached the reader: the device settings were on their way, the rest
    // never went.
    if (!duringNotice) {
        const QString lost = boxes.seen().filter(LostText).first();
        QVERIFY2(lost.contains("Cut off on its way: device") && lost.contains("Not sent: keys"),
                 qPrintable(lost));
    }
    // The notice row sees the notice and the loss; the other row sees only the loss.
    QCOMPARE(boxes.seen().size(), duringNotice ? 2 : 1);
    QStringList sent = m_rig->bus.commandLog();
    sent.removeAll(QString()); // the probe of the form's new address, before the notice
    // With a reply awaited, exactly one command went out before the loss; in the notice row the
    // port was gone before any.
    QCOMPARE(sent.size(), duringNotice ? 0 : 1);
    QCOMPARE(m_rig->formValues(), edited);
    QVERIFY(m_rig->controlsEnabled());
    QVERIFY(m_rig->window->hasUnwrittenChanges());
    QVERIFY(link->isEnabled());
    m_rig->bus.clearLog();
    // A pause after clearing the log, to show that the reconnected link sends nothing by itself.
    QTest::qWait(200);
    QCOMPARE(m_rig->bus.commandLog(), QStringList());
    // The edits are still known as edits: Read asks before it replaces them.
    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "Discard and Read");
    m_rig->window->setPrompter(&prompter);
    QVERIFY(m_rig->read());
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
}

void TestWindowChanges::adapterLossExit()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "Exit");
    m_rig->window->setPrompter(&prompter);
    // runUntilQuit runs the event loop, starts the loss inside it and returns the exit code.
    // Answering Exit to the loss prompt quits with code 1, while the normal close in
    // closeWhileCommissioning gives 0.
    const int code = WindowTest::runUntilQuit([this] { loseAdapter(m_rig->comm); }, 5000);
    QCOMPARE(code, 1);
    QCOMPARE(prompter.asked().size(), 1);
    // The prompt starts with LostText and may carry more text after it.
    QVERIFY(prompter.asked().first().text.startsWith(LostText));
    QCOMPARE(prompter.unexpected(), QStringList());
    m_rig->window->setPrompter(nullptr);
}

// The window closed while commissioning waits for a new reader: the wait ends and nothing more
// goes out.
void TestWindowChanges::closeWhileCommissioning()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->startThroughConnection());
    // The window's reader leaves the factory address, where the run looks for new ones.
    constexpr uint8_t MovedAddress = 0x30;
    ReaderState state = m_rig->reader->state();
    state.busAddress = MovedAddress;
    // The reader keeps the link's current baud, with parity 0 and stop-bits code 10, so that after
    // the power cycle only its address differs from before.
    state.baudRate = m_rig->comm->baud();
    state.parity = 0;
    state.stopBitsCode = 10;
    m_rig->reader->setState(state);
    m_rig->reader->powerCycle();
    // The link is pointed at the moved address so the window keeps talking to this reader.
    m_rig->comm->setTarget(MovedAddress);

    QPointer<CommissionDialog> dialog;
    // Answers the commission dialog when it opens: sets a wait of 20 and presses start. A QPointer
    // is kept so that later checks can tell whether the dialog still exists.
    TestSupport::onNextModal<CommissionDialog>([&dialog](CommissionDialog *shown) {
        dialog = shown;
        shown->findChild<QSpinBox *>("waitSpin")->setValue(20);
        shown->findChild<QPushButton *>("startButton")->click();
    });
    int sentAtClose = -1;
    connect(&m_rig->bus, &ReaderBus::frameReceived, m_rig->window.get(),
            [&](const UARTMessage &frame) {
                // The first frame to the factory address shows the run is looking for readers. The
                // count of frames received at that moment is kept and the window is closed, once
                // only.
                if (frame.addr == ReaderBus::FactoryAddress && sentAtClose < 0) {
                    sentAtClose = m_rig->bus.received().size();
                    m_rig->window->close();
                }
            });
    const int code = WindowTest::runUntilQuit(
            [this] { m_rig->child<QAction>("actionCommission")->trigger(); }, 10000);
    QCOMPARE(code, 0);
    QVERIFY(m_rig->window->quitRequested());
    // Above zero: the factory-address frame itself had been received before the close.
    QVERIFY(sentAtClose > 0);
    QTRY_VERIFY_WITH_TIMEOUT(dialog && !dialog->isRunning(), TestSupport::timeLimit(5000));
    QTest::qWait(TestSupport::timeLimit(500));
    // After a further wait, the bus must have received no frame beyond the count taken at the
    // close.
    QCOMPARE(m_rig->bus.received().size(), sentAtClose);
    // The dialog is still alive here; rejecting it closes it.
    dialog->reject();
}

void TestWindowChanges::keyboard()
{
    REQUIRE_PSEUDO_TERMINAL();
    QVERIFY(m_rig->start());
    QApplication::setActiveWindow(m_rig->window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_rig->window.get()));
    QTest::keyClick(m_rig->window.get(), Qt::Key_F5);
    // The status is read right after the key, before the event loop runs again, so F5 must start
    // the read at once.
    QCOMPARE(m_rig->status(), QStringLiteral("Reading config"));
    QTRY_VERIFY(m_rig->controlsEnabled());
    m_rig->bus.clearLog();
    QTest::keyClick(m_rig->window.get(), Qt::Key_F6);
    // Same for F6: the write must have started before the key click returns.
    QCOMPARE(m_rig->status(), QStringLiteral("Writing config..."));
    QTRY_COMPARE(m_rig->status(), QStringLiteral("Config written"));

    QCOMPARE(m_rig->child<QPushButton>("readButton")->text(), QStringLiteral("&Read"));
    QCOMPARE(m_rig->child<QPushButton>("writeButton")->text(), QStringLiteral("&Write"));
    QStringList titles;
    for (QAction *menu : m_rig->window->menuBar()->actions())
        titles << menu->text();
    // Only the first three menus are checked, so more may follow them.
    QCOMPARE(titles.mid(0, 3), QStringList({"&File", "&View", "&Help"}));
    QStringList file;
    for (QAction *action : m_rig->child<QMenu>("menuFile")->actions())
        file << action->text();
    // Each empty string is a separator.
    QCOMPARE(file,
             QStringList({"&Open Configuration...", "Open &Recent", "&Save Configuration As...", "",
                          "&Commission New Readers...", "", "&Exit"}));
    // Tab walks the form from top to bottom, left to right, and ends at the buttons.
    const QStringList order
            = {"addressSpin", "stopCombo", "baudSpin",    "parityCombo", "timeoutSpin",
               "gainSpin",    "ledCheck",  "buzzCheck",   "scanCheck",   "intervalSpin",
               "keyARadio",   "keyBRadio", "keyEdit",     "ulevEdit",    "keyplusEdit",
               "fmtEdit",     "fwTool",    "writeButton", "readButton"};
    QStringList walked;
    QWidget *first = m_rig->child<QWidget>("addressSpin");
    QWidget *widget = first;
    // Walks the focus chain once round from the address field. Widgets not in the list, and second
    // visits, are skipped, so walked keeps the order of first visits.
    do {
        if (order.contains(widget->objectName()) && !walked.contains(widget->objectName()))
            walked << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first);
    QCOMPARE(walked, order);

    // Quitting and the two panels have keys of their own.
    QCOMPARE(m_rig->child<QAction>("actionExit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QStringList viewKeys;
    for (QAction *action : m_rig->child<QMenu>("menuView")->actions()) {
        // Submenus and separators are skipped; each entry becomes "Text=Shortcut" with its
        // ampersand removed.
        if (!action->menu() && !action->isSeparator())
            viewKeys << action->text().remove('&') + '=' + action->shortcut().toString();
    }
    QCOMPARE(viewKeys, QStringList({"Readers=Ctrl+R", "Bus Monitor=Ctrl+M"}));

    auto firmware = m_rig->child<QToolButton>("fwTool");
    // Both the tip and the accessible name are checked, so mouse users and screen readers get the
    // same name for the tool button.
    QCOMPARE(firmware->toolTip(), QStringLiteral("Firmware Upgrade"));
    QCOMPARE(firmware->accessibleName(), QStringLiteral("Firmware Upgrade"));
}

void TestWindowChanges::languageInUseChecked_data()
{
    // "de" is a stored language with no catalogue; the row expects English to be checked for it.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("russian");
    QTest::newRow("Russian") << "ru_RU" << true;
    QTest::newRow("English") << "en_GB" << false;
    QTest::newRow("no catalogue") << "de" << false;
}

void TestWindowChanges::languageInUseChecked()
{
    QFETCH(QString, stored);
    QFETCH(bool, russian);
    QSettings().setValue("UI/Language", stored);
    // The window is made after the setting is stored, so it reads the language when it is
    // constructed.
    m_rig->window = std::make_unique<TagvaneConfig>();
    auto english = m_rig->child<QAction>("actionEnglish");
    auto russianAction = m_rig->child<QAction>("actionRussian");
    QCOMPARE(russianAction->isChecked(), russian);
    QCOMPARE(english->isChecked(), !russian);

    ScriptedPrompter prompter;
    prompter.expect("Tagvane", "OK", "restart the application");
    m_rig->window->setPrompter(&prompter);
    (russian ? english : russianAction)->trigger();
    QCOMPARE(russianAction->isChecked(), !russian);
    QCOMPARE(english->isChecked(), russian);
    QCOMPARE(prompter.pending(), 0);
    QCOMPARE(prompter.unexpected(), QStringList());
    m_rig->window->setPrompter(nullptr);
}

// Creates the application object that the widget tests need and runs every test slot.
QTEST_MAIN(TestWindowChanges)
#include "tst_windowchanges.moc"
