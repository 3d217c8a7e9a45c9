/*
 * Tests a line edit that holds a set number of bytes as two upper-case hex digits each and edits
 * them in place. Typed digits overwrite, erasing writes a digit of the fill byte, and the text
 * never grows. keys sends one KeyPress per row straight to the widget and checks the text, the
 * cursor, whether the event was accepted and whether textEdited fired. The menu, drop,
 * input-method and mouse cases check that the other ways a QLineEdit takes text either keep that
 * form or are refused. All cases share the application clipboard, so each one sets it before it
 * acts.
 */
#include "qhexlineedit.h"
#include "testsupport.h"
#include "ui_hexform.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

class TestQHexLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void keys_data();
    void keys();
    void copyWithControlC();
    void menuAndDropKeepTheDigits_data();
    void menuAndDropKeepTheDigits();
    void inputMethodIsRefused();
    void middleButtonIsRefused();
    void promotedInDesignerForm();
};

void TestQHexLineEdit::initTestCase()
{
    // Settings are pointed at a fresh temporary store before any edit is made.
    TestSupport::isolateSettings();
}

void TestQHexLineEdit::construction()
{
    // An application font of its own shows whether the edit picked the fixed-pitch one.
    const QFont appFont = QApplication::font();
    QApplication::setFont(QFont("Serif", 21));
    QHexLineEdit edit(nullptr);
    const QString familySeen = edit.font().family();
    // Restored before comparing, so a failing check does not leave the large font to the later
    // cases.
    QApplication::setFont(appFont);
    // The edit is expected to take the system fixed-pitch family, not the application font set
    // just above.
    QCOMPARE(familySeen, QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // By default the edit holds four bytes of 0xFF.
    QCOMPARE(edit.text(), QString("FFFFFFFF"));
    QCOMPARE(edit.alignment(), Qt::AlignCenter);

    edit.setByteCount(2);
    QCOMPARE(edit.text(), QString("FFFF"));
    // Changing the fill rewrites the digits already there, so FFFF becomes 0505.
    edit.setFillByte(0x05);
    QCOMPARE(edit.text(), QString("0505"));
    // Zero bytes give an empty text.
    edit.setByteCount(0);
    QCOMPARE(edit.text(), QString());
}

namespace {
const auto None = Qt::KeyboardModifiers(Qt::NoModifier);
const auto Shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
const auto Ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
} // namespace

void TestQHexLineEdit::keys_data()
{
    // start: text before the key (empty: the reset text); selLen > 0 selects from cursor.
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("fill");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("selLen");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCursor");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("edited");

    const QString noClip;
    // Typing.
    QTest::newRow("letter overwrites") << "0B0C0D0E" << 4 << 0xFF << 0 << 0 << false << noClip
                                       << int(Qt::Key_A) << None << "AB0C0D0E" << 1 << true << true;
    // Letters or digits typed with Shift or Control are not taken; the keypad flag, in a row
    // below, is the only modifier a digit may carry.
    QTest::newRow("shift+letter refused")
            << "0B0C0D0E" << 4 << 0xFF << 0 << 0 << false << noClip << int(Qt::Key_A) << Shift
            << "0B0C0D0E" << 0 << false << false;
    QTest::newRow("ctrl+letter refused")
            << "0B0C0D0E" << 4 << 0xFF << 0 << 0 << false << noClip << int(Qt::Key_F) << Ctrl
            << "0B0C0D0E" << 0 << false << false;
    // Cursor 5 is the low digit of the third byte, so 0D becomes 09 and the cursor steps to 6.
    QTest::newRow("digit overwrites") << "0B0C0D0E" << 4 << 0xFF << 5 << 0 << false << noClip
                                      << int(Qt::Key_9) << None << "0B0C090E" << 6 << true << true;
    QTest::newRow("keypad digit") << "0B0C0D0E" << 4 << 0xFF << 3 << 0 << false << noClip
                                  << int(Qt::Key_7) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << "0B070D0E" << 4 << true << true;
    QTest::newRow("shift+digit refused")
            << "0B0C0D0E" << 4 << 0xFF << 3 << 0 << false << noClip << int(Qt::Key_7) << Shift
            << "0B0C0D0E" << 3 << false << false;
    QTest::newRow("letter G refused")
            << "0B0C0D0E" << 4 << 0xFF << 0 << 0 << false << noClip << int(Qt::Key_G) << None
            << "0B0C0D0E" << 0 << false << false;
    QTest::newRow("space refused")
            << "0B0C0D0E" << 4 << 0xFF << 0 << 0 << false << noClip << int(Qt::Key_Space) << None
            << "0B0C0D0E" << 0 << false << false;
    // With 2 to 4 selected, the digit overwrites only position 2, the selection is dropped and the
    // cursor goes to 3.
    QTest::newRow("typing over a selection")
            << "0B0C0D0E" << 4 << 0xFF << 2 << 3 << false << noClip << int(Qt::Key_1) << None
            << "0B1C0D0E" << 3 << true << true;
    // Navigation stays with the base class; it edits nothing.
    QTest::newRow("left moves") << "0B0C0D0E" << 4 << 0xFF << 4 << 0 << false << noClip
                                << int(Qt::Key_Left) << None << "0B0C0D0E" << 3 << true << false;
    QTest::newRow("home moves") << "0B0C0D0E" << 4 << 0xFF << 4 << 0 << false << noClip
                                << int(Qt::Key_Home) << None << "0B0C0D0E" << 0 << true << false;
    // Erasing writes the fill digit.
    QTest::newRow("delete") << "A1B2C3D4" << 4 << 0xFF << 2 << 0 << false << noClip
                            << int(Qt::Key_Delete) << None << "A1F2C3D4" << 3 << true << true;
    // Backspace at 2 writes the fill digit at 1 and moves back, so A1 becomes AF.
    QTest::newRow("backspace") << "A1B2C3D4" << 4 << 0xFF << 2 << 0 << false << noClip
                               << int(Qt::Key_Backspace) << None << "AFB2C3D4" << 1 << true << true;
    // With fill 05, Delete at 2 writes 5 where B was.
    QTest::newRow("delete with fill 05")
            << "A1B2C3D4" << 4 << 0x05 << 2 << 0 << false << noClip << int(Qt::Key_Delete) << None
            << "A152C3D4" << 3 << true << true;
    // Backspace ignores the selection and acts on the digit before the cursor, just as it does
    // without a selection.
    QTest::newRow("backspace before selection")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 3 << false << noClip << int(Qt::Key_Backspace)
            << None << "AFB2C3D4" << 1 << true << true;
    // At position 0 there is nothing before the cursor, so the key is refused and nothing is
    // edited.
    QTest::newRow("backspace at start")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << noClip << int(Qt::Key_Backspace)
            << None << "A1B2C3D4" << 0 << false << false;
    // Behind the last digit.
    QTest::newRow("end: digit refused")
            << "A1B2C3D4" << 4 << 0xFF << 8 << 0 << false << noClip << int(Qt::Key_1) << None
            << "A1B2C3D4" << 8 << false << false;
    QTest::newRow("end: delete refused")
            << "A1B2C3D4" << 4 << 0xFF << 8 << 0 << false << noClip << int(Qt::Key_Delete) << None
            << "A1B2C3D4" << 8 << false << false;
    QTest::newRow("end: paste refused")
            << "A1B2C3D4" << 4 << 0xFF << 8 << 0 << false << "12" << int(Qt::Key_V) << Ctrl
            << "A1B2C3D4" << 8 << false << false;
    // Behind the last digit only Backspace is taken, and it writes F at position 7.
    QTest::newRow("end: backspace")
            << "A1B2C3D4" << 4 << 0xFF << 8 << 0 << false << noClip << int(Qt::Key_Backspace)
            << None << "A1B2C3DF" << 7 << true << true;
    QTest::newRow("no bytes: digit refused") << "" << 0 << 0xFF << 0 << 0 << false << noClip
                                             << int(Qt::Key_1) << None << "" << 0 << false << false;
    // Text put in by the owner shorter than the byte count: it never grows.
    QTest::newRow("short text: digit refused")
            << "AB" << 4 << 0xFF << 2 << 0 << false << noClip << int(Qt::Key_1) << None << "AB" << 2
            << false << false;
    // Pasting 123456 at 2 into ABCD writes only the two digits that fit, so the text stays four
    // characters long.
    QTest::newRow("short text: paste clipped")
            << "ABCD" << 4 << 0xFF << 2 << 0 << false << "123456" << int(Qt::Key_V) << Ctrl
            << "AB12" << 4 << true << true;
    // Paste.
    QTest::newRow("paste fills to the end")
            << "A1B2C3D4" << 4 << 0xFF << 6 << 0 << false << "0a1b" << int(Qt::Key_V) << Ctrl
            << "A1B2C30A" << 8 << true << true;
    // Shift alongside Control still pastes, and the cursor ends at the end of the text, as it does
    // after every paste in these rows.
    QTest::newRow("paste with shift too")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "ff" << int(Qt::Key_V)
            << (Ctrl | Shift) << "FFB2C3D4" << 8 << true << true;
    // Into a selection, a paste writes at most the selection's length: ABC out of ABCDE, at
    // positions 2 to 4.
    QTest::newRow("paste into selection")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 3 << false << "ABCDE" << int(Qt::Key_V) << Ctrl
            << "A1ABC3D4" << 8 << true << true;
    // A paste shorter than the selection overwrites only as many digits as it brings.
    QTest::newRow("short paste into selection")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 3 << false << "9" << int(Qt::Key_V) << Ctrl
            << "A192C3D4" << 8 << true << true;
    // A paste holding anything other than hex digits is refused whole, and that includes spaces
    // and a 0x prefix.
    QTest::newRow("paste with space refused")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "0A 1B" << int(Qt::Key_V) << Ctrl
            << "A1B2C3D4" << 0 << false << false;
    QTest::newRow("paste non-hex refused")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "0x12" << int(Qt::Key_V) << Ctrl
            << "A1B2C3D4" << 0 << false << false;
    QTest::newRow("empty clipboard refused")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "" << int(Qt::Key_V) << Ctrl
            << "A1B2C3D4" << 0 << false << false;
    // V alone is neither a hex digit nor a paste.
    QTest::newRow("V without control refused")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "12" << int(Qt::Key_V) << None
            << "A1B2C3D4" << 0 << false << false;
    // The platform's other paste and cut keys are keys like any other here.
    QTest::newRow("shift+insert refused")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "12" << int(Qt::Key_Insert) << Shift
            << "A1B2C3D4" << 0 << false << false;
    // Shift+Delete with a selection erases one digit at the cursor, as Delete does, instead of
    // cutting.
    QTest::newRow("shift+delete erases one digit")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 3 << false << noClip << int(Qt::Key_Delete) << Shift
            << "A1F2C3D4" << 3 << true << true;
    // Cut is refused, and the selection stays in place with the cursor at 4.
    QTest::newRow("cut refused") << "A1B2C3D4" << 4 << 0xFF << 0 << 4 << false << noClip
                                 << int(Qt::Key_X) << Ctrl << "A1B2C3D4" << 4 << false << false;
    // Read-only: nothing is handled, not even navigation.
    QTest::newRow("read-only digit") << "A1B2C3D4" << 4 << 0xFF << 2 << 0 << true << noClip
                                     << int(Qt::Key_1) << None << "A1B2C3D4" << 2 << false << false;
    // In read-only mode even the arrow keys are not accepted.
    QTest::newRow("read-only left")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 0 << true << noClip << int(Qt::Key_Left) << None
            << "A1B2C3D4" << 2 << false << false;
    QTest::newRow("read-only right")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 0 << true << noClip << int(Qt::Key_Right) << None
            << "A1B2C3D4" << 2 << false << false;
    // In read-only mode Control+C is not accepted either.
    QTest::newRow("read-only copy") << "A1B2C3D4" << 4 << 0xFF << 2 << 0 << true << noClip
                                    << int(Qt::Key_C) << Ctrl << "A1B2C3D4" << 2 << false << false;
}

void TestQHexLineEdit::keys()
{
    QFETCH(QString, start);
    QFETCH(int, bytes);
    QFETCH(int, fill);
    QFETCH(int, cursor);
    QFETCH(int, selLen);
    QFETCH(bool, readOnly);
    QFETCH(QString, clipboard);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(QString, expected);
    QFETCH(int, expectedCursor);
    QFETCH(bool, accepted);
    QFETCH(bool, edited);

    QHexLineEdit edit(nullptr);
    edit.setFillByte(quint8(fill));
    edit.setByteCount(bytes);
    edit.setText(start);
    // setSelection leaves the cursor at the selection's end, so a start of 2 and a length of 3 put
    // it at 5.
    if (selLen > 0)
        edit.setSelection(cursor, selLen);
    else
        edit.setCursorPosition(cursor);
    edit.setReadOnly(readOnly);
    // noClip rows pass a null string and leave the clipboard as it is; the empty-clipboard row
    // passes "", which empties it.
    if (!clipboard.isNull())
        QGuiApplication::clipboard()->setText(clipboard);
    QSignalSpy spy(&edit, &QLineEdit::textEdited);

    // Sent directly instead of through QTest::keyClick, so the event object is kept and its
    // accepted flag can be read afterwards.
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(&edit, &press);

    QCOMPARE(edit.text(), expected);
    QCOMPARE(edit.cursorPosition(), expectedCursor);
    // A refused key must leave the event unaccepted, so that it travels on to the parent widget.
    QCOMPARE(press.isAccepted(), accepted);
    // An accepted edit emits textEdited once, carrying the new text.
    QCOMPARE(spy.count(), edited ? 1 : 0);
    if (edited)
        QCOMPARE(spy.at(0).at(0).toString(), expected);
}

void TestQHexLineEdit::copyWithControlC()
{
    QHexLineEdit edit(nullptr);
    edit.setText("A1B2C3D4");
    edit.setSelection(2, 4);
    // Filled beforehand, so a copy that does nothing cannot pass on a leftover clipboard.
    QGuiApplication::clipboard()->setText("untouched");

    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);

    // Selecting 2 with a length of 4 copies B2C3.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("B2C3"));
    QCOMPARE(edit.text(), QString("A1B2C3D4"));
}

