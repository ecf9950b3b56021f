// Workbooks with tables (list objects), split and joined on the real server:
// a file whose table does not sit whole on its cells is never handed over,
// and is told; a table copied whole comes out as a table on the copied cells,
// renamed where its name is taken, its structured references showing the
// source's values; a table that no formula uses is kept too. Outputs are read
// back by openpyxl.

#include "lotest.h"
#include "soundjobs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>

using namespace SoundJobs;

class TstLibreOfficeTables : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        registerMetaTypes();
        QVERIFY(!run({QStringLiteral("tables"), dir.path()}).isNull());
    }

    void cleanupTestCase() { QCOMPARE(LoTest::leftovers(), QStringList()); }

    void tables_data() {
        // 0 split by rows, 1 by sheets, 2 by columns; 3.. join in way kind - 2.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("number");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<int>("files");
        // Of the file (index in name order) and sheet (index) shown: its tables
        // as [name, range, column names], and cells as A1 -> [value, formula].
        QTest::addColumn<int>("file");
        QTest::addColumn<int>("sheet");
        QTest::addColumn<QByteArray>("tables");
        QTest::addColumn<QByteArray>("cells");
        const QStringList one{"table"};
        const QByteArray table1("[['Table1', 'A1:C12', ['Item', 'Amount', 'Double']]]");
        const QByteArray whole("{'C2': [20, 'Table1['], 'C12': [220, 'Table1['],"
                               " 'E1': [660, 'SUM(Table1[']}");
        // A table cut by the block: plain cells, formulas as the copy of the
        // plain references gives them.
        QTest::newRow("split by rows, the table cut")
            << 0 << 5 << one << 3 << 1 << 0 << QByteArray("[]")
            << QByteArray("{'C1': [100, '=B1*2'], 'C5': [180, '=B5*2'], 'B5': [90, null]}");
        QTest::newRow("split by rows, the sum's piece")
            << 0 << 5 << one << 3 << 0 << 0 << QByteArray("[]")
            << QByteArray("{'E1': [100, '=SUM(B2:B12)'], 'C2': [20, '=B2*2']}");
        QTest::newRow("split by columns, the doubles moved off their amounts")
            << 2 << 1 << one << 5 << 2 << 0 << QByteArray("[]")
            << QByteArray("{'A1': ['Double', null], 'A2': [null, '=#REF!*2']}");
        QTest::newRow("split by columns, the sum moved off its column")
            << 2 << 1 << one << 5 << 4 << 0 << QByteArray("[]")
            << QByteArray("{'A1': [null, '=SUM(#REF!)']}");
        // A table copied whole but moved, or a second time, comes as a table
        // on the copied cells, renamed where its name is taken.
        const QByteArray moved("{'C2': [20, 'Table1['], 'C12': [220, 'Table1[']}");
        QTest::newRow("split by rows, the table whole in a later piece")
            << 0 << 12 << QStringList{"below"} << 2 << 1 << 0 << table1 << whole;
        QTest::newRow("split by columns, the table whole in a later piece")
            << 2 << 3 << QStringList{"right"} << 3 << 1 << 0 << table1 << moved;
        QTest::newRow("split by columns, the sum moved off the table")
            << 2 << 3 << QStringList{"right"} << 3 << 2 << 0 << QByteArray("[]")
            << QByteArray("{'B1': [null, '=SUM(#REF!)']}");
        QTest::newRow("join by rows after another")
            << 4 << 0 << QStringList{"other", "table"} << 1 << 0 << 0
            << QByteArray("[['Table1', 'A4:C15', ['Item', 'Amount', 'Double']]]")
            << QByteArray("{'C5': [20, 'Table1['], 'C15': [220, 'Table1['],"
                          " 'E4': [660, 'SUM(Table1['], 'C1': [3, null]}");
        QTest::newRow("join by columns after another")
            << 5 << 0 << QStringList{"other", "table"} << 1 << 0 << 0
            << QByteArray("[['Table1', 'D1:F12', ['Item', 'Amount', 'Double']]]")
            << QByteArray("{'F2': [20, 'Table1['], 'F12': [220, 'Table1['],"
                          " 'H1': [660, 'SUM(Table1['], 'C1': [3, null]}");
        const QByteArray twice("[['Table1', 'A1:C12', ['Item', 'Amount', 'Double']],"
                               " ['Table1_2', 'A13:C24', ['Item', 'Amount', 'Double']]]");
        QTest::newRow("join by rows, twice")
            << 4 << 0 << QStringList{"table", "table"} << 1 << 0 << 0 << twice
            << QByteArray("{'C2': [20, '=Table1['], 'E1': [660, '=SUM(Table1['],"
                          " 'C14': [20, '=Table1_2['], 'C24': [220, '=Table1_2['],"
                          " 'E13': [660, '=SUM(Table1_2[']}");
        QTest::newRow("join by columns, twice")
            << 5 << 0 << QStringList{"table", "table"} << 1 << 0 << 0
            << QByteArray("[['Table1', 'A1:C12', ['Item', 'Amount', 'Double']],"
                          " ['Table1_2', 'F1:H12', ['Item', 'Amount', 'Double']]]")
            << QByteArray("{'C2': [20, '=Table1['], 'E1': [660, '=SUM(Table1['],"
                          " 'H2': [20, '=Table1_2['], 'J1': [660, '=SUM(Table1_2[']}");
        // A join by sheets puts each source's sheets before the ones of the
        // source before it.
        QTest::newRow("join by sheets, twice: the first")
            << 3 << 0 << QStringList{"table", "table"} << 1 << 0 << 1 << table1 << whole;
        QTest::newRow("join by sheets, twice: the second")
            << 3 << 0 << QStringList{"table", "table"} << 1 << 0 << 0
            << QByteArray("[['Table1_2', 'A1:C12', ['Item', 'Amount', 'Double']]]")
            << QByteArray("{'C2': [20, 'Table1_2['], 'C12': [220, 'Table1_2['],"
                          " 'E1': [660, 'SUM(Table1_2[']}");
        // A table that no formula uses goes where it is copied whole.
        const QByteArray stock("[['Stock', 'A1:B6', ['Name', 'Qty']]]");
        const QByteArray stockCells("{'A1': ['Name', null], 'B6': [5, null]}");
        const QStringList unused{"unused"};
        QTest::newRow("unused table, split by sheets")
            << 1 << 1 << unused << 1 << 0 << 0 << stock << stockCells;
        QTest::newRow("unused table, split by rows")
            << 0 << 10 << unused << 1 << 0 << 0 << stock << stockCells;
        QTest::newRow("unused table, split by columns")
            << 2 << 1 << unused << 2 << 1 << 0 << QByteArray("[]")
            << QByteArray("{'A1': ['Qty', null], 'A6': [5, null]}");
        QTest::newRow("unused table, join by sheets")
            << 3 << 0 << unused << 1 << 0 << 0 << stock << stockCells;
        QTest::newRow("unused table, join by sheets twice")
            << 3 << 0 << QStringList{"unused", "unused"} << 1 << 0 << 0
            << QByteArray("[['Stock_2', 'A1:B6', ['Name', 'Qty']]]") << stockCells;
        QTest::newRow("unused table, join by sheets twice: the first")
            << 3 << 0 << QStringList{"unused", "unused"} << 1 << 0 << 1 << stock << stockCells;
        QTest::newRow("unused table, join by rows after another")
            << 4 << 0 << QStringList{"other", "unused"} << 1 << 0 << 0
            << QByteArray("[['Stock', 'A4:B9', ['Name', 'Qty']]]")
            << QByteArray("{'A4': ['Name', null], 'B9': [5, null]}");
        // A table copied whole, in place, comes as it stands.
        QTest::newRow("split by rows, the table whole")
            << 0 << 20 << one << 1 << 0 << 0 << table1 << whole;
        QTest::newRow("split by sheets") << 1 << 1 << one << 1 << 0 << 0 << table1 << whole;
        QTest::newRow("join by sheets") << 3 << 0 << one << 1 << 0 << 0 << table1 << whole;
    }

    void tables() {
        QFETCH(int, kind);
        QFETCH(int, number);
        QFETCH(QStringList, sources);
        QFETCH(int, files);
        QFETCH(int, file);
        QFETCH(int, sheet);
        QFETCH(QByteArray, tables);
        QFETCH(QByteArray, cells);
        const QString folder = dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QDir().mkpath(folder);
        Outcome out;
        if (kind < 3) {
            const Cut cuts[] = {Cut::Rows, Cut::Sheets, Cut::Columns};
            out = split(dir.filePath(sources.value(0) + QStringLiteral(".xlsx")), folder, cuts[kind], number);
        } else {
            QStringList paths;
            for (const QString &s : sources)
                paths << dir.filePath(s + QStringLiteral(".xlsx"));
            out = join(paths, folder + QStringLiteral("/joined.xlsx"), kind - 2);
        }
        QCOMPARE(out.failed, QStringList());
        QCOMPARE(out.result, 0);
        QCOMPARE(out.written.size(), files);
        out.written.sort();
        const QJsonObject read = check(out.written);
        for (const QString &f : std::as_const(out.written)) {
            const QJsonObject o = read.value(f).toObject();
            QVERIFY2(o.value(QLatin1String("faults")).toArray().isEmpty(), qPrintable(f));
            QVERIFY2(o.value(QLatin1String("error")).isNull(), qPrintable(f));
        }
        const QJsonObject shown = read.value(out.written.at(file)).toObject();
        // Sheets in the workbook's order, whatever the job names them.
        const QJsonObject sheetTables = shown.value(QLatin1String("tables")).toObject();
        const QJsonObject sheetCells = shown.value(QLatin1String("sheets")).toObject();
        QVERIFY(sheet < sheetCells.size());
        QString name = shown.value(QLatin1String("order")).toArray().at(sheet).toString();
        QCOMPARE(sheetTables.value(name).toArray(),
                 QJsonDocument::fromJson(QByteArray(tables).replace('\'', '"')).array());
        const QJsonObject got = sheetCells.value(name).toObject();
        // The expectations are JSON written with ' for ".
        const QJsonObject want =
            QJsonDocument::fromJson(QByteArray(cells).replace('\'', '"')).object();
        QVERIFY(!want.isEmpty());
        for (auto it = want.begin(); it != want.end(); ++it) {
            const QJsonArray w = it.value().toArray();
            const QJsonArray g = got.value(it.key()).toArray();
            const QString where =
                it.key() + QStringLiteral(": ") +
                QString::fromUtf8(QJsonDocument(g).toJson(QJsonDocument::Compact));
            // A null value stands for an error shown, as the engine shows it.
            if (w.at(0).isNull())
                QVERIFY2(g.at(0).toString().startsWith(u'#'), qPrintable(where));
            else
                QVERIFY2(g.at(0) == w.at(0), qPrintable(where));
            if (!w.at(1).isNull())
                QVERIFY2(g.at(1).toString().contains(w.at(1).toString()), qPrintable(where));
        }
    }
};

QTEST_GUILESS_MAIN(TstLibreOfficeTables)
#include "tst_libreoffice_tables.moc"
