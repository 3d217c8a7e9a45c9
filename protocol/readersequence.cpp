/*
 * Holds an ordered list of command steps, each tagged with the configuration part it reads or
 * writes, and walks them one at a time. read and write build the list; the caller sends current()
 * and reports the outcome with finish, which moves on after Done and otherwise jumps past the end,
 * so the remaining steps stay NotSent. isOver, succeeded, summary and writtenSections then tell
 * how far it got. m_write only changes how a Done step is named.
 */
#include "readersequence.h"

#include <QCoreApplication>
#include <QStringList>

using namespace ReaderCommands;

ReaderSequence ReaderSequence::read()
{
    ReaderSequence sequence;
    sequence.m_steps = {{Connectivity, QByteArray(ReadConnectivity)},
                        {Device, QByteArray(ReadDevice)},
                        {Keys, QByteArray(ReadKeys)},
                        {Format, QByteArray(ReadFormat)}};
    return sequence;
}

// The bytes are built here from the snapshot, so later edits to the form do not change what goes
// out. The Reset step carrying Apply is always last, even with no section chosen.
ReaderSequence ReaderSequence::write(const ReaderConfig &snapshot, const WriteSections &sections)
{
    ReaderSequence sequence;
    sequence.m_write = true;
    if (sections.connectivity)
        sequence.m_steps.append({Connectivity, connectivityWrite(snapshot)});
    if (sections.device)
        sequence.m_steps.append({Device, deviceWrite(snapshot)});
    if (sections.keys)
        sequence.m_steps.append({Keys, keysWrite(snapshot)});
    if (sections.format)
        sequence.m_steps.append({Format, formatWrite(snapshot)});
    sequence.m_steps.append({Reset, QByteArray(Apply)});
    return sequence;
}

const ReaderSequence::Step *ReaderSequence::current() const
{
    // Null once the walk is over, which tells the caller nothing is left to send.
    return m_current < m_steps.size() ? &m_steps.at(m_current) : nullptr;
}

void ReaderSequence::finish(Result result)
{
    // A finish after the end is ignored, so a late outcome cannot overwrite a recorded result.
    if (m_current >= m_steps.size())
        return;
    m_steps[m_current].result = result;
    // A failed step ends the sequence: nothing after it goes out.
    m_current = result == Done ? m_current + 1 : int(m_steps.size());
}

bool ReaderSequence::isOver() const
{
    return m_current >= m_steps.size();
}

bool ReaderSequence::succeeded() const
{
    // Only the last step is checked: a failure ends the walk and leaves the later steps NotSent,
    // so a Done last step means every step was Done. An empty sequence never succeeds.
    return isOver() && !m_steps.isEmpty() && m_steps.last().result == Done;
}

QString ReaderSequence::partName(Part part)
{
    switch (part) {
    case Connectivity:
        return QStringLiteral("connectivity");
    case Device:
        return QStringLiteral("device");
    case Keys:
        return QStringLiteral("keys");
    case Format:
        return QStringLiteral("format");
    case Reset:
        return QStringLiteral("reset");
    }
    return QString();
}

// Fixed untranslated names, unlike resultText below, which summary uses for display.
QString ReaderSequence::resultName(Result result) const
{
    switch (result) {
    case NotSent:
        return QStringLiteral("not-sent");
    case Done:
        return m_write ? QStringLiteral("written") : QStringLiteral("read");
    case Error:
        return QStringLiteral("error");
    case NoReply:
        return QStringLiteral("no-reply");
    case Incomplete:
        return QStringLiteral("incomplete");
    case PortLost:
        return QStringLiteral("port-lost");
    }
    return QString();
}

namespace {

QString resultText(ReaderSequence::Result result, bool write)
{
    switch (result) {
    case ReaderSequence::NotSent:
        return QCoreApplication::translate("ReaderSequence", "not sent");
    case ReaderSequence::Done:
        return write ? QCoreApplication::translate("ReaderSequence", "written")
                     : QCoreApplication::translate("ReaderSequence", "read");
    case ReaderSequence::Error:
        // The one result text not passed to translate.
        return QStringLiteral("ERROR");
    case ReaderSequence::NoReply:
        return QCoreApplication::translate("ReaderSequence", "no reply");
    case ReaderSequence::Incomplete:
        return QCoreApplication::translate("ReaderSequence", "incomplete reply");
    case ReaderSequence::PortLost:
        return QCoreApplication::translate("ReaderSequence", "port lost");
    }
    return QString();
}

} // namespace

QString ReaderSequence::summary() const
{
    // Steps that ended alike are named together, so a long write stays one short line.
    QStringList groups;
    // Only neighbouring steps with the same result are merged. Example: device Done, keys NoReply
    // and reset NotSent give "device written; keys: no reply; reset: not sent".
    for (int i = 0; i < m_steps.size();) {
        const Result result = m_steps.at(i).result;
        QStringList names;
        for (; i < m_steps.size() && m_steps.at(i).result == result; ++i)
            names.append(partName(m_steps.at(i).part));
        const QString text = resultText(result, m_write);
        const QString joined = names.join(QStringLiteral(", "));
        groups.append(result == Done ? QStringLiteral("%1 %2").arg(joined, text)
                                     : QStringLiteral("%1: %2").arg(joined, text));
    }
    return groups.join(QStringLiteral("; "));
}

ReaderCommands::WriteSections ReaderSequence::writtenSections() const
{
    // Only sections whose step ended Done are set, and Reset maps to none, so after a failed write
    // this shows which sections really went through.
    ReaderCommands::WriteSections written;
    for (const Step &step : m_steps) {
        if (step.result != Done)
            continue;
        switch (step.part) {
        case Connectivity:
            written.connectivity = true;
            break;
        case Device:
            written.device = true;
            break;
        case Keys:
            written.keys = true;
            break;
        case Format:
            written.format = true;
            break;
        case Reset:
            break;
        }
    }
    return written;
}
