// The join of workbooks of other kinds against the real spreadsheet server:
// the output takes the first source's date system and a later source in the
// other one keeps its calendar values; chart sheets add nothing to a join by
// rows or columns and are kept, with their chart, by a join by sheets; a csv
// keeps its fields as written. Outputs are read back with openpyxl, ods files
// from their XML.

#include "../excel/bookkinds.h"

#include "excel/excel.h"
#include "join/xjoinengine.h"
#include "platform/com.h"

#include <QTemporaryDir>
#include <QTest>

class tst_JoinKinds : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    QString fixtures;
    QMap<QString, QStringList> dates;
    int outputs = 0;

    // Joins the fixtures one way (1 by sheets, 2 by rows, 3 by columns); the
    // output's read-back.
    QJsonObject join(int way, const QStringList &sources,
                     const QString &suffix = QStringLiteral("xlsx")) {
        const QString out = temp.filePath(QStringLiteral("joined%1.%2").arg(++outputs).arg(suffix));
        XJoinEngine engine;
        engine.cfg.EntireFile = out;
        if (engine.startExcel() != 0)
            return QJsonObject{{QStringLiteral("error"), QStringLiteral("not started")}};
        for (const QString &source : sources) {
            const QString path = QDir(fixtures).filePath(source);
            const int status = way == 1   ? engine.joinBySheet(path)
                               : way == 2 ? engine.joinByLine(path)
                                          : engine.joinByColumn(path);
            if (status != 0)
                return QJsonObject{
                    {QStringLiteral("error"), QStringLiteral("join %1").arg(status)}};
        }
        if (engine.finish() != 0)
            return QJsonObject{{QStringLiteral("error"), QStringLiteral("not saved")}};
        return BookKinds::dump(out);
    }

