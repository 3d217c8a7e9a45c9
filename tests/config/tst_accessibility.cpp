#include "commissiondialog.h"
#include "rs485setupdialog.h"
#include "tagvaneconfig.h"
#include "testsupport.h"
#include "translators.h"

#include <QAccessible>
#include <QApplication>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

namespace {

bool isInput(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PushButton:
    case QAccessible::Slider:
        return true;
    default:
        return false;
    }
}

// Every visible input of the accessible tree under `node`, as a screen reader walks it.
void collectInputs(QAccessibleInterface *node, QList<QAccessibleInterface *> &inputs)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (!child || child->state().invisible)
            continue;
        if (isInput(child->role()))
            inputs << child;
        // A spin box's or a combo box's own parts are spoken as the box.
        if (child->role() != QAccessible::SpinBox && child->role() != QAccessible::ComboBox)
            collectInputs(child, inputs);
    }
}

// "objectName: name" for every input, and what is wrong with the names, if anything.
QString nameProblems(QWidget *root, QStringList &names)
{
    QList<QAccessibleInterface *> inputs;
    collectInputs(QAccessible::queryAccessibleInterface(root), inputs);
    QStringList problems;
    QStringList seen;
    for (QAccessibleInterface *input : inputs) {
        const QString name = input->text(QAccessible::Name);
        const QString object = input->object() ? input->object()->objectName() : QString();
        names << object + ": " + name;
        if (name.trimmed().isEmpty())
            problems << object + " has no name";
        else if (seen.contains(name))
            problems << object + " has the name of another: " + name;
        seen << name;
    }
    if (inputs.size() < 3)
        problems << "too few inputs found";
    return problems.join("; ");
}

} // namespace

// A screen reader announces each input by its name: every one of the window, the setup dialog
// and the commissioning dialog has a name of its own, in every language.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inputNames_data();
    void inputNames();
};

void TestAccessibility::initTestCase()
{
    TestSupport::isolateSettings();
}

void TestAccessibility::inputNames_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("addressName");
    QTest::newRow("English") << "en"
                             << "Address";
    QTest::newRow("Russian") << "ru" << QString::fromUtf8("Адрес");
}

void TestAccessibility::inputNames()
{
    QFETCH(QString, language);
    QFETCH(QString, addressName);
    QSettings settings;
    settings.setValue("UI/Language", language);
    QList<QTranslator *> translators = installTranslators(&settings, "lang");

    QStringList names;
    {
        TagvaneConfig window;
        window.show();
        QCOMPARE(nameProblems(&window, names), QString());
        QCOMPARE(window.findChild<QSpinBox *>("addressSpin")->accessibleName(), addressName);
    }
    {
        RS485SetupDialog dialog;
        dialog.show();
        QCOMPARE(nameProblems(&dialog, names), QString());
        QCOMPARE(dialog.findChild<QSpinBox *>("addressSpin")->accessibleName(), addressName);
    }
    {
        CommissionDialog dialog;
        dialog.show();
        QCOMPARE(nameProblems(&dialog, names), QString());
    }
    removeTranslators(translators);
    QVERIFY2(names.size() > 20, qPrintable(names.join('\n')));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
