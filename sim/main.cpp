/*
 * Runs simulated card readers behind a pseudo-terminal for tests and scripts. `parseOptions` fills
 * a `SimOptions` and checks it against itself. `main` then builds the `ReaderBus`, adds the
 * readers, runs the `--apply` commands, sets latency and faults, and power-cycles each reader.
 * Next come the optional timing log, frame log, symlink and TCP listener. `main` prints the device
 * path and runs until SIGTERM or SIGINT. SIGUSR1 power-cycles the bus in the meantime, and the
 * symlink is removed on the way out.
 */
#include "buslistener.h"
#include "connectionoptions.h"
#include "framecodec.h"
#include "readerbus.h"
#include "signalwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Filled by `parseOptions` and read only by `main`; the defaults are what a run without options
// gets.
struct SimOptions
{
    // In the order given, each address at most once; `parseOptions` refuses repeats.
    QList<uint8_t> addresses;
    // Readers with no entry here are built as Classic in `main`.
    QMap<uint8_t, SimulatedReader::Model> models;
    QList<QPair<uint8_t, QByteArray>> commands; // run on a reader before the bus opens
    QString linkPath;
    QString logPath;
    QString timingPath;
    QHostAddress listenAddress;
    quint16 listenPort = 0;
    bool listening = false;
    // Between 0 and 254, as `parseCount` bounds it.
    int factoryReaders = 0;
    int latencyMs = 2;
    int splitPauseMs = 0;
    // Per reader address, a list of (KEY, LINE) pairs, one per `--garble` given for it.
    QMap<uint8_t, QList<QPair<QByteArray, QByteArray>>> garbledLines;
    bool paced = false;
    bool echoing = false;
    // False only with `--any-line`; `--strict-line` alone leaves this default as it is.
    bool lineChecked = true;
};

QString tr(const char *text)
{
    // A free function, so it passes the "TagvaneSim" context that a QObject's tr would supply.
    return QCoreApplication::translate("TagvaneSim", text);
}

void fail(const QString &message)
{
    // Prints, for example, "tagvane-sim: invalid latency: x", since `main` sets the name before
    // parsing.
    QTextStream(stderr) << QCoreApplication::applicationName() << ": " << message << '\n';
}

// The programs' one address syntax; 255 is the broadcast address, no reader's own.
bool parseReaderAddress(const QString &text, uint8_t *address)
{
    constexpr int MaxReaderAddress = 254;
    int value = 0;
    // Anything `parseAddress` accepts above 254 is refused here.
    if (!parseAddress(text, &value) || value > MaxReaderAddress)
        return false;
    *address = uint8_t(value);
    return true;
}

bool parseModel(const QString &text, SimOptions &options)
{
    // The last colon splits, so "0x5F:plus" gives address "0x5F" and model "plus"; a later model
    // for the same address replaces the earlier one.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    uint8_t address = 0;
    if (colon < 0 || !parseReaderAddress(text.left(colon), &address))
        return false;
    const QString name = text.mid(colon + 1);
    if (name != QLatin1String("plus") && name != QLatin1String("classic"))
        return false;
    options.models.insert(address,
                          name == QLatin1String("plus") ? SimulatedReader::PlusModel
                                                        : SimulatedReader::Classic);
    return true;
}

// "N:COMMAND"; the command runs to the end, as a format line may hold a colon.
bool parseCommand(const QString &text, SimOptions &options)
{
    // The first colon splits, so "95:AT+G=40" gives address 95 and command "AT+G=40".
    const int colon = text.indexOf(QLatin1Char(':'));
    uint8_t address = 0;
    if (colon < 0 || !parseReaderAddress(text.left(colon), &address))
        return false;
    options.commands.append({address, text.mid(colon + 1).toLatin1()});
    return true;
}

