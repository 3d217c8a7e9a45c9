/*
 * Runs the built command-line tool under chosen locale variables and checks its output language. A
 * simulated reader at 0x5F and three files in a temporary folder are set up once in initTestCase;
 * runRow swaps placeholder tokens in each data row's arguments for their paths, then runIn starts
 * the tool with a cleaned environment. textFollowsLocale looks for a translated phrase on standard
 * output or standard error. jsonStaysEnglish needs a failing exit, the localised text on standard
 * error, and an English JSON document on standard output with no Cyrillic anywhere in it.
 */
#include "simprocess.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Result of one run of the tool; the exit code stays -1 when the run timed out and was killed, and
// is -2 when the process crashed.
struct LocaleRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The built tool under the given locale variables, every other one of them cleared, so the
// locale of whoever runs the tests has no say.
LocaleRun runIn(const QStringList &locale, const QStringList &arguments)
{
    // The rest of the environment is inherited, so the tool still finds its libraries and the
    // isolated settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, so all four must go for a row's own
    // choice to decide the language.
    for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    // Each entry is split at its first '=', so "LANG=ru_RU.UTF-8" sets LANG to "ru_RU.UTF-8" and
    // any later '=' stays in the value.
    for (const QString &assignment : locale)
        environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAGVANECTL_PATH), arguments);
    // A tool that hangs past 30 s is killed and reported as the default run, whose -1 exit code
    // fails every test's exit check.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // A crash gives -2, which also fails both tests' exit checks.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Every string value in a JSON document, however deep.
QStringList strings(const QJsonValue &value)
{
    // Walks the value recursively; object keys are collected as well as values, so a translated
    // key would also be caught.
    QStringList found;
    if (value.isString())
        found << value.toString();
    // A string, number or object gives an empty array here, so only a real array feeds the loop.
    const QJsonArray array = value.isObject() ? QJsonArray() : value.toArray();
    for (const QJsonValue item : array)
        found << strings(item);
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        found << it.key() << strings(it.value());
    return found;
}

bool hasCyrillic(const QString &text)
{
    // Uses the Unicode script property, so any Cyrillic letter counts, whatever the language.
    return text.contains(QRegularExpression(QStringLiteral("\\p{Cyrillic}")));
}

// Only LANG is set; the C locale gives the untranslated English texts.
const QStringList Russian {QStringLiteral("LANG=ru_RU.UTF-8")};
const QStringList English {QStringLiteral("LANG=C")};

} // namespace

// The tool's messages and text output in the locale's language, its JSON in English whatever
// the locale.
class TestToolLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textFollowsLocale_data();
    void textFollowsLocale();
    void jsonStaysEnglish_data();
    void jsonStaysEnglish();

private:
    LocaleRun runRow(const QStringList &locale, QStringList arguments) const;
    QString siteFile(const QString &name, const QString &port) const;

    // Simulated reader; started with address 0x5F, the same address the site file and the rows
    // using "-a 0x5F" name.
    SimProcess m_sim;
    QTemporaryDir m_dir;
    // Configuration whose gain of 33 matches what the simulated reader is given to hold, so a
    // write or dry run finds nothing to change.
    QString m_file;
    QString m_changingFile; // a gain the simulated reader does not hold
    QString m_site;         // the simulated reader, to be given a gain it does not hold
    QString m_portlessSite; // a bus on a port that is not there
};

