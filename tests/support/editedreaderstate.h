#ifndef EDITEDREADERSTATE_H
#define EDITEDREADERSTATE_H

#include "readerstate.h"

namespace TestSupport {

// A simulated reader's configuration with every field away from both the simulator's and the
// window's defaults, so a field that is dropped or swapped on its way shows. Only for suites
// that link the simulator.
inline ReaderState editedReaderState()
{
    ReaderState state;
    state.busAddress = 0x21;
    state.stopBitsCode = 15;
    state.parity = 2;
    state.baudRate = 9600;
    state.linkTimeout = 25;
    state.ledEnabled = false;
    state.buzzerEnabled = false;
    state.gain = 40;
    state.scanOnPowerUp = false;
    state.scanInterval = 1234;
    state.classicKeyType = 'B';
    state.classicKey = QStringLiteral("A0A1A2A3A4A5");
    state.ultralightKey = QStringLiteral("0011AABB");
    state.plusKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    state.outputFormat = QStringLiteral("%1 test");
    return state;
}

} // namespace TestSupport

#endif // EDITEDREADERSTATE_H
