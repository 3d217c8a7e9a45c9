#ifndef TAGVANECTL_H
#define TAGVANECTL_H

#include "busfan.h"
#include "commissioner.h"
#include "configurationfile.h"
#include "exitcodes.h"
#include "firmwarehandoff.h"
#include "inventory.h"
#include "keysexposurenotice.h"
#include "readerreport.h"
#include "readersession.h"
#include "sitecommand.h"
#include "tooltext.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>

struct BusReport;
class FrameTrace;
struct LineSettings;
class ProgressLine;
class ReaderList;
class UARTCommunicator;

// The command-line tool: reads its options, runs one command against the bus and tells the
// outcome by its exit code. Results go to standard output, messages to standard error. A command
// is a chain of the engine's jobs, each started by the end of the one before, so the tool runs
// under the application's own event loop and a Ctrl+C is heard whatever it is doing.
class TagvaneCtl : public QObject
{
    Q_OBJECT

public:
    // The same for every command; when readers and buses end differently, the run reports the
    // first outcome in ExitCodes' order, not the highest number.
    using ExitCode = ExitCodes::Code;
    static constexpr ExitCode Done = ExitCodes::Done;
    static constexpr ExitCode BadCommandLine = ExitCodes::BadCommandLine;
    static constexpr ExitCode PortFailed = ExitCodes::PortFailed;
    static constexpr ExitCode NoReader = ExitCodes::NoReader;
    static constexpr ExitCode ReaderError = ExitCodes::ReaderError;
    static constexpr ExitCode ReadBackDiffers = ExitCodes::ReadBackDiffers;
    static constexpr ExitCode WouldChange = ExitCodes::WouldChange;
    static constexpr ExitCode OutputFailed = ExitCodes::OutputFailed;
    static constexpr ExitCode Interrupted = ExitCodes::Interrupted;

    // The shape of the JSON documents and lines, as their description numbers it.
    static constexpr int ShapeVersion = 2;

    explicit TagvaneCtl(QObject *parent = nullptr);
    // Writes to these devices instead of the process's standard output and error.
    TagvaneCtl(QIODevice *out, QIODevice *err, QObject *parent = nullptr);
    ~TagvaneCtl() override;

    // Runs the command `arguments` name (the program's own name first), once per tool;
    // finished() tells the exit code once the output is written, always after this returned.
    void start(const QStringList &arguments);

    // The options of every command, as the help lists them; help and version aside.
    static QList<QCommandLineOption> options();

signals:
    // SIGINT (Ctrl+C), SIGTERM, SIGHUP or SIGQUIT arrived: whatever runs stops and closes the
    // port.
    void interruptRequested();
    void finished(int exitCode);

private:
    using Then = std::function<void()>;

    void addOptions();
    int parseArguments(const QStringList &arguments);
    int answerHelp(const QStringList &positional);
    void end(int code);
    void closeLinks();
    int finish(int code);
    QString resultListKey() const;
    void writeDocument(int code);
    static QJsonObject summaryOf(QJsonObject document);
    void streamReader(QJsonObject reader);
    QJsonObject reportJson(const ReaderReport &report) const;
    void interrupt();
    bool parseCommonOptions(const QString &command, ToolText &error);
    bool parseScanOptions(ToolText &error);
    void runCommand(const QString &command);
    bool checkRate(int rate, ToolText &error) const;
    bool checkFileRate(const ConfigurationFile &file);

    // The buses: tagvanectlbus.cpp.
    void listPorts();
    void scanBus();
    void openSweepAt(int rateIndex);
    void sweepOpened(int rateIndex);
    void skipRate(int rateIndex);
    void listReader(int rateIndex, int address, bool asked,
                    const std::optional<QString> &identification);
    void scanFinished(bool stopped, bool portLost);
    LineSettings lineAt(int rateIndex) const;
    void takeInventory();
    void startInventory(Inventory::Plan plan);
    void runInventory(const Inventory::Plan &plan);
    int finishBuses(const QList<BusReport> &buses);