// Builds every fixture the rows rely on; any failure here stops the whole test case.
void TestToolLanguage::initTestCase()
{
    TestSupport::isolateSettings();
    QVERIFY(m_dir.isValid());
    // The failure message comes from the simulator, so a start failure says why.
    QVERIFY2(m_sim.start({"--address", "0x5F"}), qPrintable(m_sim.errorString()));
    m_file = m_dir.filePath(QStringLiteral("device.json"));
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"kind": "tagvane-reader-configuration", "version": 1, )"
               R"("device": {"led": true, "buzzer": true, "gain": 33, )"
               R"("scanOnPowerUp": true, "scanIntervalMs": 500}})");
    file.close();
    m_changingFile = m_dir.filePath(QStringLiteral("gain.json"));
    QFile changing(m_changingFile);
    QVERIFY(changing.open(QIODevice::WriteOnly));
    // Differs from m_file only in gain (40 instead of 33), giving the site exactly one reader that
    // would change.
    changing.write(R"({"kind": "tagvane-reader-configuration", "version": 1, )"
                   R"("device": {"led": true, "buzzer": true, "gain": 40, )"
                   R"("scanOnPowerUp": true, "scanIntervalMs": 500}})");
    changing.close();
    // The real site points at the simulator's device, the portless one at a path with no device,
    // so its bus cannot be opened.
    m_site = siteFile(QStringLiteral("site.toml"), m_sim.devicePath());
    m_portlessSite = siteFile(QStringLiteral("portless.toml"), QStringLiteral("/dev/tagvane-none"));
    // siteFile returns an empty path when it cannot write, which is caught here.
    QVERIFY(!m_site.isEmpty() && !m_portlessSite.isEmpty());
}

// Writes a site with one bus and one reader at 0x5F whose configuration is m_changingFile, and
// returns its path, or an empty string if the file cannot be opened.
QString TestToolLanguage::siteFile(const QString &name, const QString &port) const
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // The port and the configuration path are written inside TOML double quotes as they are.
    file.write("[site]\nname = \"Depot\"\n\n[[bus]]\nname = \"Gate\"\nport = \"" + port.toUtf8()
               + "\"\n\n  [[bus.reader]]\n  address = 0x5F\n  configuration = \""
               + m_changingFile.toUtf8() + "\"\n");
    return path;
}

// "@sim" stands for the simulator's device, "@file" for a configuration file the reader holds,
// "@change" for one it does not; "@site" for a site that would change the reader, "@portless"
// for one whose bus cannot be opened.
LocaleRun TestToolLanguage::runRow(const QStringList &locale, QStringList arguments) const
{
    // The list is taken by value, so the data row keeps its tokens for the next locale.
    // replaceInStrings replaces substrings, so a token inside a longer argument is replaced too.
    arguments.replaceInStrings(QStringLiteral("@sim"), m_sim.devicePath());
    arguments.replaceInStrings(QStringLiteral("@change"), m_changingFile);
    arguments.replaceInStrings(QStringLiteral("@file"), m_file);
    arguments.replaceInStrings(QStringLiteral("@site"), m_site);
    arguments.replaceInStrings(QStringLiteral("@portless"), m_portlessSite);
    return runIn(locale, arguments);
}

