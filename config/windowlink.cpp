// The window's link to the bus: the label that names it, losing and regaining the adapter, and
// the probe that tells whether an address is taken.

#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "busscanner.h"
#include "bussession.h"
#include "connectionflow.h"
#include "deviceidentity.h"
#include "keysexposurenotice.h"
#include "linesettings.h"
#include "networkport.h"
#include "portopener.h"
#include "portsettings.h"
#include "prompter.h"
#include "readercontroller.h"
#include "readersdock.h"
#include "readersmodel.h"
#include "storedportline.h"
#include "uartcommunicator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

using namespace ReaderCommands;

namespace {

const char LinkGroup[] = "RS485";

QString reconnectAdvice(bool network)
{
    if (network)
        return TagvaneConfig::tr("The form keeps its values. Reconnect once the serial server can "
                                 "be reached again, or exit.");
    return TagvaneConfig::tr("The form keeps its values. Plug the adapter in again and reconnect, "
                             "or exit.");
}

// What of a write reached the reader before the link went: the steps it took, the one cut off
// on its way (it may or may not have arrived), and the ones never sent.
QString cutWriteText(const ReaderSequence &sequence)
{
    QStringList written;
    QStringList cut;
    QStringList notSent;
    const QList<ReaderSequence::Step> &steps = sequence.steps();
    for (int i = 0; i < steps.size(); ++i) {
        const QString name = ReaderSequence::partName(steps.at(i).part);
        if (steps.at(i).result == ReaderSequence::Done)
            written << name;
        else if (i == sequence.currentIndex())
            cut << name;
        else
            notSent << name;
    }
    const QString none = TagvaneConfig::tr("none");
    const QString comma = QStringLiteral(", ");
    return TagvaneConfig::tr("The write was cut off. Written: %1. Cut off on its way: %2. Not "
                             "sent: %3.")
            .arg(written.isEmpty() ? none : written.join(comma),
                 cut.isEmpty() ? none : cut.join(comma),
                 notSent.isEmpty() ? none : notSent.join(comma));
}

// The name a person knows the port by, as the system lists it.
QString shortPortName(const QString &portName)
{
    const QString devices = QStringLiteral("/dev/");
    return portName.startsWith(devices) ? portName.mid(devices.size()) : portName;
}

} // namespace

void TagvaneConfig::setupLinkLabel()
{
    m_linkLabel = new QLabel(this);
    m_linkLabel->setObjectName(QStringLiteral("linkLabel"));
    m_linkLabel->setTextFormat(Qt::PlainText);
    ui->statusBar->addPermanentWidget(m_linkLabel);

    // A status message would be gone with the next step; the keys stay exposed.
    m_keysLabel = new QLabel(tr("Keys cross the network unencrypted"), this);
    m_keysLabel->setObjectName(QStringLiteral("keysWarningLabel"));
    m_keysLabel->setTextFormat(Qt::PlainText);
    m_keysLabel->hide();
    ui->statusBar->addPermanentWidget(m_keysLabel);
    // Over a raw TCP port the line is the server's; a status message would be gone with the
    // first read's, and the user would take the port's line for the reader's.
    m_lineNoticeLabel = new QLabel(tr("Line set by the serial server"), this);
    m_lineNoticeLabel->setObjectName(QStringLiteral("lineNoticeLabel"));
    m_lineNoticeLabel->setTextFormat(Qt::PlainText);
    m_lineNoticeLabel->hide();
    ui->statusBar->addPermanentWidget(m_lineNoticeLabel);
    m_keysNotice = new KeysExposureNotice(this);
    m_keysNotice->watch(comm);
    connect(m_keysNotice, &KeysExposureNotice::exposed, this, [this](const QString &warning) {
        m_keysLabel->setToolTip(warning);
        m_keysLabel->setAccessibleName(warning);
        m_keysLabel->show();
        showStatus(warning);
    });
}

void TagvaneConfig::checkAddressTaken(int address, const std::function<void(bool)> &then)
{
    // Nothing may be started while the probe waits; what was enabled is given back after.
    const bool enabled = !m_controller->isRunning();
    setSequenceRunning(true);
    // The probe's answer belongs to the probe, not to the reply handler.
    disconnect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
    auto *scanner = new BusScanner(comm, this);
    scanner->setWait(DeviceIdentity::perAddressWait(comm->baud()) + UARTCommunicator::WaitMarginMs);
    connect(scanner, &BusScanner::probeFinished, this, [this, scanner, address, enabled, then] {
        const bool taken = scanner->found().contains(uint8_t(address));
        scanner->deleteLater();
        m_bus->jobDone();
        if (!m_failed)
            connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead,
                    Qt::UniqueConnection);
        if (enabled && !ending())
            setSequenceRunning(false);
        then(taken);
    });
    m_bus->enqueue([scanner, address] { scanner->startProbe(address, address); });
}

