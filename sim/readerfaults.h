#ifndef READERFAULTS_H
#define READERFAULTS_H

#include <QByteArray>
#include <QList>
#include <QPair>

// Misbehaviour a reader can be told to show, so the program's handling of it can be tested.
struct ReaderFaults
{
    int delayMs = 0;           // answer after a delay
    int pieceSize = 0;         // > 0: write the reply in pieces of this many bytes, a few ms apart
    QByteArray junkBefore;     // bytes written before the reply frame
    bool badSumFirst = false;  // first send a copy of the frame with a wrong sum
    int replyFromAddress = -1; // 0..255: reply frames carry this address instead of the reader's
    bool answerTwice = false;  // every reply frame is sent twice
    int copyAfterMs = -1;      // >= 0: every reply frame comes again this many ms later, as
                               // from an adapter that echoes what it passes on
    QByteArray pushLine;       // not empty: a frame of this line, unasked, every pushEveryMs,
    int pushEveryMs = 0;       // from the first frame the reader hears on (a scanning reader)
    bool bareOk = false;       // every query, "ATI" too, answered with "OK" alone
    bool emptyWriteReplies = false; // a write is taken but answered with an empty frame
    bool silent = false;            // never answer anything
    // The two below match nothing while null; QByteArray("") (empty, not null) is the probe.
    QByteArray silentTo; // stay silent to exactly this command payload
    QByteArray errorTo;  // answer "ERROR\r\n" to exactly this command payload
    QByteArray answerTo; // answer exactly this command payload with answerWith
    QByteArray answerWith;
    int probeAnswers = 1;        // > 1: the reply to an empty probe frame is sent this many times
    int repeatEveryMs = 0;       // > 0: after a reply, send it again at this interval, for ever
                                 // (until the faults change or the bus is destroyed)
    bool strayStartByte = false; // a lone 0x7E on the line right before each reply frame
    QByteArray identification;   // not null: the "ATI" reply lines instead of the model's own,
                                 // cut to the 249 bytes that fit in one frame with "\r\nOK\r\n"
    // Each reply line that starts with a key is sent as its value instead ("+G" → "+G=abc"):
    // values garbled on the way or by a faulty reader.
    QList<QPair<QByteArray, QByteArray>> garbledLines;
    int splitPauseMs = 0; // > 0: every reply frame in two halves, this many ms apart
};

#endif // READERFAULTS_H
