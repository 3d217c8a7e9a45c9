#ifndef FRAMETRACE_H
#define FRAMETRACE_H

#include "busrecord.h"

#include <QObject>

#include <deque>

class QTextStream;
class UARTCommunicator;

// Every frame the link sends, receives and drops, one tab-separated line each, in the bus
// monitor's words and with its masking of keys. A received frame is printed once it is known
// whether it answered what was asked: when it is set aside, when the next command goes out,
// or at flush(); until then it holds back what came after it, so the lines stay in order.
class FrameTrace : public QObject
{
    Q_OBJECT

public:
    // How many frames wait for their verdict at most: a flood with no command going out is
    // printed as it comes rather than kept.
    static constexpr size_t MaxHeld = 64;

    FrameTrace(UARTCommunicator *link, QTextStream &out, bool showKeys, QObject *parent = nullptr);
    ~FrameTrace() override;

    // Prints all that is held, frames not set aside by now as received.
    void flush();

private:
    struct Held
    {
        BusRecord record;
        bool judged = true;
    };

    void take(const BusRecord &record);
    void markSetAside(int addr, const QByteArray &payload);
    void printJudged();

    QTextStream &m_out;
    const bool m_showKeys;
    std::deque<Held> m_held;
};

#endif // FRAMETRACE_H
