#ifndef FLEETCONTROLLER_H
#define FLEETCONTROLLER_H

#include "commissioner.h"
#include "configurationfile.h"
#include "lostreaderfinder.h"
#include "portline.h"
#include "readercommands.h"
#include "readerswriter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class BusScanner;
class CommissionDialog;
class Prompter;
struct Prompt;
class ReadersDock;
class ReadersModel;
class UARTCommunicator;
class WriteSelectedDialog;
class QWidget;

// The readers panel's actions on the bus: Write to Selected, Compare with File, the report,
// Find Lost Reader and commissioning new readers. Each holds the bus from its start to its end
// (busyChanged()), and none starts while the window's own work holds it. The window is asked
// for what only it knows (the form, the port's line) and told what it must do itself (switch
// to a reader, read the form's reader again) by signals.
class FleetController : public QObject
{
    Q_OBJECT

public:
    // What the window lends the controller.
    struct Host
    {
        std::function<ReaderCommands::ReaderConfig()> form;
        // The form's sections a write of it sends: one holding fields its reader did not
        // report, which nobody edited, stays out. All of them when not given.
        std::function<ReaderCommands::WriteSections()> formSections;
        // The fields those left-out sections hold, as the form names them.
        std::function<QStringList()> formLeftOut;
        // The form's format line may be written; says why not when it may not.
        std::function<bool()> formatAccepted;
        // The program is on its way out: nothing more is started or asked.
        std::function<bool()> ending;
        std::function<int()> replyTimeout;
        std::function<QString()> portName;
        std::function<PortLine()> portLine;
        // The port's line as the window names it: a serial server's own line is not claimed.
        std::function<QString()> portLineText;
        std::function<Prompter &()> prompter;
    };
    // Where the controller asks for a path or an address; dialogs unless a test answers.
    struct Choosers
    {
        // A file to read; empty when cancelled.
        std::function<QString(const QString &title)> openPath;
        // Where to save; empty when cancelled. `suggested` is the path offered.
        std::function<QString(const QString &title, const QString &suggested)> savePath;
        // The address text typed; none when cancelled.
        std::function<std::optional<QString>()> lostAddress;
    };

    FleetController(ReadersDock *dock, UARTCommunicator *link, QWidget *window);

    void setHost(const Host &host) { m_host = host; }
    void setChoosers(const Choosers &choosers) { m_choosers = choosers; }
    // The window's own read or write holds the bus, or the bus is free.
    void setWindowBusy(bool busy);
    bool isBusy() const;

    // The name the report is offered under: the port and the time, in the home folder.
    QString suggestedReportPath() const;
    // Writes the readers panel's table as CSV or JSON: the record a site hands over.
    bool saveReport(const QString &path, bool json) const;
    // The question for a write that moves readers off the standard rates; `moved` names each.
    static Prompt offStandardRatesPrompt(const QStringList &moved);

public slots:
    void writeToSelected();
    void compareWithFile();
    void exportReport();
    void findLostReader();
    void commissionNewReaders();
    // The program ends: the work under way ends at once.
    void quit();

signals:
    // The dock's work holds the bus, or gave it back.
    void busyChanged(bool busy);
    // The window is to make this reader the form's, at the line the readers panel has for it.
    void switchRequested(uint8_t address);
    void statusMessage(const QString &text);
    // A batch wrote the reader the form shows: the form is to read it again.
    void formReaderWritten();
    // A dialog of the controller's opened; a test drives it from here.
    void writeDialogOpened(WriteSelectedDialog *dialog);
    void commissionDialogOpened(CommissionDialog *dialog);

private:
    bool canStart() const;
    bool ending() const { return m_host.ending && m_host.ending(); }
    Prompter &prompter() const { return m_host.prompter(); }
    void warn(const QString &title, const QString &text);
    bool loadFile(const QString &path, const QString &title, ConfigurationFile &file);
    ReaderCommands::WriteSections formSections() const;
    QHash<uint8_t, PortLine> readerLines(const QList<uint8_t> &addresses) const;

    ReadersWriter *startBatch(const QString &action, const QList<uint8_t> &addresses, int steps);
    void endBatch(ReadersWriter *writer);
    void markNotContacted(const ReadersWriter &writer);

    void previewRead(ReadersWriter *writer, WriteSelectedDialog *dialog, int index);
    void showPreview(const ReadersWriter &writer, WriteSelectedDialog *dialog) const;
    void previewFileChosen(ReadersWriter *writer, WriteSelectedDialog *dialog, const QString &path);
    void writeConfirmed(ReadersWriter *writer, const QString &backupFolder);
    void endUnwritten(ReadersWriter *writer);
    bool bitRatesConfirmed(const ReadersWriter &writer);
    void writeReaders(ReadersWriter *writer, const QString &backupFolder);
    void readerWritten(ReadersWriter *writer, int index, const WriteJob *job);

    void compareReaders(const QList<uint8_t> &addresses, const ConfigurationFile &file);
    void showCompared(const ReadersWriter &writer, const ReadersWriter::Reader &reader,
                      const ConfigurationFile &file);

    void lostReaderProgress(LostReaderFinder *finder);
    void lostReaderSearched(LostReaderFinder *finder);
    void offerFoundLine(const LostReaderFinder::Found &found);

    void runCommissioning(CommissionDialog *dialog);
    Commissioner::Plan commissioningPlan(const CommissionDialog &dialog) const;
    void showCommissioned(CommissionDialog &dialog, const Commissioner::Result &result);
    void commissioningDone(QPointer<CommissionDialog> dialog, Commissioner *commissioner,
                           uint8_t factory);
    void identifyCommissioned(const QList<Commissioner::Result> &results, const PortLine &at,
                              const std::function<void()> &then);
    void restoreLine(const PortLine &from, QPointer<CommissionDialog> dialog,
                     const std::function<void()> &then);
    void followMovedReader(uint8_t factory, const QList<Commissioner::Result> &results,
                           const std::function<void()> &then);

    void beginWork(int steps);
    void endWork();

    ReadersDock *m_dock;
    ReadersModel *m_model;
    UARTCommunicator *m_link;
    QWidget *m_window;
    Host m_host;
    Choosers m_choosers;
    bool m_windowBusy = false;
    bool m_working = false;
    // The probe or identification under way after commissioning, which a quit stops.
    QPointer<BusScanner> m_scanner;
};

#endif // FLEETCONTROLLER_H
