#ifndef PTYPAIR_H
#define PTYPAIR_H

#include <QByteArray>
#include <QObject>
#include <QString>

// A pseudo-terminal in raw mode that stands in for a serial line: the code under test opens
// the slave by its path, the test plays the far end on the master.
// The pair keeps its own slave descriptor open, so the port under test can close and reopen
// the slave without hanging up the master.
class PtyPair : public QObject
{
    Q_OBJECT

public:
    explicit PtyPair(QObject *parent = nullptr);
    ~PtyPair() override;

    bool isValid() const { return m_master >= 0; }
    // Why the pair could not be made, for a QSKIP.
    QString errorString() const { return m_error; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    // The pair's own descriptor of the slave: shares line settings and input with the port.
    int slaveFd() const { return m_slave; }
    // Bytes written to the master that nobody on the slave side has read yet.
    int unreadBySlave() const;

    // Writes all of `bytes` to the master; the port under test reads them.
    bool write(const QByteArray &bytes);
    // Reads until `size` bytes have arrived or `timeoutMs` has passed, keeping the Qt event
    // loop running meanwhile. Returns what arrived.
    QByteArray read(int size, int timeoutMs = 3000);
    // Whatever the master holds right now.
    QByteArray readAvailable();
    // Hangs up the line as an unplugged adapter would.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_error;
};

#endif // PTYPAIR_H
