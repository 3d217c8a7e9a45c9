#ifndef CONNECTFAILURE_H
#define CONNECTFAILURE_H

#include <QSerialPort>
#include <QString>

// Why the connection sequence ended without a reader, so start-up can tell the user more than
// "Connection failed".
struct ConnectFailure
{
    enum Reason {
        None,           // connected, or the sequence has not run
        QuitRequested,  // the user closed the window, chose Exit or the process was told to end
        SetupCancelled, // the setup dialog was not accepted
        PortNotOpened,  // see openError
        NoReply,        // nothing answered the probe at `address`
        NothingFound,   // a scan of the whole bus found no reader
        ScanAborted,    // "Abort" pressed before any reader was found
        ChoiceCancelled // the device choice was cancelled
    };

    Reason reason = None;
    QString port;         // the port name or device path as the user gave it
    QString lineSettings; // what the port was (to be) opened with, e.g. "115200 8N1"
    int address = -1;     // the probed address for NoReply
    QSerialPort::SerialPortError openError = QSerialPort::NoError; // for PortNotOpened
    QString openFailure; // the same in words, when the link could tell more (a network port)
};

#endif // CONNECTFAILURE_H