namespace {

// Opens the edit's context menu as a right click would and picks the entry that carries the
// line edit's text `entry`, if the menu offers it enabled. False when it does not.
bool pickFromMenu(QLineEdit &edit, const QString &entry)
{
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&edit, &click);
    // The menu is looked up as a child of the edit; without one there is nothing to pick.
    QMenu *menu = edit.findChild<QMenu *>();
    if (!menu)
        return false;
    // Entry names go through the QLineEdit translation context, so a translated build matches as
    // well.
    const QString wanted = QCoreApplication::translate("QLineEdit", entry.toLatin1().constData());
    bool picked = false;
    for (QAction *action : menu->actions()) {
        // The part after the tab is the shortcut, which is dropped before comparing.
        if (action->text().section(QLatin1Char('\t'), 0, 0) == wanted && action->isEnabled()) {
            action->trigger();
            picked = true;
            break;
        }
    }
    // Deleted here so that the next step's lookup finds a fresh menu and not this one.
    delete menu;
    return picked;
}

// Drags `text` in from elsewhere and lets it go over the middle of the edit. True when the
// edit took the drop.
bool dropText(QLineEdit &edit, const QString &text)
{
    QMimeData data;
    data.setText(text);
    const QPoint middle = edit.rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&edit, &enter);
    QDragMoveEvent move(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&edit, &move);
    QDropEvent drop(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&edit, &drop);
    // True if either the enter event or the drop was taken.
    return enter.isAccepted() || drop.isAccepted();
}

} // namespace

