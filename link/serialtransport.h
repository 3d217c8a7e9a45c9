#ifndef SERIALTRANSPORT_H
#define SERIALTRANSPORT_H

#include "linktransport.h"

#include <QSerialPort>

// A serial port of this computer, or a pseudo-terminal given by its path.
class SerialTransport : public LinkTransport
{
    Q_OBJECT

public:
    explicit SerialTransport(QObject *parent = nullptr);

    bool open(const QString &name, const QVariantHash &line, const QString &group) override;
    bool isOpen() const override { return m_port.isOpen(); }
    void close() override;
    QString name() const override { return m_port.portName(); }
    QString failureText() const override;

    QByteArray readAll() override { return m_port.readAll(); }
    qint64 bytesAvailable() const override { return m_port.bytesAvailable(); }
    bool write(const QByteArray &bytes) override;

    bool setBaud(int baud) override;
    int inputBaud() const override { return m_port.baudRate(QSerialPort::Input); }

    QSerialPort::SerialPortError openError() const { return m_openError; }

private:
    void handleError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    QString m_openedName;
    QSerialPort::SerialPortError m_openError = QSerialPort::NoError;
};

#endif // SERIALTRANSPORT_H
