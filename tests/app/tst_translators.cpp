/*
 * Checks how the app's translators are installed and removed, using the embedded Russian
 * catalogue. Each test stores UI/Language, either in the default settings or in a separate
 * settings object. It then calls installTranslators with "lang" and checks
 * QCoreApplication::translate against known texts. The returned list goes into the installed
 * member, and cleanup hands it to removeTranslators so no translator leaks into the next test or
 * data row. initTestCase must set the organisation and application names before any QSettings() is
 * built, because a default-constructed QSettings uses them to find its store.
 */
#include "testsupport.h"
#include "translators.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

namespace {

// QCoreApplication::translate asks each installed translator in turn. If none of them has the
// text, it returns the source unchanged, which is how the English expectations below pass.
QString translated(const char *context, const char *source)
{
    return QCoreApplication::translate(context, source);
}

// A system locale name such as "ru_RU" starts with "ru", so this is true for any Russian system
// locale.
bool systemIsRussian()
{
    return QLocale::system().name().startsWith(QLatin1String("ru"));
}

} // namespace

class TestTranslators : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void catalogueIsEmbedded();
    void iconIsEmbedded();
    void russianRows_data();
    void russianRows();
    void languageChoosesCatalogue_data();
    void languageChoosesCatalogue();
    void emptyLanguageFollowsSystem();
    void explicitSettingsObjectWins();
    void pathLikeLanguageIsIgnored_data();
    void pathLikeLanguageIsIgnored();
    void removeUninstallsEverything();

private:
    // Holds the translators from the most recent installTranslators call; each test overwrites it.
    // removeUninstallsEverything shows that removeTranslators empties this list and deletes its
    // entries.
    QList<QTranslator *> installed;
};

void TestTranslators::initTestCase()
{
    // Runs before the names are set and before any QSettings() below. Its return value is a folder
    // path, as explicitSettingsObjectWins uses it.
    TestSupport::isolateSettings();
    QCoreApplication::setOrganizationName("kestova.com");
    QCoreApplication::setApplicationName("TagvaneCfg");
}

void TestTranslators::init()
{
    // Wipes the default store so a language saved by an earlier test or data row does not carry
    // over. Only QSettings() is cleared, not files opened by path.
    QSettings().clear();
}

void TestTranslators::cleanup()
{
    // QtTest calls this after every test function and every data row, even after a failed check.
    // That keeps translators from one case out of the next.
    removeTranslators(installed);
}

void TestTranslators::catalogueIsEmbedded()
{
    QVERIFY(QFile::exists(":/lang/tagvaneconfig_ru.qm"));
    QTranslator translator;
    QVERIFY(translator.load(":/lang/tagvaneconfig_ru.qm"));
    // The language comes from the catalogue file itself, and it is the full "ru_RU", not the bare
    // code.
    QCOMPARE(translator.language(), QString("ru_RU"));
}

void TestTranslators::iconIsEmbedded()
{
    QImageReader reader(":/tagvaneconfig.ico");
    // The file order of the images is not relied on: the widths are collected and sorted before
    // comparing.
    QCOMPARE(reader.imageCount(), 7);
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        // The reader's error string explains why a frame failed to decode.
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.hasAlphaChannel());
        sizes.append(image.width());
    }
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, (QList<int> {16, 22, 24, 32, 48, 96, 128}));
}

