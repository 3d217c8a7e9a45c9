#ifndef RS485SETUPDIALOG_H
#define RS485SETUPDIALOG_H

#include <QDialog>
#include <QVariantHash>

namespace Ui {
class RS485SetupDialog;
}

// Asks for the reader's bus address (or a scan of the whole bus) and the line parameters
// before the port is opened. It never touches the port: it hands back a parameter map and
// reads and writes a settings group.
class RS485SetupDialog : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning WRITE setScanning)

public:
    enum AddressingMode {
        // The digits really are in this order; callers spell it so.
        Addressing_RS458 = 0,
        Addressing_MODBUS = 1,
    };
    Q_ENUM(AddressingMode)

    enum StandardBaudrates {
        BAUD_300 = 0,
        BAUD_600,
        BAUD_1200,
        BAUD_2400,
        BAUD_4800,
        BAUD_9600,
        BAUD_14400,
        BAUD_19200,
        BAUD_38400,
        BAUD_57600,
        BAUD_74880,
        BAUD_115200,
        BAUD_128000,
        BAUD_230400,
        BAUD_256000,
        BAUD_460800,
        BAUD_921600,
        BAUD_LAST = BAUD_921600,
    };
    Q_ENUM(StandardBaudrates)

    explicit RS485SetupDialog(QWidget *parent = nullptr);
    ~RS485SetupDialog() override;

    static int standardBaudrate(StandardBaudrates rate);

    void setAddressingMode(AddressingMode mode);
    bool scanning() const;
    void setScanning(bool scanning);

    void setParameters(const QVariantHash &parameters);
    QVariantHash parameters() const;

    void loadSettings(const QString &group);
    void saveSettings(const QString &group);

private:
    int scanMarker() const;
    bool isScanMarker(uint address) const;
    int addressValue() const;
    int parityCode() const;
    int stopBitsCode() const;
    void showAddress(uint address);
    void showBaud(uint baud);
    void updateAddressField();

    Ui::RS485SetupDialog *ui;
    AddressingMode addressingMode = Addressing_RS458;
};

#endif // RS485SETUPDIALOG_H
