// The split modes against the real spreadsheet server, on workbooks made to
// show each rule; every piece is read back with openpyxl and compared with the
// block of the source that it should hold.

#include "splittesthelpers.h"

#include "excel/excel.h"
#include "platform/com.h"
#include "split/xsplitengine.h"
#include "util/paths.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace SplitTest;

namespace {

// One expected output file: its name, the source sheet it should copy from, and the 1-based,
// inclusive block r1,c1 to r2,c2 of that sheet. The order of a Pieces list matters, because
// checkReported matches the engine's records and log lines against it one by one.
struct Piece {
    QString file;
    QString sheet;
    int r1, c1, r2, c2;
};
using Pieces = QList<Piece>;

// Chooses which engine call a data row makes and which count field it sets: LineNum, EmptyLineNum,
// ColumnNum or EmptyColumnNum.
enum class Mode { Line, EmptyLine, Column, EmptyColumn };

} // namespace

// Lets QTest::addColumn and QFETCH carry these two types in data rows. Without this they would not
// compile as column types.
Q_DECLARE_METATYPE(Pieces)
Q_DECLARE_METATYPE(Mode)

class tst_SplitModes : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    // Folder under the temporary directory that makeFixtures fills once in initTestCase; source()
    // joins fixture names onto it.
    QString fixtures;
    // Bumped before use by newFolder, so output folders are out1, out2 and so on. Each run writes
    // into an empty folder, and filesIn sees only that run's files.
    int folders = 0;
    // One server at a time: the engine stays open over the rows of one fixture.
    std::unique_ptr<XSplitEngine> engine;
    // Fixture name the current engine was opened on; openOn reuses the engine only while the next
    // row names the same fixture.
    QString engineSource;
    // One task object handed to every engine, so records, attached to it in initTestCase, sees the
    // file records of whichever engine runs.
    FileTask recorder;
    // Cleared before each run, so records.files() holds just that run's files.
    Records records;
    // Cache of readBack output per fixture name; each value is keyed again by the source's full
    // path, as sourceSheet unpacks it.
    QMap<QString, QJsonObject> sources;

    // Full path of a fixture; it is also the text1 that every file record must carry.
    QString source(const QString &fixture) const { return QDir(fixtures).filePath(fixture); }

    // Rows of one fixture sit next to each other in the data tables, so the source is opened once
    // and kept open across those rows. A different fixture replaces the engine.
    XSplitEngine *openOn(const QString &fixture) {
        // A previous open that failed leaves engine null, so the same fixture is tried again
        // rather than returned as null.
        if (engine && engineSource == fixture)
            return engine.get();
        engine.reset(new XSplitEngine);
        engineSource = fixture;
        engine->cfg.File = source(fixture);
        engine->task = &recorder;
        // Any non-zero status counts as failure. The engine is dropped and null returned, so the
        // caller's QVERIFY(e) fails the row.
        if (engine->openSource() != 0) {
            engine.reset();
            return nullptr;
        }
        return engine.get();
    }

    // mkpath also creates the parent temporary directory if needed; its result is not checked.
    QString newFolder() {
        const QString folder = temp.filePath(QStringLiteral("out%1").arg(++folders));
        QDir().mkpath(folder);
        return folder;
    }

    // openpyxl's view of a source sheet, read once per fixture.
    QJsonObject sourceSheet(const QString &fixture, const QString &name) {
        // The source is read back only on the first request for this fixture; later sheets and
        // rows reuse the parsed JSON.
        if (!sources.contains(fixture))
            sources.insert(fixture, readBack({source(fixture)}));
        // readBack's result maps each path given to that file's object; the source's sheets array
        // sits under its own full path.
        const QJsonArray sheets = sources.value(fixture)
                                      .value(source(fixture))
                                      .toObject()
                                      .value(QLatin1String("sheets"))
                                      .toArray();
        // Linear search by sheet name; a name that is not found gives an empty object, which
        // pieces() rejects with QVERIFY(!from.isEmpty()).
        for (const QJsonValue &s : sheets)
            if (s.toObject().value(QLatin1String("name")).toString() == name)
                return s.toObject();
        return QJsonObject();
    }

    // Checks the records and the log lines of one mode run that wrote files.
    void checkReported(const QStringList &paths, int mark, const char *firstLine,
                       const QString &sourcePath) {
        // There must be exactly one record per expected file, in the expected order. Each names
        // the source as text1 and the piece as text2, with result 0.
        const QList<FileTaskSign> files = records.files();
        QCOMPARE(files.size(), paths.size());
        for (int i = 0; i < paths.size(); ++i) {
            QCOMPARE(files.at(i).text1, sourcePath);
            QCOMPARE(files.at(i).text2, paths.at(i));
            QCOMPARE(files.at(i).result, 0);
        }
        // Each expected log line carries the "i " prefix and a trailing space: first the mode's
        // opening line, then one file-written line per path, in Pieces order.
        QStringList expected{QStringLiteral("i ") + QString::fromUtf8(firstLine) + u' '};
        for (const QString &path : paths)
            expected << QStringLiteral("i 生成分割文件： \"%1\" ").arg(path);
        // Only "i " lines logged since the mark are compared, so lines at other levels or from
        // earlier runs do not count.
        QCOMPARE(withPrefix(logSince(mark), QStringLiteral("i ")), expected);
    }