// Every way other than keys to change the text: what it leaves is still two upper-case digits
// per byte, and a paste writes what Control+V would.
void TestQHexLineEdit::menuAndDropKeepTheDigits_data()
{
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("selLen");
    QTest::addColumn<QString>("clipboard"); // also the text a drop brings
    QTest::addColumn<QStringList>("steps"); // menu entries picked in turn, or "drop"
    QTest::addColumn<QString>("expected");  // from A1B2C3D4
    QTest::addColumn<int>("edits");         // textEdited signals

    const QString start("A1B2C3D4");
    // Pasting 0a1b at 6 fits only 0A, which is written in upper case.
    QTest::newRow("paste to the end")
            << 6 << 0 << "0a1b" << QStringList {"&Paste"} << "A1B2C30A" << 1;
    QTest::newRow("paste into a selection")
            << 2 << 3 << "ABCDE" << QStringList {"&Paste"} << "A1ABC3D4" << 1;
    // Fourteen digits pasted at 0 keep only the first eight.
    QTest::newRow("paste longer than the field")
            << 0 << 0 << "00112233445566" << QStringList {"&Paste"} << "00112233" << 1;
    // Text that is not all hex is refused whole, even though it starts with digits.
    QTest::newRow("paste of other text")
            << 0 << 0 << "FFFFFFFFFFFFhello world" << QStringList {"&Paste"} << start << 0;
    QTest::newRow("paste behind the last digit")
            << 8 << 0 << "12" << QStringList {"&Paste"} << start << 0;
    // Cut from the menu leaves the text alone, with no edit.
    QTest::newRow("cut") << 2 << 3 << "" << QStringList {"Cu&t"} << start << 0;
    // Delete from the menu fills the whole selection, positions 2 to 4, with F, unlike the
    // Shift+Delete key, which erases one digit.
    QTest::newRow("delete") << 2 << 3 << "" << QStringList {"Delete"} << "A1FFF3D4" << 1;
    QTest::newRow("select all, delete")
            << 0 << 0 << "" << QStringList {"Select All", "Delete"} << "FFFFFFFF" << 1;
    // The paste of hello is refused, so undo and redo find nothing of it to change.
    QTest::newRow("undo and redo of a paste")
            << 0 << 0 << "hello" << QStringList {"&Paste", "&Undo", "&Redo"} << start << 0;
    // Drops are refused even when they bring hex digits.
    QTest::newRow("drop of digits") << 0 << 0 << "0A0B" << QStringList {"drop"} << start << 0;
    QTest::newRow("drop of other text") << 0 << 0 << "hello" << QStringList {"drop"} << start << 0;
}

