#ifndef READERRUN_H
#define READERRUN_H

#include "readerreport.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class UARTCommunicator;

// The readers of a list taken one after the other over one open port, each a result of its
// own: one that fails does not end the run, a port that went away does, and the readers after
// it are not contacted. What is done with each reader is the subclass's.
class ReaderRun : public QObject
{
    Q_OBJECT

public:
    // `port` names the port in messages and in the names of saved files.
    ReaderRun(UARTCommunicator *link, const QString &port, QObject *parent = nullptr);

    // done() ends the run, always after this call returned, and reports() then holds one report
    // for each address, in the list's order.
    void start(const QList<uint8_t> &addresses);
    const QList<ReaderReport> &reports() const { return m_reports; }

public slots:
    // The run is being interrupted: the reader in progress, which fails as its port closes, is
    // told as interrupted with the steps it got through, and no other reader is begun.
    void stop();

signals:
    // A message for the user, as it happens.
    void notice(const QString &text);
    // One reader is done with, in the order of the list.
    void finished(const ReaderReport &report);
    void done();

protected:
    // Begins the work on the reader at `address`; conclude() tells it is over.
    virtual void startReader(uint8_t address) = 0;
    // The reader begun last is done with; the next one begins.
    void conclude(const ReaderReport &report);

    UARTCommunicator *link() const { return m_link; }
    // Whether the run is being interrupted: a reader's failure then comes of that, and is told
    // as such when it is concluded.
    bool isStopped() const { return m_stopped; }
    QString port() const { return m_port; }

private:
    void next();

    UARTCommunicator *m_link;
    const QString m_port;
    QList<uint8_t> m_addresses;
    QList<ReaderReport> m_reports;
    QDateTime m_readerStarted;
    bool m_stopped = false;
};

#endif // READERRUN_H
