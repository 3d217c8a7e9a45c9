#include "startup.h"

#include "connectionoptions.h"
#include "portsettings.h"
#include "qmaterialicon.h"
#include "tagvaneconfig.h"
#include "theme.h"
#include "translators.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QSerialPortInfo>
#include <QSettings>

#include <memory>


namespace {

constexpr int StartFailure = 1;
const QString LanguageKey = QStringLiteral("UI/Language");

void identifyApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("kestova.com"));
    QCoreApplication::setApplicationName(QStringLiteral("TagvaneCfg"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAGVANE_VERSION));
    // Qt plug-ins shipped beside the program are found without any environment set up.
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tagvaneconfig.ico")));
}

QCommandLineOption languageOption()
{
    return QCommandLineOption({QStringLiteral("l"), QStringLiteral("lang")},
                              QStringLiteral("Set UI language to <lang>."), QStringLiteral("lang"));
}

QCommandLineOption deviceOption()
{
    return QCommandLineOption({QStringLiteral("d"), QStringLiteral("device")},
                              QStringLiteral("Serial port name or device path (default: ask)."),
                              QStringLiteral("port"));
}

// The option's value is kept as typed; installTranslators decides what it may be used for.
void settleLanguage(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    QSettings settings;
    if (parser.isSet(option))
        settings.setValue(LanguageKey, parser.value(option));
    else if (!settings.contains(LanguageKey))
        settings.setValue(LanguageKey, QLocale::system().name());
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
    if (!isUsablePort(given)) {
        QMessageBox::warning(
                &window, QCoreApplication::translate("Main", "Tagvane"),
                QCoreApplication::translate("Main", "Serial port %1 not found").arg(given),
                QMessageBox::Ok);
        return false;
    }
    port = given;
    return true;
}

bool askForPort(TagvaneConfig &window, QString &port)
{
    const QStringList ports = availablePortNames();
    if (ports.isEmpty()) {
        QMessageBox::critical(&window, QCoreApplication::translate("Main", "Tagvane"),
                              QCoreApplication::translate("Main", "No serial ports detected"),
                              QMessageBox::Ok);
        return false;
    }
    if (ports.size() == 1) {
        port = ports.first();
        return true;
    }
    bool ok = false;
    port = QInputDialog::getItem(&window, QCoreApplication::translate("Main", "Tagvane"),
                                 QCoreApplication::translate("Main", "Select a serial device:"),
                                 ports, 0, false, &ok);
    return ok && !port.isEmpty();
}

int connectAndRun(TagvaneConfig &window, const QCommandLineParser &parser,
                  const QCommandLineOption &device)
{
    QString port;
    const bool chosen = parser.isSet(device)
            ? choosePortFromCommandLine(window, parser.value(device), port)
            : askForPort(window, port);
    if (!chosen)
        return StartFailure;

    window.show();

    QString error;
    if (!applyConnectionOptions(parser, error)) {
        QMessageBox::warning(&window, QCoreApplication::translate("Main", "Tagvane"), error,
                             QMessageBox::Ok);
        return StartFailure;
    }
    if (!window.connectDevice(port, hasConnectionOptions(parser))) {
        QMessageBox::critical(&window, QCoreApplication::translate("Main", "Tagvane"),
                              QCoreApplication::translate("Main", "Connection failed"),
                              QMessageBox::Ok);
        return StartFailure;
    }
    return QApplication::exec();
}

} // namespace

int runTagvane(int &argc, char **argv)
{
    QApplication application(argc, argv);
    return runStartup(QCoreApplication::arguments());
}

int runStartup(const QStringList &arguments)
{
    identifyApplication();

    QCommandLineParser parser;
    parser.addVersionOption();
    parser.addHelpOption();
    addConnectionOptions(parser);
    addThemeOptions(&parser);
    const QCommandLineOption language = languageOption();
    parser.addOption(language);
    const QCommandLineOption device = deviceOption();
    parser.addOption(device);
    // Help, version and a bad command line end the process here, as Qt does it.
    parser.process(arguments);

    settleLanguage(parser, language);
    setupTheme(&parser, QString());
    QMaterialIcon::instance()->setDarkTheme(isDarkTheme());
    QList<QTranslator *> translators = installTranslators(nullptr, QStringLiteral("lang"));

    auto window = std::make_unique<TagvaneConfig>();
    const int exitCode = connectAndRun(*window, parser, device);

    // The window goes first: its destructor closes the port and stores its geometry.
    window.reset();
    removeTranslators(translators);
    return exitCode;
}

QStringList availablePortNames()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names.append(info.portName());
    return names;
}
