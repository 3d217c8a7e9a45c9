#include "qhexlineedit.h"
#include "ui_hexform.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

class TestQHexLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void keys_data();
    void keys();
    void copyWithControlC();
    void inputMethodIsRefused();
    void middleButtonIsRefused();
    void promotedInDesignerForm();
};

void TestQHexLineEdit::construction()
{
    // An application font of its own shows whether the edit picked the fixed-pitch one.
    const QFont appFont = QApplication::font();
    QApplication::setFont(QFont("Serif", 21));
    QHexLineEdit edit(nullptr);
    const QString familySeen = edit.font().family();
    QApplication::setFont(appFont);
    QCOMPARE(familySeen, QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    QCOMPARE(edit.text(), QString("FFFFFFFF"));
    QCOMPARE(edit.alignment(), Qt::AlignCenter);

    edit.setByteCount(2);
    QCOMPARE(edit.text(), QString("FFFF"));
    edit.setFillByte(0x05);
    QCOMPARE(edit.text(), QString("0505"));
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
    QTest::newRow("shift+letter refused")
            << "0B0C0D0E" << 4 << 0xFF << 0 << 0 << false << noClip << int(Qt::Key_A) << Shift
            << "0B0C0D0E" << 0 << false << false;
    QTest::newRow("ctrl+letter refused")
            << "0B0C0D0E" << 4 << 0xFF << 0 << 0 << false << noClip << int(Qt::Key_F) << Ctrl
            << "0B0C0D0E" << 0 << false << false;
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
    QTest::newRow("backspace") << "A1B2C3D4" << 4 << 0xFF << 2 << 0 << false << noClip
                               << int(Qt::Key_Backspace) << None << "AFB2C3D4" << 1 << true << true;
    QTest::newRow("delete with fill 05")
            << "A1B2C3D4" << 4 << 0x05 << 2 << 0 << false << noClip << int(Qt::Key_Delete) << None
            << "A152C3D4" << 3 << true << true;
    QTest::newRow("backspace before selection")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 3 << false << noClip << int(Qt::Key_Backspace)
            << None << "AFB2C3D4" << 1 << true << true;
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
    QTest::newRow("end: backspace")
            << "A1B2C3D4" << 4 << 0xFF << 8 << 0 << false << noClip << int(Qt::Key_Backspace)
            << None << "A1B2C3DF" << 7 << true << true;
    QTest::newRow("no bytes: digit refused") << "" << 0 << 0xFF << 0 << 0 << false << noClip
                                             << int(Qt::Key_1) << None << "" << 0 << false << false;
    // Text put in by the owner shorter than the byte count: it never grows.
    QTest::newRow("short text: digit refused")
            << "AB" << 4 << 0xFF << 2 << 0 << false << noClip << int(Qt::Key_1) << None << "AB" << 2
            << false << false;
    QTest::newRow("short text: paste clipped")
            << "ABCD" << 4 << 0xFF << 2 << 0 << false << "123456" << int(Qt::Key_V) << Ctrl
            << "AB12" << 4 << true << true;
    // Paste.
    QTest::newRow("paste fills to the end")
            << "A1B2C3D4" << 4 << 0xFF << 6 << 0 << false << "0a1b" << int(Qt::Key_V) << Ctrl
            << "A1B2C30A" << 8 << true << true;
    QTest::newRow("paste with shift too")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "ff" << int(Qt::Key_V)
            << (Ctrl | Shift) << "FFB2C3D4" << 8 << true << true;
    QTest::newRow("paste into selection")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 3 << false << "ABCDE" << int(Qt::Key_V) << Ctrl
            << "A1ABC3D4" << 8 << true << true;
    QTest::newRow("short paste into selection")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 3 << false << "9" << int(Qt::Key_V) << Ctrl
            << "A192C3D4" << 8 << true << true;
    QTest::newRow("paste with space refused")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "0A 1B" << int(Qt::Key_V) << Ctrl
            << "A1B2C3D4" << 0 << false << false;
    QTest::newRow("paste non-hex refused")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "0x12" << int(Qt::Key_V) << Ctrl
            << "A1B2C3D4" << 0 << false << false;
    QTest::newRow("empty clipboard refused")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "" << int(Qt::Key_V) << Ctrl
            << "A1B2C3D4" << 0 << false << false;
    QTest::newRow("V without control refused")
            << "A1B2C3D4" << 4 << 0xFF << 0 << 0 << false << "12" << int(Qt::Key_V) << None
            << "A1B2C3D4" << 0 << false << false;
    QTest::newRow("cut refused") << "A1B2C3D4" << 4 << 0xFF << 0 << 4 << false << noClip
                                 << int(Qt::Key_X) << Ctrl << "A1B2C3D4" << 4 << false << false;
    // Read-only: nothing is handled, not even navigation.
    QTest::newRow("read-only digit") << "A1B2C3D4" << 4 << 0xFF << 2 << 0 << true << noClip
                                     << int(Qt::Key_1) << None << "A1B2C3D4" << 2 << false << false;
    QTest::newRow("read-only left")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 0 << true << noClip << int(Qt::Key_Left) << None
            << "A1B2C3D4" << 2 << false << false;
    QTest::newRow("read-only right")
            << "A1B2C3D4" << 4 << 0xFF << 2 << 0 << true << noClip << int(Qt::Key_Right) << None
            << "A1B2C3D4" << 2 << false << false;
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
    if (selLen > 0)
        edit.setSelection(cursor, selLen);
    else
        edit.setCursorPosition(cursor);
    edit.setReadOnly(readOnly);
    if (!clipboard.isNull())
        QGuiApplication::clipboard()->setText(clipboard);
    QSignalSpy spy(&edit, &QLineEdit::textEdited);

    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(&edit, &press);

    QCOMPARE(edit.text(), expected);
    QCOMPARE(edit.cursorPosition(), expectedCursor);
    QCOMPARE(press.isAccepted(), accepted);
    QCOMPARE(spy.count(), edited ? 1 : 0);
    if (edited)
        QCOMPARE(spy.at(0).at(0).toString(), expected);
}

void TestQHexLineEdit::copyWithControlC()
{
    QHexLineEdit edit(nullptr);
    edit.setText("A1B2C3D4");
    edit.setSelection(2, 4);
    QGuiApplication::clipboard()->setText("untouched");

    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);

    QCOMPARE(QGuiApplication::clipboard()->text(), QString("B2C3"));
    QCOMPARE(edit.text(), QString("A1B2C3D4"));
}

void TestQHexLineEdit::inputMethodIsRefused()
{
    QHexLineEdit edit(nullptr);
    edit.setText("A1B2C3D4");
    edit.setCursorPosition(0);

    QInputMethodEvent commit;
    commit.setCommitString("99");
    QCoreApplication::sendEvent(&edit, &commit);
    QCOMPARE(edit.text(), QString("A1B2C3D4"));

    QInputMethodQueryEvent query(Qt::ImSurroundingText);
    QCoreApplication::sendEvent(&edit, &query);
    QVERIFY(!query.value(Qt::ImSurroundingText).isValid());
}

void TestQHexLineEdit::middleButtonIsRefused()
{
    QHexLineEdit edit(nullptr);
    edit.resize(200, 30);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setCursorPosition(8);
    const QPoint leftEdge(edit.width() / 2 - 60, edit.height() / 2);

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
    QVERIFY(form.findChild<QHexLineEdit *>("keyEdit"));
}

QTEST_MAIN(TestQHexLineEdit)
#include "tst_qhexlineedit.moc"
