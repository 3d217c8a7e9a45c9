#ifndef TAGVANECONFIG_H
#define TAGVANECONFIG_H

#include "configurationfile.h"
#include "connectfailure.h"
#include "portline.h"
#include "readercommands.h"
#include "readersequence.h"
#include "readersession.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QVariant>

#include <functional>

class BusScanner;
class BusSession;
class ConnectionFlow;
struct ConnectionResult;
class Prompter;
class BusWalk;
class FieldMarks;
class FileActions;
class FleetController;
class ReaderController;
class ReaderForm;
class KeysExposureNotice;
class QAction;
class ReadersDock;
class WindowFit;
class QLabel;
class UARTCommunicator;

namespace Ui {
class TagvaneConfig;
}

// The reader's whole configuration in one window: reads it with four queries, writes it back
// with up to five commands, one command at a time, each reply moving the sequence on.
class TagvaneConfig : public QMainWindow
{
    Q_OBJECT

public:
    // What became of the form's reader when a sequence on it failed.
    enum class ReaderTrouble { NoAnswer, Error };
    Q_ENUM(ReaderTrouble)

    explicit TagvaneConfig(QWidget *parent = nullptr);
    ~TagvaneConfig() override;

    // Opens the port, finds the reader and starts the first read; connectFinished() tells
    // whether a reader is connected, always after this call returned.
    void startConnecting(const QString &portName, bool hasConnectionOptions);
    // After a connection that found no reader: opens the port again at the stored line and
    // shows the window with no reader in the form, the readers panel's Scan and Find Lost
    // Reader at hand. openedWithoutReader() tells whether the port opened.
    void openWithoutReader(const QString &portName);
    // Why the last connection sequence ended without a reader.
    const ConnectFailure &connectFailure() const { return m_connectFailure; }

    // How long the connection sequence waits for each address, in place of the wait the
    // link's speed gives and the link's margin; -1 keeps either as is. Identification keeps
    // the full wait.
    void setScanWait(int perAddressMs, int marginMs)
    {
        m_scanWaitMs = perAddressMs;
        m_scanMarginMs = marginMs;
    }
    int scanWait() const;
    int identifyWait() const;
    // How long each command waits for its reply before the reader counts as silent; tests
    // run the same code with a shorter time.
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }
    int replyTimeout() const { return m_replyTimeoutMs; }

    // Every question and notice of the window goes through this; message boxes unless a test
    // answers by script. Not owned; null puts the boxes back.
    void setPrompter(Prompter *prompter);
    Prompter &prompter() const;

    // The user or the system wants the program to end (window closed, File > Exit, a
    // termination signal). While connecting, this ends the connection sequence at once.
    void requestQuit();
    bool quitRequested() const { return m_quitRequested; }

    // Puts the file's sections into the form; nothing goes to the reader until Write. False
    // when the file was refused; else configurationOpened() tells whether it went into the form
    // (a file that moves the reader is first looked into on the bus and asked about), at once
    // when nothing had to be asked.
    bool openConfiguration(const QString &path);
    // Saves what the form shows; keys only when asked for.
    bool saveConfiguration(const QString &path, bool withKeys);
    // Some field holds another value than the reader reported at the last read or write.
    bool hasUnwrittenChanges() const;
    // Writes the readers panel's table as CSV or JSON: the record a site hands over.
    bool saveReport(const QString &path, bool json);

    // The window's own bus: its jobs (the form's read, write, hand-off and probes) run one at a
    // time on it, and its busyChanged() says when the bus is taken by them.
    BusSession *bus() const { return m_bus; }

signals:
    void connectFinished(bool connected);
    void openedWithoutReader(bool opened);
    // The reader at `address` did not answer, or refused, what the form's sequence sent it; the
    // session goes on, and the readers panel shows it on the reader's row.
    void readerStatusChanged(uint8_t address, TagvaneConfig::ReaderTrouble trouble);
    // The window's own jobs (a read, a write, a look at the bus) hold the bus, or no longer do.
    void busyChanged(bool busy);
    // openConfiguration() came to its end: the file is in the form, or it was not taken.
    void configurationOpened(bool opened);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void on_fwTool_clicked();
    void on_actionEnglish_triggered();
    void on_actionRussian_triggered();
    void on_readButton_clicked();
    void on_writeButton_clicked();
    void about();
    void comm_readyRead();
    void reply_timeout();
    void connParamChanged();

