#ifndef PORTLINE_H
#define PORTLINE_H

#include "readerline.h"

#include <optional>

// The line settings a program last set on its end of a pseudo-terminal; both ends share them,
// so they can be read on either. Any speed, not only the standard ones; of the parity, a
// pseudo-terminal keeps only whether it is odd.
std::optional<ReaderLine> portLine(int fd);

#endif // PORTLINE_H
