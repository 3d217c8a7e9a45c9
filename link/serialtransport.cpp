#include "serialtransport.h"

#include "portdiagnosis.h"
#include "portsettings.h"

#include <QSignalBlocker>
#include <QTimer>

namespace {

// Errors after which the device is gone or unusable; leaving the port open would only make
// it report the same error on every pass of the event loop.
bool isFatal(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
        return true;
    default:
        return false;
    }
}

} // namespace

SerialTransport::SerialTransport(QObject *parent)
    : LinkTransport(parent)
    , m_port(this)
{
    connect(&m_port, &QIODevice::readyRead, this, &LinkTransport::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialTransport::handleError);
    connect(&m_port, &QIODevice::aboutToClose, this, &LinkTransport::aboutToClose);
}

bool SerialTransport::open(const QString &name, const PortLine &line)
{
    dropOpening();
    m_cancelled = false;
    m_port.clearError();
    m_openedName = name;
    m_refusal.clear();
    const QString device = PortLock::devicePath(name);
    // A port open already fails to open again, as it always did, and keeps its locks.
    if (!m_port.isOpen()) {
        m_lock.release();
        if (!m_lock.checkLockFiles(device))
            return refuseOpen();
    }
    // What the user keeps is the front end's to read and pass.
    const bool opened = configurePort(name, line, m_port);
    if (opened && !m_lock.take(device, int(m_port.handle()))) {
        // Nobody was told the port had opened, so nobody is told it closes.
        const QSignalBlocker quiet(m_port);
        m_port.close();
        return refuseOpen();
    }
    // A port the system does not list is never handed to QSerialPort, which then reports
    // nothing; for the user that is a missing device all the same.
    m_openError = opened                             ? QSerialPort::NoError
            : m_port.error() == QSerialPort::NoError ? QSerialPort::DeviceNotFoundError
                                                     : m_port.error();
    return opened;
}

bool SerialTransport::refuseOpen()
{
    m_refusal = m_lock.refusal();
    m_openError = QSerialPort::PermissionError;
    return false;
}

void SerialTransport::startOpen(const QString &name, const PortLine &line)
{
    const bool done = open(name, line);
    beginOpening();
    announceOpening([this, done] {
        if (done)
            emit opened();
        else
            emit openFailed();
    });
}

void SerialTransport::cancelOpen()
{
    if (!isOpening())
        return;
    m_cancelled = true;
    m_openError = QSerialPort::UnknownError;
    {
        // Nobody was told the port had opened, so nobody is told it closes.
        const QSignalBlocker quiet(m_port);
        m_port.close();
    }
    m_lock.release();
    announceOpening([this] { emit openFailed(); });
}

void SerialTransport::close()
{
    dropOpening();
    if (m_port.isOpen())
        m_port.flush();
    m_port.close();
    m_lock.release();
}

QString SerialTransport::failureText() const
{
    if (m_cancelled)
        return cancelledText(m_openedName);
    if (!m_refusal.isEmpty())
        return m_refusal;
    // The device itself is looked at: the lock files are named after it, not after a link.
    return describePortOpenFailure(PortLock::devicePath(m_openedName), m_openError);
}

bool SerialTransport::write(const QByteArray &bytes)
{
    if (!m_port.isOpen() || m_port.write(bytes) != bytes.size())
        return false;
    return m_port.flush();
}

bool SerialTransport::setBaud(int baud)
{
    return m_port.setBaudRate(baud, QSerialPort::AllDirections);
}

void SerialTransport::startBaud(int baud)
{
    const bool taken = setBaud(baud);
    QTimer::singleShot(0, this, [this, taken] { emit baudSet(taken); });
}

void SerialTransport::handleError(QSerialPort::SerialPortError error)
{
    if (!isFatal(error) || !m_port.isOpen())
        return;
    m_port.close();
    m_lock.release();
    emit lost();
}
