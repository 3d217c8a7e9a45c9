#include "boxwatch.h"
#include "testsupport.h"
#include "windowrig.h"

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString AddressQuestion = QStringLiteral("This file sets the reader's bus address to 0x21.");

// Answers whatever the window opens: a file dialog gets `path` (and the keys choice), a question
// gets `answer`; every message box's text is noted by the watch.
void answerBoxes(BoxWatch &watch, const QString &path, bool withKeys,
                 QMessageBox::StandardButton answer = QMessageBox::Open)
{
    watch.setOnOpen([path, withKeys, answer](QWidget *modal) {
        if (auto dialog = qobject_cast<QFileDialog *>(modal)) {
            if (auto keys = dialog->findChild<QCheckBox *>("includeKeysCheck"))
                keys->setChecked(withKeys);
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();
        } else if (auto box = qobject_cast<QMessageBox *>(modal)) {
            QAbstractButton *button = box->button(answer);
            if (button)
                button->click();
            else
                box->close();
        }
    });
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

mode_t fileMode(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// The fields the keys section holds.
bool isKeyField(const QString &value)
{
    return value.startsWith("keyEdit=") || value.startsWith("ulevEdit=")
            || value.startsWith("keyplusEdit=") || value.startsWith("keyBRadio=");
}

} // namespace

class TestWindowFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveAndOpenRoundTrip_data();
    void saveAndOpenRoundTrip();
    void refusedFileLeavesForm_data();
    void refusedFileLeavesForm();
    void addressQuestion_data();
    void addressQuestion();
    void missingSectionsKeepFields();
    void openedConnectivityIsWritten();
    void recentFiles();
    void droppedFileOpens();

private:
    bool startRead();
    QString savedFile(bool withKeys);

    std::unique_ptr<WindowRig> m_rig;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWindowFiles::initTestCase()
{
    TestSupport::isolateSettings();
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestWindowFiles::init()
{
    QSettings().clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_rig = std::make_unique<WindowRig>();
}

void TestWindowFiles::cleanup()
{
    m_rig.reset();
    m_dir.reset();
    WindowTest::clearQuitFlag();
}

bool TestWindowFiles::startRead()
{
    if (!m_rig->start())
        return false;
    return m_rig->read();
}

// What the form shows after a read of the edited reader, saved through the menu.
QString TestWindowFiles::savedFile(bool withKeys)
{
    const QString path = m_dir->filePath(withKeys ? "with-keys.json" : "without-keys.json");
    BoxWatch watch;
    answerBoxes(watch, path, withKeys);
    m_rig->child<QAction>("actionSaveConfiguration")->trigger();
    return QFile::exists(path) ? path : QString();
}

void TestWindowFiles::saveAndOpenRoundTrip_data()
{
    QTest::addColumn<bool>("withKeys");
    QTest::newRow("keys left out") << false;
    QTest::newRow("keys included") << true;
}

// What is saved comes back into the form as it was; keys only when they were asked for, and
// then in a file no one else can read. Opening sends nothing to the reader.
void TestWindowFiles::saveAndOpenRoundTrip()
{
    QFETCH(bool, withKeys);
    if (!startRead())
        QSKIP("no pseudo-terminal, or the read failed");
    const QStringList read = m_rig->formValues();

    const QString path = savedFile(withKeys);
    QVERIFY(!path.isEmpty());
    const QByteArray content = fileContent(path);
    QCOMPARE(content.contains("A0A1A2A3A4A5"), withKeys);
    QCOMPARE(content.contains("\"keys\""), withKeys);
    if (withKeys)
        QCOMPARE(fileMode(path) & 0077, mode_t(0));

    m_rig->setForm(ReaderState());
    const QStringList cleared = m_rig->formValues();
    m_rig->bus.clearLog();
    BoxWatch watch;
    answerBoxes(watch, path, withKeys);
    m_rig->child<QAction>("actionOpenConfiguration")->trigger();

    QStringList expected;
    for (int i = 0; i < read.size(); ++i)
        expected << (!withKeys && isKeyField(read.at(i)) ? cleared.at(i) : read.at(i));
    QCOMPARE(m_rig->formValues(), expected);
    QCOMPARE(watch.seen().size(), 2); // the file dialog, then the address question
    QVERIFY(watch.seen().last().startsWith(AddressQuestion));
    QTest::qWait(50);
    QCOMPARE(m_rig->bus.commandLog(), QStringList());
}

void TestWindowFiles::refusedFileLeavesForm_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("named");

    const QByteArray head = "{\"kind\": \"tagvane-reader-configuration\", \"version\": 1, ";
    QTest::newRow("not JSON") << QByteArray("{\"kind\": ") << "not valid JSON";
    QTest::newRow("gain out of range") << head
                    + "\"device\": {\"led\": true, \"buzzer\": true, \"gain\": 99, "
                      "\"scanOnPowerUp\": true, \"scanIntervalMs\": 5}}"
                                       << "device.gain";
    QTest::newRow("unknown field in markup")
            << head + "\"format\": {\"line\": \"%u\", \"<b>bold</b>\": 1}}"
            << "format.<b>bold</b>";
    QTest::newRow("newer version")
            << QByteArray("{\"kind\": \"tagvane-reader-configuration\", \"version\": 9}")
            << "version";
    QTest::newRow("no such file") << QByteArray() << "missing.json";
}

void TestWindowFiles::refusedFileLeavesForm()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, named);
    if (!startRead())
        QSKIP("no pseudo-terminal, or the read failed");
    const QString path = m_dir->filePath(content.isEmpty() ? "missing.json" : "bad.json");
    if (!content.isEmpty())
        QVERIFY(writeFile(path, content));
    m_rig->child<QSpinBox>("gainSpin")->setValue(20); // an unwritten edit survives as well
    const QStringList before = m_rig->formValues();

    BoxWatch watch;
    Qt::TextFormat format = Qt::AutoText;
    watch.setOnOpen([&format](QWidget *modal) {
        if (auto box = qobject_cast<QMessageBox *>(modal))
            format = box->textFormat();
        modal->close();
    });
    QVERIFY(!m_rig->window->openConfiguration(path));
    QCOMPARE(watch.seen().size(), 1);
    QVERIFY2(watch.seen().first().contains(named), qPrintable(watch.seen().first()));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(m_rig->formValues(), before);
}

