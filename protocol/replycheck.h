#ifndef REPLYCHECK_H
#define REPLYCHECK_H

#include "uartmessage.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

// Decides whether a frame is the reply to the command just sent. A reader with scanning on
// pushes card lines unasked, an echoing adapter repeats every reply, and another reader may
// answer late: none of these may move a sequence on or be read as the reader's values.
class ReplyCheck
{
public:
    enum Verdict {
        Reply,      // ends with "OK" and holds every line its command returns
        ErrorReply, // carries "ERROR"
        Incomplete, // ends with "OK" but lacks a line its command must return
        Malformed,  // ends with "OK" but holds a value its field cannot take
        SetAside,   // answers nothing that was asked
    };

    // What a reply to `command` must be, judged by its payload alone.
    static Verdict judge(const QByteArray &command, const QByteArray &payload);

    // The command just went out to `address`; until then every frame is set aside.
    void expect(uint8_t address, const QByteArray &command);
    // No command awaits a reply any more.
    void settle();
    bool isAwaiting() const { return m_awaiting; }

    // The verdict on a frame that arrived while the reply was awaited; one that is not
    // SetAside ends the wait.
    Verdict offer(const UARTMessage &frame);
    int setAsideCount() const { return m_setAside; }

private:
    Verdict setAside();
    bool isCopy(const UARTMessage &frame, Verdict verdict) const;

    bool m_awaiting = false;
    uint8_t m_address = 0;
    QByteArray m_command;
    // The replies taken last, newest first: a second copy of one answers nothing. A few are
    // kept, as an adapter or a reader may repeat a reply after more than one command.
    static constexpr int RememberedReplies = 8;
    struct Earlier
    {
        UARTMessage reply;
        QByteArray command;
    };
    QList<Earlier> m_earlierReplies;
    int m_setAside = 0;
};

#endif // REPLYCHECK_H
