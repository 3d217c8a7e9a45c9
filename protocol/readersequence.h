#ifndef READERSEQUENCE_H
#define READERSEQUENCE_H

#include "readercommands.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The commands of a read or a write, in the order the reader is given them, each with what
// became of it. Built once from a snapshot of the configuration taken when the sequence
// starts, so an edit made meanwhile cannot change what the rest of a write sends; the window's
// steps and the tool walk the same list.
class ReaderSequence
{
public:
    enum Part { Connectivity, Device, Keys, Format, Reset };
    enum Result {
        NotSent,
        Done, // read, or written
        Error,
        NoReply,
        Incomplete,
        PortLost,
    };

    struct Step
    {
        Part part = Connectivity;
        QByteArray command;
        Result result = NotSent;
    };

    static ReaderSequence read();
    // The chosen sections, then "AT+P".
    static ReaderSequence write(const ReaderCommands::ReaderConfig &snapshot,
                                const ReaderCommands::WriteSections &sections);

    bool isWrite() const { return m_write; }
    const QList<Step> &steps() const { return m_steps; }
    // The step whose reply is awaited or due next; nullptr once every step is over.
    const Step *current() const;
    // The index of current(), or the count of steps once every step is over.
    int currentIndex() const { return m_current; }
    // Records what became of the current step and moves on when it was done; any other result
    // ends the sequence, the steps after it never sent.
    void finish(Result result);
    bool isOver() const;
    bool succeeded() const;
    // The sections whose command the reader took, also when the write stopped after them.
    ReaderCommands::WriteSections writtenSections() const;

    // The names a script sees: "connectivity", "device", "keys", "format", "reset";
    // "written", "read", "error", "no-reply", "incomplete", "port-lost", "not-sent".
    static QString partName(Part part);
    QString resultName(Result result) const;
    // One line for a person: "device written; keys: ERROR; format, reset: not sent".
    QString summary() const;

private:
    bool m_write = false;
    QList<Step> m_steps;
    int m_current = 0;
};

#endif // READERSEQUENCE_H
