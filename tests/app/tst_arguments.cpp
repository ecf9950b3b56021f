/*
 * Tests parseArguments, which reads name=value arguments into a map and returns how many arguments
 * it took. A data table gives each argument list with the expected map and count, and one more
 * test checks that parsing adds to a map that is already filled. The rows show the rules: an
 * argument with exactly one '=' splits there, even with an empty name or value. One with no '=' or
 * more than one is skipped. A later name replaces an earlier one, and names and values keep their
 * case and blanks.
 */
#include "app/arguments.h"

#include <QTest>

using ArgMap = QMap<QString, QString>;
// Lets the map type serve as a QTest data column.
Q_DECLARE_METATYPE(ArgMap)

class TestArguments : public QObject {
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void addsToExistingMap();
};

void TestArguments::table_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<ArgMap>("map");
    QTest::addColumn<int>("count");

    QTest::newRow("nothing") << QStringList{} << ArgMap{} << 0;
    // The program path is treated like any other argument; it has no '=' and is skipped.
    QTest::newRow("program path only") << QStringList{"/usr/bin/partkit"} << ArgMap{} << 0;
    QTest::newRow("join window") << QStringList{"/usr/bin/partkit", "frm=ExcelJoinForm"}
                                 << ArgMap{{"frm", "ExcelJoinForm"}} << 1;
    QTest::newRow("empty value") << QStringList{"frm="} << ArgMap{{"frm", ""}} << 1;
    QTest::newRow("empty key") << QStringList{"=x"} << ArgMap{{"", "x"}} << 1;
    QTest::newRow("only equals") << QStringList{"="} << ArgMap{{"", ""}} << 1;
    QTest::newRow("two equals skipped") << QStringList{"frm=a=b"} << ArgMap{} << 0;
    QTest::newRow("three parts skipped") << QStringList{"frm=ExcelJoinForm=1"} << ArgMap{} << 0;
    QTest::newRow("double equals skipped") << QStringList{"frm==x"} << ArgMap{} << 0;
    // Both arguments count, so the count is 2 while the map holds one entry.
    QTest::newRow("later wins") << QStringList{"frm=ExcelJoinForm", "frm=SheetcutForm"}
                                << ArgMap{{"frm", "SheetcutForm"}} << 2;
    QTest::newRow("keys case-sensitive")
        << QStringList{"frm=a", "FRM=b"} << ArgMap{{"frm", "a"}, {"FRM", "b"}} << 2;
    QTest::newRow("value keeps case and blanks")
        << QStringList{"frm= excelJoinForm "} << ArgMap{{"frm", " excelJoinForm "}} << 1;
    // "/opt/a=b/partkit" has one '=' and is taken as name "/opt/a". "-style" and "plain" have
    // none, and "x=1=2" has two, so 3 of the 6 are taken.
    QTest::newRow("mixed")
        << QStringList{"/opt/a=b/partkit", "-style", "k=v", "plain", "x=1=2", "中=文"}
        << ArgMap{{"/opt/a", "b/partkit"}, {"k", "v"}, {"中", "文"}} << 3;
}

void TestArguments::table() {
    QFETCH(QStringList, args);
    QFETCH(ArgMap, map);
    QFETCH(int, count);
    ArgMap got;
    QCOMPARE(parseArguments(args, got), count);
    QCOMPARE(got, map);
}

void TestArguments::addsToExistingMap() {
    ArgMap map{{"keep", "1"}, {"frm", "old"}};
    // Only "frm" is replaced; "keep" stays, and the count covers just the new argument.
    QCOMPARE(parseArguments({"frm=new"}, map), 1);
    QCOMPARE(map, (ArgMap{{"keep", "1"}, {"frm", "new"}}));
}

QTEST_GUILESS_MAIN(TestArguments)
#include "tst_arguments.moc"