void TestWindowFiles::addressQuestion_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("opened");
    QTest::newRow("another address, opened") << "0x21" << int(QMessageBox::Open) << true << true;
    QTest::newRow("another address, cancelled")
            << "0x21" << int(QMessageBox::Cancel) << true << false;
    QTest::newRow("the reader's own address") << "0x5F" << 0 << false << true;
}

void TestWindowFiles::addressQuestion()
{
    QFETCH(QString, address);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, opened);
    if (!startRead())
        QSKIP("no pseudo-terminal, or the read failed");
    const QString path = m_dir->filePath("address.json");
    QVERIFY(writeFile(path,
                      "{\"kind\": \"tagvane-reader-configuration\", \"version\": 1, "
                      "\"connectivity\": {\"address\": \""
                              + address.toLatin1()
                              + "\", \"baud\": 19200, \"parity\": \"odd\", "
                                "\"stopBits\": \"2\", \"linkTimeoutMs\": 50}}"));
    BoxWatch watch;
    answerBoxes(watch, path, false, QMessageBox::StandardButton(answer));
    QCOMPARE(m_rig->window->openConfiguration(path), opened);
    QCOMPARE(!watch.seen().isEmpty(), asked);
    if (asked)
        QVERIFY(watch.seen().first().startsWith(AddressQuestion));
    QCOMPARE(m_rig->child<QSpinBox>("baudSpin")->value(), opened ? 19200 : 9600);
}

