#ifndef READERLIST_H
#define READERLIST_H

#include "configurationfile.h"
#include "readerreport.h"
#include "readersession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class UARTCommunicator;

// Reads the readers of a list one after the other over one open port, each a result of its
// own: one that does not answer does not end the run, a port that went away does, and the
// readers after it are not contacted.
class ReaderList : public QObject
{
    Q_OBJECT

public:
    // `port` names the port in messages and in the names of saved files.
    ReaderList(UARTCommunicator *link, const QString &port, QObject *parent = nullptr);

    void setTimeout(int ms) { m_timeoutMs = ms; }
    // Each reader read is compared with the sections `file` holds; one that differs fails.
    void setReference(const ConfigurationFile *file) { m_reference = file; }
    // Each configuration read is kept in `folder`, named as a backup is, keys only `withKeys`.
    void setOutputFolder(const QString &folder, bool withKeys);

    // Reads each reader of `addresses` in turn; done() ends the list, always after this call
    // returned, and reports() then holds one report for each address, in the list's order.
    void start(const QList<uint8_t> &addresses);
    const QList<ReaderReport> &reports() const { return m_reports; }

signals:
    // A message for the user, as it happens.
    void notice(const QString &text);
    // One reader is done with, in the order of the list.
    void finished(const ReaderReport &report);
    void done();

private:
    void readNext();
    void configurationRead(ReaderSession::Result result);
    void identified(ReaderSession::Result result);
    void sessionFailed(ReaderSession::Result result);
    void conclude(const ReaderReport &report);
    void compare(ReaderReport &report) const;
    void save(ReaderReport &report);

    UARTCommunicator *m_link;
    QString m_port;
    int m_timeoutMs;
    const ConfigurationFile *m_reference = nullptr;
    bool m_compareAddress = true;
    QString m_folder;
    bool m_withKeys = false;
    QList<uint8_t> m_addresses;
    QList<ReaderReport> m_reports;
    QPointer<ReaderSession> m_session;
    ConfigurationFile m_read;
    bool m_malformed = false;
};

#endif // READERLIST_H