// expected is a substring looked for in the chosen stream; onStandardOutput picks standard output
// when true and standard error when false.
void TestToolLanguage::textFollowsLocale_data()
{
    QTest::addColumn<QStringList>("locale");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("onStandardOutput");
    QTest::addColumn<QString>("expected");

    const QString sim = QStringLiteral("@sim");
    // A baud rate of 1234 is refused as non-standard.
    const QStringList badRate {"read", "-d", "ttyUSB0", "-b", "1234"};
    QTest::newRow("error, Russian") << Russian << badRate << false << "нестандартная скорость";
    QTest::newRow("error, C") << English << badRate << false << "is not a standard rate";
    // The two override rows set conflicting variables so that only the variable with higher
    // precedence can explain the language seen.
    QTest::newRow("LC_MESSAGES over LANG") << QStringList {"LANG=C", "LC_MESSAGES=ru_RU.UTF-8"}
                                           << badRate << false << "нестандартная скорость";
    QTest::newRow("LC_ALL over LANG") << QStringList {"LANG=ru_RU.UTF-8", "LC_ALL=C"} << badRate
                                      << false << "is not a standard rate";
    // The reader engine's own words, inside the tool's.
    const QStringList silent {"read", "-d", sim, "-a", "0x21", "--timeout", "200"};
    // Address 0x21 has no reader on the simulator, so the short timeout ends in the engine's
    // no-reply text inside the tool's message.
    QTest::newRow("engine text, Russian") << Russian << silent << false << "нет ответа на AT+[?";
    QTest::newRow("engine text, C") << English << silent << false << "no reply to AT+[?";

    // "--dry-run" keeps the boot-loader command from being sent; the row only checks that the
    // reader answers.
    const QStringList answers {"firmware", "-d", sim, "-a", "0x5F", "--dry-run"};
    QTest::newRow("text output, Russian")
            << Russian << answers << true << "0x5F: отвечает; команда загрузчика не отправлена";
    QTest::newRow("text output, C")
            << English << answers << true << "0x5F: answers; boot-loader command not sent";
    // Dry run against the file the reader already holds, so the report says nothing would change.
    const QStringList dryRun {"write", "-d", sim, "-a", "0x5F", "--dry-run", "@file"};
    QTest::newRow("report line, Russian")
            << Russian << dryRun << true << "0x5F: ничего не изменилось бы";
    QTest::newRow("report line, C") << English << dryRun << true << "0x5F: nothing would change";
    // A command's help page: its summary, and the exit codes it names.
    const QStringList help {"help", "read"};
    QTest::newRow("help page, Russian") << Russian << help << true << "Конфигурация считывателей.";
    QTest::newRow("help page, C") << English << help << true << "The readers' configuration.";
    QTest::newRow("help exit code, Russian")
            << Russian << help << true << "считыватель ответил «ERROR»";
    // A site's plan in sum, its plural forms too, and an apply refused before any bus is opened.
    const QStringList plan {"plan", "@site"};
    // The site's single reader wants gain 40 instead of 33, so the counts are 1 changing and 0
    // unchanged.
    QTest::newRow("plan summary, Russian")
            << Russian << plan << true << "plan: изменились бы: 1, без изменений: 0";
    QTest::newRow("plan summary, C")
            << English << plan << true << "plan: 1 would change, 0 unchanged";
    // The Russian noun for bus has to take its form for the count 1.
    QTest::newRow("plan, failed bus counted in plural forms")
            << Russian << QStringList {"plan", "@portless"} << true << "отказала 1 шина";
    const QStringList apply {"apply", "@site"};
    // QProcess gives the tool a pipe, not a terminal, for standard input, so apply cannot ask for
    // confirmation and refuses on standard error.
    QTest::newRow("apply without a terminal, Russian")
            << Russian << apply << false
            << "apply изменяет считыватели: если нет терминала для подтверждения, добавьте --yes.";
    QTest::newRow("apply without a terminal, C")
            << English << apply << false
            << "apply changes readers: without a terminal to confirm on, add --yes.";
    QTest::newRow("apply help page, Russian")
            << Russian << QStringList {"help", "apply"} << true
            << "Приводит считыватели объекта к тому, что задаёт им файл объекта.";
}

// Only a normal exit is needed; the exit code may be non-zero, since several rows end in an error.
void TestToolLanguage::textFollowsLocale()
{
    QFETCH(QStringList, locale);
    QFETCH(QStringList, arguments);
    QFETCH(bool, onStandardOutput);
    QFETCH(QString, expected);

    const LocaleRun run = runRow(locale, arguments);
    // Catches a timeout (-1) or a crash (-2), printing standard error.
    QVERIFY2(run.exitCode >= 0, qPrintable(run.err));
    const QString &stream = onStandardOutput ? run.out : run.err;
    // On failure, both streams are printed, since the phrase may have gone to the other one.
    QVERIFY2(stream.contains(expected), qPrintable(run.out + run.err));
}