void TestQHexLineEdit::menuAndDropKeepTheDigits()
{
    QFETCH(int, cursor);
    QFETCH(int, selLen);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QFETCH(int, edits);

    QHexLineEdit edit(nullptr);
    edit.resize(200, 30);
    edit.setText("A1B2C3D4");
    if (selLen > 0)
        edit.setSelection(cursor, selLen);
    else
        edit.setCursorPosition(cursor);
    QGuiApplication::clipboard()->setText(clipboard);
    QSignalSpy spy(&edit, &QLineEdit::textEdited);

    // The result of pickFromMenu is not checked: an entry that is absent or disabled leaves the
    // text as it was, and the comparison below decides.
    for (const QString &step : qAsConst(steps)) {
        if (step == "drop")
            QVERIFY(!dropText(edit, clipboard));
        else
            pickFromMenu(edit, step);
    }

    QCOMPARE(edit.text(), expected);
    QCOMPARE(spy.count(), edits);
    // The last textEdited signal carries the final text.
    if (edits > 0)
        QCOMPARE(spy.last().at(0).toString(), expected);
}

void TestQHexLineEdit::inputMethodIsRefused()
{
    QHexLineEdit edit(nullptr);
    edit.setText("A1B2C3D4");
    edit.setCursorPosition(0);

    QInputMethodEvent commit;
    // If the commit were taken, 99 at position 0 would overwrite A1.
    commit.setCommitString("99");
    QCoreApplication::sendEvent(&edit, &commit);
    QCOMPARE(edit.text(), QString("A1B2C3D4"));

    // The edit reports no surrounding text, so an input method has nothing to work from.
    QInputMethodQueryEvent query(Qt::ImSurroundingText);
    QCoreApplication::sendEvent(&edit, &query);
    QVERIFY(!query.value(Qt::ImSurroundingText).isValid());
}

void TestQHexLineEdit::middleButtonIsRefused()
{
    QHexLineEdit edit(nullptr);
    edit.resize(200, 30);
    edit.show();
    // Waited on so that the mouse clicks reach a window that is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setCursorPosition(8);
    // A point left of the middle, where a left click puts the cursor before the end.
    const QPoint leftEdge(edit.width() / 2 - 60, edit.height() / 2);

    // A middle click neither moves the cursor nor puts any text in.
    QTest::mouseClick(&edit, Qt::MiddleButton, Qt::NoModifier, leftEdge);
    QCOMPARE(edit.cursorPosition(), 8);
    QCOMPARE(edit.text(), QString("FFFFFFFF"));

    // The left button still places the cursor, so the click above did reach the text.
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier, leftEdge);
    QVERIFY(edit.cursorPosition() < 8);
}

void TestQHexLineEdit::promotedInDesignerForm()
{
    QWidget form;
    Ui::HexForm ui;
    ui.setupUi(&form);
    // The form's keyEdit is built as a QHexLineEdit, so the promotion in the form reaches this
    // class.
    QVERIFY(form.findChild<QHexLineEdit *>("keyEdit"));
}

QTEST_MAIN(TestQHexLineEdit)
#include "tst_qhexlineedit.moc"
