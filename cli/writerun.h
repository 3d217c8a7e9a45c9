#ifndef WRITERUN_H
#define WRITERUN_H

#include "configurationfile.h"
#include "readerreport.h"
#include "writejob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class UARTCommunicator;

// Writes one configuration file to the readers of a list one after the other over one open
// port, each through a write job of its own and each a result of its own: one that fails does
// not end the run, a port that went away does, and the readers after it are not contacted.
class WriteRun : public QObject
{
    Q_OBJECT

public:
    // `port` names the port in messages.
    WriteRun(UARTCommunicator *link, const QString &port, const ConfigurationFile &file,
             const WriteJob::Options &options, QObject *parent = nullptr);

    // Writes to each reader of `addresses` in turn; done() ends the run, always after this
    // call returned, and reports() then holds one report for each address, in the list's order.
    void start(const QList<uint8_t> &addresses);
    const QList<ReaderReport> &reports() const { return m_reports; }

signals:
    // A message for the user, as it happens.
    void notice(const QString &text);
    // One reader is done with, in the order of the list.
    void finished(const ReaderReport &report);
    void done();

private:
    void writeNext();
    void planned(const WriteJob &job);
    void written(WriteJob *job);
    void conclude(const ReaderReport &report);

    UARTCommunicator *m_link;
    const QString m_port;
    const ConfigurationFile m_file;
    const WriteJob::Options m_options;
    QList<uint8_t> m_addresses;
    QList<ReaderReport> m_reports;
};

#endif // WRITERUN_H
