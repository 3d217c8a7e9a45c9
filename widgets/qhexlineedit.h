#ifndef QHEXLINEEDIT_H
#define QHEXLINEEDIT_H

#include <QLineEdit>

// A fixed-length field for a binary value typed as hexadecimal digits in overwrite mode.
// No user action makes the text longer or shorter: keys, the context menu and drops all keep
// it at two digits per byte. The value is a secret key, so nothing here keeps or reports it
// beyond the edit's own text.
class QHexLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QHexLineEdit(QWidget *parent = nullptr);
    ~QHexLineEdit() override;

    int byteCount() const { return m_byteCount; }
    void setByteCount(int bytes);
    quint8 fillByte() const { return m_fillByte; }
    void setFillByte(quint8 value);
    void resetText();

    bool event(QEvent *e) override;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    int digitCount() const { return 2 * m_byteCount; }
    int editPosition() const;
    QChar fillDigit() const;
    bool isEditable(int position) const;
    void overwrite(int position, const QString &digits, int cursor);
    void overwriteAndKeepCursor(int position, const QString &digits);
    void accept(QKeyEvent *e);
    bool handleErase(QKeyEvent *e, int position);
    bool handleDigit(QKeyEvent *e, int position);
    bool handlePaste(QKeyEvent *e, int position);
    bool pasteClipboard(int position);
    void showContextMenu(const QPoint &globalPos);
    void pasteFromMenu();
    void eraseSelection();

    int m_byteCount = 4;
    quint8 m_fillByte = 0xFF;
};

#endif // QHEXLINEEDIT_H
