/*
 * Installs the build tree into a fresh temporary prefix once, in initTestCase(), and then checks
 * only what landed under that prefix. Most slots pair a _data() method that fills rows with a body
 * that fetches them. The installed programs must start and print their version. The hicolor PNG
 * icons must load at their nominal size with alpha. The desktop entry's Exec and Icon keys must
 * resolve to installed files, and external validators must accept the entry, the metainfo and the
 * whole tree. Every path goes through installed(), so every check depends on the install step
 * having passed first.
 */
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Paths relative to the install prefix. Both the desktop-entry test and the validator rows use
// them through installed().
const QString DesktopEntry = QStringLiteral("share/applications/com.kestova.TagvaneCfg.desktop");
const QString Metainfo = QStringLiteral("share/metainfo/com.kestova.TagvaneCfg.metainfo.xml");

// finished is true only when the process exited normally within the time limit. Callers check it
// before trusting exitCode, which is read even after a crash or timeout.
struct RunResult
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Merges stdout and stderr, so the output printed on a failed check shows both streams in the
// order they arrived.
RunResult run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    RunResult result;
    result.finished
            = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    // After a timeout this holds only what was buffered so far.
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// The value of `key` in the main group of a desktop entry.
QString desktopValue(const QString &path, const QString &key)
{
    // An unreadable file gives an empty string, the same as a missing key, so callers see a failed
    // comparison rather than an error.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString prefix = key + QLatin1Char('=');
    // The first line that begins with "key=" wins, and group headers are not tracked, so the main
    // group's keys must come before any other group's. A localized line such as "Name[de]=..."
    // does not match the prefix "Name=".
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

} // namespace

// Installs the build tree into a temporary prefix, as a package would, and checks what a
// desktop needs from it.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void programsRun_data();
    void programsRun();
    void themeIcons_data();
    void themeIcons();
    void desktopEntryPointsAtInstalledFiles();
    void validatorsAccept_data();
    void validatorsAccept();

private:
    QString installed(const QString &relative) const { return prefix.filePath(relative); }

    // QTemporaryDir removes the tree when the test object goes, so each run installs into an empty
    // prefix.
    QTemporaryDir prefix;
};

void TestInstall::initTestCase()
{
    // A failure in initTestCase skips every test slot, so none of them runs against a missing
    // install.
    QVERIFY(prefix.isValid());
    const RunResult install = run(QStringLiteral(CMAKE_COMMAND),
                                  {"--install", TAGVANE_BUILD_DIR, "--prefix", prefix.path()});
    // The install's output is printed only when the install fails.
    QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.output));
}

void TestInstall::programsRun_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("version");

    // Each row holds a path under the prefix and the text that the --version output must contain.
    QTest::newRow("tagvanecfg") << "bin/tagvanecfg"
                                << "TagvaneCfg 1.2.2";
    QTest::newRow("tagvanectl") << "bin/tagvanectl"
                                << "tagvanectl 1.2.2";
    QTest::newRow("tagvane-sim") << "bin/tagvane-sim"
                                 << "tagvane-sim 1.2.2";
}

// The installed copies start on their own, away from the build tree.
void TestInstall::programsRun()
{
    QFETCH(QString, program);
    QFETCH(QString, version);

    const QFileInfo info(installed(program));
    // Checks the file first, so a missing program fails with its path rather than as a failed
    // start.
    QVERIFY2(info.isFile() && info.isExecutable(), qPrintable(info.filePath()));
    const RunResult result = run(info.filePath(), {"--version"});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // contains() allows other text around the version.
    QVERIFY2(result.output.contains(version), qPrintable(result.output));
}

void TestInstall::themeIcons_data()
{
    QTest::addColumn<int>("size");
    // Row names come out as, for example, "48x48".
    for (int size : {16, 22, 24, 32, 48, 96, 128})
        QTest::addRow("%dx%d", size, size) << size;
}

void TestInstall::themeIcons()
{
    QFETCH(int, size);

    // Both %1 markers take the same number, so a size of 48 gives ".../48x48/apps/tagvanecfg.png".
    const QString path
            = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/tagvanecfg.png").arg(size));
    // The PNG format is forced, so a file of another format under this name does not load.
    const QImage icon(path, "PNG");
    QVERIFY2(!icon.isNull(), qPrintable(path));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
}

void TestInstall::desktopEntryPointsAtInstalledFiles()
{
    const QString entry = installed(DesktopEntry);
    QCOMPARE(desktopValue(entry, "Name"), QString("Tagvane"));
    QCOMPARE(desktopValue(entry, "Categories"), QString("Utility;Electronics;"));
    // Exec is joined to bin/, so only a bare program name passes. An absolute path or a value with
    // arguments yields a path that is not an executable file.
    QVERIFY(QFileInfo(installed("bin/" + desktopValue(entry, "Exec"))).isExecutable());

    const QString icon = desktopValue(entry, "Icon");
    // The icon name from the entry must match a 48x48 PNG and a scalable SVG, and the SVG only has
    // to contain an "<svg" tag.
    QVERIFY(QFile::exists(installed("share/icons/hicolor/48x48/apps/" + icon + ".png")));
    QFile scalable(installed("share/icons/hicolor/scalable/apps/" + icon + ".svg"));
    QVERIFY2(scalable.open(QIODevice::ReadOnly), qPrintable(scalable.fileName()));
    QVERIFY(scalable.readAll().contains("<svg"));
}

void TestInstall::validatorsAccept_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("desktop entry")
            << "desktop-file-validate" << QStringList {installed(DesktopEntry)};
    // Validation runs with --no-net, so the check works offline.
    QTest::newRow("metainfo") << "appstreamcli"
                              << QStringList {"validate", "--no-net", installed(Metainfo)};
    // Also checks that the metainfo's launchable names the installed desktop entry.
    QTest::newRow("installed tree")
            << "appstreamcli" << QStringList {"validate-tree", "--no-net", prefix.path()};
}

void TestInstall::validatorsAccept()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);

    // findExecutable searches PATH. A missing tool fails the row rather than skipping it.
    const QString executable = QStandardPaths::findExecutable(tool);
    QVERIFY2(!executable.isEmpty(), qPrintable(tool + " is missing: run scripts/setup"));
    const RunResult result = run(executable, arguments);
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
