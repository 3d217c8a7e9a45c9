#ifndef LINKTRANSPORT_H
#define LINKTRANSPORT_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantHash>

// What carries the link's bytes: a serial port on this computer or a connection to a serial
// server on the network. Framing and everything above it do not care which.
class LinkTransport : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens `name` with the line parameters of `line` (keys as in the settings group `group`);
    // an empty map means the stored settings. False with failureText() saying why.
    virtual bool open(const QString &name, const QVariantHash &line, const QString &group) = 0;
    virtual bool isOpen() const = 0;
    // Sends what was written and closes; aboutToClose() comes first.
    virtual void close() = 0;
    virtual QString name() const = 0;
    // Why the last open() failed, in plain words for the user.
    virtual QString failureText() const = 0;

    virtual QByteArray readAll() = 0;
    virtual qint64 bytesAvailable() const = 0;
    // Hands all of `bytes` on; false when they could not all go.
    virtual bool write(const QByteArray &bytes) = 0;

    // Changes the line speed while open; false when the line did not take it.
    virtual bool setBaud(int baud) = 0;
    // The line speed bytes arrive at, 0 when not known here.
    virtual int inputBaud() const = 0;

signals:
    void readyRead();
    void aboutToClose();
    // The device or the connection went away; the transport has closed itself.
    void lost();
};

#endif // LINKTRANSPORT_H
