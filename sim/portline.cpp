#include "portline.h"

// The kernel's own structure carries the speed in baud, also for speeds without a constant;
// it cannot share a unit with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<ReaderLine> portLine(int fd)
{
    termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return std::nullopt;
    ReaderLine line;
    line.baudRate = int(settings.c_ospeed);
    // A pseudo-terminal clears PARENB whatever the program set, but keeps PARODD.
    if (settings.c_cflag & PARODD)
        line.parity = 1;
    else
        line.parity = (settings.c_cflag & PARENB) ? 2 : 0;
    line.stopBitsCode = (settings.c_cflag & CSTOPB) ? 20 : 10;
    return line;
}
