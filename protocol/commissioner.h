#ifndef COMMISSIONER_H
#define COMMISSIONER_H

#include "busscanner.h"
#include "configfields.h"
#include "configurationfile.h"
#include "lineswitch.h"
#include "readercommands.h"
#include "readersequence.h"
#include "readersession.h"
#include "writejob.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

class UARTCommunicator;

// Gives new readers, which all come at the factory address, one address after the other: waits
// for a reader there, writes the file with the reader's new address, has the user power-cycle it
// and waits until it answers at that address with the file's line settings. Every wait is a
// timer or a signal of the link, so a stop request ends it at once and nothing more goes out
// after it.
class Commissioner : public QObject
{
    Q_OBJECT

public:
    struct Plan
    {
        QString port;
        PortLine factoryLine; // the line new readers come with
        // What the port is open at now; the factory line when not given.
        std::optional<PortLine> portLine;
        uint8_t factoryAddress = 0x5F;
        int first = 1;
        int count = 1;
        int pollWaitMs = 50; // how long one poll waits for an answer
        int replyTimeoutMs = 5000;
        // For a new reader, and for it at its new address; none at all when not above zero.
        qint64 waitTimeoutMs = 0;
    };

    // What became of one reader.
    enum Outcome {
        Commissioned,
        ReadBackDiffers, // at its new address, holding other values than were written
        AddressTaken,    // another reader answers at the new address: nothing was written
        TimedOut,        // no reader came, or none came back at the new address, in time
        Stopped,
        PortLost,       // the port went away while a reader was awaited
        PortFailed,     // the port would not open at a line the run needs
        ExchangeFailed, // a read or write failed: `exchange` says how
    };

    // What the run waits for.
    enum Wait {
        NewReader,  // a reader connected at the factory address
        PowerCycle, // the reader just written, back at its new address
    };

    // A text made anew at each call, in the language installed then: a front end may want it
    // in more than one.
    using Text = std::function<QString()>;

    struct Result
    {
        uint8_t address = 0; // the reader's new address
        Outcome outcome = Commissioned;
        ReaderSession::Result exchange = ReaderSession::Done;
        Text describe; // why it failed, in words for the user; empty when it did not
        PortLine line; // where the reader answers once it is power-cycled
        // What the reader held before and holds now, where they differ.
        QList<ConfigFields::Change> changes;
        // The write's commands and what became of each, once a write began.
        std::optional<ReaderSequence> steps;

        bool failed() const { return outcome != Commissioned; }
        QString message() const { return describe ? describe() : QString(); }
    };

    Commissioner(UARTCommunicator *link, const Plan &plan, QObject *parent = nullptr);

    // Why `count` readers from `first` cannot be given their addresses with new readers coming
    // at `factory`; nothing when they can.
    static QString rangeError(int first, int count, int factory);

    // Gives the plan's readers their addresses, one after the other. finished() follows each
    // reader begun, and done() the run, always after this call returned; the run ends at the
    // first reader that failed other than by its read-back. The link must be open.
    void start(const ConfigurationFile &file);
    // One result for each reader begun, in order.
    const QList<Result> &results() const { return m_results; }
    bool isRunning() const { return m_running; }
    // The line the port is set to now: where the last reader commissioned answers, or the
    // factory line.
    PortLine line() const { return m_lineSwitch.line(); }

    // `base` at a reader configuration's baud rate, parity and stop bits.
    static PortLine lineFor(const PortLine &base, const ReaderCommands::ReaderConfig &config);

public slots:
    // Calls off what is under way; the reader begun ends as stopped, unless it got its address
    // in the meantime, and done() follows.
    void stop();

signals:
    void notice(const QString &text);
    // A wait begins for the reader `index` (from 0) of the plan.
    void awaiting(int index, Commissioner::Wait what);
    void waiting(uint8_t address, qint64 remainingMs); // before each poll of a reader awaited
    void finished(const Commissioner::Result &result);
    void done();

private:
    // What is under way, so a stop or a lost port knows what to call off.
    enum class Phase {
        Idle,
        SwitchingLine,
        Polling,  // a poll of the reader awaited
        Pausing,  // between two polls
        Checking, // whether the new address is free
        Reading,
        Job,    // the write, or the read-back
        Ending, // the reader's result is on its way
    };
    using Step = void (Commissioner::*)();

    void beginReader();
    void awaitNewReader();
    void newReaderCame();
    void checkAddress();
    void addressProbed(bool answered);
    void addressChecked();
    void readNewReader();
    void newReaderRead(ReaderSession::Result answer);
    void writeNewReader(const ReaderCommands::ReaderConfig &before, const QString &malformed);
    WriteJob *newJob(uint8_t address);
    ConfigurationFile placedFile(const ReaderCommands::ReaderConfig &before) const;
    void newReaderWritten(WriteJob::Outcome outcome);
    void awaitPowerCycle();
    void readBack();
    void readBackDone(WriteJob::Outcome outcome);
    void finishReader();

    void awaitReader(uint8_t address, Step answered, const Text &timedOut);
    void poll();
    void polled(bool answered);
    void endWaitSoon();
    void waitFailed();
    void probe(uint8_t address);
    void probeOver();
    void linkLost();

    bool endIfStopped();
    void switchLine(const PortLine &line, Step next);
    void lineSwitched(bool open);

    void failSession(ReaderSession::Result outcome, const Text &text);
    void failWait(const Text &timedOut);
    void tellStoredConnectivity(const ReaderSequence &write);
    void fail(Outcome outcome, const Text &text);

    UARTCommunicator *m_link;
    const Plan m_plan;
    LineSwitch m_lineSwitch;
    BusScanner m_scanner;
    QTimer m_pause;
    ConfigurationFile m_file;
    bool m_running = false;
    bool m_stopped = false;
    QList<Result> m_results;

    // The reader under way.
    Phase m_phase = Phase::Idle;
    int m_index = 0;
    Result m_result;
    PortLine m_newLine;
    Step m_afterSwitch = nullptr;
    // The reader awaited.
    uint8_t m_awaited = 0;
    QDeadlineTimer m_deadline;
    Step m_afterWait = nullptr;
    Text m_timedOut;
    uint8_t m_probed = 0;
    int m_probes = 0;
    bool m_taken = false;
    QPointer<ReaderSession> m_session;
    QPointer<WriteJob> m_job;
    // What the new reader held, and what it is to hold at its new address.
    ReaderCommands::ReaderConfig m_before;
    ConfigurationFile m_placed;
    ReaderCommands::WriteSections m_asked;
};

#endif // COMMISSIONER_H
