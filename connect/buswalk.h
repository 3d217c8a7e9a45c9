#ifndef BUSWALK_H
#define BUSWALK_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstdint>

class BusScanner;
class QProgressDialog;
class QWidget;
class UARTCommunicator;

// The bus as the connection sequence walks it: the probe of one address or the scan of all,
// then the identification of every reader that answered, under a progress dialog whose "Abort"
// ends the scan, and later the asking. Started with start(), ended by finished(), always after
// start() returned.
class BusWalk : public QObject
{
    Q_OBJECT

public:
    // The stored address that asks for a scan of every address below it.
    static constexpr int ScanMarker = 255;

    // The progress dialog is `window`'s.
    BusWalk(UARTCommunicator *link, QWidget *window);
    ~BusWalk() override;

    // What each probe may take, and each "ATI".
    void setWaits(int probeMs, int identifyMs);
    // Probes `address`, or scans the bus when it is the scan marker.
    void start(int address);
    // Each address that answered, in the order heard, with the reader's own words for it.
    const QList<uint8_t> &found() const { return m_found; }
    const QStringList &names() const { return m_names; }
    // "Abort" ended the scan.
    bool scanAborted() const { return m_scanAborted; }
    void hideProgress();

public slots:
    // Ends the walk at once: nothing more goes out.
    void stop();

signals:
    void finished();

private:
    bool stopped() const;
    BusScanner *newScanner();
    void startScan();
    void probesOver();
    void startIdentification();
    void identifyNext();
    void finish();

    UARTCommunicator *m_link;
    QPointer<QProgressDialog> m_progress;
    QPointer<BusScanner> m_scanner;
    int m_probeMs = 0;
    int m_identifyMs = 0;
    bool m_scan = false;
    bool m_stopRequested = false;
    bool m_progressShown = false;
    bool m_scanAborted = false;
    QList<uint8_t> m_found;
    QStringList m_names;
};

#endif // BUSWALK_H
