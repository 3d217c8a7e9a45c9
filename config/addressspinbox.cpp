/*
 * Sets up a spin box for bus addresses, shown in hexadecimal after 0x.
 */
#include "addressspinbox.h"

#include "readercommands.h"

AddressSpinBox::AddressSpinBox(const char *objectName, int value, QWidget *parent)
    : QSpinBox(parent)
{
    setObjectName(QLatin1String(objectName));
    setRange(0, ReaderCommands::MaxBusAddress);
    setDisplayIntegerBase(16);
    setPrefix(QStringLiteral("0x"));
    // Set after setRange, or the default 0 to 99 range would clamp it.
    setValue(value);
}
