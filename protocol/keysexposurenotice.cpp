/*
 * Emits exposed at most once until reset, whether tell is called directly or a watched link sends
 * a frame whose payload starts with "AT+K", and only when the link supplies warning text.
 */
#include "keysexposurenotice.h"

#include "readercommands.h"
#include "uartcommunicator.h"

KeysExposureNotice::KeysExposureNotice(QObject *parent)
    : QObject(parent)
{ }

void KeysExposureNotice::watch(UARTCommunicator *link)
{
    connect(link, &UARTCommunicator::frameSent, this,
            [this, link](uint8_t, const QByteArray &payload, const QByteArray &) {
                if (ReaderCommands::carriesKeys(payload))
                    tell(*link);
            });
}

void KeysExposureNotice::tell(const UARTCommunicator &link)
{
    if (m_told)
        return;
    const QString warning = link.keysExposedWarning();
    // An empty warning leaves m_told false, so a later key frame asks the link again.
    if (warning.isEmpty())
        return;
    m_told = true;
    emit exposed(warning);
}
