#ifndef ADDRESSSPINBOX_H
#define ADDRESSSPINBOX_H

#include <QSpinBox>

// A bus address as people write it on the readers: "0x5F", from 0x00 to the last address.
class AddressSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    AddressSpinBox(const char *objectName, int value, QWidget *parent = nullptr);
};

#endif // ADDRESSSPINBOX_H
