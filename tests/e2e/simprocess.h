#ifndef SIMPROCESS_H
#define SIMPROCESS_H

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

// The built reader simulator as a child process, logging every frame it receives to a file of
// its own. Ended when the object goes.
class SimProcess : public QObject
{
    Q_OBJECT

public:
    explicit SimProcess(QObject *parent = nullptr);
    ~SimProcess() override;

    // Starts the simulator with these reader options (--address, --model) and waits until it
    // prints its device path. False with errorString() filled when it does not.
    bool start(const QStringList &readerOptions);
    QString devicePath() const { return m_devicePath; }
    // With --listen: the address the simulator serves the bus on, as it printed it.
    QString listenUrl();
    QString errorString() const { return m_error; }
    // For signals a test sends it, such as the power cut (SIGUSR1).
    qint64 processId() const { return m_process.processId(); }

    // The log so far, one entry per received frame: the frame in hex, a tab, the payload.
    QStringList logLines() const;

    // The log line the simulator writes for a frame with this address and printable payload.
    static QString expectedLine(uint8_t address, const QByteArray &payload);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString readOutputLine();

    QString m_devicePath;
    QString m_listenUrl;
    QString m_error;
};

#endif // SIMPROCESS_H
