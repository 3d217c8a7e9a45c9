#ifndef COMMISSIONER_H
#define COMMISSIONER_H

#include "configfields.h"
#include "lineswitch.h"
#include "readercommands.h"
#include "readersequence.h"
#include "readersession.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantHash>

#include <cstdint>
#include <functional>
#include <optional>

class UARTCommunicator;
struct ConfigurationFile;

// Gives new readers, which all come at the factory address, one address after the other: waits
// for a reader there, writes the file with the reader's new address, has the user power-cycle it
// and waits until it answers at that address with the file's line settings. Waits run a local
// event loop, so a stop request ends them at once and nothing more goes out after it.
class Commissioner : public QObject
{
    Q_OBJECT

public:
    struct Plan
    {
        QString port;
        QVariantHash factoryLine; // the port parameters new readers come with
        QVariantHash portLine;    // what the port is open at now; the factory line when empty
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
        Text describe;     // why it failed, in words for the user; empty when it did not
        QVariantHash line; // where the reader answers once it is power-cycled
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

    // One result for each reader begun, in order; the run ends at the first reader that
    // failed other than by its read-back. The link must be open.
    QList<Result> run(const ConfigurationFile &file);
    // The same by signals: done() ends the run, always after this call returned, and
    // results() then holds what run() returns.
    void start(const ConfigurationFile &file);
    const QList<Result> &results() const { return m_results; }
    // The line the port is set to now: where the last reader commissioned answers, or the
    // factory line.
    QVariantHash line() const { return m_lineSwitch.line(); }

    // The port parameters for a reader configuration's baud rate, parity and stop bits.
    static QVariantHash lineFor(const QVariantHash &base,
                                const ReaderCommands::ReaderConfig &config);

public slots:
    void stop();

signals:
    void notice(const QString &text);
    // A wait begins for the reader `index` (from 0) of the plan.
    void awaiting(int index, Commissioner::Wait what);
    void waiting(uint8_t address, qint64 remainingMs); // before each poll of a reader awaited
    void finished(const Commissioner::Result &result);
    void done();
    void stopRequested();

private:
    Result commission(int index, const ConfigurationFile &file);
    Result writeReader(Result result, int index, const ConfigurationFile &file,
                       const QVariantHash &newLine);
    bool waitFor(uint8_t address);
    bool answers(uint8_t address);
    bool isTaken(uint8_t address);
    bool switchLine(Result &result, const QVariantHash &line);
    void pause(int ms);
    void failSession(Result &result, const ReaderSession &session, ReaderSession::Result outcome);
    void failWait(Result &result, const Text &timedOut);
    void tellStoredConnectivity(const ReaderSequence &write, const QString &target,
                                const QVariantHash &newLine);
    void fail(Result &result, Outcome outcome, const Text &text);

    UARTCommunicator *m_link;
    const Plan m_plan;
    LineSwitch m_lineSwitch;
    bool m_stopped = false;
    QList<Result> m_results;
};

#endif // COMMISSIONER_H
