#ifndef WRITERUN_H
#define WRITERUN_H

#include "configurationfile.h"
#include "readerreport.h"
#include "readerrun.h"
#include "writejob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class UARTCommunicator;

// Writes one configuration file to the readers of a list one after the other over one open
// port, each through a write job of its own and each a result of its own.
class WriteRun : public ReaderRun
{
    Q_OBJECT

public:
    WriteRun(UARTCommunicator *link, const QString &port, const ConfigurationFile &file,
             const WriteJob::Options &options, QObject *parent = nullptr);

protected:
    void startReader(uint8_t address) override;

private:
    void planned(const WriteJob &job);
    void written(WriteJob *job);

    const ConfigurationFile m_file;
    const WriteJob::Options m_options;
};

#endif // WRITERUN_H
