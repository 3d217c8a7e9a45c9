#ifndef REFUSINGSERIALSERVER_H
#define REFUSINGSERIALSERVER_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>

// An RFC 2217 serial server on 127.0.0.1, played on a thread of its own (the link waits for the
// server's answers while it opens): it takes every line setting except the rates it is told to
// refuse, which it answers with the rate its port keeps. Behind it one reader answers its probe
// and "ATI" at whatever line, so whatever is heard while the port is at a refused rate's place
// shows. Takes one client after the other until it is destroyed.
class RefusingSerialServer
{
public:
    RefusingSerialServer(uint8_t readerAddress, const QList<int> &refusedRates);
    ~RefusingSerialServer();

    bool isListening() const { return m_listener >= 0 && m_port != 0; }
    QString url() const;
    // Frames the reader heard while a refused rate had been asked for last.
    int framesAfterRefusal() const { return m_framesAfterRefusal; }
    // How many times a refused rate was asked for.
    int refusals() const { return m_refusals; }

private:
    void run();
    void serve(int client);
    void takeTelnet(int client, QByteArray &pending, QByteArray &data, bool &agreed);
    void takeComPortCommand(int client, const QByteArray &sub);
    void answerFrames(int client, QByteArray &frames);
    static void send(int client, const QByteArray &bytes);

    const uint8_t m_readerAddress;
    const QList<int> m_refusedRates;
    int m_listener = -1;
    uint16_t m_port = 0;
    quint32 m_portBaud = 115200;
    bool m_atRefused = false;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_framesAfterRefusal {0};
    std::atomic<int> m_refusals {0};
    std::thread m_thread;
};

#endif // REFUSINGSERIALSERVER_H
