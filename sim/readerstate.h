#ifndef READERSTATE_H
#define READERSTATE_H

#include <QString>

// What one reader holds as its configuration. Fields use the units the reader reports them in.
struct ReaderState
{
    int busAddress = 95;   // 0..254
    int stopBitsCode = 10; // 10, 15, 20
    int parity = 0;        // 0 none, 1 odd, 2 even
    int dataBits = 8;
    int baudRate = 115200;
    int linkTimeout = 10; // ms
    bool ledEnabled = true;
    bool buzzerEnabled = true;
    int gain = 33; // 18..48
    bool scanOnPowerUp = true;
    int scanInterval = 500;                              // ms
    char classicKeyType = 'A';                           // 'A' or 'B'
    QString classicKey = QStringLiteral("FFFFFFFFFFFF"); // 12 hex digits
    QString ultralightKey = QStringLiteral("FFFFFFFF");  // 8 hex digits
    QString plusKey = QString(32, QLatin1Char('F'));     // 32 hex digits
    QString outputFormat = QStringLiteral("%u");         // at most 32 Latin-1 chars
};

#endif // READERSTATE_H
