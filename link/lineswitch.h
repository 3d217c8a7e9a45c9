#ifndef LINESWITCH_H
#define LINESWITCH_H

#include "portline.h"

#include <QObject>
#include <QString>

class UARTCommunicator;

// Moves an open link from one line to another on the same port. A speed changes on the open
// port; the rest of the line only by opening it anew (PortLine::sameFraming), which a network
// port needs as well.
class LineSwitch : public QObject
{
    Q_OBJECT

public:
    // `line` is what the port is set to now.
    LineSwitch(UARTCommunicator *link, const QString &port, const PortLine &line,
               QObject *parent = nullptr);

    // Moves the port to `line`; switched() tells whether the port is open at the end, always
    // after this call has returned (closed when it would not open at `line`). Nothing waits
    // meanwhile, for a network port either.
    void startUse(const PortLine &line);
    const PortLine &line() const { return m_line; }
    // Why the port, or its serial server, did not take the line the last startUse() asked for:
    // the port then stays open at the line it had, or is closed when it was opened anew.
    // Empty when the line was taken.
    QString refusal() const { return m_refusal; }

signals:
    void switched(bool open);

private:
    enum class Step { Idle, Opening, ChangingSpeed };

    void changeSpeed();
    void linkOpened();
    void linkOpenFailed();
    void speedApplied(bool taken);
    void finish();

    UARTCommunicator *m_link;
    QString m_port;
    PortLine m_line;
    QString m_refusal;
    // The switch under way and the line it goes to.
    Step m_step = Step::Idle;
    PortLine m_asked;
};

#endif // LINESWITCH_H
