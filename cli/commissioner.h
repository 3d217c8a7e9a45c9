#ifndef COMMISSIONER_H
#define COMMISSIONER_H

#include "readerreport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantHash>

#include <cstdint>

class UARTCommunicator;
class ReaderSession;
class ReaderSequence;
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
        uint8_t factoryAddress = 0x5F;
        int first = 1;
        int count = 1;
        int pollWaitMs = 50; // how long one poll waits for an answer
        int replyTimeoutMs = 5000;
        qint64 waitTimeoutMs = 0; // for a new reader, and for it at its new address
    };

    Commissioner(UARTCommunicator *link, const Plan &plan, QObject *parent = nullptr);

    // One report for each reader begun, in order; the run ends at the first reader that
    // failed other than by its read-back. The link must be open at the factory line.
    QList<ReaderReport> run(const ConfigurationFile &file);

    // The port parameters for a reader configuration's baud rate, parity and stop bits.
    static QVariantHash lineFor(const QVariantHash &base,
                                const ReaderCommands::ReaderConfig &config);

public slots:
    void stop();

signals:
    void notice(const QString &text);                  // for standard error
    void waiting(uint8_t address, qint64 remainingMs); // before each poll of a reader awaited
    void finished(const ReaderReport &report);
    void stopRequested();

private:
    ReaderReport commission(int index, const ConfigurationFile &file);
    ReaderReport writeReader(ReaderReport report, const ConfigurationFile &file,
                             const QVariantHash &newLine);
    bool waitFor(uint8_t address);
    bool answers(uint8_t address);
    bool isTaken(uint8_t address);
    bool switchLine(ReaderReport &report, const QVariantHash &line);
    bool useLine(const QVariantHash &line);
    void pause(int ms);
    void failSession(ReaderReport &report, const ReaderSession &session, int result);
    void failWait(ReaderReport &report, const ToolText &timedOut);
    void tellStoredConnectivity(const ReaderSequence &write, const QString &target,
                                const QVariantHash &newLine);
    void fail(ReaderReport &report, int code, const QString &word, const ToolText &text);

    UARTCommunicator *m_link;
    const Plan m_plan;
    QVariantHash m_line; // what the port is set to now
    bool m_stopped = false;
};

#endif // COMMISSIONER_H
