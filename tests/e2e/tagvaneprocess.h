#ifndef TAGVANEPROCESS_H
#define TAGVANEPROCESS_H

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

// The built program as a child process: headless, with a home and settings store of its own
// that go away with the object. Killed when the object goes, should a test end early.
class TagvaneProcess : public QObject
{
    Q_OBJECT

public:
    explicit TagvaneProcess(QObject *parent = nullptr);
    ~TagvaneProcess() override;

    // For the program's test hooks; before start().
    void setEnvironmentValue(const QString &name, const QString &value);
    void start(const QStringList &arguments);
    // Ends a program that is still running with SIGTERM; false when it had ended already.
    bool terminate();
    // Sends a signal to the running program; false when it is not running.
    bool sendSignal(int signalNumber);

    QProcess &process() { return m_process; }
    // The settings file the program writes in its own home.
    QString settingsFile() const;

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

#endif // TAGVANEPROCESS_H
