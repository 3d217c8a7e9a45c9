#include "startup.h"

#include "connectfailuretext.h"
#include "connectionoptions.h"
#include "connectionsettings.h"
#include "display.h"
#include "networkport.h"
#include "networkportchoice.h"
#include "portdiagnosis.h"
#include "portsettings.h"
#include "qmaterialicon.h"
#include "signalwatcher.h"
#include "tagvaneconfig.h"
#include "theme.h"
#include "translators.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

constexpr int StartFailure = 1;
// Ending on request is no failure: a script that stops us gets 0, as after File > Exit.
constexpr int EndedOnRequest = 0;
const QString LanguageKey = QStringLiteral("UI/Language");
const QString LastPortKey = QStringLiteral("Connection/LastPort");
// A device names itself: a description that long is no use in a list, and may be garbage.
constexpr int MaxDeviceTextLength = 60;
// Lets test runs shorten the half second the connection sequence gives each silent address;
// it can only shorten it, so a stray value never makes a scan hang.
const char ScanMarginVariable[] = "TAGVANE_TEST_SCAN_MARGIN_MS";
constexpr int LinkWaitMarginMs = 500;

QString tr(const char *text)
{
    return QCoreApplication::translate("Main", text);
}

void identifyApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("kestova.com"));
    QCoreApplication::setApplicationName(QStringLiteral("TagvaneCfg"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAGVANE_VERSION));
    // Qt plug-ins shipped beside the program are found without any environment set up.
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
}

struct ProgramOptions
{
    QCommandLineOption language {{QStringLiteral("l"), QStringLiteral("lang")},
                                 QStringLiteral("Set UI language to <lang>."),
                                 QStringLiteral("lang")};
    QCommandLineOption device {{QStringLiteral("d"), QStringLiteral("device")},
                               QStringLiteral("Serial port name or device path (default: ask)."),
                               QStringLiteral("port")};
};

void addOptions(QCommandLineParser &parser, const ProgramOptions &options)
{
    parser.addVersionOption();
    parser.addHelpOption();
    addConnectionOptions(parser);
    addThemeOptions(&parser);
    parser.addOption(options.language);
    parser.addOption(options.device);
}

// The option's value is kept as typed; installTranslators decides what it may be used for.
// Without the option nothing is stored: a language the user never chose must not outlive a
// change of the system's locale.
void settleLanguage(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    if (parser.isSet(option))
        QSettings().setValue(LanguageKey, parser.value(option));
}

// The box is as wide as its short title needs; a reason with a path and a command in it would
// be broken after every few words. Wide enough for its longest line, up to a comfortable
// reading width, from where it wraps.
int readableWidth(const QFontMetrics &metrics, const QString &text)
{
    constexpr int ReadingColumns = 60;
    int widest = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return std::min(widest, metrics.averageCharWidth() * ReadingColumns);
}

// Every start-up box shows text from outside (options as typed, port names, the name of the
// program holding a port): never as markup, whatever it looks like. The reason goes where it
// is read without a further click, and can be selected to copy a command from it.
void tellUser(QWidget &window, QMessageBox::Icon icon, const QString &text,
              const QString &reason = QString())
{
    QMessageBox box(icon, tr("Tagvane"), text, QMessageBox::Ok, &window);
    box.setTextFormat(Qt::PlainText);
    if (!reason.isEmpty()) {
        box.setInformativeText(reason);
        if (auto label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setMinimumWidth(readableWidth(label->fontMetrics(), reason));
        }
    }
    box.exec();
}

// Control characters would break the entry's line; a text longer than a list can show is cut.
QString deviceText(const QString &text)
{
    QString shown;
    for (const QChar c : text)
        shown.append(c.category() == QChar::Other_Control ? QLatin1Char(' ') : c);
    shown = shown.simplified();
    if (shown.size() > MaxDeviceTextLength)
        shown = shown.left(MaxDeviceTextLength - 1) + QChar(0x2026);
    return shown;
}

// A port given with --device: a name the system lists or the absolute path of a device file
// (pseudo-terminals and other virtual ports are never listed). Listed names carry no folder,
// so a path is checked on its own: listing the ports costs more than the rest of the start-up.
bool isUsablePort(const QString &port)
{
    if (QFileInfo(port).isAbsolute())
        return isDevicePath(port);
    return availablePortNames().contains(port);
}

bool choosePortFromCommandLine(TagvaneConfig &window, const QString &given, QString &port)
{
    // A network port is looked for only when it is opened; here it need only be well-formed.
    if (NetworkPort::isNetworkName(given)) {
        NetworkPort address;
        QString error;
        if (!NetworkPort::parse(given, &address, &error)) {
            tellUser(window, QMessageBox::Warning, tr("Serial port %1 not found").arg(given),
                     error);
            return false;
        }
        port = given;
        return true;
    }
    if (!isUsablePort(given)) {
        tellUser(window, QMessageBox::Warning, tr("Serial port %1 not found").arg(given),
                 describePortOpenFailure(given, QSerialPort::DeviceNotFoundError));
        return false;
    }
    port = given;
    return true;
}