    // Reading and the files: tagvanectlread.cpp.
    void readConfiguration();
    void readOne();
    void oneRead(const ReaderReport &report);
    void checkReaders();
    void readReaders(bool checking, const QString &folder);
    ReaderList *newReaderList();
    std::optional<PortLine> lineInUse() const;
    void printReaderResult(const ReaderReport &report, bool checked, bool withKeys);
    bool parsePortOptions(const QString &command, ToolText &error);
    static bool severalPortsTaken(const QString &command);
    // Several buses at once: tagvanectlbuses.cpp.
    QStringList ports() const;
    void fanOut(const BusFan::Runner &runner,
                const std::function<QStringList(const ReaderReport &)> &lines);
    void loadFile(const Then &loaded);
    void loadSections(const char *noSection, const Then &loaded);
    void fileRead(const ToolText &error, const Then &loaded);
    bool saveOutput(const ConfigurationFile &file, bool withKeys);
    void printTable(const ConfigurationFile &file);

    // Changing readers: tagvanectlwrite.cpp.
    void writeConfiguration();
    void writeOpened();
    void writeReaders();
    void listenAt(uint8_t address, const std::function<void(bool answered)> &heard);
    void warnOfKeysOnNetwork(const UARTCommunicator &link, const ConfigurationFile &file);
    void upgradeFirmware();
    void firmwareProbed(bool answered);
    void handedOff(FirmwareHandoff::Outcome outcome);

    // Commissioning: tagvanectlcommission.cpp.
    void commissionReaders();
    void commission(const Commissioner::Plan &plan);
    void commissioned(const Commissioner::Result &result);
    void commissionDryRun(const Commissioner::Plan &plan);
    void dryRunRead(const ReaderSession &session, ReaderSession::Result result,
                    const Commissioner::Plan &plan);
    bool parseCommissionOptions(Commissioner::Plan &plan, ToolText &error);

    // A whole site: tagvanectlsite.cpp.
    void runSite(bool apply, bool check = false);
    bool loadSite(Site &site);
    void takeSiteInventory();
    bool siteFromOptions(SiteCommand::Options &options, Site &site);
    bool parseSiteOptions(SiteCommand::Options &options, ToolText &error);
    void siteFinished(const SiteCommand &command, int code);
    void confirmOnTerminal(const QString &question, const std::function<void(bool)> &answered);

    void printReport(const ReaderReport &report);
    int finishReports(const QList<ReaderReport> &reports, int worst = Done);
    int worstOf(const QList<ReaderReport> &reports, int worst = Done);

    // The command's port; openLink() opens it at the line the options give, and `opened`
    // continues the command once it is open. A port that would not open ends the run, unless
    // its line was refused and `refused` is given: that is called instead, and no failure is
    // recorded.
    UARTCommunicator *newLink();
    void openLink(const Then &opened, const Then &refused = Then());
    void linkOpened();
    void linkOpenFailed();
    void stopAwaitingOpen();
    void traceLink(UARTCommunicator &link);
    void flushTraces();
    ReaderReport sessionFailure(ReaderReport &report, const ReaderSession &session,
                                ReaderSession::Result result);
    int usageError(const ToolText &text);
    int fail(int code, const QString &kind, const ToolText &text);
    void message(const QString &text);
    void sayAdapterEchoes();
    QString readerName(uint8_t address) const;

    QCommandLineParser m_parser;
    QFile m_stdout;
    QTextStream m_out;
    QTextStream m_err;
    // The line the options give, built once; a sweep moves only its speed.
    PortLine m_portLine;
    QList<uint8_t> m_addresses;
    bool m_json = false;
    bool m_jsonLines = false;
    QDateTime m_started;
    // When the reader commissioning works on now began.
    QDateTime m_readerStarted;
    int m_timeoutMs = ReaderSession::DefaultTimeoutMs;
    int m_jobs = 0;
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
    // Something was sent that changes a reader: a lost output is then no "nothing sent".
    bool m_changedReaders = false;
    bool m_ending = false;
    // The file the command reads, writes or checks against.
    ConfigurationFile m_file;
    // A scan's findings, and the lines of a sweep it skipped.
    QJsonArray m_listed;
    QJsonArray m_skipped;
    // A commissioning's readers so far.
    QList<ReaderReport> m_reports;
    int m_commissioned = 0;
    std::unique_ptr<ProgressLine> m_progress;
    // The port an interrupt closes; commissioning, which stops by itself, leaves it unset.
    QPointer<UARTCommunicator> m_link;
    Then m_afterOpen;
    Then m_afterRefusal;
    QList<QPointer<FrameTrace>> m_traces;
    // Once a run, on the first bus keys cross unencrypted.
    KeysExposureNotice m_keysNotice;
    // Everything one command set going: its links, jobs and scanners. Gone before the streams
    // its frame traces write to.
    QObject *m_run;
};

#endif // TAGVANECTL_H
