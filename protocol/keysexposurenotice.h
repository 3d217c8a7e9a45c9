#ifndef KEYSEXPOSURENOTICE_H
#define KEYSEXPOSURENOTICE_H

#include <QObject>
#include <QString>

class UARTCommunicator;

// Tells once that keys crossed a network port unencrypted. A read's "AT+K?" brings them back
// as plainly as a write sends them, so every key command counts, whichever way it goes.
class KeysExposureNotice : public QObject
{
    Q_OBJECT

public:
    explicit KeysExposureNotice(QObject *parent = nullptr);

    // Watches what goes out on `link` for as long as both live.
    void watch(UARTCommunicator *link);
    // Keys are about to cross `link`: tell now, before they do, unless told already.
    void tell(const UARTCommunicator &link);
    // From now on the next exposure is told again (another port was opened).
    void reset() { m_told = false; }

signals:
    void exposed(const QString &warning);

private:
    bool m_told = false;
};

#endif // KEYSEXPOSURENOTICE_H
