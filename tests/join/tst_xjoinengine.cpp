// The join engine against the real spreadsheet server; outputs read back with
// openpyxl. One server per job (each test function or data row is one job).

#include "joinfixture.h"

#include "excel/cells.h"
#include "excel/excel.h"
#include "join/xjoinengine.h"
#include "platform/com.h"

#include <QtTest>

using namespace JoinFixture;

namespace {

// Builds one sheet row as a JSON array from a brace list, so strings and numbers can be mixed, as
// in row({"x", 1}).
QJsonArray row(std::initializer_list<QJsonValue> values) {
    return QJsonArray(values);
}

// Column A of rows 1..n of a sheet, "" for an empty cell.
QStringList columnA(const QJsonObject &sheet, int n) {
    const QJsonObject cells = cellsOf(sheet);
    QStringList out;
    // toVariant().toString() turns a number into its text and a missing address into an empty
    // string, so cells past the data read as "" rather than failing.
    for (int r = 1; r <= n; ++r)
        out << cells.value(QStringLiteral("A%1").arg(r)).toVariant().toString();
    return out;
}

} // namespace

// Runs each engine job against a live spreadsheet server in a temporary folder, then reads the
// saved output back as JSON to check cells, styles, sheet names, log lines and the engine's
// counters.
class TestJoinEngine : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run, so files of earlier tests stay on disk; each test picks its own
    // file names.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // Sources of two sheets each: sheet k holds Hk/hk above ak,1 and bk,2.
    QStringList twoByTwo() {
        QJsonObject layout;
        QStringList paths;
        for (int s = 0; s < 2; ++s) {
            QList<QJsonObject> sheets;
            // k runs over 2s and 2s+1, so book two0 holds S0 and S1 and book two1 holds S2 and S3;
            // sheet numbers never repeat across the two books.
            for (int k = 2 * s; k < 2 * s + 2; ++k) {
                const QString n = QString::number(k);
                sheets << sheet(QStringLiteral("S") + n,
                                {row({QStringLiteral("H") + n, QStringLiteral("h") + n}),
                                 row({QStringLiteral("a") + n, 1}),
                                 row({QStringLiteral("b") + n, 2})});
            }
            const QString p = path(QStringLiteral("two%1.xlsx").arg(s));
            layout.insert(p, book(sheets));
            paths << p;
        }
        // An empty list means the books could not be made; callers catch this by checking for two
        // paths.
        if (!makeBooks(layout, dir.path()))
            return {};
        return paths;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // Enters a multithreaded apartment once for the whole run, before any engine starts.
        Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED);
    }
    // Each engine releases every wrapper it obtained by the time it is gone.
    void cleanup() { QCOMPARE(Excel::Object::liveCount(), 0); }
    // Runs after the last test function and balances the single entry made in initTestCase.
    void cleanupTestCase() { Platform::CoUninitialize(); }

    // Columns count from 1 in bijective base 26: 27 = 1·26+1 gives AA, 52 = 1·26+26 gives AZ, and
    // 703 = 26·26+26+1 gives AAA. Zero and negative columns give an empty string.
    void addressing_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("letters");
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("-5") << -5 << QString();
        QTest::newRow("1") << 1 << QStringLiteral("A");
        QTest::newRow("26") << 26 << QStringLiteral("Z");
        QTest::newRow("27") << 27 << QStringLiteral("AA");
        QTest::newRow("52") << 52 << QStringLiteral("AZ");
        QTest::newRow("53") << 53 << QStringLiteral("BA");
        QTest::newRow("702") << 702 << QStringLiteral("ZZ");
        QTest::newRow("703") << 703 << QStringLiteral("AAA");
        QTest::newRow("16384") << 16384 << QStringLiteral("XFD");
        QTest::newRow("18279") << 18279 << QStringLiteral("AAAA");
    }
    // The engine's addressing is the shared one.
    void addressing() {
        QFETCH(int, column);
        QFETCH(QString, letters);
        QCOMPARE(XJoinEngine::columnName(column), letters);
        QCOMPARE(XJoinEngine::columnName(column), columnName(column));
        // The arguments are first row, first column, last row, last column: (5, 27, 9, 4) gives
        // AA5:D9, and column 0 leaves just 5:D9.
        QCOMPARE(XJoinEngine::rangeAddress(5, column, 9, 4), letters + QStringLiteral("5:D9"));
        // With the corners swapped, the engine must still agree with the fixture's own
        // rangeAddress, whatever that yields.
        QCOMPARE(XJoinEngine::rangeAddress(9, 4, 5, column), rangeAddress(9, 4, 5, column));
    }

    // Each of the four sheets holds a head and two data rows. nextRow is one past the last row
    // written, blank rows included. With two blanks, 4·(3+2) = 20 rows give 21. With the head
    // dropped after sheet 0 and two blanks, 5 + 3·4 = 17 give 18. Without blanks, 12 rows give 13,
    // or 3 + 3·2 = 9 give 10.
    void byRows_data() {
        QTest::addColumn<bool>("deleteHead");
        QTest::addColumn<bool>("addEmptyLine");
        QTest::addColumn<int>("emptyLineNum");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("nextRow");

        // Column A of one sheet's block as it should land: the head only when kept, two data rows,
        // then the blank rows.
        auto block = [](int k, bool head, int blanks) {
            QStringList l;
            if (head)
                l << QStringLiteral("H%1").arg(k);
            l << QStringLiteral("a%1").arg(k) << QStringLiteral("b%1").arg(k);
            for (int i = 0; i < blanks; ++i)
                l << QString();
            return l;
        };
        auto all = [&](bool deleteHead, int blanks) {
            QStringList l;
            for (int k = 0; k < 4; ++k)
                l << block(k, k == 0 || !deleteHead, blanks);
            return l;
        };
        QTest::newRow("head dropped after the first sheet")
            << true << false << 0 << all(true, 0) << 10;
        QTest::newRow("two blank rows") << false << true << 2 << all(false, 2) << 21;
        QTest::newRow("two blank rows, head dropped") << true << true << 2 << all(true, 2) << 18;
        // Blank rows appear only when AddEmptyLine is set and EmptyLineNum is above zero, so this
        // row and the next both give the plain 12 rows.
        QTest::newRow("blank rows on, count 0") << false << true << 0 << all(false, 0) << 13;
        QTest::newRow("count 2, blank rows off") << false << false << 2 << all(false, 0) << 13;
    }
    void byRows() {
        QFETCH(bool, deleteHead);
        QFETCH(bool, addEmptyLine);
        QFETCH(int, emptyLineNum);
        QFETCH(QStringList, expected);
        QFETCH(int, nextRow);

        const QStringList sources = twoByTwo();
        QCOMPARE(sources.size(), 2);
        SourceGuard guard;
        guard.addAll(sources);
        LogCatcher log;
        const QString out = path(QStringLiteral("rows.xlsx"));
        {
            // Scoped so the engine is destroyed, and logs its second stop line, before the sources
            // are verified and the output is read back.
            XJoinEngine engine;
            engine.cfg.EntireFile = out;
            engine.cfg.DeleteHead = deleteHead;
            engine.cfg.AddEmptyLine = addEmptyLine;
            engine.cfg.EmptyLineNum = emptyLineNum;
            // startExcel must come before any join; startExcel, each join and finish all return 0
            // on success.
            QCOMPARE(engine.startExcel(), 0);
            for (const QString &s : sources)
                QCOMPARE(engine.joinByLine(s), 0);
            QCOMPARE(engine.nextRow, nextRow);
            // sheetCount ends one above the number of sheets joined: four sheets give 5.
            QCOMPARE(engine.sheetCount, 5);
            QCOMPARE(engine.finish(), 0);
        }
        guard.verify();

        const QJsonObject result = dumpBook(out);
        const QJsonObject first = sheetsOf(result).at(0).toObject();
        // Trailing blank rows leave nothing in the file.
        while (!expected.isEmpty() && expected.last().isEmpty())
            expected.removeLast();
        // Two empty cells below the last kept row show nothing else was written there. maxRow then
        // equals the trimmed length, for example 20 − 2 = 18 in the two-blank case.
        const QStringList below(2, QString());
        QCOMPARE(columnA(first, int(expected.size()) + 2), expected + below);
        QCOMPARE(first.value(QStringLiteral("maxRow")).toInt(), int(expected.size()));

        // One start line per source file, and one line per sheet, matched on the sheet-name prefix
        // S.
        QCOMPARE(log.countInfo(QStringLiteral("开始按行合并文件。")), 2);
        QCOMPARE(log.countInfo(QStringLiteral("开始合并页的行数据： \"S")), 4);
        // The save line quotes the output path exactly as it was given in cfg.EntireFile.
        QVERIFY(log.infos().contains(QStringLiteral("生成合并后的文件： \"%1\" ").arg(out)));
        // One more when the engine was destroyed after finish().
        QCOMPARE(log.countInfo(QStringLiteral("停止excel进程。")), 2);
    }

    // Sources are closed as soon as their sheets are copied; the output is
    // still never saved over one of them, however its path is spelt.
    void saveOverAClosedSource_data() {
        // way 1 joins by sheet and way 2 by rows; source picks which input the output path points
        // at.
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("source");
        QTest::newRow("by rows, first source") << 2 << 0;
        QTest::newRow("by sheet, last source") << 1 << 1;
    }
    void saveOverAClosedSource() {
        QFETCH(int, way);
        QFETCH(int, source);
        const QStringList sources = twoByTwo();
        QCOMPARE(sources.size(), 2);
        SourceGuard guard;
        guard.addAll(sources);
        {
            XJoinEngine engine;
            const QFileInfo target(sources.at(source));
            // Spells the source's own path with an extra //./, so a plain string compare would not
            // match. finish() must still treat it as the same file and return -1.
            engine.cfg.EntireFile = target.path() + QStringLiteral("//./") + target.fileName();
            QCOMPARE(engine.startExcel(), 0);
            for (const QString &s : sources)
                QCOMPARE(way == 1 ? engine.joinBySheet(s) : engine.joinByLine(s), 0);
            QCOMPARE(engine.finish(), -1);
        }
        guard.verify();
    }

    // A block is taken from its used range, wherever that begins.
    void blockFromC5() {
        const QString src = path(QStringLiteral("c5.xlsx"));
        // One sheet whose used range starts at C5: a head row and two rows of two numbers.
        QVERIFY(makeBooks({{src, book({sheet(QStringLiteral("C5"),
                                             {row({QStringLiteral("t"), QStringLiteral("u")}),
                                              row({1, 2}), row({3, 4})},
                                             QStringLiteral("C5"))})}},
                          dir.path()));
        const QString out = path(QStringLiteral("c5out.xlsx"));
        XJoinEngine engine;
        engine.cfg.EntireFile = out;
        QCOMPARE(engine.startExcel(), 0);
        // A cursor of 10 shows the block lands at nextRow in column A, not at its source address;
        // its three rows move the cursor to 13.
        engine.nextRow = 10;
        QCOMPARE(engine.joinByLine(src), 0);
        QCOMPARE(engine.nextRow, 13);
        QCOMPARE(engine.finish(), 0);

        const QJsonObject cells = cellsOf(sheetsOf(dumpBook(out)).at(0).toObject());
        const QJsonObject expected{{"A10", "t"}, {"B10", "u"}, {"A11", 1},
                                   {"B11", 2},   {"A12", 3},   {"B12", 4}};
        QCOMPARE(cells, expected);
    }

    // A later one-row sheet with its head dropped copies nothing and overwrites
    // nothing; only the blank rows move the cursor.
    void oneRowSheetWithHeadDropped() {
        const QString src = path(QStringLiteral("onerow.xlsx"));
        // Sheet A keeps its head as the first sheet, B has only a head row, and C has a head and
        // one data row.
        QVERIFY(makeBooks({{src, book({sheet(QStringLiteral("A"), {row({"H", "h"}), row({"x", 1})}),
                                       sheet(QStringLiteral("B"), {row({"only", "one"})}),
                                       sheet(QStringLiteral("C"), {row({"H3"}), row({"y"})})})}},
                          dir.path()));
        const QString out = path(QStringLiteral("onerowout.xlsx"));
        XJoinEngine engine;
        engine.cfg.EntireFile = out;
        engine.cfg.DeleteHead = true;
        engine.cfg.AddEmptyLine = true;
        engine.cfg.EmptyLineNum = 1;
        QCOMPARE(engine.startExcel(), 0);
        QCOMPARE(engine.joinByLine(src), 0);
        // Three sheets joined give 4.
        QCOMPARE(engine.sheetCount, 4);
        // Trace: A fills rows 1–2 and one blank brings the cursor to 4. B's lone row is its head,
        // so nothing is copied and the blank makes 5. C drops H3, writes y at row 5, and its blank
        // ends at 7.
        QCOMPARE(engine.nextRow, 7);
        QCOMPARE(engine.finish(), 0);

        const QJsonObject cells = cellsOf(sheetsOf(dumpBook(out)).at(0).toObject());
        const QJsonObject expected{{"A1", "H"}, {"B1", "h"}, {"A2", "x"}, {"B2", 1}, {"A5", "y"}};
        QCOMPARE(cells, expected);
    }

    // With one blank column: p and q fill columns 1–2, a blank takes 3, the empty sheet 4, a blank
    // 5, t, u and v fill 6–8, and a blank 9, so nextColumn is 10. Without blanks, 2+1+3 columns
    // give 7.
    void byColumns_data() {
        QTest::addColumn<bool>("addEmptyColumn");
        QTest::addColumn<int>("emptyColumnNum");
        QTest::addColumn<QStringList>("firstRow");
        QTest::addColumn<int>("nextColumn");
        // Blocks of 2, 1 (an empty sheet) and 3 columns; the head row always stays.
        QTest::newRow("one blank column")
            << true << 1 << QStringList{"p", "q", "", "", "", "t", "u", "v"} << 10;
        QTest::newRow("blank columns on, count 0")
            << true << 0 << QStringList{"p", "q", "", "t", "u", "v"} << 7;
        QTest::newRow("count 2, blank columns off")
            << false << 2 << QStringList{"p", "q", "", "t", "u", "v"} << 7;
    }
    void byColumns() {
        QFETCH(bool, addEmptyColumn);
        QFETCH(int, emptyColumnNum);
        QFETCH(QStringList, firstRow);
        QFETCH(int, nextColumn);

        const QString a = path(QStringLiteral("colA.xlsx"));
        const QString b = path(QStringLiteral("colB.xlsx"));
        // Book a holds P and an empty sheet; book b holds T, whose used range starts at C5.
        QVERIFY(
            makeBooks({{a, book({sheet(QStringLiteral("P"), {row({"p", "q"}), row({1, 2})}),
                                 sheet(QStringLiteral("Empty"), {})})},
                       {b, book({sheet(QStringLiteral("T"), {row({"t", "u", "v"}), row({3, 4, 5})},
                                       QStringLiteral("C5"))})}},
                      dir.path()));
        SourceGuard guard;
        guard.addAll({a, b});
        const QString out = path(QStringLiteral("cols.xlsx"));
        XJoinEngine engine;
        engine.cfg.EntireFile = out;
        engine.cfg.DeleteHead = true;
        engine.cfg.AddEmptyColumn = addEmptyColumn;
        engine.cfg.EmptyColumnNum = emptyColumnNum;
        QCOMPARE(engine.startExcel(), 0);
        QCOMPARE(engine.joinByColumn(a), 0);
        QCOMPARE(engine.joinByColumn(b), 0);
        QCOMPARE(engine.nextColumn, nextColumn);
        // Three sheets joined give 4.
        QCOMPARE(engine.sheetCount, 4);
        QCOMPARE(engine.finish(), 0);
        guard.verify();

        const QJsonObject cells = cellsOf(sheetsOf(dumpBook(out)).at(0).toObject());
        QStringList got;
        for (int c = 1; c <= firstRow.size(); ++c)
            got << cells.value(columnName(c) + u'1').toVariant().toString();
        QCOMPARE(got, firstRow);
        // t's column comes from the expected row: 6 with one blank column, 4 without. Row 2 under
        // t and t+2 must hold 3 and 5, so T moved up from C5 to rows 1–2.
        const int t = int(firstRow.indexOf(QStringLiteral("t"))) + 1;
        QCOMPARE(cells.value(columnName(t) + u'2').toInt(), 3);
        QCOMPARE(cells.value(columnName(t + 2) + u'2').toInt(), 5);
        // Five head cells plus five numbers; blank columns and the empty sheet add no cells.
        QCOMPARE(cells.size(), 10);
    }

    // Four joined sheets, each with its name and cells; the new workbook's first
    // sheet is gone.
    void bySheet() {
        const QString a = path(QStringLiteral("shA.xlsx"));
        const QString b = path(QStringLiteral("shB.xlsx"));
        QVERIFY(makeBooks({{a, book({sheet(QStringLiteral("Alpha"), {row({"alpha", 1})}),
                                     sheet(QStringLiteral("Beta"), {row({"beta"}), row({2})})})},
                           {b, book({sheet(QStringLiteral("Gamma"), {row({"gamma"})}, "C3"),
                                     sheet(QStringLiteral("Delta"), {row({"delta", 4, 5})})})}},
                          dir.path()));
        SourceGuard guard;
        guard.addAll({a, b});
        const QString out = path(QStringLiteral("sheets.xlsx"));
        XJoinEngine engine;
        engine.cfg.EntireFile = out;
        QCOMPARE(engine.startExcel(), 0);
        // Sheets of the new workbook before joining. The first of them is gone after finish, so
        // the result holds 4 + own − 1 sheets.
        const int own = engine.sheets->Count();
        const QString firstName = engine.firstSheet->Name();
        QCOMPARE(engine.joinBySheet(a), 0);
        QCOMPARE(engine.joinBySheet(b), 0);
        // Set by the sheet joins; the result then lacks firstName.
        QVERIFY(engine.deleteFirstSheet);
        QCOMPARE(engine.sheetCount, 5);
        QCOMPARE(engine.finish(), 0);
        guard.verify();

        const QJsonObject result = dumpBook(out);
        QStringList names = sheetNames(result);
        QCOMPARE(names.size(), 4 + own - 1);
        QVERIFY(!names.contains(firstName));
        QCOMPARE(cellsOf(sheetNamed(result, "Alpha")), (QJsonObject{{"A1", "alpha"}, {"B1", 1}}));
        QCOMPARE(cellsOf(sheetNamed(result, "Beta")), (QJsonObject{{"A1", "beta"}, {"A2", 2}}));
        // A whole-sheet copy keeps every cell where it stood.
        QCOMPARE(cellsOf(sheetNamed(result, "Gamma")), (QJsonObject{{"C3", "gamma"}}));
        QCOMPARE(cellsOf(sheetNamed(result, "Delta")),
                 (QJsonObject{{"A1", "delta"}, {"B1", 4}, {"C1", 5}}));
    }

    // Names the output already has are refused; those sheets keep the
    // server's name and the job goes on.
    void bySheetClashingNames() {
        const QString out = path(QStringLiteral("clash.xlsx"));
        LogCatcher log;
        XJoinEngine engine;
        engine.cfg.EntireFile = out;
        QCOMPARE(engine.startExcel(), 0);
        // Read before the sources are made, so a source sheet can carry the same name as the
        // output's first sheet.
        const QString firstName = engine.firstSheet->Name();
        QVERIFY(!firstName.isEmpty());

        const QString a = path(QStringLiteral("clashA.xlsx"));
        const QString b = path(QStringLiteral("clashB.xlsx"));
        // Book a holds Data and a sheet named like the output's first sheet, and book b repeats
        // Data. The first sheet still exists while sheets are copied, so its name clashes.
        QVERIFY(makeBooks({{a, book({sheet(QStringLiteral("Data"), {row({"d1"})}),
                                     sheet(firstName, {row({"default"})})})},
                           {b, book({sheet(QStringLiteral("Data"), {row({"d2"})})})}},
                          dir.path()));
        QCOMPARE(engine.joinBySheet(a), 0);
        QCOMPARE(engine.joinBySheet(b), 0);
        // Three sheets joined give 4, refusals included.
        QCOMPARE(engine.sheetCount, 4);
        QCOMPARE(engine.finish(), 0);

        const QJsonObject result = dumpBook(out);
        // Keyed by each sheet's A1 marker, since refused sheets get names the test cannot predict.
        QMap<QString, QString> nameOf; // A1 marker -> sheet name
        for (const QJsonValue &s : sheetsOf(result)) {
            const QJsonObject o = s.toObject();
            nameOf.insert(cellsOf(o).value("A1").toString(), o.value("name").toString());
        }
        QCOMPARE(nameOf.value("d1"), QStringLiteral("Data"));
        QVERIFY(nameOf.contains("d2"));
        QVERIFY(nameOf.value("d2") != QStringLiteral("Data"));
        QVERIFY(nameOf.contains("default"));
        QVERIFY(nameOf.value("default") != firstName);
        // The refusals reach the log as warnings.
        QCOMPARE(log.warnings().filter(QStringLiteral("\"Data\"")).size(), 1);
        QCOMPARE(log.warnings().filter(u'"' + firstName + u'"').size(), 1);
    }

    void formatsKept_data() {
        QTest::addColumn<bool>("bySheet");
        QTest::newRow("by rows") << false;
        QTest::newRow("by sheet") << true;
    }
    // Fonts, fills, number formats, dates and merges travel with the cells.
    void formatsKept() {
        QFETCH(bool, bySheet);
        QJsonObject layout;
        QStringList sources;
        for (int i = 0; i < 2; ++i) {
            QJsonObject s = sheet(QStringLiteral("F%1").arg(i),
                                  {row({QStringLiteral("Title%1").arg(i)}), row({3.14159})});
            s.insert("bold", QJsonArray{"A1"});
            s.insert("fill", QJsonObject{{"A1", "FFFFFF00"}});
            s.insert("merge", QJsonArray{"A1:B1"});
            s.insert("numfmt", QJsonObject{{"A2", "0.00"}});
            s.insert("dates", QJsonObject{{"B2", "2024-02-29"}});
            s.insert("width", QJsonObject{{"A", 30}});
            const QString p = path(QStringLiteral("fmt%1.xlsx").arg(i));
            layout.insert(p, book({s}));
            sources << p;
        }
        QVERIFY(makeBooks(layout, dir.path()));
        const QString out = path(QStringLiteral("fmtout.xlsx"));
        XJoinEngine engine;
        engine.cfg.EntireFile = out;
        QCOMPARE(engine.startExcel(), 0);
        for (const QString &s : sources)
            QCOMPARE(bySheet ? engine.joinBySheet(s) : engine.joinByLine(s), 0);
        QCOMPARE(engine.finish(), 0);

        const QJsonObject result = dumpBook(out);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject sh = bySheet ? sheetNamed(result, QStringLiteral("F%1").arg(i))
                                           : sheetsOf(result).at(0).toObject();
            // By rows no blank rows are added and heads are kept, so sheet i's two rows start at
            // 1+2i: Title0 at row 1, Title1 at row 3. By sheet, each starts at row 1.
            const int top = bySheet ? 1 : 1 + 2 * i;
            const QString head = QStringLiteral("A%1").arg(top);
            const QString num = QStringLiteral("A%1").arg(top + 1);
            const QString date = QStringLiteral("B%1").arg(top + 1);
            const QJsonObject cells = cellsOf(sh);
            const QJsonObject styles = sh.value("styles").toObject();
            QCOMPARE(cells.value(head).toString(), QStringLiteral("Title%1").arg(i));
            QVERIFY(sh.value("merges").toArray().contains(QStringLiteral("A%1:B%1").arg(top)));
            QVERIFY(styles.value(head).toObject().value("bold").toBool());
            // Written as FFFFFF00, the fill is compared as FFFF00.
            QCOMPARE(styles.value(head).toObject().value("fill").toString(),
                     QStringLiteral("FFFF00"));
            QCOMPARE(cells.value(num).toDouble(), 3.14159);
            QCOMPARE(styles.value(num).toObject().value("numfmt").toString(),
                     QStringLiteral("0.00"));
            QCOMPARE(cells.value(date).toObject().value("date").toString(),
                     QStringLiteral("2024-02-29"));
            // The server rounds widths through its own unit: near, not equal.
            if (bySheet)
                QVERIFY(qAbs(sh.value("widths").toObject().value("A").toDouble() - 30.0) < 4.0);
        }
    }

    // A second finish() closes nothing and logs the stop line again.
    void finishTwice() {
        LogCatcher log;
        const QString out = path(QStringLiteral("twice.xlsx"));
        XJoinEngine engine;
        engine.cfg.EntireFile = out;
        QCOMPARE(engine.startExcel(), 0);
        QCOMPARE(engine.finish(), 0);
        // finish releases and clears every handle, so the second call has nothing left to close.
        QVERIFY(!engine.app && !engine.books && !engine.book && !engine.sheets &&
                !engine.firstSheet);
        QVERIFY(QFile::exists(out));
        // Removing the output shows the second finish saves nothing.
        QFile::remove(out);
        QCOMPARE(engine.finish(), 0);
        QVERIFY(!QFile::exists(out));
        // Counted while the engine is still alive, so both stop lines come from the two finish
        // calls.
        QCOMPARE(log.countInfo(QStringLiteral("停止excel进程。")), 2);
        QCOMPARE(log.countInfo(QStringLiteral("生成合并后的文件：")), 1);
        QCOMPARE(log.countInfo(QStringLiteral("启动excel进程。")), 1);
    }
};

// Builds a main with a QCoreApplication, since no test here needs widgets.
QTEST_GUILESS_MAIN(TestJoinEngine)
#include "tst_xjoinengine.moc"
