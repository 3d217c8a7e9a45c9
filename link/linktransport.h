#ifndef LINKTRANSPORT_H
#define LINKTRANSPORT_H

#include "portline.h"
#include <QByteArray>

#include <QObject>
#include <QString>

#include <functional>

// What carries the link's bytes: a serial port on this computer or a connection to a serial
// server on the network. Framing and everything above it do not care which.
class LinkTransport : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens `name` at `line`. False with failureText() saying why. Instant for a local
    // port; a network port refuses, as only startOpen() reaches its server without waiting.
    virtual bool open(const QString &name, const PortLine &line) = 0;
    // The same without holding up the caller: ends with opened() or openFailed() (failureText()
    // says why), always after this call has returned. Another startOpen(), an open() or a close()
    // drops an open under way without a signal.
    virtual void startOpen(const QString &name, const PortLine &line) = 0;
    // Ends an open under way with openFailed(), failureText() saying it was cancelled; the
    // transport is closed then. Nothing when no open is under way.
    virtual void cancelOpen() = 0;
    // From startOpen() until its signal.
    bool isOpening() const { return m_opening; }
    virtual bool isOpen() const = 0;
    // Sends what was written and closes, without waiting for the far end; aboutToClose() comes
    // first.
    virtual void close() = 0;
    virtual QString name() const = 0;
    // Why the last open failed, in plain words for the user.
    virtual QString failureText() const = 0;

    virtual QByteArray readAll() = 0;
    virtual qint64 bytesAvailable() const = 0;
    // Hands all of `bytes` on; false when they could not all go.
    virtual bool write(const QByteArray &bytes) = 0;

    // Changes the line speed while open; false when the line did not take it. Instant for a
    // local port; a network port refuses, as only startBaud() hears its server's answer.
    virtual bool setBaud(int baud) = 0;
    // The same by signals: baudSet() tells whether the line took the rate, always after this
    // call has returned. Rates asked for while one is under way follow it in turn, each with a
    // baudSet() of its own; those the close or loss of the port cuts short end with false.
    virtual void startBaud(int baud) = 0;
    // The line speed bytes arrive at, 0 when not known here.
    virtual int inputBaud() const = 0;

signals:
    void readyRead();
    void aboutToClose();
    // The device or the connection went away; the transport has closed itself.
    void lost();
    // The end of startOpen().
    void opened();
    void openFailed();
    // The end of startBaud().
    void baudSet(bool taken);

protected:
    // The bookkeeping of startOpen() shared by the transports. An open begun drops whatever an
    // earlier one was still to announce.
    void beginOpening();
    // Ends the open under way without a signal.
    void dropOpening();
    // Runs `announce` from the event loop, with isOpening() false by then, unless the open was
    // dropped or announced anew meanwhile: a cancel overtakes a success not yet told.
    void announceOpening(std::function<void()> announce);
    QString cancelledText(const QString &name) const;

private:
    bool m_opening = false;
    // Counts opens and announcements, so a stale one is recognised when its turn comes.
    int m_openRun = 0;
};

#endif // LINKTRANSPORT_H