std::function<QList<ListedPort>()> &portLister()
{
    static std::function<QList<ListedPort>()> lister;
    return lister;
}

QList<ListedPort> localPorts()
{
    if (portLister())
        return portLister()();
    QList<ListedPort> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        ports.append({info.portName(),
                      portChoiceText(info.portName(), info.description(), info.manufacturer(),
                                     info.serialNumber())});
    }
    return ports;
}

// A serial server on the network that was used before counts as a port at hand; a new one is
// named in the choice, or with --device, which the box says when there is nothing to choose.
bool askForPort(TagvaneConfig &window, QString &port)
{
    const PortOffer offer = offerPorts(localPorts(), NetworkPortChoice::recentPorts());
    if (offer.names.isEmpty()) {
        tellUser(window, QMessageBox::Critical, tr("No serial ports detected"),
                 tr("A serial server on the network is reached with --device "
                    "rfc2217://host:port or tcp://host:port."));
        return false;
    }
    if (!offer.ask) {
        port = offer.names.constFirst();
        return true;
    }
    if (!choosePort(&window, offer.names, offer.entries, port))
        return false;
    return !port.isEmpty() || NetworkPortChoice::ask(&window, port);
}

void applyScanMargin(TagvaneConfig &window)
{
    bool ok = false;
    const int margin = qEnvironmentVariableIntValue(ScanMarginVariable, &ok);
    if (ok && margin >= 0 && margin < LinkWaitMarginMs)
        window.setScanWait(-1, margin);
}

int connectAndRun(TagvaneConfig &window, const QCommandLineParser &parser,
                  const QCommandLineOption &device)
{
    QString port;
    if (parser.isSet(device)) {
        if (!choosePortFromCommandLine(window, parser.value(device), port))
            return StartFailure;
    } else if (!askForPort(window, port)) {
        return window.quitRequested() ? EndedOnRequest : StartFailure;
    }

    window.show();

    QString error;
    if (!applyConnectionOptions(parser, error)) {
        tellUser(window, QMessageBox::Warning, error);
        return StartFailure;
    }
    // Ending is the default; the window without a reader is what a technician looking for a
    // lost reader wants.
    const auto offerWindowWithoutReader = [&window](const QString &text, const QString &reason) {
        QMessageBox box(QMessageBox::Critical, tr("Tagvane"), text, QMessageBox::NoButton, &window);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(reason + QStringLiteral("\n\n")
                               + tr("The window can open without a reader: scan the bus or find "
                                    "a lost reader from its Readers panel."));
        if (auto label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setMinimumWidth(readableWidth(label->fontMetrics(), reason));
        }
        QPushButton *open = box.addButton(tr("&Open Without a Reader"), QMessageBox::AcceptRole);
        QPushButton *exit = box.addButton(tr("E&xit"), QMessageBox::RejectRole);
        box.setDefaultButton(exit);
        box.setEscapeButton(exit);
        box.exec();
        return box.clickedButton() == open;
    };
    // The connection runs inside the application's loop: nothing of it waits but by signals.
    bool connected = false;
    const QMetaObject::Connection started
            = QObject::connect(&window, &TagvaneConfig::connectFinished, &window, [&](bool ok) {
                  connected = ok;
                  if (ok || window.quitRequested()) {
                      if (window.quitRequested())
                          QCoreApplication::exit(EndedOnRequest);
                      return;
                  }
                  const ConnectFailure &failure = window.connectFailure();
                  // The port is fine and the bus silent: a lone lost reader can still be found
                  // from the window's readers panel.
                  const bool busSilent = failure.reason == ConnectFailure::NoReply
                          || failure.reason == ConnectFailure::NothingFound
                          || failure.reason == ConnectFailure::ScanAborted;
                  if (!busSilent
                      || !offerWindowWithoutReader(tr("Connection failed"),
                                                   connectFailureText(failure))) {
                      if (!busSilent)
                          tellUser(window, QMessageBox::Critical, tr("Connection failed"),
                                   connectFailureText(failure));
                      QCoreApplication::exit(StartFailure);
                      return;
                  }
                  window.openWithoutReader(port);
              });
    const QMetaObject::Connection readerless = QObject::connect(
            &window, &TagvaneConfig::openedWithoutReader, &window, [&](bool opened) {
                connected = opened;
                if (opened)
                    return;
                tellUser(window, QMessageBox::Critical, tr("Connection failed"),
                         connectFailureText(window.connectFailure()));
                QCoreApplication::exit(StartFailure);
            });
    const bool options = hasConnectionOptions(parser);
    QTimer::singleShot(0, &window,
                       [&window, port, options] { window.startConnecting(port, options); });
    const int exitCode = QApplication::exec();
    QObject::disconnect(started);
    QObject::disconnect(readerless);
    if (!connected)
        return window.quitRequested() ? EndedOnRequest : exitCode;
    // Only now: writing the settings file syncs it to disk, which would hold up the replies of
    // the first read, already under way.
    QSettings().setValue(LastPortKey, port);
    NetworkPortChoice::remember(port);
    return exitCode;
}

