#ifndef TAGVANECTL_H
#define TAGVANECTL_H

#include "commissioner.h"
#include "keysexposurenotice.h"
#include "readerreport.h"
#include "readersession.h"
#include "tooltext.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTextStream>
#include <QVariantHash>

class BusScanner;
struct BusReport;
class FrameTrace;
class ProgressLine;
class QDir;
class QJsonArray;
class UARTCommunicator;
struct ConfigurationFile;

// The command-line tool: reads its options, runs one command against the bus and tells the
// outcome by its exit code. Results go to standard output, messages to standard error.
class TagvaneCtl : public QObject
{
    Q_OBJECT

public:
    // The same for every command; the worst one wins when several readers are involved.
    enum ExitCode {
        Done = 0,
        BadCommandLine = 1,
        PortFailed = 2,
        NoReader = 3,
        ReaderError = 4,
        ReadBackDiffers = 5,
        Interrupted = 130, // Ctrl+C or SIGTERM, as a shell reports a command it interrupted
    };

    explicit TagvaneCtl(QObject *parent = nullptr);
    // Writes to these devices instead of the process's standard output and error.
    TagvaneCtl(QIODevice *out, QIODevice *err, QObject *parent = nullptr);

    int run(const QStringList &arguments);

    // The options of every command, as the help lists them; help and version aside.
    static QList<QCommandLineOption> options();

signals:
    // Ctrl+C or SIGTERM arrived: whatever runs stops and closes the port.
    void interruptRequested();

private:
    void addOptions();
    int finish(int code);
    void writeDocument(int code);
    void interrupt();
    bool parseCommonOptions(const QString &command, ToolText &error);
    bool parseScanOptions(ToolText &error);
    int runCommand(const QString &command);
    bool checkRate(int rate, ToolText &error) const;
    bool checkFileRate(const ConfigurationFile &file);
    int listPorts();
    int scanBus();
    QJsonArray scanAtRate(BusScanner &scanner, int rateIndex, int foundBefore,
                          ProgressLine &progress);
    bool openForSweep(UARTCommunicator &link, int &rateIndex, QJsonArray &skipped);
    void skipRate(int rateIndex, const UARTCommunicator &link, QJsonArray &skipped);
    int readConfiguration();
    int readOne();
    int checkReaders();
    int readReaders(const ConfigurationFile *reference, const QString &folder);
    void printReaderResult(const ReaderReport &report, bool checked, bool withKeys);
    int takeInventory();
    int finishBuses(const QList<BusReport> &buses);
    bool parsePortOptions(const QString &command, ToolText &error);
    bool loadFile(ConfigurationFile &file);
    bool loadSections(ConfigurationFile &file, const char *noSection);
    bool readInput(QByteArray &content, ToolText &error);
    bool saveOutput(const ConfigurationFile &file, bool withKeys);
    int writeConfiguration();
    bool addressIsFree(UARTCommunicator &link, const ConfigurationFile &file);
    void warnOfKeysOnNetwork(const UARTCommunicator &link, const ConfigurationFile &file);
    ReaderReport writeToReader(UARTCommunicator &link, uint8_t address,
                               const ConfigurationFile &file);
    bool backUp(uint8_t address, const ReaderCommands::ReaderConfig &config,
                const QString &malformed, ReaderReport &report);
    bool saveBackup(uint8_t address, const ReaderCommands::ReaderConfig &config,
                    bool withConnectivity, ToolText &error);
    int commissionReaders();
    int commissionDryRun(const Commissioner::Plan &plan, const ConfigurationFile &file);
    bool parseCommissionOptions(Commissioner::Plan &plan, ToolText &error);
    void printReport(const ReaderReport &report);
    int finishReports(const QList<ReaderReport> &reports, int worst = Done);
    int worstOf(const QList<ReaderReport> &reports, int worst = Done);
    int upgradeFirmware();

    // With `lineRefused` given, a port that would not open because its line was refused is
    // left to the caller: no failure is recorded, and `lineRefused` says so.
    bool openLink(UARTCommunicator &link, bool *lineRefused = nullptr);
    void traceLink(UARTCommunicator &link);
    ReaderReport sessionFailure(ReaderReport &report, const ReaderSession &session,
                                ReaderSession::Result result);
    int usageError(const ToolText &text);
    int fail(int code, const QString &kind, const ToolText &text);
    void printTable(const ConfigurationFile &file);
    void message(const QString &text);
    void sayAdapterEchoes();
    QString readerName(uint8_t address) const;

    // The port parameters are kept under the window's settings group and names.
    static QString parameterGroup() { return QStringLiteral("RS485"); }
    static QString parameterKey(const char *name);

    QCommandLineParser m_parser;
    QFile m_stdout;
    QTextStream m_out;
    QTextStream m_err;
    QVariantHash m_portParameters;
    QList<uint8_t> m_addresses;
    bool m_json = false;
    int m_timeoutMs = ReaderSession::DefaultTimeoutMs;
    QList<int> m_scanRates;
    int m_scanFrom = 0;
    int m_scanTo = 0;
    int m_scanWaitMs = 0;
    // What the run tells a script with --json: one object, whatever happened once the command
    // was known.
    QString m_command;
    QJsonObject m_document;
    QString m_errorKind;
    QString m_errorMessage; // in English, as every text of the document
    bool m_interrupted = false;
    UARTCommunicator *m_link = nullptr;
    QPointer<FrameTrace> m_trace;
    // Once a run, on the first bus keys cross unencrypted.
    KeysExposureNotice m_keysNotice;
};

#endif // TAGVANECTL_H