private:
    // A failure a script that runs the program must be able to see.
    static constexpr int FailureExitCode = 1;

    // The connection flow's outcome: a reader to show and read, or why there is none.
    void takeConnection(const ConnectionResult &result);
    void listen();
    // The port is open at `line`, the window's line from now on.
    void linkEstablished(const QString &portName, const PortLine &line);
    void showDeviceInfo(const QString &text);

    bool ending() const { return m_quitRequested || m_failed; }
    // The buttons are given back only when a sequence is over; one that was stopped while a
    // box of its own was open must not go on when the box closes.
    bool sequenceStopped() const;
    void showStatus(const QString &text);
    void endSequence(const QString &status);
    void giveControlsBack();
    void stopSequence();
    void readerFailed(const QString &text, ReaderTrouble trouble);
    void tell(QMessageBox::Icon icon, const QString &title, const QString &text);
    void stopListening();
    void setSequenceRunning(bool running);
    // The controls, the file actions and the readers panel follow the sequence and the bus.
    void sequenceStateChanged();
    void readNow();
    // What to do with edits the reader does not have yet, before something replaces them.
    enum UnwrittenAnswer { WriteEdits, DiscardEdits, KeepEdits };
    UnwrittenAnswer askAboutUnwritten(const QString &informative, const QString &writeText,
                                      const QString &discardText);
    enum AfterWrite { NothingAfterWrite, WriteThenClose, WriteThenRead, WriteThenSwitch };
    void writeThen(AfterWrite next);
    void storeLanguage(const QString &language);
    bool formatAccepted();
    bool startWrite();
    bool confirmConnectivityWrite();
    void showStepStatus(ReaderSequence::Part part);

    void startSequence(const ReaderSequence &sequence);
    // Nothing more of the session's operation goes out, and nothing of it reaches the form.
    void stopSession();
    void stepFinished(int index);
    bool writeGoesOn(const ReaderSequence &sequence, ReaderSequence::Part done);
    void sequenceFinished(ReaderSession::Result result);
    void takeMalformedReply(ReaderSession *session);
    void handedOff(FirmwareHandoff::Outcome outcome);
    void applyReply(const QStringList &lines);
    void takeIncompleteReply(ReaderSession *session);
    void continueRead(ReaderSession *session);
    static bool holdsUnusableValue(const QStringList &lines);
    void finishSequence(const ReaderSequence &sequence);
    void applyLine(const ReaderCommands::ReplyLine &line);
    void showConfig(const ReaderCommands::ReaderConfig &config);
    ReaderCommands::ReaderConfig shownConfig() const;

    void setupFileMenu();
    void setupMarks();
    void setupKeyboard();
    void setupLanguageMenu();
    void setupLinkLabel();
    bool filesUsable() const;
    void updateFileActions();
    // Whether something answers at `address` on the bus; `then` hears it.
    void checkAddressTaken(int address, const std::function<void(bool taken)> &then);
    void useLine(const PortLine &line, const std::function<void(bool moved)> &then);
    // Whether the address the form would write is the reader's own, or free, or the user wants
    // it; `then` hears it.
    void checkNewAddressFree(const std::function<void(bool free)> &then);
    // The form's bit rate is the reader's, or a standard one, or the user wants it.
    bool bitRateConfirmed();
    bool offStandardRatesConfirmed(const QStringList &moved);
    void showFileError(const QString &title, const QString &text);
    // A file the user chose for the readers panel; a refused one is said under `title`.
    bool loadChosenFile(const QString &path, const QString &title, ConfigurationFile &file);
    void updateTitle(bool changed);
    // The checks before a write, then the write; `then` hears whether it began.
    void beginWrite(const std::function<void(bool started)> &then = {});
    bool confirmClose();
    void showLink();
    // The line as the link label names it: over a raw TCP port the serial server's, which this
    // program never set.
    QString linkLineText() const;
    void linkLost();
    void offerReconnect(const QString &detail);
    // The port is a serial server on the network, not an adapter of this computer.
    bool isNetworkLink() const;
    // A write the lost link cut off, told with the offer to reconnect.
    void noteCutWrite(const ReaderSequence &sequence);
    void reconnect();

    // The readers panel.
    void setupReadersDock(WindowFit *fit, QAction *before);
    // The window's own work holds the bus while its controls are off.
    void showFoundReaders(const QList<uint8_t> &found, const QStringList &names, int chosen);
    void readersBusy(bool busy);
    void switchReader(uint8_t address);
    void reachReader(uint8_t address, const std::optional<PortLine> &lineBefore);
    bool confirmSwitch(uint8_t address);
    void connectTo(uint8_t address, const QString &identification);

    Ui::TagvaneConfig *ui;
    UARTCommunicator *comm;
    // Runs the read, the write and the firmware hand-off, and knows whether a sequence runs.
    ReaderController *m_controller = nullptr;
    int m_replyTimeoutMs = ReaderSession::DefaultTimeoutMs;
    bool connectivityChanged = false;
    ConnectFailure m_connectFailure;
    int m_scanWaitMs = -1;
    int m_scanMarginMs = -1;
    bool m_quitRequested = false;
    // A fatal box was shown; the program is on its way out.
    bool m_failed = false;
    // A step's reply is being put into the form, perhaps inside a box of its own.
    bool m_handlingReply = false;
    ReaderForm *m_form = nullptr;
    FileActions *m_files = nullptr;
    // What the form showed when the running write started: the reader's once it is written.
    QVariantList m_writtenValues;
    // What the user chose to do once the running write is done.
    AfterWrite m_afterWrite = NothingAfterWrite;
    // The reader the marks' reader values belong to.
    int m_marksAddress = -1;
    // The reader to switch to once the write asked for first is done.
    uint8_t m_switchAfterWrite = 0;
    // The readers panel holds the bus.
    bool m_readersBusy = false;
    BusSession *m_bus = nullptr;
    // What the running write leaves out, for its closing message.
    QString m_writeNote;
    QString m_cutWrite;
    // The checks before a write are under way: a second Write waits for them.
    bool m_writeChecking = false;
    QString m_title;
    // The port the reader was found on and the line it was opened with, to open it again.
    QString m_portName;
    PortLine m_portLine;
    bool m_linkUp = false;
    bool m_linkLost = false;
    QLabel *m_linkLabel;
    // Over a raw TCP port: the line is the serial server's, not one this program set.
    QLabel *m_lineNoticeLabel;
    bool m_lineIsServers = false;
    // Stays up from the first key command over a network port until another port is opened.
    QLabel *m_keysLabel;
    KeysExposureNotice *m_keysNotice;
    ReadersDock *m_readersDock = nullptr;
    FleetController *m_fleet = nullptr;
    QAction *m_commissionAction = nullptr;
    bool m_windowBusy = false;
    // The connection under way, if any.
    QPointer<ConnectionFlow> m_flow;
    Prompter *m_prompter = nullptr;
    Prompter *m_boxes = nullptr;
};

#endif // TAGVANECONFIG_H