private slots:
    void initTestCase() {
        QVERIFY(temp.isValid());
        fixtures = temp.filePath(QStringLiteral("fixtures"));
        dates = BookKinds::make(fixtures);
        QCOMPARE(dates.size(), 6);
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
    }

    void cleanupTestCase() {
        QCOMPARE(Excel::Object::liveCount(), 0);
        Platform::CoUninitialize();
    }

    void dateSystems_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("epoch");
        const QStringList macFirst{"mac.xlsx", "pc.xlsx"};
        const QStringList pcFirst{"pc.xlsx", "mac.xlsx"};
        QTest::newRow("by rows, 1904 first") << 2 << macFirst << "1904-01-01";
        QTest::newRow("by rows, 1900 first") << 2 << pcFirst << "1899-12-30";
        QTest::newRow("by columns, 1904 first") << 3 << macFirst << "1904-01-01";
        QTest::newRow("by sheets, 1904 first") << 1 << macFirst << "1904-01-01";
        QTest::newRow("by sheets, 1900 first") << 1 << pcFirst << "1899-12-30";
    }
    // Every date, date-time and time of day shows what it showed in its
    // source, and so do the formulas' results.
    void dateSystems() {
        QFETCH(int, way);
        QFETCH(QStringList, sources);
        QFETCH(QString, epoch);
        const QJsonObject book = join(way, sources);
        QVERIFY2(!book.contains(QLatin1String("error")),
                 qPrintable(book.value(QLatin1String("error")).toString()));
        QCOMPARE(book.value(QLatin1String("epoch")).toString(), epoch);
        const QMap<QString, QStringList> records = BookKinds::records(book);
        QCOMPARE(records.keys(), dates.keys());
        for (auto it = dates.begin(); it != dates.end(); ++it)
            QCOMPARE(records.value(it.key()), it.value());
    }

    void chartSheetByRowsOrColumns_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("by rows") << 2;
        QTest::newRow("by columns") << 3;
    }
    // The worksheets' blocks follow one another as if the chart sheet were not there.
    void chartSheetByRowsOrColumns() {
        QFETCH(int, way);
        const QJsonObject book = join(way, {QStringLiteral("chart.xlsx")});
        QVERIFY2(!book.contains(QLatin1String("error")),
                 qPrintable(book.value(QLatin1String("error")).toString()));
        const auto cells =
            BookKinds::cells(book.value(QLatin1String("sheets")).toArray().at(0).toObject());
        QMap<QPair<int, int>, QString> expected;
        for (int i = 1; i <= 5; ++i) {
            const QPair<int, int> at{i, 1};
            expected.insert(at, QStringLiteral("item %1").arg(i));
            expected.insert({at.first, at.second + 1}, QString::number(i * i));
        }
        for (int i = 1; i <= 2; ++i) {
            const QPair<int, int> at = way == 2 ? qMakePair(5 + i, 1) : qMakePair(i, 3);
            expected.insert(at, QStringLiteral("after"));
            expected.insert({at.first, at.second + 1}, QString::number(i));
        }
        QCOMPARE(cells, expected);
    }

    // The chart sheet is kept with its chart.
    void chartSheetBySheets() {
        const QJsonObject book = join(1, {QStringLiteral("chart.xlsx")});
        QVERIFY2(!book.contains(QLatin1String("error")),
                 qPrintable(book.value(QLatin1String("error")).toString()));
        QStringList names = BookKinds::sheetNames(book);
        names.sort();
        QCOMPARE(names, (QStringList{"After", "Chart1", "Data"}));
        const QJsonObject chart = BookKinds::sheet(book, QStringLiteral("Chart1"));
        QCOMPARE(chart.value(QLatin1String("charts")).toInt(), 1);
        QVERIFY(BookKinds::cells(chart).isEmpty());
        QCOMPARE(BookKinds::cells(BookKinds::sheet(book, QStringLiteral("Data"))).size(), 10);
        const QJsonObject after = BookKinds::sheet(book, QStringLiteral("After"));
        QCOMPARE(BookKinds::cells(after).size(), 4);
        QCOMPARE(after.value(QLatin1String("charts")).toInt(), 1);
    }
    void csvFields_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("suffix");
        for (const char *suffix : {"xlsx", "ods"}) {
            QTest::addRow("by sheets, %s", suffix) << 1 << suffix;
            QTest::addRow("by rows, %s", suffix) << 2 << suffix;
            QTest::addRow("by columns, %s", suffix) << 3 << suffix;
        }
    }
    // A csv joined into a workbook keeps what the csv shows: a plain number
    // becomes a number, every other field stays its text, as written.
    void csvFields() {
        QFETCH(int, way);
        QFETCH(QString, suffix);
        const QList<QStringList> records =
            BookKinds::writeCsvFields(QDir(fixtures).filePath(QStringLiteral("fields.csv")));
        QCOMPARE(records.size(), 34);
        const QJsonObject book = join(way, {QStringLiteral("fields.csv")}, suffix);
        QVERIFY2(!book.contains(QLatin1String("error")),
                 qPrintable(book.value(QLatin1String("error")).toString()));
        const QJsonArray sheets = book.value(QLatin1String("sheets")).toArray();
        QCOMPARE(sheets.size(), 1);
        // (row, column) -> [value, formula, type]
        QMap<QPair<int, int>, QJsonArray> cells;
        for (const QJsonValue &v :
             sheets.at(0).toObject().value(QLatin1String("cells")).toArray()) {
            const QJsonArray c = v.toArray();
            cells.insert({c.at(0).toInt(), c.at(1).toInt()}, QJsonArray{c.at(2), c.at(3), c.at(4)});
        }
        QCOMPARE(cells.size(), 2 * records.size());
        QCOMPARE(cells.value({1, 2}), (QJsonArray{"field", "", "s"}));
        const QList<BookKinds::CsvField> fields = BookKinds::csvFields();
        for (int i = 0; i < fields.size(); ++i) {
            const BookKinds::CsvField &f = fields.at(i);
            const QJsonArray cell = cells.value({i + 2, 2});
            QCOMPARE(cells.value({i + 2, 1}), (QJsonArray{QString::number(i + 1), "", "n"}));
            QVERIFY2(cell.at(1).toString().isEmpty(), qPrintable(f.text));
            if (f.number) {
                QCOMPARE(cell.at(2).toString(), QStringLiteral("n"));
                QCOMPARE(cell.at(0).toString().toDouble(), f.text.toDouble());
            } else {
                QCOMPARE(cell.at(2).toString(), QStringLiteral("s"));
                QCOMPARE(cell.at(0).toString(), f.text);
            }
        }
    }
    // A long column of numbers and number-like texts in turn (thousands of
    // runs, formatted in one go) keeps them apart just the same.
    void csvMixedColumn() {
        QByteArray text;
        for (int i = 0; i < 9000; ++i)
            text += i % 2 ? "07\r\n" : "7\r\n";
        QFile f(QDir(fixtures).filePath(QStringLiteral("mixed.csv")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(text), text.size());
        f.close();
        const QJsonObject book = join(2, {QStringLiteral("mixed.csv")});
        QVERIFY2(!book.contains(QLatin1String("error")),
                 qPrintable(book.value(QLatin1String("error")).toString()));
        const QJsonArray cells =
            book.value(QLatin1String("sheets")).toArray().at(0).toObject().value("cells").toArray();
        QCOMPARE(cells.size(), 9000);
        for (const QJsonValue &v : cells) {
            const QJsonArray c = v.toArray();
            const bool odd = c.at(0).toInt() % 2 == 0; // rows count from 1
            QCOMPARE(c.at(2).toString(), odd ? QStringLiteral("07") : QStringLiteral("7"));
            QCOMPARE(c.at(4).toString(), odd ? QStringLiteral("s") : QStringLiteral("n"));
        }
    }

    void csvLongTexts_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("error"); // empty: joined whole
        QTest::newRow("by sheets into xlsx") << 1 << 40000 << "xlsx"
                                             << "not saved";
        QTest::newRow("by rows into xls") << 2 << 40000 << "xls"
                                          << "not saved";
        QTest::newRow("by columns into xlsm") << 3 << 40000 << "xlsm"
                                              << "not saved";
        QTest::newRow("by sheets into ods") << 1 << 40000 << "ods"
                                            << "";
        QTest::newRow("by columns into ods") << 3 << 40000 << "ods"
                                             << "";
        QTest::newRow("at the limit, into xlsx") << 2 << 32767 << "xlsx"
                                                 << "";
        // Longer than the engine reads into a cell: the source does not open.
        QTest::newRow("longer than a cell takes") << 2 << 70000 << "ods"
                                                  << "join -1";
    }
    // A text that the output's cells cannot hold whole is not cut: the output
    // is not written.
    void csvLongTexts() {
        QFETCH(int, way);
        QFETCH(int, length);
        QFETCH(QString, suffix);
        QFETCH(QString, error);
        const QString name = QStringLiteral("long%1.csv").arg(length);
        QFile f(QDir(fixtures).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("id,text\n1,%1\n2,end\n").arg(QString(length, QChar(0x957F))).toUtf8());
        f.close();
        const QJsonObject book = join(way, {name}, suffix);
        QCOMPARE(book.value(QLatin1String("error")).toString(), error);
        const QString out = temp.filePath(QStringLiteral("joined%1.%2").arg(outputs).arg(suffix));
        // Refused at the save, the output is not there, not even in part.
        if (error == u"not saved")
            QVERIFY(!QFileInfo::exists(out));
        if (!error.isEmpty())
            return;
        const auto cells =
            BookKinds::cells(book.value(QLatin1String("sheets")).toArray().at(0).toObject());
        QCOMPARE(cells.value({2, 2}).size(), length);
    }
};

QTEST_GUILESS_MAIN(tst_JoinKinds)
#include "tst_joinkinds.moc"