// message is the expected start of error.message in the JSON; told is a substring expected on
// standard error in the row's language.
void TestToolLanguage::jsonStaysEnglish_data()
{
    QTest::addColumn<QStringList>("locale");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // error.message
    QTest::addColumn<QString>("told");    // on standard error

    const QStringList badRate {"read", "-d", "ttyUSB0", "-b", "1234", "--json"};
    // The JSON keeps the English message under Russian while standard error carries the Russian
    // one.
    QTest::newRow("usage, Russian") << Russian << badRate << "1234 baud is not a standard rate"
                                    << "1234 бод";
    QTest::newRow("usage, C") << English << badRate << "1234 baud is not a standard rate"
                              << "1234 baud";
    const QStringList noPort {"read", "-d", "/dev/tagvane-none", "--json"};
    // Only the start of the message is compared, so whatever text the system adds after the colon
    // does not matter.
    QTest::newRow("port, Russian") << Russian << noPort << "Cannot open /dev/tagvane-none: "
                                   << "Не удаётся открыть /dev/tagvane-none: ";
    QTest::newRow("port, C") << English << noPort << "Cannot open /dev/tagvane-none: "
                             << "Cannot open /dev/tagvane-none: ";
    // The reader's own entry in the document carries the message too.
    const QStringList silent {"write",     "-d",  "@sim",   "-a",   "0x21",
                              "--timeout", "200", "--json", "@file"};
    QTest::newRow("reader, Russian") << Russian << silent << "0x21: no reply to AT+[?"
                                     << "0x21: нет ответа на AT+[?";
    QTest::newRow("reader, C") << English << silent << "0x21: no reply to AT+[?"
                               << "0x21: no reply to AT+[?";
    // A backup that cannot be saved: the reason comes from saving, done once, in English.
    const QStringList noBackup {
            "write",  "-d",     "@sim", "-a", "0x5F", "--backup", "/proc/tagvane-none/backups",
            "--json", "@change"};
    QTest::newRow("backup, Russian")
            << Russian << noBackup << "0x5F: no backup, so nothing was written: "
            << "0x5F: ";
    // Commissioning's texts come from the reader engine, which knows nothing of the JSON.
    const QStringList overlap {"commission", "-d", "@sim",   "--first", "0x5E",
                               "--count",    "2",  "--json", "@file"};
    QTest::newRow("commission range, Russian")
            << Russian << overlap << "The new addresses 0x5E to 0x5F include the factory address"
            << "Новые адреса от 0x5E до 0x5F включают заводской адрес 0x5F";
    // No reader sits at factory address 0x40, so the one-second wait for it runs out.
    const QStringList nobody {"commission", "-d",        "@sim", "--first",
                              "0x10",       "--factory", "0x40", "--wait-timeout",
                              "1",          "--json",    "@file"};
    QTest::newRow("commission wait, Russian")
            << Russian << nobody << "0x10: no reader answered at 0x40 within 1 s."
            << "0x10: ни один считыватель не ответил по адресу 0x40 за 1 с.";
}

// Every row is a failure, so it also checks that the English JSON error comes with a localised
// message for the person at the terminal.
void TestToolLanguage::jsonStaysEnglish()
{
    QFETCH(QStringList, locale);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(QString, told);

    const LocaleRun run = runRow(locale, arguments);
    // Needs a real error exit; success, a timeout (-1) and a crash (-2) all fail here.
    QVERIFY2(run.exitCode > 0, qPrintable(run.out + run.err));
    QVERIFY2(run.err.contains(told), qPrintable(run.err));
    // Output that is not a JSON object parses to an empty object, whose missing message then fails
    // the startsWith check below.
    const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QString error = document.value("error").toObject().value("message").toString();
    QVERIFY2(error.startsWith(message), qPrintable(run.out));
    // Every key and string in the document, nested ones included, must be free of Cyrillic, not
    // only the error message.
    const QStringList texts = strings(document);
    for (const QString &text : texts)
        QVERIFY2(!hasCyrillic(text), qPrintable(run.out));
}

// No GUI application is needed, since the tool runs as a separate process.
QTEST_GUILESS_MAIN(TestToolLanguage)
#include "tst_toollanguage.moc"