// Without a display only the console is there: help and version are printed, anything else
// is refused in one line rather than by the abort of the window system.
int runWithoutDisplay(const QStringList &arguments)
{
    identifyApplication();
    QCommandLineParser parser;
    const ProgramOptions options;
    addOptions(parser, options);
    // Arguments meant for the window system (-platform xcb) are unknown here: help and version
    // are still honoured, the rest is refused below anyway.
    if (parser.parse(arguments))
        parser.process(arguments);
    else if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    else if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    QList<QTranslator *> translators = installTranslators(nullptr, QStringLiteral("lang"));
    const QString line
            = tr("%1: a graphical display is needed, and none is set (DISPLAY, WAYLAND_DISPLAY).")
                      .arg(QCoreApplication::applicationName());
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
    removeTranslators(translators);
    return StartFailure;
}

// Nothing of the window is drawn with OpenGL. On X, readying the first window for it loads
// the GL driver, which takes longer than the rest of the start-up put together; a user who
// wants it all the same sets the variable.
void skipOpenGL()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int runTagvane(int &argc, char **argv)
{
    if (!hasDisplay(argumentList(argc, argv), QProcessEnvironment::systemEnvironment())) {
        QCoreApplication console(argc, argv);
        return runWithoutDisplay(QCoreApplication::arguments());
    }
    skipOpenGL();
    QApplication application(argc, argv);
    return runStartup(QCoreApplication::arguments());
}

int runStartup(const QStringList &arguments)
{
    identifyApplication();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tagvaneconfig.ico")));

    QCommandLineParser parser;
    const ProgramOptions options;
    addOptions(parser, options);
    // Help, version and a bad command line end the process here, as Qt does it.
    parser.process(arguments);

    settleLanguage(parser, options.language);
    setupTheme(&parser, QString());
    QMaterialIcon::instance()->setDarkTheme(isDarkTheme());
    QList<QTranslator *> translators = installTranslators(nullptr, QStringLiteral("lang"));

    // Outlives the window, so a signal while the window is torn down cannot cut that short.
    SignalWatcher watcher {SIGTERM, SIGINT};
    auto window = std::make_unique<TagvaneConfig>();
    QObject::connect(&watcher, &SignalWatcher::signalled, window.get(),
                     &TagvaneConfig::requestQuit);
    applyScanMargin(*window);
    const int exitCode = connectAndRun(*window, parser, options.device);

    // The window goes first: its destructor closes the port and stores its geometry.
    window.reset();
    removeTranslators(translators);
    return exitCode;
}

QString portChoiceText(const QString &name, const QString &description, const QString &manufacturer,
                       const QString &serialNumber)
{
    QString text = name;
    const QString shownDescription = deviceText(description);
    if (!shownDescription.isEmpty())
        text += QStringLiteral(" \u2014 ") + shownDescription;
    QStringList origin;
    for (const QString &field : {manufacturer, serialNumber}) {
        const QString shown = deviceText(field);
        if (!shown.isEmpty())
            origin.append(shown);
    }
    if (!origin.isEmpty())
        text += QStringLiteral(" (") + origin.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

PortOffer offerPorts(const QList<ListedPort> &local, const QStringList &recentNetworkPorts)
{
    PortOffer offer;
    for (const ListedPort &listed : local) {
        offer.names.append(listed.name);
        offer.entries.append(listed.entry);
    }
    offer.names += recentNetworkPorts;
    offer.entries += recentNetworkPorts;
    offer.ask = offer.names.size() > 1;
    if (offer.ask) {
        offer.names.append(QString());
        offer.entries.append(tr("Network Port…"));
    }
    return offer;
}

void setPortLister(std::function<QList<ListedPort>()> lister)
{
    portLister() = std::move(lister);
}

int preselectedPort(const QStringList &names, const QString &lastPort)
{
    // A port given by its device path last time is listed under its bare name.
    const QString devicePrefix = QStringLiteral("/dev/");
    const QString name
            = lastPort.startsWith(devicePrefix) ? lastPort.mid(devicePrefix.size()) : lastPort;
    return qMax(0, names.indexOf(name));
}

bool choosePort(QWidget *parent, const QStringList &names, const QStringList &entries,
                QString &port)
{
    const int preselected = preselectedPort(names, QSettings().value(LastPortKey).toString());
    bool ok = false;
    const QString entry = QInputDialog::getItem(
            parent, tr("Tagvane"), tr("Select a serial device:"), entries, preselected, false, &ok);
    const int chosen = entries.indexOf(entry);
    if (!ok || chosen < 0 || chosen >= names.size())
        return false;
    port = names.at(chosen);
    return true;
}

QStringList availablePortNames()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names.append(info.portName());
    return names;
}
