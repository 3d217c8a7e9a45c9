/*
 * Checks the built .deb by unpacking it and looking at what it holds. initTestCase finds the file
 * by the machine's dpkg architecture and extracts it with dpkg -x into a temporary root; if any
 * dpkg tool is absent, every test is skipped. The deb and root members are set there once and
 * shared by all tests. Control fields are read through field(), which runs dpkg-deb once per
 * query. The other tests check files under the root, run the unpacked programs, render their
 * manual pages with man and source the bash completion in a bare bash.
 */
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A run counts as finished only on a normal exit within the time limit, so a crash or a timeout
// fails a test that checks finished, whatever exitCode holds.
struct RunResult
{
    bool finished = false;
    int exitCode = -1;
    // Standard output and standard error together, because run merges the channels.
    QString output;
};

// Waits up to timeoutMs, 60 s by default. exitCode is read even when the program has not finished,
// so callers check finished first; field() is the only caller that checks exitCode alone.
RunResult run(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    RunResult result;
    result.finished
            = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    // Everything the program wrote, read after it has ended; with merged channels, error messages
    // reach the failure text of QVERIFY2.
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// Gives an empty string when the file can't be opened, so a missing file shows up as a failed
// match or an empty licence rather than as an error. Text mode turns CRLF into LF.
QString fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The first capture of `pattern` in `text`, or an empty string.
QString captured(const QString &text, const QString &pattern)
{
    // With MultilineOption, ^ and $ match at each line. A failed match captures an empty string,
    // which trimmed() keeps empty.
    return QRegularExpression(pattern, QRegularExpression::MultilineOption)
            .match(text)
            .captured(1)
            .trimmed();
}

} // namespace

// Checks the Debian package that the test package_deb made from this build tree with cpack, as
// scripts/package does: its control fields and contents, and the programs started from a root it
// was unpacked into.
class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void controlFields_data();
    void controlFields();
    void dependenciesComeFromTheBinaries();
    void contents_data();
    void contents();
    void copyrightNamesTheProjectLicence();
    void programsRunFromTheUnpackedRoot_data();
    void programsRunFromTheUnpackedRoot();
    void manualPagesRead_data();
    void manualPagesRead();
    void completionIsSetWhenSourced();

private:
    QString field(const QString &name) const;

    // Holds the unpacked root and is removed, with all it holds, when the test object is
    // destroyed.
    QTemporaryDir work;
    QString deb;
    QString root;
};

void TestPackage::initTestCase()
{
    TestSupport::isolateSettings();
    // A missing tool skips the whole test case, because QSKIP in initTestCase skips every test.
    for (const char *tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is missing (package dpkg-dev): run scripts/setup")
                                     .arg(QString::fromLatin1(tool))));
    }
    QVERIFY(work.isValid());

    const RunResult arch = run(QStringLiteral("dpkg"), {"--print-architecture"});
    QVERIFY2(arch.finished && arch.exitCode == 0, qPrintable(arch.output));
    const QDir packages(QStringLiteral(TAGVANE_PACKAGE_DIR));
    // The architecture is part of the file name: on amd64 it is tagvanecfg_1.2.2_amd64.deb.
    // trimmed() drops the newline that dpkg prints.
    deb = packages.filePath(QStringLiteral("tagvanecfg_1.2.2_%1.deb").arg(arch.output.trimmed()));
    // On failure, the message lists the files that are in the package directory.
    QVERIFY2(QFile::exists(deb),
             qPrintable(QStringLiteral("no %1 (ctest makes it in the test package_deb first): %2")
                                .arg(deb, packages.entryList(QDir::Files).join(' '))));

    root = work.filePath(QStringLiteral("root"));
    // dpkg -x only extracts the files, so nothing is installed and no root rights are needed.
    const RunResult extract = run(QStringLiteral("dpkg"), {"-x", deb, root});
    QVERIFY2(extract.finished && extract.exitCode == 0, qPrintable(extract.output));
}

QString TestPackage::field(const QString &name) const
{
    // A non-zero exit gives an empty string; without this check, the merged error text would be
    // taken as the field's value.
    const RunResult result = run(QStringLiteral("dpkg-deb"), {"--field", deb, name});
    return result.exitCode == 0 ? result.output.trimmed() : QString();
}

