#include "bussurvey.h"

#include "busscanner.h"
#include "bussession.h"
#include "readerlist.h"
#include "tagvanectl.h"
#include "uartcommunicator.h"

#include <QCoreApplication>

namespace {

// The texts an inventory has always said, in its catalogue's words.
QString inventoryText(const char *text)
{
    return QCoreApplication::translate("Inventory", text);
}

} // namespace

BusSurvey::BusSurvey(const QString &port, const Inventory::Plan &plan, QObject *parent)
    : QObject(parent)
    , m_plan(plan)
    , m_line(plan.lines.value(port, plan.line))
    , m_session(new BusSession(port, m_line, this))
    , m_link(m_session->link())
{
    m_report.port = StablePortName::of(port, plan.byIdFolder);
    m_report.device = StablePortName::devicePath(port);
    m_report.line = m_line.settings();
    connect(m_link, &UARTCommunicator::lineRefused, this, &BusSurvey::notice);
    connect(m_link, &UARTCommunicator::echoRecognised, this,
            [this] { emit notice(inventoryText("the adapter echoes what it sends")); });
    connect(m_session, &BusSession::opened, this, &BusSurvey::opened);
    connect(m_session, &BusSession::openFailed, this, &BusSurvey::openFailed);
}

void BusSurvey::start()
{
    // The speed the readers' replies are read at; the closed port takes it when it opens.
    m_link->setBaud(int(m_line.baud));
    m_session->open();
}

void BusSurvey::stop()
{
    m_stopped = true;
    if (m_scanner)
        m_scanner->stop();
    if (m_readers)
        m_readers->stop();
    // A reader exchange under way ends as a lost port; nothing more goes out.
    if (m_link->isOpening())
        m_session->cancelOpen();
    else
        m_session->close();
}

void BusSurvey::opened()
{
    m_began = true;
    emit linkOpened(m_link);
    if (!m_link->openNotice().isEmpty())
        emit notice(m_link->openNotice());
    // A site names its readers: nothing to look for.
    if (m_plan.readers.contains(m_session->port())) {
        const QList<uint8_t> named = m_plan.readers.value(m_session->port());
        emit scanned();
        m_session->enqueue([this, named] { readReaders(named); });
        return;
    }
    m_session->enqueue([this] { scan(); });
}

void BusSurvey::openFailed()
{
    m_began = !m_stopped;
    if (m_began)
        fail(TagvaneCtl::PortFailed, QStringLiteral("port-failed"), ToolText::of([&] {
                 return inventoryText("Cannot open %1: %2")
                         .arg(m_report.port, m_link->openFailureText());
             }));
    emit scanned();
    finish();
}

void BusSurvey::scan()
{
    m_scanner = new BusScanner(m_link, this);
    m_scanner->setWait(m_plan.waitMs);
    m_scanner->setTimeout(m_plan.timeoutMs);
    connect(m_scanner, &BusScanner::probed, this,
            [this](int address, int found) { emit probed(address - m_plan.first + 1, found); });
    connect(m_scanner, &BusScanner::probeFinished, this, &BusSurvey::scanOver);
    m_scanner->startProbe(m_plan.first, m_plan.last);
}

void BusSurvey::scanOver()
{
    const QList<uint8_t> found = m_scanner->found();
    m_scanner->deleteLater();
    emit scanned();
    if (!m_link->isOpen() && !m_stopped)
        fail(TagvaneCtl::PortFailed, QStringLiteral("port-lost"), ToolText::of([&] {
                 return inventoryText("%1 went away during the scan.").arg(m_report.port);
             }));
    else if (found.isEmpty() && !m_stopped)
        fail(TagvaneCtl::NoReader, QStringLiteral("no-reader"), ToolText::of([&] {
                 return inventoryText("%1: no reader answered.").arg(m_report.port);
             }));
    m_session->jobDone();
    m_session->enqueue([this, found] { readReaders(found); });
}

// Readers found on a port that went away since are each told as not contacted.
void BusSurvey::readReaders(const QList<uint8_t> &found)
{
    m_readers = new ReaderList(m_link, m_report.port, this);
    m_readers->setTimeout(m_plan.timeoutMs);
    if (!m_plan.folder.isEmpty())
        m_readers->setOutputFolder(m_plan.folder, m_plan.withKeys);
    connect(m_readers, &ReaderList::notice, this, &BusSurvey::notice);
    connect(m_readers, &ReaderList::finished, this, &BusSurvey::readerFinished);
    connect(m_readers, &ReaderList::done, this, &BusSurvey::readersRead);
    m_readers->start(found);
}

void BusSurvey::readersRead()
{
    m_report.readers = m_readers->reports();
    // The readers after it say so one by one; the bus says it once.
    if (!m_link->isOpen() && !m_stopped && m_report.status == QLatin1String("done"))
        fail(TagvaneCtl::PortFailed, QStringLiteral("port-lost"), ToolText::of([&] {
                 return inventoryText("%1 went away while its readers were read.")
                         .arg(m_report.port);
             }));
    m_session->jobDone();
    m_session->close();
    // What nobody took answered nothing asked, as a trace of the bus shows.
    m_link->setAsideQueued();
    finish();
}

void BusSurvey::fail(int code, const QString &word, const ToolText &text)
{
    m_report.fail(code, word, text);
    emit notice(text.local);
}

void BusSurvey::finish()
{
    // A bus the stop cut short was not looked at whole, whatever it had shown until then.
    if (m_stopped && m_began && m_report.status == QLatin1String("done"))
        m_report.fail(TagvaneCtl::Interrupted, QStringLiteral("interrupted"), ToolText::of([&] {
                          return inventoryText("%1: interrupted.").arg(m_report.port);
                      }));
    m_finished = true;
    emit finished();
}