void TagvaneConfig::checkNewAddressFree(const std::function<void(bool)> &then)
{
    const int address = ui->addressSpin->value();
    if (!connectivityChanged || !comm->isOpen() || address == comm->target()) {
        then(true);
        return;
    }
    checkAddressTaken(address, [this, address, then](bool taken) {
        if (!taken || ending()) {
            then(!ending());
            return;
        }
        Prompt prompt;
        prompt.icon = QMessageBox::Warning;
        prompt.title = tr("Connectivity Parameters");
        prompt.text = tr("Another device already answers at %1. Two devices at one address "
                         "garble each other's replies. Write all the same?")
                              .arg(ConfigurationFileFormat::addressText(address));
        prompt.choices
                = {Prompt::standard(QMessageBox::Yes), Prompt::standard(QMessageBox::Cancel)};
        prompt.defaultChoice = 1;
        then(prompter().ask(prompt) == 0 && !ending());
    });
}

// A reader moved to a rate outside the usual list may be out of reach of the adapter, or of
// the program that reads its cards, once it restarts.
bool TagvaneConfig::bitRateConfirmed()
{
    const int baud = ui->baudSpin->value();
    const int current = int(m_portLine.baud);
    if (!connectivityChanged || baud == current || standardBaudrates().contains(baud))
        return true;
    return offStandardRatesConfirmed(
            {tr("%1 to %2 bit/s")
                     .arg(ConfigurationFileFormat::addressText(comm->target()))
                     .arg(baud)});
}

void TagvaneConfig::startConnecting(const QString &portName, bool hasConnectionOptions)
{
    m_connectFailure = ConnectFailure();
    m_connectFailure.port = portName;
    setSequenceRunning(true);
    // Until a reader is chosen the replies belong to the flow, not to the read handler.
    stopListening();
    auto *flow = new ConnectionFlow(comm, this, this);
    m_flow = flow;
    // Over a network port the scanner adds the link's round trip to each wait.
    flow->setWaits(scanWait(), identifyWait());
    connect(flow, &ConnectionFlow::status, this,
            [this](const QString &text) { ui->statusBar->showMessage(text); });
    connect(flow, &ConnectionFlow::walkEnded, this, &TagvaneConfig::listen);
    connect(flow, &ConnectionFlow::finished, this, [this, flow] {
        flow->deleteLater();
        takeConnection(flow->result());
    });
    flow->start(portName, hasConnectionOptions);
}

void TagvaneConfig::listen()
{
    if (!m_failed)
        connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead,
                Qt::UniqueConnection);
}

void TagvaneConfig::takeConnection(const ConnectionResult &result)
{
    m_connectFailure = result.failure;
    if (!result.connected) {
        emit connectFinished(false);
        return;
    }
    listen();
    showDeviceInfo(result.identification());
    comm->setTarget(result.address());
    linkEstablished(result.port, result.line);
    showFoundReaders(result.found, result.names, result.chosen);
    setSequenceRunning(false);
    on_readButton_clicked();
    emit connectFinished(true);
}

// The reader's per-address wait at the link's speed and the margin the link's own wait adds:
// what each probe and each identification may take.
int TagvaneConfig::scanWait() const
{
    const int perAddress
            = m_scanWaitMs >= 0 ? m_scanWaitMs : DeviceIdentity::perAddressWait(comm->baud());
    const int margin = m_scanMarginMs >= 0 ? m_scanMarginMs : UARTCommunicator::WaitMarginMs;
    return perAddress + margin;
}

int TagvaneConfig::identifyWait() const
{
    return DeviceIdentity::perAddressWait(comm->baud()) + UARTCommunicator::WaitMarginMs;
}

// The store may hold another line by now (another instance of the program keeps its own there):
// what counts is what the port was opened with.
void TagvaneConfig::linkEstablished(const QString &portName, const PortLine &line)
{
    m_portName = portName;
    m_portLine = line;
    m_linkUp = true;
    m_linkLost = false;
    m_keysNotice->reset();
    m_keysLabel->hide();
    const QString notice = comm->openNotice();
    m_lineIsServers = !notice.isEmpty();
    m_lineNoticeLabel->setToolTip(notice);
    m_lineNoticeLabel->setAccessibleName(notice);
    m_lineNoticeLabel->setVisible(m_lineIsServers);
    showLink();
    if (!notice.isEmpty())
        showStatus(notice);
}

