#ifndef SER2NETPROCESS_H
#define SER2NETPROCESS_H

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

// The Debian serial server in front of a device, as an installation puts it in front of a bus:
// RFC 2217 on 127.0.0.1, on a free port, with a configuration of its own. Ended when the
// object goes.
class Ser2NetProcess : public QObject
{
    Q_OBJECT

public:
    explicit Ser2NetProcess(QObject *parent = nullptr);
    ~Ser2NetProcess() override;

    // Serves `devicePath`, its line at first 115200 8N1, and waits until the server takes
    // connections. False with errorString() filled when it does not.
    bool start(const QString &devicePath);
    QString url() const;
    QString errorString() const { return m_error; }

private:
    bool startOn(const QString &devicePath, quint16 port);
    bool waitUntilListening();

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

#endif // SER2NETPROCESS_H
