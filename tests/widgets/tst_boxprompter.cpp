/*
 * Checks two prompters against one three-choice prompt: a box-backed one that returns the index of
 * the button pressed, and a scripted one that answers from expectations matched on title, choice
 * text and a part of the body. The box case arms TestSupport::answerNextModal before calling ask,
 * since ask stays in the box's own event loop until the box is answered. The scripted case opens
 * no box at all.
 */
#include "boxprompter.h"
#include "scriptedprompter.h"
#include "testsupport.h"

#include <QtTest>

class TestBoxPrompter : public QObject
{
    Q_OBJECT

private slots:
    void answerIsTheChoiceTaken_data();
    void answerIsTheChoiceTaken();
    void scriptAnswersByChoiceText_data();
    void scriptAnswersByChoiceText();
};

namespace {

Prompt unwrittenChanges()
{
    Prompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = QStringLiteral("Unwritten Changes");
    prompt.text = QStringLiteral("The form has changes not written to 0x30.");
    prompt.choices
            = {Prompt::custom(QStringLiteral("&Write and Read"), QMessageBox::AcceptRole),
               Prompt::custom(QStringLiteral("&Discard and Read"), QMessageBox::DestructiveRole),
               Prompt::standard(QMessageBox::Cancel)};
    return prompt;
}

} // namespace

void TestBoxPrompter::answerIsTheChoiceTaken_data()
{
    QTest::addColumn<QString>("press"); // "" closes the box instead
    QTest::addColumn<int>("answer");
    QTest::newRow("first custom") << "Write and Read" << 0;
    QTest::newRow("second custom") << "Discard and Read" << 1;
    QTest::newRow("standard") << "Cancel" << 2;
    // An empty press rejects the box, and the row expects 2, the index of Cancel.
    QTest::newRow("closed gives the escape choice") << "" << 2;
}

void TestBoxPrompter::answerIsTheChoiceTaken()
{
    QFETCH(QString, press);
    QFETCH(int, answer);
    QWidget window;
    BoxPrompter prompter(&window);
    QString seen;
    // Armed before ask, because ask only returns once the box has been answered.
    TestSupport::answerNextModal(press, &seen);
    QCOMPARE(prompter.ask(unwrittenChanges()), answer);
    QCOMPARE(seen, unwrittenChanges().text);
}

void TestBoxPrompter::scriptAnswersByChoiceText_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("textPart");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("expected");
    // The choice in lower case and without the "&" still expects index 1.
    QTest::newRow("by text") << "Unwritten Changes"
                             << "discard and read"
                             << "" << 1 << true;
    QTest::newRow("standard by text") << "Unwritten Changes"
                                      << "Cancel"
                                      << "0x30" << 2 << true;
    QTest::newRow("default") << "Unwritten Changes"
                             << ""
                             << "" << 0 << true;
    // Rows that match nothing expect 2, the same answer a closed box gives, and also an entry in
    // unexpected().
    QTest::newRow("another title") << "Firmware Upgrade"
                                   << "Yes"
                                   << "" << 2 << false;
    QTest::newRow("text not in it") << "Unwritten Changes"
                                    << "Cancel"
                                    << "0x31" << 2 << false;
    // A choice the prompt does not offer counts as unexpected too.
    QTest::newRow("no such choice") << "Unwritten Changes"
                                    << "Retry"
                                    << "" << 2 << false;
}

void TestBoxPrompter::scriptAnswersByChoiceText()
{
    QFETCH(QString, title);
    QFETCH(QString, choice);
    QFETCH(QString, textPart);
    QFETCH(int, answer);
    QFETCH(bool, expected);
    ScriptedPrompter prompter;
    // Turned off so that the rows that do not match reach the comparisons below.
    prompter.setFailOnUnexpected(false);
    prompter.expect(title, choice, textPart);
    QCOMPARE(prompter.ask(unwrittenChanges()), answer);
    QCOMPARE(prompter.unexpected().isEmpty(), expected);
    // Each row asks once, so one question is recorded whether or not it matched.
    QCOMPARE(prompter.asked().size(), 1);
}

QTEST_MAIN(TestBoxPrompter)
#include "tst_boxprompter.moc"