void TestPackage::controlFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");

    // controlFields matches without anchors, so the rows with ^ and $ need the whole value;
    // "dialout" only has to appear somewhere.
    QTest::newRow("package") << "Package"
                             << "^tagvanecfg$";
    QTest::newRow("version") << "Version"
                             << "^1\\.2\\.2$";
    QTest::newRow("section") << "Section"
                             << "^electronics$";
    QTest::newRow("homepage") << "Homepage"
                              << "^https://";
    // Must be "Name <user@host>" with exactly one @ and no spaces in the address.
    QTest::newRow("maintainer") << "Maintainer"
                                << "^[^<>]+ <[^@<>\\s]+@[^@<>\\s]+>$";
    // A user who starts the program without access to the port is told why in the package.
    QTest::newRow("dialout hint") << "Description"
                                  << "dialout";
    // The first line of Description is the synopsis, and dpkg-deb prints the lines after it with a
    // leading space. The lookahead fails when the first of those lines repeats the synopsis
    // exactly: "Set tags\n Set tags\n" fails, "Set tags\n Reads and writes…" passes. The synopsis
    // may have at most 80 characters.
    QTest::newRow("synopsis stated once") << "Description"
                                          << "^([^\\n]{1,80})\\n (?!\\1\\n)";
}

void TestPackage::controlFields()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);

    // A field that is missing or unreadable gives an empty value, which fails every row.
    const QString value = field(name);
    QVERIFY2(QRegularExpression(pattern).match(value).hasMatch(),
             qPrintable(name + QStringLiteral(": ") + value));
}

// dpkg-shlibdeps names the libraries each program links, with the versions the build saw: the
// Qt the build used, the serial port module and the C++ runtime.
void TestPackage::dependenciesComeFromTheBinaries()
{
    const QString depends = field(QStringLiteral("Depends"));
    // The Qt major version the build compiled against; for 6 the names are libqt6core,
    // libqt6serialport and libqt6widgets.
    const QString qt = QString::number(QT_VERSION_MAJOR);
    for (const QString &library :
         {QStringLiteral("libqt%1core").arg(qt), QStringLiteral("libqt%1serialport").arg(qt),
          QStringLiteral("libqt%1widgets").arg(qt), QStringLiteral("libstdc++6"),
          QStringLiteral("libc6")}) {
        // Each library must start an entry, at the start or after ", ", and have a versioned
        // bound. The name may carry any suffix before that bound: "libc6 (>= 2.34)" and
        // "libqt6core6 (>= 6.2.0)" both match.
        const QString pattern = QStringLiteral("(^|, )%1[^,]* \\(>= [^)]+\\)")
                                        .arg(QRegularExpression::escape(library));
        QVERIFY2(QRegularExpression(pattern).match(depends).hasMatch(),
                 qPrintable(library + QStringLiteral(" in ") + depends));
    }
    // Rules out the other Qt major version: when building with Qt 6, any "libqt5" fails the test,
    // and when building with Qt 5, any "libqt6" does.
    QVERIFY2(!depends.contains(QStringLiteral("libqt%1").arg(QT_VERSION_MAJOR == 5 ? 6 : 5)),
             qPrintable(depends));
}

void TestPackage::contents_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    // The executable column requires the programs to carry an execute bit and every other file to
    // lack it.
    QTest::newRow("program") << "usr/bin/tagvanecfg" << true;
    QTest::newRow("command-line tool") << "usr/bin/tagvanectl" << true;
    QTest::newRow("simulator") << "usr/bin/tagvane-sim" << true;
    QTest::newRow("desktop entry")
            << "usr/share/applications/com.kestova.TagvaneCfg.desktop" << false;
    QTest::newRow("metainfo") << "usr/share/metainfo/com.kestova.TagvaneCfg.metainfo.xml" << false;
    QTest::newRow("icon") << "usr/share/icons/hicolor/48x48/apps/tagvanecfg.png" << false;
    QTest::newRow("scalable icon")
            << "usr/share/icons/hicolor/scalable/apps/tagvanecfg.svg" << false;
    QTest::newRow("copyright") << "usr/share/doc/tagvanecfg/copyright" << false;
    QTest::newRow("changelog") << "usr/share/doc/tagvanecfg/changelog.gz" << false;
    // The manual pages send the reader there.
    QTest::newRow("configuration file format")
            << "usr/share/doc/tagvanecfg/configuration-file.md" << false;
    QTest::newRow("JSON output") << "usr/share/doc/tagvanecfg/tagvanectl-json.md" << false;
    QTest::newRow("site file format") << "usr/share/doc/tagvanecfg/site-file.md" << false;
    QTest::newRow("bash completion") << "usr/share/bash-completion/completions/tagvanectl" << false;
    // Gives rows named like "manual page tagvanectl".
    for (const char *program : {"tagvanecfg", "tagvanectl", "tagvane-sim"}) {
        QTest::addRow("manual page %s", program)
                << QStringLiteral("usr/share/man/man1/%1.1.gz").arg(QLatin1String(program))
                << false;
    }
}