// Context and source are QByteArray because translate takes const char pointers. The context must
// match the class name under which the catalogue stores the text.
void TestTranslators::russianRows_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("russian");

    // Texts kept as they are.
    for (const char *same : {"Tagvane", "TagvaneCfg", "TagvaneCfg v%1", "TagvaneConfig", "...",
                             "0x", "1", "1.5", "2", "A", "B"}) {
        // addRow formats the row name with %s. The expected text is the source itself, so each row
        // passes whether the catalogue maps the text to itself or leaves it out.
        QTest::addRow("TagvaneConfig %s", same)
                << QByteArray("TagvaneConfig") << QByteArray(same) << QString(same);
    }
    QTest::newRow("title at start-up")
            << QByteArray("Main") << QByteArray("Tagvane") << QString("Tagvane");
    QTest::newRow("ms") << QByteArray("TagvaneConfig") << QByteArray("ms") << QString("мс");
    QTest::newRow("Plus Key") << QByteArray("TagvaneConfig") << QByteArray("Plus Key")
                              << QString("Ключ Mifare Plus");
    QTest::newRow("scan count") << QByteArray("TagvaneConfig") << QByteArray("Scanning (found %1)")
                                << QString("Сканирование (найдено %1)");
    // The translation moves "(RS-485)" and puts %1 at the end. The row checks that the placeholder
    // survives the reordering.
    QTest::newRow("about line, marker moved")
            << QByteArray("TagvaneConfig")
            << QByteArray("Kestova RFID Configuration Utility v%1 (RS-485)")
            << QString("Утилита настройки Kestova RFID (RS-485), версия %1");
    // One text of every other context really is translated.
    QTest::newRow("Main") << QByteArray("Main") << QByteArray("Connection failed")
                          << QString("Не удалось подключиться");
    QTest::newRow("device option") << QByteArray("Main") << QByteArray("Serial port %1 not found")
                                   << QString("Последовательный порт %1 не найден");
    QTest::newRow("setup dialog") << QByteArray("RS485SetupDialog") << QByteArray("Scan All")
                                  << QString("Сканировать все");
    QTest::newRow("options") << QByteArray("UARTCommunicator") << QByteArray("Invalid address %1")
                             << QString("Недопустимый адрес %1");
    QTest::newRow("network port entry")
            << QByteArray("Main") << QByteArray("Network Port…") << QString("Сетевой порт…");
    QTest::newRow("network port name")
            << QByteArray("NetworkPort")
            << QByteArray("%1: the TCP port must be a number from 1 to 65535.")
            << QString("%1: порт TCP должен быть числом от 1 до 65535.");
    QTest::newRow("network failure")
            << QByteArray("NetworkTransport") << QByteArray("Host %1 not found.")
            << QString("Хост %1 не найден.");
    // Contexts reached only through a file's own translate() wrapper, which lupdate cannot see.
    QTest::newRow("tool help page")
            << QByteArray("CommandHelp") << QByteArray("Usage: %1 %2 [options]")
            << QString("Использование: %1 %2 [параметры]");
    // Straight quotes in the source become guillemets in the Russian text.
    QTest::newRow("exit code word")
            << QByteArray("CommandHelp") << QByteArray("a reader answered \"ERROR\"")
            << QString("считыватель ответил «ERROR»");
    QTest::newRow("port held here")
            << QByteArray("PortDiagnosis")
            << QByteArray("%1 is already open in this program: %2 (process %3).")
            << QString("%1 уже открыт в этой программе: %2 (процесс %3).");
    QTest::newRow("site file") << QByteArray("SiteFile")
                               << QByteArray("must be a table, opened by [site]")
                               << QString("должно быть таблицей, которая открывается [site]");
    // %1 appears twice in both texts, so both occurrences must survive translation.
    QTest::newRow("site file, keys file mode")
            << QByteArray("SiteFile")
            << QByteArray("%1 has mode %2, which gives others than its owner access: a keys "
                          "file must be 0600 or stricter (chmod 600 %1)")
            << QString("у %1 режим %2, дающий доступ не только владельцу: у файла ключей "
                       "должен быть режим 0600 или строже (chmod 600 %1)");
    QTest::newRow("reader interrupted")
            << QByteArray("TagvaneCtl") << QByteArray("%1: interrupted.")
            << QString("%1: прервано.");
    QTest::newRow("check, pending value")
            << QByteArray("ReaderReport")
            << QByteArray("%1 %2 pending (after a power cycle), in use %3")
            << QString("%1 %2 ожидает применения (после выключения и включения питания), "
                       "действует %3");
    // Word order changes here: the count placeholder moves after the verb.
    QTest::newRow("plan summary") << QByteArray("SiteCommand") << QByteArray("%1 would change")
                                  << QString("изменились бы: %1");
    QTest::newRow("apply refused without a terminal")
            << QByteArray("SiteCommand")
            << QByteArray("apply changes readers: without a terminal to confirm on, add --yes.")
            << QString("apply изменяет считыватели: если нет терминала для подтверждения, "
                       "добавьте --yes.");
    QTest::newRow("site bus lost")
            << QByteArray("SiteBusRun") << QByteArray("%1 went away.") << QString("%1 пропал.");
    QTest::newRow("apply help page")
            << QByteArray("CommandHelp")
            << QByteArray("Brings a site's readers to what the site file gives them.")
            << QString("Приводит считыватели объекта к тому, что задаёт им файл объекта.");
    QTest::newRow("window without a reader")
            << QByteArray("Main") << QByteArray("&Open Without a Reader")
            << QString("&Открыть без считывателя");
}

void TestTranslators::russianRows()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, russian);

    // The default store is set directly. Passing nullptr below makes installTranslators read
    // QSettings(), which explicitSettingsObjectWins contrasts with an explicit object.
    QSettings().setValue("UI/Language", "ru_RU");
    installed = installTranslators(nullptr, "lang");
    QCOMPARE(translated(context.constData(), source.constData()), russian);
}

