/*
 * Implements the fixed-length hex field by intercepting every route that could change the text.
 * event drops input-method, middle-click and drag-and-drop input, and swaps the standard context
 * menu for one whose entries overwrite in place. keyPressEvent lets cursor keys and Ctrl+C through
 * and routes everything else to the erase, digit and paste handlers. Every change goes through
 * overwriteAndKeepCursor, which replaces characters without changing the length, and user edits
 * are followed by textEdited.
 */
#include "qhexlineedit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>

namespace {

// The menu's entries carry the line edit's own texts, so Qt's catalogues translate them.
QString lineEditText(const char *text, QKeySequence::StandardKey key = QKeySequence::UnknownKey)
{
    // UnknownKey has no shortcut text, so entries like Delete get no tab and key name.
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    return QCoreApplication::translate("QLineEdit", text)
            + (shortcut.isEmpty() ? QString() : QLatin1Char('\t') + shortcut);
}

QAction *addMenuEntry(QMenu *menu, const QString &name, const QString &text, bool enabled)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(name);
    action->setEnabled(enabled);
    return action;
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

} // namespace

QHexLineEdit::QHexLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    // Each setter rebuilds the text, so the field starts as 8 digits of F.
    setByteCount(4);
    setFillByte(0xFF);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAlignment(Qt::AlignCenter);
}

QHexLineEdit::~QHexLineEdit() = default;

void QHexLineEdit::setByteCount(int bytes)
{
    m_byteCount = bytes;
    resetText();
}

void QHexLineEdit::setFillByte(quint8 value)
{
    m_fillByte = value;
    resetText();
}

void QHexLineEdit::resetText()
{
    QString digits;
    // Example: 2 bytes with fill 0x0A give "0a0a", upper-cased to "0A0A"; a count of 0 or less
    // gives an empty text.
    for (int i = 0; i < m_byteCount; ++i)
        digits += QStringLiteral("%1").arg(m_fillByte, 2, 16, QLatin1Char('0'));
    QLineEdit::setText(digits.toUpper());
}

bool QHexLineEdit::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::InputMethod:
    case QEvent::InputMethodQuery:
        // Composed text would bypass the overwrite rules below.
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // The middle button pastes the X selection unchecked.
        if (static_cast<QMouseEvent *>(e)->button() == Qt::MiddleButton)
            return false;
        break;
    case QEvent::ContextMenu:
        // The standard menu's Cut, Paste, Delete, Undo and Redo change the text unchecked.
        // A menu policy the owner chose is the owner's business.
        if (contextMenuPolicy() != Qt::DefaultContextMenu)
            break;
        showContextMenu(static_cast<QContextMenuEvent *>(e)->globalPos());
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // A drop would insert its text, whatever it is, beside the digits.
        e->ignore();
        return true;
    default:
        break;
    }
    return QLineEdit::event(e);
}

