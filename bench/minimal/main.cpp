// The smallest Qt Widgets program that does what TagvaneCfg does before its first probe: shows
// a window, opens the serial port and writes one frame. It then idles until it is ended.

#include <QApplication>
#include <QSerialPort>
#include <QWidget>

namespace {

// An empty probe to the reader's default address, as TagvaneCfg sends it first.
const char ProbeFrame[] = {0x7E, 0x00, 0x5F, char(0xDD)};

bool openPort(QSerialPort &port)
{
    port.setBaudRate(QSerialPort::Baud115200);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    return port.open(QIODevice::ReadWrite);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 2;

    QWidget window;
    window.show();

    QSerialPort port(arguments.at(1));
    if (!openPort(port))
        return 1;
    const qint64 size = sizeof(ProbeFrame);
    if (port.write(ProbeFrame, size) != size || !port.flush())
        return 1;
    return QApplication::exec();
}
