#include "readerswriter.h"

#include "configfields.h"
#include "readersequence.h"
#include "readersession.h"
#include "uartcommunicator.h"
#include "writeplan.h"

using namespace ReaderCommands;

ReadersWriter::ReadersWriter(UARTCommunicator *link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_timeoutMs(ReaderSession::DefaultTimeoutMs)
    , m_sections(ConfigFields::allSections())
{ }

void ReadersWriter::setSource(const ReaderConfig &form)
{
    m_form = form;
    m_file.reset();
    m_sections = ConfigFields::allSections();
}

void ReadersWriter::setSource(const ConfigurationFile &file)
{
    m_file = file;
    m_sections = ConfigFields::sectionsOf(file);
}

ReadersWriter::Reader ReadersWriter::read(uint8_t address)
{
    Reader reader;
    reader.address = address;
    if (m_cancelled)
        return reader;
    ReaderSession session(m_link, address);
    m_session = &session;
    session.setTimeout(m_timeoutMs);
    ReaderConfig config;
    ReaderSequence sequence = ReaderSequence::read();
    const ReaderSession::Result result
            = session.read(sequence, config, &reader.malformedConnectivity);
    m_session = nullptr;
    if (result == ReaderSession::Done)
        reader.config = config;
    else
        reader.failure = session.failureText(result);
    return reader;
}

WritePlan ReadersWriter::planFor(const Reader &reader) const
{
    const ReaderConfig &current = *reader.config;
    WritePlan plan = m_file ? WritePlan::fromFile(current, reader.address, *m_file)
                            : WritePlan::fromForm(current, reader.address, m_form, m_sections);
    // Each reader of a batch keeps the address it answered at, whatever the file says.
    plan.wanted.busAddress = reader.address;
    plan.leaveOutUnchanged(current, reader.malformedConnectivity.isNull());
    return plan;
}

ReaderConfig ReadersWriter::wantedFor(const Reader &reader) const
{
    return planFor(reader).wanted;
}

QStringList ReadersWriter::changes(const Reader &reader) const
{
    if (!reader.config)
        return {};
    return ConfigFields::differences(*reader.config, wantedFor(reader), m_sections);
}

ReadersWriter::Result ReadersWriter::write(const Reader &reader)
{
    Result result;
    if (!reader.config || m_cancelled) {
        result.detail = reader.failure;
        return result;
    }
    const WritePlan plan = planFor(reader);
    // A reader that holds every value already is left alone, without even "AT+P".
    if (plan.nothingToSend()) {
        result.outcome = Unchanged;
        return result;
    }
    const ReaderConfig &wanted = plan.wanted;
    ReaderSession session(m_link, reader.address);
    m_session = &session;
    session.setTimeout(m_timeoutMs);
    ReaderSequence sequence = ReaderSequence::write(wanted, plan.sections);
    ReaderSession::Result done = session.run(sequence);
    result.detail = sequence.summary();
    ReaderConfig back;
    if (done == ReaderSession::Done)
        done = session.read(back);
    m_session = nullptr;
    if (done != ReaderSession::Done) {
        result.detail += QLatin1Char('\n') + session.failureText(done);
        return result;
    }
    const QStringList differing = ConfigFields::differences(back, wanted, m_sections);
    result.outcome = differing.isEmpty() ? Written : Differs;
    if (!differing.isEmpty())
        result.detail += QLatin1Char('\n') + differing.join(QLatin1Char('\n'));
    return result;
}

void ReadersWriter::cancel()
{
    m_cancelled = true;
    if (m_session)
        m_session->cancel();
}
