/*
 * Runs the reader simulator as a child process and reads its standard output a line at a time.
 * start() passes the reader options plus a frame log in the object's temporary folder and takes
 * the first printed line as the device path. listenUrl() takes the next line once and caches it,
 * so it comes after start(). logLines() reads the frame log, and expectedLine() builds the entry
 * the simulator writes for a frame.
 */
#include "simprocess.h"

#include "childprocess.h"
#include "framecodec.h"

#include <QDeadlineTimer>
#include <QFile>

namespace {

constexpr int StartTimeoutMs = 10000;

} // namespace

SimProcess::SimProcess(QObject *parent)
    : QObject(parent)
    , m_process(this)
{ }

SimProcess::~SimProcess()
{
    endChildProcess(m_process);
}

bool SimProcess::start(const QStringList &readerOptions)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the frame log");
        return false;
    }
    m_process.start(QStringLiteral(TAGVANE_SIM_PATH),
                    readerOptions + QStringList {"--log", m_dir.filePath("frames.log")});
    m_devicePath = readOutputLine();
    // Any other first line fails, including an empty one after a timeout; standard error goes into
    // the message because standard output is read separately.
    if (!m_devicePath.startsWith(QLatin1String("/dev/"))) {
        m_error = QStringLiteral("the simulator printed no device path: %1")
                          .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
        return false;
    }
    return true;
}

QString SimProcess::listenUrl()
{
    if (m_listenUrl.isEmpty())
        m_listenUrl = readOutputLine();
    return m_listenUrl;
}

QString SimProcess::readOutputLine()
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    // Waits for a whole line, the process's end, or ten seconds in all, with each wait given only
    // the time left; readLine may still return an empty or partial line.
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning
           && !deadline.hasExpired())
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    return QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

QStringList SimProcess::logLines() const
{
    QFile log(m_dir.filePath("frames.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Only whole lines: the simulator may be halfway through writing the last one.
    const QString text = QString::fromUtf8(log.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    // After the split, the last element is the text after the final newline: empty when the file
    // ends with one, otherwise a partial line. An empty file gives an empty list.
    lines.removeLast();
    return lines;
}

QString SimProcess::expectedLine(uint8_t address, const QByteArray &payload)
{
    const QByteArray frame = FrameCodec::encode(address, payload);
    // Upper-case hex bytes separated by spaces, a tab, then the payload read as Latin-1.
    return QString::fromLatin1(frame.toHex(' ').toUpper()) + QLatin1Char('\t')
            + QString::fromLatin1(payload);
}
