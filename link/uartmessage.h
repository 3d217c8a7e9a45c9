#ifndef UARTMESSAGE_H
#define UARTMESSAGE_H

#include <QByteArray>

#include <cstdint>

// One frame as a value: the bus address it carried and its payload.
struct UARTMessage
{
    uint8_t addr = 0xFF;
    QByteArray data;
};

#endif // UARTMESSAGE_H
