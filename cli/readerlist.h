#ifndef READERLIST_H
#define READERLIST_H

#include "readerreport.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class UARTCommunicator;
struct ConfigurationFile;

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

    QList<ReaderReport> run(const QList<uint8_t> &addresses);
    ReaderReport read(uint8_t address);

signals:
    // A message for the user, as it happens.
    void notice(const QString &text);
    // One reader is done with, in the order of the list.
    void finished(const ReaderReport &report);

private:
    void compare(ReaderReport &report) const;
    void save(ReaderReport &report);

    UARTCommunicator *m_link;
    QString m_port;
    int m_timeoutMs;
    const ConfigurationFile *m_reference = nullptr;
    QString m_folder;
    bool m_withKeys = false;
};

#endif // READERLIST_H
