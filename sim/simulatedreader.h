#ifndef SIMULATEDREADER_H
#define SIMULATEDREADER_H

#include "readerfaults.h"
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

    uint8_t address() const;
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
    bool runPart(const QByteArray &part, ReaderState &next, QByteArray &reply) const;
    std::optional<QByteArray> queryReply(const QByteArray &name, const ReaderState &state) const;
    bool applySetting(const QByteArray &setting, ReaderState &state) const;
    bool applyKey(const QByteArray &setting, ReaderState &state) const;
    QByteArray keyLines(const ReaderState &state) const;

    const uint8_t m_address;
    Model m_model;
    ReaderState m_state;
    ReaderFaults m_faults;
    bool m_bootLoader = false;
};

#endif // SIMULATEDREADER_H