private slots:
    // The log hook goes in before any engine runs, so logMark and logSince see every engine
    // message. COM must come up multithreaded with S_OK, or the suite stops here.
    void initTestCase() {
        installLog();
        records.attach(&recorder);
        QVERIFY(temp.isValid());
        fixtures = temp.filePath(QStringLiteral("fixtures"));
        QVERIFY(makeFixtures(fixtures));
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
    }

    // The engine is dropped first so its server objects are released before liveCount is checked
    // for zero. Then no child process named soffice.bin may remain.
    void cleanupTestCase() {
        engine.reset();
        QCOMPARE(Excel::Object::liveCount(), 0);
        QVERIFY(!childProcesses().contains(QStringLiteral("soffice.bin")));
        Platform::CoUninitialize();
    }

    // Expected pieces per mode and count. Names follow base.sheet.modeword.number.suffix, and the
    // two-digit number runs on across sheets rather than restarting.
    void pieces_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<Pieces>("pieces");

        // Both patterns share one running number: with N=2 the Example sheet gives 01 and 02, so
        // Tail's only piece is 03.
        const QString er = QStringLiteral("blankrows.Example.空行分割.%1.xlsx");
        const QString tail = QStringLiteral("blankrows.Tail.空行分割.%1.xlsx");
        // Rows 1 and 6 to 8 go into no file; the single blank row 4 stays inside.
        QTest::newRow("blank rows, N=2, worked example")
            << "blankrows.xlsx" << Mode::EmptyLine << 2
            << Pieces{{er.arg("01"), "Example", 2, 1, 5, 3},
                      {er.arg("02"), "Example", 9, 1, 12, 3},
                      {tail.arg("03"), "Tail", 1, 1, 3, 3}};
        // With N=1 even the lone blank row 4 cuts, splitting rows 2 to 5 into 2 to 3 and 5 alone.
        // Tail then numbers on to 04.
        QTest::newRow("blank rows, N=1, every blank row cuts")
            << "blankrows.xlsx" << Mode::EmptyLine << 1
            << Pieces{{er.arg("01"), "Example", 2, 1, 3, 3},
                      {er.arg("02"), "Example", 5, 1, 5, 3},
                      {er.arg("03"), "Example", 9, 1, 12, 3},
                      {tail.arg("04"), "Tail", 1, 1, 3, 3}};
        // A blank run cuts when its length is at least N: the run 6 to 8 of three cuts at N=3,
        // while row 4, a run of one, stays inside.
        QTest::newRow("blank rows, N=3, the run of three cuts")
            << "blankrows.xlsx" << Mode::EmptyLine << 3
            << Pieces{{er.arg("01"), "Example", 2, 1, 5, 3},
                      {er.arg("02"), "Example", 9, 1, 12, 3},
                      {tail.arg("03"), "Tail", 1, 1, 3, 3}};
        // With no cut, rows 6 to 8 stay inside the single piece 2 to 12, yet row 1 is still left
        // out.
        QTest::newRow("blank rows, N=4, no run long enough")
            << "blankrows.xlsx" << Mode::EmptyLine << 4
            << Pieces{{er.arg("01"), "Example", 2, 1, 12, 3}, {tail.arg("02"), "Tail", 1, 1, 3, 3}};
        // A count of zero or below turns cutting off; the output matches N=4.
        QTest::newRow("blank rows, N=0, never cuts")
            << "blankrows.xlsx" << Mode::EmptyLine << 0
            << Pieces{{er.arg("01"), "Example", 2, 1, 12, 3}, {tail.arg("02"), "Tail", 1, 1, 3, 3}};
        QTest::newRow("blank rows, N=-1, never cuts")
            << "blankrows.xlsx" << Mode::EmptyLine << -1
            << Pieces{{er.arg("01"), "Example", 2, 1, 12, 3}, {tail.arg("02"), "Tail", 1, 1, 3, 3}};

        const QString ec = QStringLiteral("blankcols.Example.空列分割.%1.xlsx");
        QTest::newRow("blank columns, N=2") << "blankcols.xlsx" << Mode::EmptyColumn << 2
                                            << Pieces{{ec.arg("01"), "Example", 1, 2, 3, 5},
                                                      {ec.arg("02"), "Example", 1, 9, 3, 12}};
        // The single blank column D cuts at N=1, giving B:C and E alone. At N=2 it stays inside
        // B:E.
        QTest::newRow("blank columns, N=1") << "blankcols.xlsx" << Mode::EmptyColumn << 1
                                            << Pieces{{ec.arg("01"), "Example", 1, 2, 3, 3},
                                                      {ec.arg("02"), "Example", 1, 5, 3, 5},
                                                      {ec.arg("03"), "Example", 1, 9, 3, 12}};

        // First holds rows 2 to 9, eight rows. L=3 gives 2-4, 5-7 and a shorter 8-9, then Second's
        // six rows give 04 and 05.
        const QString rf = QStringLiteral("rows.First.行分割.%1.xlsx");
        const QString rs = QStringLiteral("rows.Second.行分割.%1.xlsx");
        // The second sheet numbers on; six rows by three give exactly two files.
        QTest::newRow("rows, L=3 over rows 2 to 9, second sheet numbers on")
            << "rows.xlsx" << Mode::Line << 3
            << Pieces{{rf.arg("01"), "First", 2, 1, 4, 2},
                      {rf.arg("02"), "First", 5, 1, 7, 2},
                      {rf.arg("03"), "First", 8, 1, 9, 2},
                      {rs.arg("04"), "Second", 1, 1, 3, 3},
                      {rs.arg("05"), "Second", 4, 1, 6, 3}};
        // One piece per sheet, still numbered across sheets: First is 01 and Second is 02.
        const Pieces whole{{rf.arg("01"), "First", 2, 1, 9, 2},
                           {rs.arg("02"), "Second", 1, 1, 6, 3}};
        QTest::newRow("rows, L=0, one file per sheet") << "rows.xlsx" << Mode::Line << 0 << whole;
        QTest::newRow("rows, L=-2, one file per sheet") << "rows.xlsx" << Mode::Line << -2 << whole;
        QTest::newRow("rows, L above the row count") << "rows.xlsx" << Mode::Line << 10 << whole;
        // With L=1 every row is its own piece. numberText(++n, 2) numbers them 01 to 08 for
        // First's rows 2 to 9, then 09 to 14 for Second's rows 1 to 6.
        Pieces single;
        int n = 0;
        for (int r = 2; r <= 9; ++r)
            single << Piece{rf.arg(numberText(++n, 2)), "First", r, 1, r, 2};
        for (int r = 1; r <= 6; ++r)
            single << Piece{rs.arg(numberText(++n, 2)), "Second", r, 1, r, 3};
        QTest::newRow("rows, L=1, one file per row") << "rows.xlsx" << Mode::Line << 1 << single;

        // Columns B to F in pairs: B:C, D:E and F alone, each over the full rows 1 to 3.
        const QString cg = QStringLiteral("cols.Grid.列分割.%1.xlsx");
        QTest::newRow("columns, 2 over B to F") << "cols.xlsx" << Mode::Column << 2
                                                << Pieces{{cg.arg("01"), "Grid", 1, 2, 3, 3},
                                                          {cg.arg("02"), "Grid", 1, 4, 3, 5},
                                                          {cg.arg("03"), "Grid", 1, 6, 3, 6}};

        // A used range that starts at C5 lands at A1.
        QTest::newRow("rows from C5")
            << "offset.xlsx" << Mode::Line << 3
            << Pieces{{"offset.Offset.行分割.01.xlsx", "Offset", 5, 3, 7, 5},
                      {"offset.Offset.行分割.02.xlsx", "Offset", 8, 3, 8, 5}};
        // The used range C5:E8 in column pairs gives C:D and E alone, each over rows 5 to 8.
        QTest::newRow("columns from C5")
            << "offset.xlsx" << Mode::Column << 2
            << Pieces{{"offset.Offset.列分割.01.xlsx", "Offset", 5, 3, 8, 4},
                      {"offset.Offset.列分割.02.xlsx", "Offset", 5, 5, 8, 5}};
        // C5:E8 has no blank row, and below no blank column, to cut at, so each of these modes
        // writes one piece with the whole range.
        QTest::newRow("blank rows from C5")
            << "offset.xlsx" << Mode::EmptyLine << 1
            << Pieces{{"offset.Offset.空行分割.01.xlsx", "Offset", 5, 3, 8, 5}};
        QTest::newRow("blank columns from C5")
            << "offset.xlsx" << Mode::EmptyColumn << 1
            << Pieces{{"offset.Offset.空列分割.01.xlsx", "Offset", 5, 3, 8, 5}};

        // Consecutive blocks and sheets with merges, notes and a chart at
        // different places: each piece holds its own block alone.
        const QString ms = QStringLiteral("merged.S.%1.%2.xlsx");
        // Sheet T's pattern; the mode word and number are filled in by m.
        const QString mt = QStringLiteral("merged.T.%1.%2.xlsx");
        // Fills both placeholders at once. The word comes in as UTF-8 so the mode words keep their
        // characters.
        const auto m = [](const QString &pattern, const char *word, const char *number) {
            return pattern.arg(QString::fromUtf8(word), QLatin1String(number));
        };
        // S has 20 rows, giving 01 and 02. T's 12 rows give 10 and 2 rows, numbered 03 and 04.
        QTest::newRow("merges, rows, L=10") << "merged.xlsx" << Mode::Line << 10
                                            << Pieces{{m(ms, "行分割", "01"), "S", 1, 1, 10, 4},
                                                      {m(ms, "行分割", "02"), "S", 11, 1, 20, 4},
                                                      {m(mt, "行分割", "03"), "T", 1, 1, 10, 6},
                                                      {m(mt, "行分割", "04"), "T", 11, 1, 12, 6}};
        // S's four columns give two pairs; T's six columns give three pairs, numbered on from 03
        // to 05.
        QTest::newRow("merges, columns, L=2") << "merged.xlsx" << Mode::Column << 2
                                              << Pieces{{m(ms, "列分割", "01"), "S", 1, 1, 20, 2},
                                                        {m(ms, "列分割", "02"), "S", 1, 3, 20, 4},
                                                        {m(mt, "列分割", "03"), "T", 1, 1, 12, 2},
                                                        {m(mt, "列分割", "04"), "T", 1, 3, 12, 4},
                                                        {m(mt, "列分割", "05"), "T", 1, 5, 12, 6}};
        // S has no run of two blank rows and stays whole. T is cut by its blank rows 6 and 7.
        QTest::newRow("merges, blank rows, N=2")
            << "merged.xlsx" << Mode::EmptyLine << 2
            << Pieces{{m(ms, "空行分割", "01"), "S", 1, 1, 20, 4},
                      {m(mt, "空行分割", "02"), "T", 1, 1, 5, 6},
                      {m(mt, "空行分割", "03"), "T", 8, 1, 12, 6}};
        // T's blank columns C and D cut it into A:B and E:F. S stays whole.
        QTest::newRow("merges, blank columns, N=2")
            << "merged.xlsx" << Mode::EmptyColumn << 2
            << Pieces{{m(ms, "空列分割", "01"), "S", 1, 1, 20, 4},
                      {m(mt, "空列分割", "02"), "T", 1, 1, 12, 2},
                      {m(mt, "空列分割", "03"), "T", 1, 5, 12, 6}};
        // The number is fixed at 01 because First always ends up as one piece in the rows that use
        // this pattern.
        const QString tf = QStringLiteral("twosheets.First.%1.01.xlsx");
        const QString ts = QStringLiteral("twosheets.Second.%1.%2.xlsx");
        // First's 25 rows fit in one piece of 40. Second's 47 rows give 40 and 7, numbered 02 and
        // 03.
        QTest::newRow("second sheet after a merged first, rows, L=40")
            << "twosheets.xlsx" << Mode::Line << 40
            << Pieces{{tf.arg(QStringLiteral("行分割")), "First", 1, 1, 25, 4},
                      {m(ts, "行分割", "02"), "Second", 1, 1, 40, 22},
                      {m(ts, "行分割", "03"), "Second", 41, 1, 47, 22}};
        // Second is cut by its blank rows 30 and 31 into 1-29 and 32-47.
        QTest::newRow("second sheet after a merged first, blank rows, N=2")
            << "twosheets.xlsx" << Mode::EmptyLine << 2
            << Pieces{{tf.arg(QStringLiteral("空行分割")), "First", 1, 1, 25, 4},
                      {m(ts, "空行分割", "02"), "Second", 1, 1, 29, 22},
                      {m(ts, "空行分割", "03"), "Second", 32, 1, 47, 22}};

        // No "." after the first character: empty base name and suffix.
        QTest::newRow("source without a suffix")
            << "report" << Mode::Line << 5
            << Pieces{{".First.行分割.01.", "First", 2, 1, 6, 2},
                      {".First.行分割.02.", "First", 7, 1, 9, 2},
                      {".Second.行分割.03.", "Second", 1, 1, 5, 3},
                      {".Second.行分割.04.", "Second", 6, 1, 6, 3}};
    }

    // The engine stays open across rows; only the output path, the count field and the records
    // change per run. Leaving an old count field set does not affect other modes, since each mode
    // reads its own field.
    void pieces() {
        QFETCH(QString, fixture);
        QFETCH(Mode, mode);
        QFETCH(int, count);
        QFETCH(Pieces, pieces);

        XSplitEngine *e = openOn(fixture);
        QVERIFY(e);
        const QString out = newFolder();
        e->cfg.Path = out;
        records.clear();
        const int mark = logMark();
        // Starts at a value the engine does not return on success, so a mode missing from the
        // switch fails the status check.
        int status = -2;
        const char *firstLine = "";
        switch (mode) {
        case Mode::Line:
            e->cfg.LineNum = count;
            status = e->splitByLine();
            firstLine = "开始按行分割文件。";
            break;
        case Mode::EmptyLine:
            e->cfg.EmptyLineNum = count;
            status = e->splitByEmptyLine();
            firstLine = "开始按空行分割文件。";
            break;
        case Mode::Column:
            e->cfg.ColumnNum = count;
            status = e->splitByColumn();
            firstLine = "开始按列分割文件。";
            break;
        case Mode::EmptyColumn:
            e->cfg.EmptyColumnNum = count;
            status = e->splitByEmptyColumn();
            firstLine = "开始按空列分割文件。";
            break;
        }
        // After a successful run the engine must hold no current sheet, since later runs on the
        // same open engine start from it.
        QCOMPARE(status, 0);
        QVERIFY(!e->sheet);

        // The folder's listing is checked against the names sorted, while records, log lines and
        // read-back use Pieces order.
        QStringList names, paths;
        for (const Piece &p : pieces) {
            names << p.file;
            paths << joinPath(out, p.file);
        }
        QStringList sortedNames = names;
        sortedNames.sort();
        QCOMPARE(filesIn(out), sortedNames);
        checkReported(paths, mark, firstLine, source(fixture));

        // All pieces are read back in one call; the result is keyed by each piece's full path.
        const QJsonObject back = readBack(paths);
        for (int i = 0; i < pieces.size(); ++i) {
            const Piece &p = pieces.at(i);
            const QJsonObject file = back.value(paths.at(i)).toObject();
            QVERIFY2(!file.contains(QLatin1String("error")),
                     qPrintable(file.value(QLatin1String("error")).toString()));
            // Each piece holds its block on its first sheet.
            const QJsonObject got = file.value(QLatin1String("sheets")).toArray().at(0).toObject();
            const QJsonObject from = sourceSheet(fixture, p.sheet);
            QVERIFY(!from.isEmpty());
            // movedBlock keeps the source entries inside the block and shifts them so that r1,c1
            // lands at A1. For example, the row piece 5,3 to 7,5 puts C5 at A1.
            QCOMPARE(cellsOf(got), movedBlock(cellsOf(from), p.r1, p.c1, p.r2, p.c2));
            // Blank rows and columns of a piece show by their fills.
            QCOMPARE(fillsOf(got), movedBlock(fillsOf(from), p.r1, p.c1, p.r2, p.c2));
            // Its own merges, notes and charts, and none of another block's.
            QCOMPARE(mergesOf(got), movedMerges(from, p.r1, p.c1, p.r2, p.c2));
            // Notes and charts are compared like cells: those outside the block must not appear in
            // the piece.
            QCOMPARE(notesOf(got), movedBlock(notesOf(from), p.r1, p.c1, p.r2, p.c2));
            QCOMPARE(chartsOf(got), movedBlock(chartsOf(from), p.r1, p.c1, p.r2, p.c2));
        }
    }

    // A used range that reaches XFD1048576 around a handful of values: every
    // mode cuts the pieces its rules give (B3 holds only a fill).
    void farCorner_data() {
        // A used range reaching the last row and column. Every piece's block spans the full other
        // dimension, up to 1048576 rows or 16384 columns.
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<Pieces>("pieces");
        const int lastRow = 1048576, lastColumn = 16384;
        const QString br = QStringLiteral("corner.Corner.空行分割.%1.xlsx");
        // Values sit in rows 1-2, 5 and the last row. B3 holds only a fill, so rows 3-4 count as
        // blank and cut at N=1, as do rows 6 to 1048575.
        QTest::newRow("blank rows, N=1")
            << Mode::EmptyLine << 1
            << Pieces{{br.arg("01"), "Corner", 1, 1, 2, lastColumn},
                      {br.arg("02"), "Corner", 5, 1, 5, lastColumn},
                      {br.arg("03"), "Corner", lastRow, 1, lastRow, lastColumn}};
        QTest::newRow("blank rows, N=3: rows 3 and 4 stay inside")
            << Mode::EmptyLine << 3
            << Pieces{{br.arg("01"), "Corner", 1, 1, 5, lastColumn},
                      {br.arg("02"), "Corner", lastRow, 1, lastRow, lastColumn}};
        const QString bc = QStringLiteral("corner.Corner.空列分割.%1.xlsx");
        // Column C is the only blank column before the long run to XFD, so at N=1 it cuts A:B from
        // D. At N=2 only the long run cuts.
        QTest::newRow("blank columns, N=1")
            << Mode::EmptyColumn << 1
            << Pieces{{bc.arg("01"), "Corner", 1, 1, lastRow, 2},
                      {bc.arg("02"), "Corner", 1, 4, lastRow, 4},
                      {bc.arg("03"), "Corner", 1, lastColumn, lastRow, lastColumn}};
        QTest::newRow("blank columns, N=2")
            << Mode::EmptyColumn << 2
            << Pieces{{bc.arg("01"), "Corner", 1, 1, lastRow, 4},
                      {bc.arg("02"), "Corner", 1, lastColumn, lastRow, lastColumn}};
        const QString r = QStringLiteral("corner.Corner.行分割.%1.xlsx");
        // 1048576 rows by 600000 give one full piece and one of 448576 rows.
        QTest::newRow("rows, L=600000")
            << Mode::Line << 600000
            << Pieces{{r.arg("01"), "Corner", 1, 1, 600000, lastColumn},
                      {r.arg("02"), "Corner", 600001, 1, lastRow, lastColumn}};
        const QString c = QStringLiteral("corner.Corner.列分割.%1.xlsx");
        // 16384 columns by 10000 give one piece of 10000 columns and one of 6384.
        QTest::newRow("columns, L=10000")
            << Mode::Column << 10000
            << Pieces{{c.arg("01"), "Corner", 1, 1, lastRow, 10000},
                      {c.arg("02"), "Corner", 1, 10001, lastRow, lastColumn}};
    }

    // Reads source and pieces with dump.py's --sparse option. Only cells are compared here, and
    // only the count of records, not the log.
    void farCorner() {
        QFETCH(Mode, mode);
        QFETCH(int, count);
        QFETCH(Pieces, pieces);
        const QString fixture = QStringLiteral("corner.xlsx");
        XSplitEngine *e = openOn(fixture);
        QVERIFY(e);
        const QString out = newFolder();
        e->cfg.Path = out;
        records.clear();
        int status = -2;
        switch (mode) {
        case Mode::Line:
            e->cfg.LineNum = count;
            status = e->splitByLine();
            break;
        case Mode::EmptyLine:
            e->cfg.EmptyLineNum = count;
            status = e->splitByEmptyLine();
            break;
        case Mode::Column:
            e->cfg.ColumnNum = count;
            status = e->splitByColumn();
            break;
        case Mode::EmptyColumn:
            e->cfg.EmptyColumnNum = count;
            status = e->splitByEmptyColumn();
            break;
        }
        QCOMPARE(status, 0);
        QStringList names, paths;
        for (const Piece &p : pieces) {
            names << p.file;
            paths << joinPath(out, p.file);
        }
        QStringList sortedNames = names;
        sortedNames.sort();
        QCOMPARE(filesIn(out), sortedNames);
        // One file record per expected piece; their contents are not compared here.
        QCOMPARE(records.files().size(), pieces.size());

        bool ok = false;
        const QJsonObject from =
            QJsonDocument::fromJson(
                runPython({scriptPath("dump.py"), QStringLiteral("--sparse"), source(fixture)},
                          &ok))
                .object();
        QVERIFY(ok);
        const Cells all = cellsOf(from.value(source(fixture))
                                      .toObject()
                                      .value(QLatin1String("sheets"))
                                      .toArray()
                                      .at(0)
                                      .toObject());
        // The source holds exactly four values; a different count means the fixture, not the
        // split, changed.
        QCOMPARE(all.size(), 4);
        const QJsonObject back =
            QJsonDocument::fromJson(
                runPython(QStringList{scriptPath("dump.py"), QStringLiteral("--sparse")} + paths,
                          &ok))
                .object();
        QVERIFY(ok);
        for (int i = 0; i < pieces.size(); ++i) {
            const Piece &p = pieces.at(i);
            const QJsonObject file = back.value(paths.at(i)).toObject();
            QVERIFY2(!file.contains(QLatin1String("error")),
                     qPrintable(file.value(QLatin1String("error")).toString()));
            const QJsonObject got = file.value(QLatin1String("sheets")).toArray().at(0).toObject();
            QCOMPARE(cellsOf(got), movedBlock(all, p.r1, p.c1, p.r2, p.c2));
        }
    }

    // The whole sheet goes to one file named after it. Its far-corner value must still sit at row
    // 1048576, column 16384, among exactly four values.
    void farCornerBySheets() {
        XSplitEngine *e = openOn(QStringLiteral("corner.xlsx"));
        QVERIFY(e);
        const QString out = newFolder();
        e->cfg.Path = out;
        e->cfg.SheetNum = 1;
        records.clear();
        QCOMPARE(e->splitBySheet(), 0);
        QCOMPARE(filesIn(out), QStringList{QStringLiteral("corner.Corner.xlsx")});
        bool ok = false;
        const QString path = joinPath(out, QStringLiteral("corner.Corner.xlsx"));
        const QJsonObject back =
            QJsonDocument::fromJson(
                runPython({scriptPath("dump.py"), QStringLiteral("--sparse"), path}, &ok))
                .object();
        QVERIFY(ok);
        const Cells got = cellsOf(
            back.value(path).toObject().value(QLatin1String("sheets")).toArray().at(0).toObject());
        QCOMPARE(got.size(), 4);
        QCOMPARE(got.value({1048576, 16384}), QStringLiteral("Corner:R1048576C16384"));
    }

    // SheetNum groups consecutive sheets into one file. 0 and -3 act like 1, and 5 or 9 put all
    // five sheets in one file.
    void bySheets_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<QStringList>>("contents");

        const QList<QStringList> each{{"Alpha"}, {"Beta"}, {"Gamma"}, {"Delta"}, {"Epsilon"}};
        const QStringList eachFile{"sheets.Alpha.xlsx", "sheets.Beta.xlsx", "sheets.Gamma.xlsx",
                                   "sheets.Delta.xlsx", "sheets.Epsilon.xlsx"};
        // Each file is named after its last sheet.
        QTest::newRow("2 over five sheets")
            << 2 << QStringList{"sheets.Beta.xlsx", "sheets.Delta.xlsx", "sheets.Epsilon.xlsx"}
            << QList<QStringList>{{"Alpha", "Beta"}, {"Gamma", "Delta"}, {"Epsilon"}};
        QTest::newRow("1") << 1 << eachFile << each;
        QTest::newRow("0") << 0 << eachFile << each;
        QTest::newRow("-3") << -3 << eachFile << each;
        const QList<QStringList> all{{"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}};
        QTest::newRow("5") << 5 << QStringList{"sheets.Epsilon.xlsx"} << all;
        QTest::newRow("above the sheet count") << 9 << QStringList{"sheets.Epsilon.xlsx"} << all;
    }

    // Each output file must hold, as a set, the cells of exactly the sheets of its group: the
    // counts must match and every wanted sheet must be present.
    void bySheets() {
        QFETCH(int, count);
        QFETCH(QStringList, files);
        QFETCH(QList<QStringList>, contents);

        const QString fixture = QStringLiteral("sheets.xlsx");
        XSplitEngine *e = openOn(fixture);
        QVERIFY(e);
        const QString out = newFolder();
        e->cfg.Path = out;
        e->cfg.SheetNum = count;
        records.clear();
        const int mark = logMark();
        QCOMPARE(e->splitBySheet(), 0);
        QVERIFY(!e->sheet);

        QStringList paths;
        for (const QString &f : files)
            paths << joinPath(out, f);
        QStringList sorted = files;
        sorted.sort();
        QCOMPARE(filesIn(out), sorted);
        checkReported(paths, mark, "开始按页分割文件。", source(fixture));

        const QJsonObject back = readBack(paths);
        for (int i = 0; i < files.size(); ++i) {
            const QJsonArray sheets =
                back.value(paths.at(i)).toObject().value(QLatin1String("sheets")).toArray();
            // Excel chooses where an added sheet goes: compare as a set.
            QList<Cells> got, want;
            // Each sheet's cells are read as they stand in the output; sheet names are not
            // compared.
            for (const QJsonValue &s : sheets)
                got << cellsOf(s.toObject());
            for (const QString &name : contents.at(i))
                want << cellsOf(sourceSheet(fixture, name));
            QCOMPARE(got.size(), want.size());
            for (const Cells &c : want)
                QVERIFY2(got.contains(c), qPrintable(files.at(i)));
        }
    }

    // One open engine runs twice, by rows with L=2 and then by sheet, into separate folders. The
    // row piece 01 and the whole sheet must agree on rows 1 and 2.
    void formatsKept() {
        const QString fixture = QStringLiteral("formats.xlsx");
        XSplitEngine *e = openOn(fixture);
        QVERIFY(e);
        const QString byRows = newFolder();
        e->cfg.Path = byRows;
        e->cfg.LineNum = 2;
        QCOMPARE(e->splitByLine(), 0);
        const QString bySheet = newFolder();
        e->cfg.Path = bySheet;
        e->cfg.SheetNum = 1;
        QCOMPARE(e->splitBySheet(), 0);

        const QString first = joinPath(byRows, QStringLiteral("formats.Styled.行分割.01.xlsx"));
        const QString second = joinPath(byRows, QStringLiteral("formats.Styled.行分割.02.xlsx"));
        const QString whole = joinPath(bySheet, QStringLiteral("formats.Styled.xlsx"));
        const QJsonObject back = readBack({first, second, whole});
        auto sheetOf = [&](const QString &path) {
            return back.value(path)
                .toObject()
                .value(QLatin1String("sheets"))
                .toArray()
                .at(0)
                .toObject();
        };
        // Looks up the style entry of one cell address, such as "B2", in a sheet's read-back.
        auto style = [](const QJsonObject &sheet, const char *cell) {
            return sheet.value(QLatin1String("styles"))
                .toObject()
                .value(QLatin1String(cell))
                .toObject();
        };

        for (const QString &path : {first, whole}) {
            const QJsonObject s = sheetOf(path);
            const Cells cells = cellsOf(s);
            QCOMPARE(cells.value({1, 1}), QStringLiteral("Title"));
            QVERIFY(style(s, "A1").value(QLatin1String("bold")).toBool());
            QCOMPARE(cells.value({2, 2}), QStringLiteral("date:2021-03-04"));
            QVERIFY(style(s, "B2").value(QLatin1String("date")).toBool());
            // Lower-casing and dropping backslashes let a format written with escapes or capitals
            // still match yyyy-mm-dd.
            const QString dateFormat =
                style(s, "B2").value(QLatin1String("format")).toString().toLower().remove(u'\\');
            QCOMPARE(dateFormat, QStringLiteral("yyyy-mm-dd"));
            QCOMPARE(cells.value({2, 3}), QStringLiteral("0.25"));
            QCOMPARE(style(s, "C2").value(QLatin1String("format")).toString(),
                     QStringLiteral("0.00%"));
            QCOMPARE(cells.value({2, 4}), QStringLiteral("=C2*2"));
        }
        // Piece 02 holds source rows 3 and 4 moved up by two. The whole sheet shows the fill at A3
        // and the merge A4:B4, which the piece shows at A1 and A2:B2.
        const QJsonObject s2 = sheetOf(second);
        QCOMPARE(cellsOf(s2).value({1, 1}), QStringLiteral("filled"));
        QCOMPARE(style(s2, "A1").value(QLatin1String("fill")).toString(),
                 QStringLiteral("FFFFFF00"));
        QCOMPARE(cellsOf(s2).value({2, 1}), QStringLiteral("merged"));
        QCOMPARE(s2.value(QLatin1String("merged")).toArray(), QJsonArray{QStringLiteral("A2:B2")});

        const QJsonObject w = sheetOf(whole);
        QCOMPARE(w.value(QLatin1String("merged")).toArray(), QJsonArray{QStringLiteral("A4:B4")});
        QCOMPARE(style(w, "A3").value(QLatin1String("fill")).toString(),
                 QStringLiteral("FFFFFF00"));
        // A whole-sheet copy keeps the column widths: the server rounds the
        // width of 30 to its own character measure, far from the default of about 9.
        const double width =
            w.value(QLatin1String("widths")).toObject().value(QLatin1String("A")).toDouble();
        // Bounds of 25 to 40 accept the server's rounding of 30 while ruling out the default
        // width.
        QVERIFY2(width > 25 && width < 40, qPrintable(QString::number(width)));
    }

    // Only the part after the last "/" counts. The base name runs up to its last dot and the
    // suffix follows it; a name whose only dot is its first character, or with no dot at all,
    // gives both empty.
    void pathParts_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("two dots") << "/data/sales.2021.xlsx"
                                  << "sales.2021.xlsx"
                                  << "sales.2021"
                                  << "xlsx";
        // A backslash is part of a name: the pieces are named after all of it.
        QTest::newRow("backslashes") << "/data/D:\\data\\sales.xls"
                                     << "D:\\data\\sales.xls"
                                     << "D:\\data\\sales"
                                     << "xls";
        QTest::newRow("no dot") << "/data/report"
                                << "report"
                                << ""
                                << "";
        QTest::newRow("leading dot only") << "/data/.hidden"
                                          << ".hidden"
                                          << ""
                                          << "";
    }

    // pathParts needs only cfg.File, so no source is opened and no server is involved. QTEST
    // compares each member with the column of that name.
    void pathParts() {
        QFETCH(QString, file);
        XSplitEngine e;
        e.cfg.File = file;
        e.pathParts();
        QTEST(e.fileName, "fileName");
        QTEST(e.baseName, "baseName");
        QTEST(e.suffix, "suffix");
    }
};

// Builds main with a non-GUI application object, which is enough since the tests show no windows.
QTEST_GUILESS_MAIN(tst_SplitModes)
#include "tst_splitmodes.moc"