void TagvaneConfig::showLink()
{
    const QString text
            = QStringLiteral("%1 \u00B7 %2 \u00B7 %3")
                      .arg(shortPortName(m_portName),
                           ConfigurationFileFormat::addressText(comm->target()), linkLineText());
    m_linkLabel->setText(text);
    // A name of its own would hide the text from a screen reader; it is said with it.
    m_linkLabel->setAccessibleName(tr("Serial link: %1").arg(text));
    m_linkLabel->setEnabled(!m_linkLost);
    updateTitle(hasUnwrittenChanges());
}

QString TagvaneConfig::linkLineText() const
{
    return m_lineIsServers ? tr("server's line") : m_portLine.shortForm();
}

void TagvaneConfig::linkLost()
{
    // Our own close says so too, and a port that fails reports it more than once.
    if (!m_linkUp || m_linkLost || ending() || comm->isOpen())
        return;
    m_linkLost = true;
    // What of a write reached the reader is what the user must know before writing again.
    ReaderSession *session = m_controller->session();
    if (m_controller->holdsBus() && session && session->sequence().isWrite())
        noteCutWrite(session->sequence());
    const QString cut = m_cutWrite;
    m_cutWrite.clear();
    // Whatever was awaited will not come; it is no silent reader, and no time-out box.
    stopSequence();
    showLink();
    const QString advice = reconnectAdvice(isNetworkLink());
    offerReconnect(cut.isEmpty() ? advice : cut + QStringLiteral("\n\n") + advice);
}

void TagvaneConfig::noteCutWrite(const ReaderSequence &sequence)
{
    m_cutWrite = cutWriteText(sequence);
}

bool TagvaneConfig::isNetworkLink() const
{
    return NetworkPort::isNetworkName(m_portName);
}

// The box comes back with what went wrong until the port opens again or the user exits.
void TagvaneConfig::offerReconnect(const QString &detail)
{
    Prompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = tr("Tagvane");
    prompt.text = (isNetworkLink()
                           ? tr("The connection to the serial server %1 was lost").arg(m_portName)
                           : tr("The serial adapter was disconnected"))
            + QStringLiteral("\n\n") + detail;
    prompt.choices = {Prompt::custom(tr("Reconnect"), QMessageBox::AcceptRole),
                      Prompt::custom(tr("Exit"), QMessageBox::RejectRole)};
    const int answer = prompter().ask(prompt);
    if (ending())
        return;
    if (answer != 0) {
        m_failed = true;
        QCoreApplication::exit(FailureExitCode);
        return;
    }
    reconnect();
}

void TagvaneConfig::openWithoutReader(const QString &portName)
{
    const PortLine line = storedPortLine(QSettings(), QLatin1String(LinkGroup));
    auto *opener = new PortOpener(comm, this);
    connect(opener, &PortOpener::finished, this, [this, opener, portName, line](bool opened) {
        opener->deleteLater();
        if (!opened || ending()) {
            emit openedWithoutReader(false);
            return;
        }
        linkEstablished(portName, line);
        showDeviceInfo(tr("No reader connected: scan the bus or find a lost reader in the "
                          "Readers panel"));
        m_readersDock->model()->setLineText(linkLineText());
        m_readersDock->setBaud(comm->baud());
        m_readersDock->show();
        m_readersDock->raise();
        setSequenceRunning(false);
        showStatus(tr("No reader connected"));
        emit openedWithoutReader(true);
    });
    opener->start(portName, line);
}

void TagvaneConfig::reconnect()
{
    auto *opener = new PortOpener(comm, this);
    connect(opener, &PortOpener::finished, this, [this, opener](bool opened) {
        opener->deleteLater();
        if (ending())
            return;
        if (opened) {
            m_linkLost = false;
            showLink();
            showStatus(tr("Reconnected"));
            return;
        }
        // A cancelled open asks again as at first; a failed one says why.
        QString detail = reconnectAdvice(isNetworkLink());
        if (!opener->wasCancelled())
            detail = comm->isNetworkPort() || NetworkPort::isNetworkName(m_portName)
                    ? comm->openFailureText()
                    : tr("%1 cannot be opened yet. Plug the adapter in again and retry.")
                              .arg(m_portName);
        // The box opens from the event loop, not inside the link's signal.
        QTimer::singleShot(0, this, [this, detail] {
            if (!ending())
                offerReconnect(detail);
        });
    });
    opener->start(m_portName, m_portLine);
}