void TestPackage::contents()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);

    const QFileInfo info(QDir(root).filePath(path));
    // An empty file fails the same way as a missing one.
    QVERIFY2(info.isFile() && info.size() > 0, qPrintable(info.filePath()));
    QCOMPARE(info.isExecutable(), executable);
}

// The owner decides the licence; the package repeats the one the AppStream data states.
void TestPackage::copyrightNamesTheProjectLicence()
{
    // The licence is read from the source tree, not from the package, so the two must agree.
    const QString metainfo
            = fileText(TAGVANE_SOURCE_DIR "/resources/desktop/com.kestova.TagvaneCfg.metainfo.xml");
    // The text between <project_license> and the next '<', trimmed.
    const QString licence = captured(metainfo, QStringLiteral("<project_license>([^<]+)<"));
    QVERIFY(!licence.isEmpty());

    const QString copyright = fileText(QDir(root).filePath("usr/share/doc/tagvanecfg/copyright"));
    const QStringList licences = copyright.split(QLatin1Char('\n'))
                                         .filter(QRegularExpression(QStringLiteral("^License:")));
    QVERIFY(!licences.isEmpty());
    for (const QString &line : licences)
        QCOMPARE(line.mid(int(qstrlen("License:"))).trimmed(), licence);
}

void TestPackage::programsRunFromTheUnpackedRoot_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");

    QTest::newRow("tagvanecfg --version") << "tagvanecfg"
                                          << "--version"
                                          << "TagvaneCfg 1.2.2";
    QTest::newRow("tagvanectl --help") << "tagvanectl"
                                       << "--help"
                                       << "Usage:";
    QTest::newRow("tagvane-sim --version") << "tagvane-sim"
                                           << "--version"
                                           << "tagvane-sim 1.2.2";
}

// The unpacked programs find Qt on the system by themselves, away from the build tree.
void TestPackage::programsRunFromTheUnpackedRoot()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, expected);

    // The program runs from root/usr/bin with one option and the environment of the test.
    const RunResult result = run(QDir(root).filePath("usr/bin/" + program), {option});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The expected text only has to appear somewhere in the merged output.
    QVERIFY2(result.output.contains(expected), qPrintable(result.output));
}

void TestPackage::manualPagesRead_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("sections");

    QTest::newRow("tagvanectl") << "tagvanectl" << QStringList {"EXIT STATUS", "EXAMPLES", "FILES"};
    QTest::newRow("tagvanecfg") << "tagvanecfg" << QStringList {"EXAMPLES", "FILES"};
    QTest::newRow("tagvane-sim") << "tagvane-sim" << QStringList {"EXAMPLES"};
}

// What `man tagvanectl` shows once the package is installed.
void TestPackage::manualPagesRead()
{
    QFETCH(QString, program);
    QFETCH(QStringList, sections);
    // Skips only this test, unlike the dpkg checks in initTestCase.
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        QSKIP("man is missing (package man-db): run scripts/setup");

    const QString page
            = QDir(root).filePath(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(program));
    // man -l renders a local file, gzip-compressed pages included, without looking in the system's
    // manual path.
    const RunResult result = run(QStringLiteral("man"), {"-l", page});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The page header names the program in capitals with its section, such as TAGVANECTL(1).
    QVERIFY2(result.output.contains(program.toUpper() + QStringLiteral("(1)")),
             qPrintable(result.output));
    for (const QString &name : sections) {
        // A heading counts only at the start of a line, followed by an indented or blank line, so
        // a word in the running text does not match.
        QVERIFY2(QRegularExpression(QStringLiteral("^%1\\n\\s").arg(name),
                                    QRegularExpression::MultilineOption)
                         .match(result.output)
                         .hasMatch(),
                 qPrintable(name + QStringLiteral(" in\n") + result.output));
    }
}

// Where bash-completion finds it by the command's name, loaded the first time Tab is pressed.
void TestPackage::completionIsSetWhenSourced()
{
    const QString file = QDir(root).filePath("usr/share/bash-completion/completions/tagvanectl");
    // With -c, "bash" becomes $0 and the file becomes $1, so the path is passed as an argument and
    // is never part of the script. --norc keeps the user's startup files out. complete -p fails
    // when no completion is set, so && makes the exit code non-zero.
    const RunResult result
            = run(QStringLiteral("bash"),
                  {"--norc", "-c", "source \"$1\" && complete -p tagvanectl", "bash", file});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The completion must be set through the shell function _tagvanectl.
    QVERIFY2(result.output.contains("-F _tagvanectl tagvanectl"), qPrintable(result.output));
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
