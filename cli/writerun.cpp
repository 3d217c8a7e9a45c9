/*
 * Gives each address of the run its own write job on the shared link, turns the job's dropped-key
 * plan and its outcome into notices, and hands a report built from the job to conclude.
 */
#include "writerun.h"

#include "configfields.h"
#include "uartcommunicator.h"

#include <QCoreApplication>

WriteRun::WriteRun(UARTCommunicator *link, const QString &port, const ConfigurationFile &file,
                   const WriteJob::Options &options, QObject *parent)
    : ReaderRun(link, port, parent)
    , m_file(file)
    , m_options(options)
{ }

void WriteRun::startReader(uint8_t address)
{
    auto *job = new WriteJob(link(), address, this);
    job->setFile(m_file);
    job->setOptions(m_options);
    connect(job, &WriteJob::planned, this, [this, job] { planned(*job); });
    connect(job, &WriteJob::finished, this, [this, job] { written(job); });
    job->start();
}

void WriteRun::planned(const WriteJob &job)
{
    const QString name = ConfigurationFileFormat::addressText(job.address());
    for (const QString &text : job.plan().droppedKeysText(name))
        emit notice(text);
}

// Each field read back otherwise is told on its own; any other failure by the report's message.
void WriteRun::written(WriteJob *job)
{
    const ReaderReport report = ReaderReport::fromWrite(*job);
    // Deferred because this runs inside the job's finished signal; the job is still read below,
    // after the report is taken from it.
    job->deleteLater();
    if (job->outcome() == WriteJob::ReadBackDiffers) {
        const QString name = ConfigurationFileFormat::addressText(job->address());
        for (const ConfigFields::Change &field : job->unmet())
            emit notice(QCoreApplication::translate(
                                "TagvaneCtl",
                                "%1: read back differs from what was written (written → read): %2")
                                .arg(name, ConfigFields::changeText(field)));
    } else if (report.failed() && !isStopped()) {
        // Once the run is stopped, the failure goes only into the report given to conclude, with
        // no notice of its own.
        emit notice(report.message.local);
    }
    conclude(report);
}