void QHexLineEdit::keyPressEvent(QKeyEvent *e)
{
    if (isReadOnly()) {
        e->ignore();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Cursor movement keeps the text, so the base class handles these keys with any modifiers,
        // including Shift selection.
        QLineEdit::keyPressEvent(e);
        return;
    default:
        break;
    }
    // Copy never changes the text; the other Ctrl shortcuts of QLineEdit are not passed on.
    if (e->key() == Qt::Key_C && (e->modifiers() & Qt::ControlModifier)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    const int position = editPosition();
    // Erase keys are tried first because Backspace must also work at the end of the text, where
    // isEditable fails.
    if (handleErase(e, position))
        return;
    if (isEditable(position) && (handleDigit(e, position) || handlePaste(e, position)))
        return;
    e->ignore();
}

int QHexLineEdit::editPosition() const
{
    // With a selection, edits start at its first character rather than at the cursor.
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

QChar QHexLineEdit::fillDigit() const
{
    // Only the low nibble is used: fill 0xFF gives 'F' and 0xA5 gives '5', whichever nibble a
    // digit position holds.
    return QString::number(m_fillByte & 0x0F, 16).toUpper().at(0);
}

// Text put in by the owner may be shorter than the byte count asks for; a digit can only
// take the place of one that is there, or the text would grow.
bool QHexLineEdit::isEditable(int position) const
{
    return position < digitCount() && position < text().size();
}

void QHexLineEdit::overwrite(int position, const QString &digits, int cursor)
{
    overwriteAndKeepCursor(position, digits);
    setCursorPosition(cursor);
}

void QHexLineEdit::overwriteAndKeepCursor(int position, const QString &digits)
{
    QString current = text();
    // The count is clipped at the end of the text so it never grows: with 8 digits, writing "ABCD"
    // at position 6 replaces only the last two with "AB".
    const int count = qMin(digits.size(), current.size() - position);
    current.replace(position, count, digits.left(count));
    QLineEdit::setText(current);
}

void QHexLineEdit::accept(QKeyEvent *e)
{
    // QLineEdit::setText emits no textEdited, so user edits announce themselves here.
    e->accept();
    emit textEdited(text());
}

bool QHexLineEdit::handleErase(QKeyEvent *e, int position)
{
    // Backspace at position 0 is not handled here and ends up ignored by keyPressEvent.
    if (e->key() == Qt::Key_Backspace && position > 0) {
        overwrite(position - 1, fillDigit(), position - 1);
        accept(e);
        return true;
    }
    if (e->key() != Qt::Key_Delete)
        return false;
    if (isEditable(position)) {
        // Delete writes the fill digit under the cursor and steps forward, so repeated Delete
        // clears to the right.
        overwrite(position, fillDigit(), position + 1);
        accept(e);
    } else {
        e->ignore();
    }
    return true;
}

bool QHexLineEdit::handleDigit(QKeyEvent *e, int position)
{
    const int key = e->key();
    bool allowed;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        allowed = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    else if (key >= Qt::Key_A && key <= Qt::Key_F)
        allowed = e->modifiers() == Qt::NoModifier;
    else
        return false;
    if (allowed) {
        // The key code is the upper-case letter whatever Caps Lock says.
        overwrite(position, QString(QChar(key)), position + 1);
        accept(e);
    } else {
        e->ignore();
    }
    return true;
}

bool QHexLineEdit::handlePaste(QKeyEvent *e, int position)
{
    if (e->key() != Qt::Key_V || !(e->modifiers() & Qt::ControlModifier))
        return false;
    if (pasteClipboard(position))
        accept(e);
    else
        e->ignore();
    return true;
}

bool QHexLineEdit::pasteClipboard(int position)
{
    static const QRegularExpression hexDigits(
            QRegularExpression::anchoredPattern(QStringLiteral("[A-Fa-f0-9]+")));
    const QString pasted = clipboardText().toUpper();
    // The whole clipboard must be hex digits; one stray character, such as a space, refuses the
    // paste.
    if (pasted.isEmpty() || !hexDigits.match(pasted).hasMatch())
        return false;
    // Example: with 8 digits, position 6 and "abcdef" on the clipboard, room is 2 and "AB" is
    // written; a selection limits the paste to its own length.
    const int room = hasSelectedText() ? selectedText().size() : digitCount() - position;
    overwriteAndKeepCursor(position, pasted.left(qMin(room, pasted.size())));
    return true;
}

// Only what keeps the text's length: Cut, Undo and Redo are left out as their keys are.
void QHexLineEdit::showContextMenu(const QPoint &globalPos)
{
    auto menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool editable = !isReadOnly();
    connect(addMenuEntry(menu, QStringLiteral("copyAction"),
                         lineEditText("&Copy", QKeySequence::Copy), hasSelectedText()),
            &QAction::triggered, this, &QLineEdit::copy);
    // Enabled for any non-empty clipboard; the hex check happens when the entry is chosen.
    connect(addMenuEntry(menu, QStringLiteral("pasteAction"),
                         lineEditText("&Paste", QKeySequence::Paste),
                         editable && !clipboardText().isEmpty()),
            &QAction::triggered, this, &QHexLineEdit::pasteFromMenu);
    connect(addMenuEntry(menu, QStringLiteral("deleteAction"), lineEditText("Delete"),
                         editable && hasSelectedText()),
            &QAction::triggered, this, &QHexLineEdit::eraseSelection);
    menu->addSeparator();
    // Offered only while some of the text is still unselected.
    connect(addMenuEntry(menu, QStringLiteral("selectAllAction"), lineEditText("Select All"),
                         !text().isEmpty() && selectedText() != text()),
            &QAction::triggered, this, &QLineEdit::selectAll);
    menu->popup(globalPos);
}

void QHexLineEdit::pasteFromMenu()
{
    const int position = editPosition();
    // Repeats the Ctrl+V checks, since the menu can be used while the field is read-only or the
    // cursor is past the text.
    if (!isReadOnly() && isEditable(position) && pasteClipboard(position))
        emit textEdited(text());
}

// Erasing in overwrite mode writes the fill digit, here over every selected digit.
void QHexLineEdit::eraseSelection()
{
    if (isReadOnly() || !hasSelectedText())
        return;
    const int start = selectionStart();
    const int count = selectedText().size();
    // Example: "12" selected from position 2 with fill 0xFF becomes "FF", and the cursor lands
    // after it.
    overwrite(start, QString(count, fillDigit()), start + count);
    emit textEdited(text());
}
