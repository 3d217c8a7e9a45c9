// The window's readers panel: the readers on the bus, scanning for more and switching the form
// from one reader to another without a restart.

#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "configurationfile.h"
#include "portsettings.h"
#include "readersdock.h"
#include "uartcommunicator.h"

#include <QMessageBox>

namespace {

const char LinkGroup[] = "RS485";

} // namespace

void TagvaneConfig::setupReadersDock()
{
    // Hidden until the start-up finds several readers or the user opens it; the window state
    // brings back how it was left.
    m_readersDock = new ReadersDock(comm, this);
    addDockWidget(Qt::RightDockWidgetArea, m_readersDock);
    m_readersDock->hide();
    m_readersDock->setBusFree(ui->controlWidget->isEnabled());
    ui->menuView->addAction(m_readersDock->toggleViewAction());
    connect(m_readersDock, &ReadersDock::busyChanged, this, &TagvaneConfig::readersBusy);
    connect(m_readersDock, &ReadersDock::readerActivated, this, &TagvaneConfig::switchReader);
}

void TagvaneConfig::showFoundReaders(const QList<uint8_t> &found, const QStringList &names,
                                     int chosen)
{
    m_readersDock->setLineText(lineSettingsText(m_lineParameters, QLatin1String(LinkGroup)));
    m_readersDock->setBaud(comm->baud());
    m_readersDock->setReaders(found, names);
    m_readersDock->setConnected(found.at(chosen));
    if (found.size() > 1)
        m_readersDock->show();
}

void TagvaneConfig::readersBusy(bool busy)
{
    // The dock's answers belong to it, not to the reply handler; and nothing else may start
    // while it holds the bus.
    if (busy) {
        disconnect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead);
        ui->controlWidget->setEnabled(false);
        return;
    }
    if (m_failed)
        return;
    connect(comm, &UARTCommunicator::readyRead, this, &TagvaneConfig::comm_readyRead,
            Qt::UniqueConnection);
    ui->controlWidget->setEnabled(!ending());
}

void TagvaneConfig::switchReader(uint8_t address)
{
    if (ending() || !comm->isOpen() || !ui->controlWidget->isEnabled() || m_readersDock->isBusy())
        return;
    if (hasUnwrittenChanges() && !confirmSwitch(address))
        return;
    if (address != comm->target()) {
        // A reader that has gone would leave the form with nobody to answer its read.
        if (!addressTaken(address)) {
            m_readersDock->setStatus(address, ReadersDock::NoAnswer);
            showStatus(tr("No reader answers at %1")
                               .arg(ConfigurationFileFormat::addressText(address)));
            return;
        }
        comm->setTarget(address);
        showDeviceInfo(m_readersDock->identification(address));
        // The connectivity the form shows is the other reader's until the read replaces it.
        connectivityChanged = false;
        showLink();
    }
    m_readersDock->setConnected(address);
    on_readButton_clicked();
}

bool TagvaneConfig::confirmSwitch(uint8_t address)
{
    QMessageBox box(QMessageBox::Question, tr("Tagvane"),
                    tr("Some fields hold changes that have not been written to the reader."),
                    QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(tr("Discard them and read the reader at %1?")
                                   .arg(ConfigurationFileFormat::addressText(address)));
    box.button(QMessageBox::Discard)->setText(tr("Discard and Switch"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Discard && !ending();
}