void TestTranslators::languageChoosesCatalogue_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("translators");
    QTest::addColumn<QString>("connectionFailed");

    // Qt's catalogue qt_ru comes from qttranslations5-l10n, found through qt_ru_RU's fallback.
    QTest::newRow("ru_RU") << "ru_RU" << 2 << "Не удалось подключиться";
    // Count 2 means Qt's own catalogue plus the app's catalogue. The check at the end of the test
    // requires Qt's to come first.
    QTest::newRow("bare code") << "ru" << 2 << "Не удалось подключиться";
    // English needs no catalogue, so nothing is installed and the source text comes back.
    QTest::newRow("English: nothing to install") << "en" << 0 << "Connection failed";
    QTest::newRow("no catalogue at all") << "xx_YY" << 0 << "Connection failed";
}

void TestTranslators::languageChoosesCatalogue()
{
    QFETCH(QString, language);
    QFETCH(int, translators);
    QFETCH(QString, connectionFailed);

    QSettings().setValue("UI/Language", language);
    installed = installTranslators(nullptr, "lang");
    QCOMPARE(installed.size(), translators);
    QCOMPARE(translated("Main", "Connection failed"), connectionFailed);
    // Only checked when both are installed. The first entry must be loaded from disk, not from a
    // ":" resource path.
    if (translators == 2)
        QVERIFY2(!installed.first()->filePath().startsWith(":"), "Qt's own catalogue first");
}

void TestTranslators::emptyLanguageFollowsSystem()
{
    // The first pass stores the system locale name explicitly to get a baseline count and text.
    // The second pass stores an empty value and must match that baseline, so the test holds on any
    // system locale.
    QSettings().setValue("UI/Language", QLocale::system().name());
    installed = installTranslators(nullptr, "lang");
    const int systemCount = installed.size();
    const QString systemText = translated("RS485SetupDialog", "Scan All");
    // Removing the first set is needed: otherwise its translators would still answer during the
    // second pass, and the comparison would prove nothing.
    removeTranslators(installed);

    QSettings().setValue("UI/Language", QString());
    installed = installTranslators(nullptr, "lang");
    QCOMPARE(installed.size(), systemCount);
    QCOMPARE(translated("RS485SetupDialog", "Scan All"), systemText);
}

void TestTranslators::explicitSettingsObjectWins()
{
    QSettings().setValue("UI/Language", "en");
    // A second store in the same test folder. The default store says "en" and this file says "ru",
    // so a Russian result shows the passed object was read instead of QSettings().
    const QString other = QDir(TestSupport::isolateSettings()).filePath("other.ini");
    QSettings settings(other, QSettings::IniFormat);
    settings.setValue("UI/Language", "ru");

    installed = installTranslators(&settings, "lang");
    QCOMPARE(translated("RS485SetupDialog", "Serial Port Config"), QString("Настройка порта"));
}

void TestTranslators::pathLikeLanguageIsIgnored_data()
{
    QTest::addColumn<QString>("language");

    // Each would pick the Russian catalogue if only its first "_" part counted.
    QTest::newRow("parent folder") << "ru_../../../tmp/evil";
    QTest::newRow("slash") << "ru_RU/x";
    QTest::newRow("backslash") << "ru_RU\\x";
    QTest::newRow("blank") << "ru_RU x";
}

// With a non-Russian system locale, a rejected value and an English fallback can only both give
// the English source. That is why the Russian-locale case is skipped.
void TestTranslators::pathLikeLanguageIsIgnored()
{
    if (systemIsRussian())
        QSKIP("the system locale is Russian, so the fallback cannot be told apart");
    QFETCH(QString, language);

    QSettings().setValue("UI/Language", language);
    installed = installTranslators(nullptr, "lang");
    // English here means the value was not cut down to its leading "ru". If it had been, the
    // Russian catalogue would have translated this text.
    QCOMPARE(translated("Main", "Connection failed"), QString("Connection failed"));
    // Stored as given: only its use is restricted.
    QCOMPARE(QSettings().value("UI/Language").toString(), language);
}

void TestTranslators::removeUninstallsEverything()
{
    QSettings().setValue("UI/Language", "ru");
    installed = installTranslators(nullptr, "lang");
    QVERIFY(!installed.isEmpty());
    // QPointer becomes null once the object is destroyed. This lets the test see that removal
    // deletes the translator rather than only uninstalling it.
    QPointer<QTranslator> first = installed.first();

    removeTranslators(installed);
    QVERIFY(installed.isEmpty());
    QVERIFY(first.isNull());
    // With every translator gone, the lookup falls back to the source text.
    QCOMPARE(translated("Main", "Connection failed"), QString("Connection failed"));
}

QTEST_MAIN(TestTranslators)
#include "tst_translators.moc"
