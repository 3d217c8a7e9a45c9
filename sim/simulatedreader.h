#ifndef SIMULATEDREADER_H
#define SIMULATEDREADER_H

#include "readerfaults.h"
#include "readerline.h"
#include "readerstate.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <optional>

// One reader on the bus: turns a command payload into its reply payload. It does no I/O, so the
// command set can be tested without a port; ReaderBus does the framing and the timing faults.
class SimulatedReader : public QObject
{
    Q_OBJECT
public:
    enum Model { Classic, PlusModel }; // PlusModel also reports "+U" and "+X" key lines

    SimulatedReader(uint8_t address, Model model = Classic, QObject *parent = nullptr);

    // The address and line the reader listens on: those of its configuration when it was
    // last powered up. A connectivity write changes what it reports, not these, until the next
    // power cycle.
    uint8_t address() const;
    ReaderLine line() const;
    void powerCycle();
    // An unpowered reader hears nothing and says nothing.
    bool isPowered() const;
    void setPowered(bool powered);
    // Time between the end of a command and the reader's first reply byte.
    int latencyMs() const;
    void setLatencyMs(int ms);

    Model model() const;
    void setModel(Model model);
    ReaderState state() const;
    void setState(const ReaderState &state);
    ReaderFaults faults() const;
    void setFaults(const ReaderFaults &faults);

    // The lines the reader answers to "ATI" before its "OK", joined by "\r\n": the model's own,
    // or the faults' identification cut to what fits in one frame.
    QString identification() const;
    // True after "AT+X": the reader waits for a firmware image and answers nothing any more.
    bool inBootLoader() const;

    // Reply payload for one command payload ("" reply for an empty probe frame);
    // std::nullopt when the reader stays silent.
    std::optional<QByteArray> handle(const QByteArray &command);

private:
    QByteArray execute(const QByteArray &command);
    QByteArray garbled(const QByteArray &reply) const;
    bool runPart(const QByteArray &part, ReaderState &next, QByteArray &reply) const;
    std::optional<QByteArray> queryReply(const QByteArray &name, const ReaderState &state) const;
    bool applySetting(const QByteArray &setting, ReaderState &state) const;
    bool applyKey(const QByteArray &setting, ReaderState &state) const;
    QByteArray keyLines(const ReaderState &state) const;

    uint8_t m_address;
    ReaderLine m_line;
    bool m_powered = true;
    int m_latencyMs = 0;
    Model m_model;
    ReaderState m_state;
    ReaderFaults m_faults;
    bool m_bootLoader = false;
};

#endif // SIMULATEDREADER_H
