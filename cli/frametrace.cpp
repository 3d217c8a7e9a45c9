#include "frametrace.h"

#include "framerecorder.h"
#include "frametext.h"

#include <QTextStream>

FrameTrace::FrameTrace(UARTCommunicator *link, QTextStream &out, bool showKeys, QObject *parent)
    : QObject(parent)
    , m_out(out)
    , m_showKeys(showKeys)
{
    auto recorder = new FrameRecorder(link, this);
    connect(recorder, &FrameRecorder::recorded, this, &FrameTrace::take);
    connect(recorder, &FrameRecorder::setAside, this, &FrameTrace::markSetAside);
}

FrameTrace::~FrameTrace()
{
    flush();
}

void FrameTrace::flush()
{
    for (Held &held : m_held)
        held.judged = true;
    printJudged();
}

// A command going out means whatever came before it was either its predecessor's reply or
// has been set aside already: the session sets aside what is queued before it sends.
void FrameTrace::take(const BusRecord &record)
{
    if (record.kind == BusRecord::Sent) {
        for (Held &held : m_held)
            held.judged = true;
    }
    m_held.push_back({record, record.kind != BusRecord::Received});
    if (m_held.size() > MaxHeld)
        m_held.front().judged = true;
    printJudged();
}

// Frames are set aside in the order they came in, so the earliest one not judged is meant.
void FrameTrace::markSetAside(int addr, const QByteArray &payload)
{
    for (Held &held : m_held) {
        if (!held.judged && held.record.isReceivedFrame(addr, payload)) {
            held.record.kind = BusRecord::SetAside;
            held.judged = true;
            break;
        }
    }
    printJudged();
}

void FrameTrace::printJudged()
{
    bool printed = false;
    while (!m_held.empty() && m_held.front().judged) {
        m_out << FrameText::cells(m_held.front().record, m_showKeys).join(QLatin1Char('\t'))
              << '\n';
        m_held.pop_front();
        printed = true;
    }
    if (printed)
        m_out.flush();
}
