/*
 * Exercises ReadersModel, the table of readers. Each test fills it with setReaders or the add
 * methods, may mark one address with setConnected, and names an action with setAction. It then
 * records per-address results and reads back status text, tooltips, row order and report rows. The
 * helper shown turns an address into its row with rowOf and returns that row's status text.
 */
#include "readersmodel.h"
#include "testsupport.h"

#include <QtTest>

namespace {

// Addresses that sort as 0x10, 0x21, 0x5F; rowsStayInAddressOrder adds them out of that order and
// expects this order back.
constexpr uint8_t Connected = 0x5F;
constexpr uint8_t Other = 0x10;
constexpr uint8_t Third = 0x21;

} // namespace

// Lets the Status enum be a column of the data table and be read back with QFETCH.
Q_DECLARE_METATYPE(ReadersModel::Status)

// The readers panel's rows: what each says after the actions a batch runs on it.
class TestReadersModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusShown_data();
    void statusShown();
    void batchClearsAndMarksNotContacted();
    void rowsStayInAddressOrder();
    void reportNamesWhatTheActionCameTo();

private:
    static QString shown(const ReadersModel &model, uint8_t address)
    {
        return model.index(model.rowOf(address), ReadersModel::StatusColumn).data().toString();
    }
};

void TestReadersModel::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestReadersModel::statusShown_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<ReadersModel::Status>("result");
    QTest::addColumn<QString>("expected");

    // Answered on the connected reader shows only the connected mark. The rows below show the mark
    // joined to the result with a comma, and a reader that is not connected shows its result
    // alone.
    QTest::newRow("the form's reader, just connected")
            << int(Connected) << ReadersModel::Answered << "Connected";
    // The mark of the form's reader stays beside what the batch did to it.
    QTest::newRow("the form's reader, written by a batch")
            << int(Connected) << ReadersModel::Written << "Connected, written";
    QTest::newRow("the form's reader, gone silent")
            << int(Connected) << ReadersModel::NoAnswer << "Connected, no answer";
    QTest::newRow("another reader written") << int(Other) << ReadersModel::Written << "Written";
    QTest::newRow("another reader left alone")
            << int(Other) << ReadersModel::Unchanged << "Unchanged";
}

void TestReadersModel::statusShown()
{
    QFETCH(int, address);
    QFETCH(ReadersModel::Status, result);
    QFETCH(QString, expected);
    ReadersModel model;
    model.setReaders({Connected, Other}, {"connected", "other"});
    model.setConnected(Connected);
    model.setAction("Write");
    // The data column holds the address as an int, so it is narrowed back to uint8_t here.
    model.setResult(uint8_t(address), result, "device written");
    QCOMPARE(shown(model, uint8_t(address)), expected);
}

// A new batch wipes what an earlier one left on its readers; the ones it never got to say so,
// and a reader outside the batch keeps its result.
void TestReadersModel::batchClearsAndMarksNotContacted()
{
    ReadersModel model;
    model.setReaders({Other, Third, Connected}, {});
    model.setAction("Compare");
    for (uint8_t address : {Other, Third, Connected})
        model.setResult(address, ReadersModel::Differs, "device.gain: 33 \u2192 40");
    model.setAction("Write");
    // Connected is left out of the batch, so its Differs from the Compare must survive, while both
    // members go back to Waiting with an empty tooltip.
    model.beginBatch({Other, Third});
    QCOMPARE(shown(model, Other), QString("Waiting"));
    QCOMPARE(model.index(model.rowOf(Other), ReadersModel::StatusColumn)
                     .data(Qt::ToolTipRole)
                     .toString(),
             QString());
    model.setResult(Other, ReadersModel::Written, "device written");
    // Ending the batch turns members still without a result, here Third, into Not contacted.
    model.endBatch();
    QCOMPARE(shown(model, Other), QString("Written"));
    QCOMPARE(shown(model, Third), QString("Not contacted"));
    QCOMPARE(shown(model, Connected), QString("Differs"));
}

void TestReadersModel::rowsStayInAddressOrder()
{
    ReadersModel model;
    // Identification with a line break: the column shows the first line, and the tooltip still
    // holds the second.
    model.setReaders({Connected}, {"first line\nsecond line"});
    model.addAnswered(Third);
    model.addAnswered(Other);
    model.addReader(0x30, "19200 8O1", PortLine());
    QStringList addresses;
    for (int row = 0; row < model.rowCount(); ++row)
        addresses << model.index(row, ReadersModel::AddressColumn).data().toString();
    // Rows come sorted by address whatever the insertion order, written in hex with uppercase
    // digits.
    QCOMPARE(addresses, QStringList({"0x10", "0x21", "0x30", "0x5F"}));
    const QModelIndex identification
            = model.index(model.rowOf(Connected), ReadersModel::IdentificationColumn);
    QCOMPARE(identification.data().toString(), QString("first line"));
    QVERIFY(identification.data(Qt::ToolTipRole).toString().contains("second line"));
    // Only the reader added with a port line answers true to lineOf; addAnswered gives none.
    QVERIFY(model.lineOf(0x30));
    QVERIFY(!model.lineOf(Other));
    QCOMPARE(model.headerData(ReadersModel::IdentificationColumn, Qt::Horizontal).toString(),
             QString("Identification"));
}

void TestReadersModel::reportNamesWhatTheActionCameTo()
{
    ReadersModel model;
    model.setReaders({Other, Connected}, {"other", "connected"});
    model.setConnected(Connected);
    QList<ReadersModel::ReportRow> rows = model.report();
    // Report rows follow address order, so row 1 is Connected. Before any action its result is the
    // connected mark alone; after Written it is the result without that mark, unlike the status
    // column.
    QCOMPARE(rows.at(1).result, QString("Connected"));
    model.setAction("Write");
    model.setResult(Connected, ReadersModel::Written, "device written; reset written");
    rows = model.report();
    QCOMPARE(rows.at(1).result, QString("Written"));
    QCOMPARE(rows.at(1).action, QString("Write"));
    QCOMPARE(rows.at(1).steps, QString("device written; reset written"));
    QVERIFY(QDateTime::fromString(rows.at(1).time, Qt::ISODate).isValid());
    // Other never got a result, so its time stays empty while Connected's parses as an ISO date.
    QCOMPARE(rows.at(0).time, QString());
}

QTEST_GUILESS_MAIN(TestReadersModel)
#include "tst_readersmodel.moc"