// Sections the file leaves out leave their fields, and their write commands, alone.
void TestWindowFiles::missingSectionsKeepFields()
{
    if (!startRead())
        QSKIP("no pseudo-terminal, or the read failed");
    const QStringList before = m_rig->formValues();
    const QString path = m_dir->filePath("format-only.json");
    QVERIFY(writeFile(path,
                      "{\"kind\": \"tagvane-reader-configuration\", \"version\": 1, "
                      "\"format\": {\"line\": \"%u;\"}}"));
    QVERIFY(m_rig->window->openConfiguration(path));
    QStringList expected = before;
    expected.last() = "fmtEdit=%u;";
    QCOMPARE(m_rig->formValues(), expected);

    m_rig->bus.clearLog();
    QVERIFY(m_rig->write());
    QVERIFY(m_rig->bus.commandLog().first().startsWith("AT+L"));
    QCOMPARE(m_rig->reader->state().outputFormat, QStringLiteral("%u;"));
}

// A file's connectivity section is the user's choice even where it matches the form: Write
// sends it.
void TestWindowFiles::openedConnectivityIsWritten()
{
    if (!startRead())
        QSKIP("no pseudo-terminal, or the read failed");
    const QString path = savedFile(false);
    QVERIFY(!path.isEmpty());
    BoxWatch watch;
    answerBoxes(watch, path, false);
    QVERIFY(m_rig->window->openConfiguration(path));
    m_rig->bus.clearLog();
    QVERIFY(m_rig->write());
    QCOMPARE(m_rig->bus.commandLog().first(), QStringLiteral("AT+[=33,15,2,8, 9600,25"));
}

// Five paths, newest first, and nothing but paths in the store; an entry opens its file, and
// one whose file is gone drops out.
void TestWindowFiles::recentFiles()
{
    if (!startRead())
        QSKIP("no pseudo-terminal, or the read failed");
    const QString saved = savedFile(true);
    QVERIFY(!saved.isEmpty());
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        paths.prepend(m_dir->filePath(QStringLiteral("gain-%1.json").arg(20 + i)));
        m_rig->child<QSpinBox>("gainSpin")->setValue(20 + i);
        QVERIFY(m_rig->window->saveConfiguration(paths.first(), true));
    }
    auto menu = m_rig->child<QMenu>("menuRecent");
    QCOMPARE(menu->actions().size(), 5);
    for (int i = 0; i < 5; ++i)
        QVERIFY(menu->actions().at(i)->text().endsWith(paths.at(i)));
    QSettings().sync();
    QFile store(QSettings().fileName());
    QVERIFY(store.open(QIODevice::ReadOnly));
    QVERIFY(!store.readAll().contains("A0A1A2A3A4A5"));

    BoxWatch watch;
    answerBoxes(watch, QString(), false);
    menu->actions().at(3)->trigger(); // gain-22.json
    QTRY_COMPARE(m_rig->child<QSpinBox>("gainSpin")->value(), 22);
    QCOMPARE(menu->actions().first()->text(), "&1 " + paths.at(3));

    QVERIFY(QFile::remove(paths.at(0)));
    menu->actions().at(1)->trigger(); // gain-25.json, gone
    QTRY_COMPARE(watch.seen().size(), 2);
    QVERIFY(watch.seen().last().contains("gain-25.json"));
    QTRY_COMPARE(menu->actions().size(), 4);
    for (QAction *action : menu->actions())
        QVERIFY(!action->text().endsWith(paths.at(0)));
}

void TestWindowFiles::droppedFileOpens()
{
    if (!startRead())
        QSKIP("no pseudo-terminal, or the read failed");
    const QString path = m_dir->filePath("gain.json");
    QVERIFY(writeFile(path,
                      "{\"kind\": \"tagvane-reader-configuration\", \"version\": 1, "
                      "\"device\": {\"led\": true, \"buzzer\": true, \"gain\": 44, "
                      "\"scanOnPowerUp\": true, \"scanIntervalMs\": 5}}"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_rig->window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_rig->window.get(), &drop);
    QTRY_COMPARE(m_rig->child<QSpinBox>("gainSpin")->value(), 44);
}

QTEST_MAIN(TestWindowFiles)
#include "tst_windowfiles.moc"