// "N:KEY:LINE": the reply line of the reader at N that starts with KEY goes out as LINE.
bool parseGarble(const QString &text, SimOptions &options)
{
    const int first = text.indexOf(QLatin1Char(':'));
    const int second = first < 0 ? -1 : text.indexOf(QLatin1Char(':'), first + 1);
    uint8_t address = 0;
    // With "0x5F:+G:+G=abc", first is 4 and second 7, giving KEY "+G" and LINE "+G=abc". A missing
    // colon gives -1 and an empty KEY gives second == first + 1, and both fail this test. LINE may
    // be empty or hold colons.
    if (second <= first + 1 || !parseReaderAddress(text.left(first), &address))
        return false;
    options.garbledLines[address].append(
            {text.mid(first + 1, second - first - 1).toLatin1(), text.mid(second + 1).toLatin1()});
    return true;
}

bool parseCount(const QString &text, int max, int *count)
{
    bool ok = false;
    // Decimal only, and 0 and `max` are both accepted.
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 0 || value > max)
        return false;
    *count = value;
    return true;
}

bool parseOptions(const QCoreApplication &app, SimOptions &options)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption addressOption(
            "address", tr("Adds a reader at bus address N (decimal or 0x hex; default 95)."), "N");
    const QCommandLineOption modelOption(
            "model", tr("Sets the model of the reader at N: plus or classic."), "N:model");
    const QCommandLineOption applyOption(
            "apply",
            tr("Runs COMMAND, such as AT+G=40, on the reader at N before the bus opens, so it "
               "starts with a configuration of its own; the reader must answer OK."),
            "N:COMMAND");
    const QCommandLineOption linkOption(
            "link", tr("Makes PATH a symbolic link to the device while running."), "PATH");
    const QCommandLineOption logOption(
            "log", tr("Writes every received frame to FILE, one line each."), "FILE");
    const QCommandLineOption timingOption(
            "timing",
            tr("Writes to FILE, with a monotonic time stamp in microseconds, when each frame "
               "arrived and when each reply was written out, with its size in bytes."),
            "FILE");
    const QCommandLineOption latencyOption(
            "latency", tr("Makes each reader wait MS milliseconds before it replies (default 2)."),
            "MS");
    const QCommandLineOption paceOption(
            "pace",
            tr("Sends reply bytes at the reader's line speed, with its parity and stop bits."));
    const QCommandLineOption echoOption(
            "echo",
            tr("Plays an adapter that echoes what it sends: every byte the program writes "
               "comes back to it once, before any reply."));
    const QCommandLineOption anyLineOption(
            "any-line",
            tr("Every reader hears the port whatever its line speed, parity and stop bits."));
    // Line checking used to be asked for; scripts that still do get what they asked for.
    QCommandLineOption strictLineOption("strict-line");
    strictLineOption.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption factoryOption(
            "factory-readers",
            tr("Adds N readers fresh from the factory at address 95, only one of them powered; "
               "each power cycle powers the next one, and one given another address stays on."),
            "N");
    const QCommandLineOption listenOption(
            "listen",
            tr("Also serves the bus on TCP at HOST:PORT, raw, one client at a time, as a serial "
               "server does; the line stays at 115200 8N1. Port 0 takes a free one; the address "
               "is printed on the line after the device."),
            "HOST:PORT");
    const QCommandLineOption garbleOption(
            "garble",
            tr("Makes the reader at N send the line of its replies that starts with KEY as LINE "
               "instead, as a value garbled on the way: 0x5F:+G:+G=abc."),
            "N:KEY:LINE");
    const QCommandLineOption splitOption(
            "split-pause",
            tr("Sends every reply in two parts, MS milliseconds apart, as a serial server that "
               "passes a frame on in two network segments."),
            "MS");
    parser.addOptions({addressOption, modelOption, applyOption, linkOption, logOption, timingOption,
                       latencyOption, paceOption, echoOption, anyLineOption, strictLineOption,
                       factoryOption, listenOption, garbleOption, splitOption});
    parser.setApplicationDescription(
            tr("Simulated card readers on a pseudo-terminal.") + QStringLiteral("\n\n")
            + tr("A reader takes up a new address or line settings only when its power is cut: "
                 "send SIGUSR1 to the simulator to power-cycle every reader.")
            + QStringLiteral("\n\n")
            + tr("A reader hears the program only while the port is set to the reader's own "
                 "line speed, parity and stop bits, as on a real wire. A pseudo-terminal keeps "
                 "only whether the parity is odd, so even parity and none are not told apart, "
                 "and one and a half stop bits count as two."));
    // Handles --help and --version and quits on unknown options before any value is read.
    parser.process(app);

    if (parser.isSet(latencyOption)
        && !parseCount(parser.value(latencyOption), 60000, &options.latencyMs)) {
        fail(tr("invalid latency: %1").arg(parser.value(latencyOption)));
        return false;
    }
    if (parser.isSet(splitOption)
        && !parseCount(parser.value(splitOption), 60000, &options.splitPauseMs)) {
        fail(tr("invalid pause: %1").arg(parser.value(splitOption)));
        return false;
    }
    if (parser.isSet(factoryOption)
        && !parseCount(parser.value(factoryOption), 254, &options.factoryReaders)) {
        fail(tr("invalid number of factory readers: %1").arg(parser.value(factoryOption)));
        return false;
    }
    options.listening = parser.isSet(listenOption);
    if (options.listening
        && !BusListener::parseAddress(parser.value(listenOption), &options.listenAddress,
                                      &options.listenPort)) {
        fail(tr("invalid listen address: %1").arg(parser.value(listenOption)));
        return false;
    }
    options.paced = parser.isSet(paceOption);
    options.echoing = parser.isSet(echoOption);
    // `--strict-line` matters only here: since checking is already the default, its only effect is
    // this refusal.
    if (parser.isSet(anyLineOption) && parser.isSet(strictLineOption)) {
        fail(tr("--any-line and --strict-line cannot be given together"));
        return false;
    }
    options.lineChecked = !parser.isSet(anyLineOption);

    for (const QString &text : parser.values(addressOption)) {
        uint8_t address = 0;
        // Addresses are parsed before models, commands and garbles, which must name one of them.
        if (!parseReaderAddress(text, &address) || options.addresses.contains(address)) {
            fail(tr("invalid or repeated address: %1").arg(text));
            return false;
        }
        options.addresses.append(address);
    }
    // Two powered readers on one address would answer over each other.
    if (options.factoryReaders > 0 && options.addresses.contains(ReaderBus::FactoryAddress)) {
        fail(tr("address %1 is taken by the factory readers").arg(ReaderBus::FactoryAddress));
        return false;
    }
    // With neither addresses nor factory readers, the bus gets a single reader at the factory
    // address.
    if (options.addresses.isEmpty() && options.factoryReaders == 0)
        options.addresses.append(ReaderBus::FactoryAddress);
    for (const QString &text : parser.values(modelOption)) {
        if (!parseModel(text, options)) {
            fail(tr("invalid model: %1").arg(text));
            return false;
        }
    }
    // Checked after all models are parsed, against the finished address list.
    for (uint8_t address : options.models.keys()) {
        if (!options.addresses.contains(address)) {
            fail(tr("no reader at address %1 for its model").arg(address));
            return false;
        }
    }
    for (const QString &text : parser.values(applyOption)) {
        // `last()` is reached only after `parseCommand` has appended, as || stops at its failure.
        if (!parseCommand(text, options)
            || !options.addresses.contains(options.commands.last().first)) {
            fail(tr("invalid command or no reader for it: %1").arg(text));
            return false;
        }
    }
    for (const QString &text : parser.values(garbleOption)) {
        if (!parseGarble(text, options)) {
            fail(tr("invalid garbled line: %1").arg(text));
            return false;
        }
    }
    for (uint8_t address : options.garbledLines.keys()) {
        if (!options.addresses.contains(address)) {
            fail(tr("no reader at address %1 for its garbled line").arg(address));
            return false;
        }
    }
    // An option not given yields an empty path, which `main` reads as not asked for.
    options.linkPath = parser.value(linkOption);
    options.logPath = parser.value(logOption);
    options.timingPath = parser.value(timingOption);
    return true;
}

