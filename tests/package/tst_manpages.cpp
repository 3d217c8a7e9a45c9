#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Standard output of a program that must end well, or nothing.
QString outputOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Plain ASCII hyphens and no pager; wide enough that no option line is broken.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The option lines of a --help, as "-d, --device <port>" or "--json".
QStringList helpOptions(const QString &help)
{
    const QRegularExpression line(QStringLiteral("^  ((?:-\\w, )?--[\\w-]+(?: <[^>]+>)?)"),
                                  QRegularExpression::MultilineOption);
    QStringList options;
    for (auto match = line.globalMatch(help); match.hasNext();)
        options << match.next().captured(1);
    return options;
}

// The text of one section of a rendered page, from its heading to the next one.
QString section(const QString &page, const QString &name)
{
    const QRegularExpression heading(
            QStringLiteral("^%1\\n((?:\\s.*\\n|\\n)*)").arg(QRegularExpression::escape(name)),
            QRegularExpression::MultilineOption);
    return heading.match(page).captured(1);
}

} // namespace

// The manual pages this build made from the programs' own help: every option the help lists,
// the sections that help has no place for, and nothing of the build tree.
class TestManPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageFollowsHelp_data();
    void pageFollowsHelp();
};

void TestManPages::initTestCase()
{
    TestSupport::isolateSettings();
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        QSKIP("man is missing (package man-db): run scripts/setup");
}

void TestManPages::pageFollowsHelp_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("sections");

    const QStringList common {"NAME",  "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                              "FILES", "EXAMPLES", "SEE ALSO"};
    QTest::newRow("tagvanectl") << "tagvanectl" << common + QStringList {"EXIT STATUS"};
    QTest::newRow("tagvanecfg") << "tagvanecfg" << common;
    QTest::newRow("tagvane-sim") << "tagvane-sim" << common;
}

void TestManPages::pageFollowsHelp()
{
    QFETCH(QString, program);
    QFETCH(QStringList, sections);

    const QString source = QDir(TAGVANE_MAN_DIR).filePath(program + QStringLiteral(".1"));
    const QString page = outputOf(QStringLiteral("man"), {"-l", source});
    QVERIFY2(!page.isEmpty(), qPrintable(source));
    for (const QString &name : sections)
        QVERIFY2(!section(page, name).trimmed().isEmpty(), qPrintable(name + '\n' + page));

    const QString help = outputOf(QDir(TAGVANE_BIN_DIR).filePath(program), {"--help"});
    const QStringList options = helpOptions(help);
    QVERIFY2(options.size() >= 4, qPrintable(help));
    const QString described = section(page, QStringLiteral("OPTIONS"));
    // Each option heads an entry; a short one shares its line with the description.
    for (const QString &option : options) {
        const QRegularExpression entry(
                QStringLiteral("^\\s+%1(?:\\s|$)").arg(QRegularExpression::escape(option)),
                QRegularExpression::MultilineOption);
        QVERIFY2(entry.match(described).hasMatch(), qPrintable(option + '\n' + described));
    }

    // The page is the same wherever the tree was built.
    QFile raw(source);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(!raw.readAll().contains(TAGVANE_BIN_DIR));
}

QTEST_GUILESS_MAIN(TestManPages)
#include "tst_manpages.moc"
