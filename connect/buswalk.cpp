#include "buswalk.h"

#include "busscanner.h"
#include "uartcommunicator.h"
#include <QCoreApplication>

#include <QProgressDialog>
#include <QTimer>

namespace {

const QString NoAnswerText = QStringLiteral("Unknown (no answer)");

} // namespace

BusWalk::BusWalk(UARTCommunicator *link, QWidget *window)
    : QObject(window)
    , m_link(link)
    , m_progress(new QProgressDialog(QCoreApplication::translate("TagvaneConfig", "Scanning"),
                                     QCoreApplication::translate("TagvaneConfig", "Abort"), 0, 1,
                                     window))
{
    m_progress->setModal(false);
    // The dialog stays up from the scan through the identification, where "Abort" still works.
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
}

BusWalk::~BusWalk()
{
    delete m_progress;
}

void BusWalk::setWaits(int probeMs, int identifyMs)
{
    m_probeMs = probeMs;
    m_identifyMs = identifyMs;
}

bool BusWalk::stopped() const
{
    return m_stopRequested || m_progress->wasCanceled();
}

// A stop that ended the check whether the adapter echoes leaves the probes unsent.
BusScanner *BusWalk::newScanner()
{
    auto *scanner = new BusScanner(m_link, this);
    m_scanner = scanner;
    connect(scanner, &BusScanner::echoChecked, this, [this, scanner] {
        if (stopped())
            scanner->stop();
    });
    if (m_stopRequested)
        scanner->stop();
    return scanner;
}

void BusWalk::start(int address)
{
    m_scan = address == ScanMarker;
    if (m_scan) {
        m_progress->setMaximum(ScanMarker);
        startScan();
        return;
    }
    BusScanner *scanner = newScanner();
    scanner->setWait(m_probeMs);
    connect(scanner, &BusScanner::probeFinished, this, &BusWalk::probesOver);
    scanner->startProbe(address, address);
}

// Every address in turn; the count shown is the count of readers, and a late reply is still
// taken with the next address.
void BusWalk::startScan()
{
    if (stopped()) {
        QTimer::singleShot(0, this, &BusWalk::probesOver);
        return;
    }
    BusScanner *scanner = newScanner();
    scanner->setWait(m_probeMs);
    connect(m_progress, &QProgressDialog::canceled, scanner, &BusScanner::stop);
    connect(scanner, &BusScanner::probed, this, [this, scanner](int address, int found) {
        m_progress->setLabelText(
                QCoreApplication::translate("TagvaneConfig", "Scanning (found %1)").arg(found));
        m_progress->setValue(address + 1);
        m_progressShown = m_progressShown || m_progress->isVisible();
        if (stopped())
            scanner->stop();
    });
    connect(scanner, &BusScanner::probeFinished, this, &BusWalk::probesOver);
    scanner->startProbe(0, ScanMarker - 1);
}

void BusWalk::probesOver()
{
    if (m_scanner) {
        m_found = m_scanner->found();
        m_scanner->deleteLater();
    }
    if (!m_stopRequested)
        m_progress->setValue(m_scan ? ScanMarker : 1);
    m_scanAborted = m_progress->wasCanceled();
    if (m_stopRequested)
        finish();
    else
        startIdentification();
}

// The reader's own words for each address found, in the same order. "Abort" stops the asking:
// the readers not asked yet stay in the list without a name.
void BusWalk::startIdentification()
{
    if (m_found.isEmpty()) {
        finish();
        return;
    }
    // A fresh start for "Abort", which may have ended the scan.
    m_progress->reset();
    m_progress->setRange(0, int(m_found.size()));
    if (m_progressShown)
        m_progress->show();
    BusScanner *scanner = newScanner();
    // A reader that answered its probe is there, and a slow answer is still its name: each "ATI"
    // has the reader's full wait, never the scan's shortened one.
    scanner->setTimeout(m_identifyMs);
    connect(m_progress, &QProgressDialog::canceled, scanner, &BusScanner::stop);
    connect(scanner, &BusScanner::identified, this, [this, scanner] {
        m_names.append(scanner->identification().value_or(NoAnswerText));
        m_progress->setValue(int(m_names.size()));
        identifyNext();
    });
    identifyNext();
}

void BusWalk::identifyNext()
{
    while (m_names.size() < m_found.size() && stopped())
        m_names.append(NoAnswerText);
    if (m_names.size() >= m_found.size()) {
        finish();
        return;
    }
    m_scanner->startIdentification(m_found.at(m_names.size()));
}

void BusWalk::finish()
{
    if (m_scanner)
        m_scanner->deleteLater();
    emit finished();
}

void BusWalk::hideProgress()
{
    m_progress->hide();
}

void BusWalk::stop()
{
    m_stopRequested = true;
    if (m_scanner)
        m_scanner->stop();
}