// Replaces an earlier symlink at `path`, but never a file or folder that is not one.
bool makeLink(const QString &path, const QString &target)
{
    const QByteArray linkName = QFile::encodeName(path);
    struct stat info
    {
    };
    // lstat does not follow a link, so the check sees the link itself; a path that does not exist
    // goes straight to symlink.
    if (lstat(linkName.constData(), &info) == 0) {
        if (!S_ISLNK(info.st_mode) || unlink(linkName.constData()) != 0)
            return false;
    }
    // Fails if a file appeared at the path since the unlink, rather than overwriting it.
    return symlink(QFile::encodeName(target).constData(), linkName.constData()) == 0;
}

// Each command goes to its reader as if it had come over the bus, so it is checked just as
// strictly; nothing of a refused one is kept.
bool applyCommands(const ReaderBus &bus, const SimOptions &options)
{
    for (const auto &command : options.commands) {
        // The address passed `parseOptions` and its reader was added before this runs. A missing
        // reply counts as a refusal, as does one without the trailing "OK\r\n".
        const std::optional<QByteArray> reply = bus.reader(command.first)->handle(command.second);
        if (!reply || !reply->endsWith("OK\r\n")) {
            fail(tr("the reader at %1 refused %2")
                         .arg(QString::number(command.first), QString::fromLatin1(command.second)));
            return false;
        }
    }
    return true;
}

