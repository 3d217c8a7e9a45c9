#ifndef SERIALTRANSPORT_H
#define SERIALTRANSPORT_H

#include "linktransport.h"
#include "portlock.h"

#include <QSerialPort>

// A serial port of this computer, or a pseudo-terminal given by its path.
class SerialTransport : public LinkTransport
{
    Q_OBJECT

public:
    explicit SerialTransport(QObject *parent = nullptr);

    bool open(const QString &name, const PortLine &line) override;
    // Opens at once; only the signal waits for the event loop.
    void startOpen(const QString &name, const PortLine &line) override;
    void cancelOpen() override;
    bool isOpen() const override { return m_port.isOpen(); }
    void close() override;
    // The name as given: the device is opened under its canonical path, which may read otherwise.
    QString name() const override { return m_openedName; }
    QString failureText() const override;

    QByteArray readAll() override { return m_port.readAll(); }
    qint64 bytesAvailable() const override { return m_port.bytesAvailable(); }
    bool write(const QByteArray &bytes) override;

    bool setBaud(int baud) override;
    void startBaud(int baud) override;
    int inputBaud() const override { return m_port.baudRate(QSerialPort::Input); }

    // What the last failed open ran into; UnknownError for a cancelled one.
    QSerialPort::SerialPortError openError() const { return m_openError; }

private:
    void handleError(QSerialPort::SerialPortError error);
    bool refuseOpen();

    QSerialPort m_port;
    PortLock m_lock;
    QString m_openedName;
    QString m_refusal;
    QSerialPort::SerialPortError m_openError = QSerialPort::NoError;
    bool m_cancelled = false;
};

#endif // SERIALTRANSPORT_H
