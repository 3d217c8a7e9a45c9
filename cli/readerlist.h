#ifndef READERLIST_H
#define READERLIST_H

#include "configurationfile.h"
#include "portline.h"
#include "readerreport.h"
#include "readerrun.h"
#include "readersession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class UARTCommunicator;

// Reads the readers of a list one after the other over one open port, each a result of its
// own, and compares or keeps what each holds.
class ReaderList : public ReaderRun
{
    Q_OBJECT

public:
    ReaderList(UARTCommunicator *link, const QString &port, QObject *parent = nullptr);

    void setTimeout(int ms) { m_timeoutMs = ms; }
    // Each reader read is compared with the sections `file` holds; one that differs fails.
    void setReference(const ConfigurationFile *file) { m_reference = file; }
    // Each configuration read is kept in `folder`, named as a backup is, keys only `withKeys`.
    void setOutputFolder(const QString &folder, bool withKeys);
    // The line the port was opened at, against which the reader's stored connectivity shows as
    // pending; none where the port does not set the line.
    void setLineInUse(const std::optional<PortLine> &line) { m_lineInUse = line; }

    // Reads each reader of `addresses` in turn, as ReaderRun::start() does.
    void start(const QList<uint8_t> &addresses);

protected:
    void startReader(uint8_t address) override;

private:
    void configurationRead(ReaderSession::Result result);
    void identified(ReaderSession::Result result);
    void sessionFailed(ReaderSession::Result result);
    void compare(ReaderReport &report) const;
    QList<ConfigFields::Change> pendingAsInFile(const ReaderReport &report) const;
    void save(ReaderReport &report);

    int m_timeoutMs;
    const ConfigurationFile *m_reference = nullptr;
    bool m_compareAddress = true;
    std::optional<PortLine> m_lineInUse;
    QString m_folder;
    bool m_withKeys = false;
    QPointer<ReaderSession> m_session;
    ConfigurationFile m_read;
    bool m_malformed = false;
};

#endif // READERLIST_H