void removeLink(const QString &path, const QString &target)
{
    // Only our own link: another simulator may have taken the name over meanwhile.
    if (QFile::symLinkTarget(path) == target)
        unlink(QFile::encodeName(path).constData());
}

bool makeBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    // Cleared after opening, so QFile's later writes wait for room in a pipe instead of failing
    // with EAGAIN.
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Received commands can carry reader keys, so the log is readable by its owner only. The path
// may lie in a folder others can write to: a symbolic link there is refused rather than
// followed, and a file that is not a plain one of our own is neither emptied nor chmodded.
bool openLog(const QString &path, QFile &log)
{
    // Non-blocking, so a FIFO with no reader fails here instead of hanging the start.
    const int fd
            = ::open(QFile::encodeName(path).constData(),
                     O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    // A second name of the file may be someone else's way of reaching one of ours.
    const bool ours = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()
            && info.st_nlink == 1;
    // The checks run before ftruncate and fchmod, so a file that fails them is left untouched. On
    // success QFile owns the descriptor through AutoCloseHandle; on any failure it is closed here.
    if (!ours || !makeBlocking(fd) || ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0
        || !log.open(fd, QIODevice::WriteOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Control characters in the payload are written as \xHH, so a frame stays on one line.
QString printable(const QByteArray &payload)
{
    QString text;
    for (char c : payload) {
        const uchar byte = uchar(c);
        if (byte < 0x20 || byte == 0x7F)
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        else
            text += QChar(byte);
    }
    return text;
}

QString logLine(const UARTMessage &frame)
{
    // The frame is encoded again by FrameCodec, so the log shows its bytes as upper-case hex pairs
    // separated by spaces, then a tab, then the readable payload.
    const QByteArray hex = FrameCodec::encode(frame.addr, frame.data).toHex(' ').toUpper();
    return QString::fromLatin1(hex) + QLatin1Char('\t') + printable(frame.data) + QLatin1Char('\n');
}

// The same clock as other processes' CLOCK_MONOTONIC, so a benchmark can set these stamps
// against the moment it started a program.
qint64 monotonicMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12000000 + 345678 = 12345678 µs.
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// "<µs>\tRX\t<payload>" when a frame has arrived, "<µs>\tTX\t<bytes>" when the line has
// nothing more to send, with the number of bytes that left since the last such line.
void writeTiming(QFile &timing, const QString &event)
{
    const QString line = QString::number(monotonicMicroseconds()) + QLatin1Char('\t') + event;
    timing.write(line.toUtf8() + '\n');
    // Flushed per line, so a script reading the file sees each stamp while the simulator runs.
    timing.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Set before `parseOptions`, so `--version` and every `fail` message carry the name.
    QCoreApplication::setApplicationName(QStringLiteral("tagvane-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAGVANE_VERSION));

    SimOptions options;
    if (!parseOptions(app, options))
        return 1;

    SignalWatcher watcher {SIGTERM, SIGINT};
    // A script cuts the readers' power from outside with SIGUSR1.
    SignalWatcher powerCycle {SIGUSR1};
    ReaderBus bus;
    if (!watcher.isWatching() || !powerCycle.isWatching() || !bus.start()) {
        fail(tr("cannot open a pseudo-terminal"));
        return 1;
    }
    // Bus settings come before the readers are added.
    bus.setPaced(options.paced);
    bus.setEchoing(options.echoing);
    bus.setLineChecked(options.lineChecked);
    for (uint8_t address : qAsConst(options.addresses))
        bus.addReader(address, options.models.value(address, SimulatedReader::Classic));
    // Commands run before the factory readers exist, and only reach addressed readers, whose
    // addresses `parseOptions` checked.
    if (!applyCommands(bus, options))
        return 1;
    bus.addFactoryReaders(options.factoryReaders);
    // This also covers the factory readers. They get no garbled lines, because garbles must name
    // an address in `options.addresses`, and the factory address is refused there when factory
    // readers are asked for.
    for (SimulatedReader *reader : bus.readers()) {
        reader->setLatencyMs(options.latencyMs);
        ReaderFaults faults = reader->faults();
        faults.splitPauseMs = options.splitPauseMs;
        faults.garbledLines = options.garbledLines.value(reader->address());
        reader->setFaults(faults);
        // The applied commands are the configuration the reader was switched on with.
        reader->powerCycle();
    }
    // From here on, SIGUSR1 cuts the power of the whole bus, so readers take up new addresses or
    // line settings.
    QObject::connect(&powerCycle, &SignalWatcher::signalled, &bus, &ReaderBus::powerCycle);

    // Connected before the log, so that writing the log does not delay the stamp.
    QFile timing;
    if (!options.timingPath.isEmpty()) {
        if (!openLog(options.timingPath, timing)) {
            fail(tr("cannot write the timing log %1").arg(options.timingPath));
            return 1;
        }
        // `&timing` is the context object, so these connections end when the QFile goes at the end
        // of `main`.
        QObject::connect(&bus, &ReaderBus::frameReceived, &timing,
                         [&timing](const UARTMessage &frame) {
                             writeTiming(timing, QStringLiteral("RX\t") + printable(frame.data));
                         });
        QObject::connect(&bus, &ReaderBus::transmitted, &timing, [&timing](int bytes) {
            writeTiming(timing, QStringLiteral("TX\t") + QString::number(bytes));
        });
    }
    QFile log;
    if (!options.logPath.isEmpty()) {
        if (!openLog(options.logPath, log)) {
            fail(tr("cannot write the log %1").arg(options.logPath));
            return 1;
        }
        // Each frame is written and flushed at once, one line per frame.
        QObject::connect(&bus, &ReaderBus::frameReceived, &log, [&log](const UARTMessage &frame) {
            log.write(logLine(frame).toUtf8());
            log.flush();
        });
    }
    // A failed link ends the run before anything is printed, so a script waiting for the device
    // path sees none.
    if (!options.linkPath.isEmpty() && !makeLink(options.linkPath, bus.devicePath())) {
        fail(tr("cannot make the link %1").arg(options.linkPath));
        return 1;
    }

    BusListener listener;
    // The listener opens the device path like any other client of the pseudo-terminal, so it must
    // come after `bus.start`.
    if (options.listening
        && !listener.listen(bus.devicePath(), options.listenAddress, options.listenPort)) {
        fail(tr("cannot listen on %1").arg(options.listenAddress.toString()));
        return 1;
    }

    QTextStream out(stdout);
    // Printed only once every option has been set up, so a script that waits for this line can
    // start at once; Qt::endl flushes it.
    out << bus.devicePath() << Qt::endl;
    if (options.listening) {
        // An IPv6 host is bracketed, matching the form `parseAddress` takes. `listener.port()`
        // shows the port actually taken when 0 was asked for.
        const QString host = options.listenAddress.protocol() == QAbstractSocket::IPv6Protocol
                ? QLatin1Char('[') + options.listenAddress.toString() + QLatin1Char(']')
                : options.listenAddress.toString();
        out << "tcp://" << host << ':' << listener.port() << Qt::endl;
    }
    QObject::connect(&watcher, &SignalWatcher::signalled, &app, &QCoreApplication::quit);
    const int result = app.exec();
    // Reached after SIGTERM or SIGINT ends the loop; `removeLink` leaves alone a link that now
    // points elsewhere.
    if (!options.linkPath.isEmpty())
        removeLink(options.linkPath, bus.devicePath());
    return result;
}
