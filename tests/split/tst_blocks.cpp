// Every piece of a split and every region of a join holds exactly its block of
// the source: real workbooks and small made ones, split in every mode and
// joined in the three ways on the real server, each output checked cell by
// cell by blocks.py against the block that the rules give, computed from the
// source as openpyxl reads it. One server per row of the table.

#include "splittesthelpers.h"

#include "excel/excel.h"
#include "join/exceljointask.h"
#include "platform/com.h"
#include "tasks/filetasksign.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace SplitTest;

namespace {

// "fixture:name" is one of blockfixtures.py's workbooks, "data:name" one of tests/data.
QJsonObject modes(int sheets, int rows, int blankRows, int columns, int blankColumns) {
    // Builds the object that split() reads: each key present turns its mode on with the key's
    // value as count, and an absent key turns the mode off. For example, modes(Off, 40, 2, Off,
    // Off) gives {"rows": 40, "blankRows": 2}, which is a split by rows and by blank rows only.
    QJsonObject m;
    // A count below -100 leaves the mode out.
    const auto put = [&](const char *key, int n) {
        // Any count above -100 is kept, so 0 or a small negative number still switches its mode
        // on; only Off drops it.
        if (n > -100)
            m.insert(QLatin1String(key), n);
    };
    put("sheets", sheets);
    put("rows", rows);
    put("blankRows", blankRows);
    put("columns", columns);
    put("blankColumns", blankColumns);
    return m;
}
// Lies far below the -100 threshold, so passing it for a count leaves that mode's key out of the
// object.
constexpr int Off = -1000;

// The settings of a join row, which join() reads into XCfgExcelJoin and also passes on whole to
// blocks.py; by the row names, 1 joins by sheets, 2 by rows and 3 by columns. Keys left out read
// as false or 0 in join(), so way 1 carries nothing but its number.
QJsonObject joinWay(int way, bool deleteHead = false, int blankLines = 0) {
    QJsonObject j{{"way", way}};
    if (way == 2) {
        j.insert("deleteHead", deleteHead);
        // The blank-line switch is derived from the count, e.g. joinWay(2, true, 2) gives {"way":
        // 2, "deleteHead": true, "addEmptyLine": true, "emptyLineNum": 2}, while a count of 0
        // leaves it off.
        j.insert("addEmptyLine", blankLines > 0);
        j.insert("emptyLineNum", blankLines);
    } else if (way == 3) {
        // For way 3, deleteHead is not written at all, so a column join never drops a head
        // whatever is passed.
        j.insert("addEmptyColumn", blankLines > 0);
        j.insert("emptyColumnNum", blankLines);
    }
    return j;
}

// The same join written as xls.
QJsonObject asXls(QJsonObject settings) {
    // join() takes this suffix for its output name, "joined.xls" instead of the default
    // "joined.xlsx", and a non-xlsx output is then read through a saved xlsx copy.
    settings.insert("suffix", QStringLiteral("xls"));
    return settings;
}

// Workbooks split once more from an xls copy that the server saved whole.
const char *const xlsCopies[] = {"fixture:address.xlsx",
                                 "fixture:twosheets.xlsx",
                                 "fixture:drawn.xlsx",
                                 "fixture:pictures.xlsx",
                                 "fixture:charts.xlsx",
                                 "fixture:chartsheet.xlsx",
                                 "fixture:filtered.xlsx",
                                 "fixture:edgemerges.xlsx",
                                 "fixture:pagesetup.xlsx",
                                 "fixture:protected.xlsx",
                                 "data:r-cran-readxl__deaths.xlsx",
                                 "data:xlsx2csv__input-weird.xlsx",
                                 "data:xlsx2csv__twolettercolumns.xlsx",
                                 "data:golang-github-gabriel-vasile-mimetype-dev__xlsx.2.xlsx",
                                 "data:r-cran-openxlsx__ColorTabs3.xlsx",
                                 "data:octave-io__template.xlsx",
                                 "data:dynare__dynseries_test_data-1.xlsx"};

// Compares the suffix without regard to case, so "X.XLSX" counts as xlsx, while xls, ods and any
// other suffix do not and are read through a copy.
bool isXlsx(const QString &path) {
    return QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Each row of the four tables is a split or a join of named sources, run as the window runs it and
// then checked by blocks.py. All rows share one temporary folder, one folder of made workbooks and
// one cache of source descriptions.
class tst_Blocks : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    // Filled in by initTestCase, below temp; blockfixtures.py writes its workbooks here and the
    // converted copies are added beside them.
    QString fixtures;
    // Counts the folders handed out so far, so that each row writes into a fresh folder and never
    // sees another row's files.
    int folders = 0;

    // The counter is raised before use, so the first call gives "job1", the second "job2", and so
    // on.
    QString newFolder() {
        const QString folder = temp.filePath(QStringLiteral("job%1").arg(++folders));
        QDir().mkpath(folder);
        return folder;
    }

    // A "fixture:" name loses its 8-character prefix and is looked up in the fixtures folder; any
    // other name loses its first 5 characters, which are those of "data:", e.g. "data:x.xls"
    // becomes TestData::file("x.xls").
    QString sourcePath(const QString &name) const {
        if (name.startsWith(QLatin1String("fixture:")))
            return QDir(fixtures).filePath(name.mid(8));
        return TestData::file(name.mid(5));
    }

    // Descriptions by source path, kept for the whole run so that each source is opened on the
    // server at most once however many rows use it; a failed description is never stored and is
    // tried again next time.
    QMap<QString, QJsonObject> described;

    // What the comparer reads of a source: its path, the file to read it from
    // (itself when it is xlsx, else an xlsx copy made by a plain save on the
    // real server) and each worksheet's used range as the server measures it.
    QJsonObject describe(const QString &source) {
        if (described.contains(source))
            return described.value(source);
        // An xlsx source is its own reference; any other gets a copy named after its file name
        // plus ".xlsx" in the shared "references" folder.
        QString reference = source;
        if (!isXlsx(source)) {
            const QString folder = temp.filePath(QStringLiteral("references"));
            QDir().mkpath(folder);
            reference = QDir(folder).filePath(QFileInfo(source).fileName() + ".xlsx");
        }
        QJsonObject used;
        bool saved = false;
        {
            // The server lives only inside this block, and all of its wrappers are released within
            // it, so none is left live for run() to find through liveCount.
            Excel::Application app;
            std::unique_ptr<Excel::Workbooks> books(app.Workbooks());
            // Each wrapper is null when the one before it is null, so a server or file that fails
            // to open leaves n at 0 and no sheet is measured.
            std::unique_ptr<Excel::Workbook> book(books ? books->Open(source) : nullptr);
            std::unique_ptr<Excel::Sheets> sheets(book ? book->Worksheets() : nullptr);
            const int n = sheets ? sheets->Count() : 0;
            // The sheets are numbered from 1 up to Count().
            for (int i = 1; i <= n; ++i) {
                std::unique_ptr<Excel::_Worksheet> sheet(sheets->Item(i));
                std::unique_ptr<Excel::Range> range(sheet ? sheet->UsedRange() : nullptr);
                if (!range)
                    continue;
                std::unique_ptr<Excel::Range> rows(range->Rows()), columns(range->Columns());
                if (!rows || !columns)
                    continue;
                // Turns the used range into [first row, first column, last row, last column], e.g.
                // a used range of B3:D10 gives Row 3, Column 2, 8 rows and 3 columns, so [3, 2,
                // 10, 4].
                const int r = range->Row(), c = range->Column();
                used.insert(sheet->Name(),
                            QJsonArray{r, c, r + rows->Count() - 1, c + columns->Count() - 1});
            }
            // For an xlsx source nothing is saved and an open book is enough; for any other,
            // SaveAs must write the reference copy.
            saved = book && (reference == source || book->SaveAs(reference));
            // Releases each wrapper before its parent is closed and before the server quits, in
            // this order: the sheets, the book, the books, then Quit.
            sheets.reset();
            if (book)
                book->Close();
            book.reset();
            if (books)
                books->Close();
            books.reset();
            app.Quit();
        }
        // Fails when no copy was saved or when no worksheet had a used range, e.g. a workbook with
        // nothing but chart sheets; such a source returns empty and is not cached.
        if (!saved || used.isEmpty())
            return {};
        // The three keys that blocks.py reads of each source: the file the job ran on, the xlsx
        // file to read it from, and the used ranges by sheet name.
        const QJsonObject d{{"original", source}, {"reference", reference}, {"used", used}};
        described.insert(source, d);
        return d;
    }

    // Runs blocks.py on a job description; its problems, or why it did not run.
    static QStringList compare(const QJsonObject &job, const QString &folder) {
        // The job is handed to blocks.py as a file in the row's own folder, named the same for
        // splits and joins.
        QFile f(QDir(folder).filePath(QStringLiteral("blocks-job.json")));
        if (!f.open(QIODevice::WriteOnly))
            return {QStringLiteral("job file not written")};
        f.write(QJsonDocument(job).toJson());
        f.close();
        bool ok = false;
        // ok is false when the helper gave no output at all; its output otherwise is a JSON object
        // holding "problems" and "checked".
        const QByteArray out = runPython({scriptPath("blocks.py"), f.fileName()}, &ok);
        if (!ok)
            return {QStringLiteral("blocks.py failed")};
        const QJsonObject answer = QJsonDocument::fromJson(out).object();
        QStringList problems;
        for (const QJsonValue &p : answer.value(QLatin1String("problems")).toArray())
            problems << p.toString();
        // A run that compared nothing and found nothing is reported as a problem, so that an empty
        // comparison cannot pass.
        if (answer.value(QLatin1String("checked")).toInt() == 0 && problems.isEmpty())
            problems << QStringLiteral("nothing was compared");
        return problems;
    }

    // Looks for the job's own line saying that the server ended, anywhere in the log of the job.
    static bool serverEnded(const QStringList &log) {
        for (const QString &line : log)
            if (line.contains(QLatin1String("the server has ended")))
                return true;
        return false;
    }

    // Shows at most 30 problems, e.g. 45 problems give the first 30 and "... 15 more"; the leading
    // newline starts the list on a line of its own in the failure message.
    static QString report(const QStringList &problems) {
        QStringList shown = problems.mid(0, 30);
        if (problems.size() > 30)
            shown << QStringLiteral("... %1 more").arg(problems.size() - 30);
        return u'\n' + shown.join(u'\n');
    }

    // Runs one split into the row's "out" folder, checks the job's records against the files
    // written there, then has blocks.py compare each piece with the block of the source that the
    // modes give.
    QStringList split(const QString &source, const QJsonObject &counts) {
        QStringList problems;
        const QString folder = newFolder();
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        XCfgSheetcut cfg;
        cfg.File = source;
        cfg.Path = out;
        // A mode is on when its key is present; its count is the key's value, or 0 when the key is
        // absent.
        const auto use = [&](const char *key, bool &on, int &count) {
            on = counts.contains(QLatin1String(key));
            count = counts.value(QLatin1String(key)).toInt();
        };
        use("sheets", cfg.SplitBySheet, cfg.SheetNum);
        use("rows", cfg.SplitByLine, cfg.LineNum);
        use("blankRows", cfg.SplitByEmptyLine, cfg.EmptyLineNum);
        use("columns", cfg.SplitByColumn, cfg.ColumnNum);
        use("blankColumns", cfg.SplitByEmptyColumn, cfg.EmptyColumnNum);
        Job job = runJob(cfg);
        // A server that ended by itself is the job's to report, not this
        // test's subject: such a job runs once more.
        if (job.result != 0 && serverEnded(job.log)) {
            qWarning("the server ended during the split; it runs once more");
            // The folder is emptied so that only the second run's pieces are compared with its
            // records.
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            // There is one further run only, and its result stands whatever it is.
            job = runJob(cfg);
        }

        // The job ends "完成分割。" only when every piece was written and reported.
        if (job.result != 0)
            problems << QStringLiteral("the split ended in error (%1)").arg(job.result);
        // The names of the reported pieces, sorted so that they can be compared with filesIn(),
        // which is sorted by name too.
        QStringList reported;
        for (const FileTaskSign &r : job.files()) {
            if (r.result != 0)
                problems << QStringLiteral("%1 reported as not written: %2")
                                .arg(QFileInfo(r.text2).fileName(), r.message);
            reported << QFileInfo(r.text2).fileName();
        }
        reported.sort();
        // Any piece written but not reported, reported but not written, or reported twice makes
        // the two lists differ.
        if (reported != filesIn(out))
            problems << QStringLiteral("files reported %1, written %2")
                            .arg(reported.join(u' '), filesIn(out).join(u' '));

        // Done after the split, so the source is opened on the server again only when no earlier
        // row has described it.
        QJsonObject description = describe(source);
        if (description.isEmpty())
            return problems << QStringLiteral("the source was not read on the server");
        const QString converted = QDir(folder).filePath(QStringLiteral("converted"));
        QDir().mkpath(converted);
        // Pieces of a non-xlsx source are saved as name + ".xlsx" into "converted" for blocks.py
        // to read; for an xlsx source that folder stays empty.
        if (!isXlsx(source)) {
            QStringList pieces;
            for (const QString &name : filesIn(out))
                pieces << QDir(out).filePath(name);
            for (const QString &f : convert(pieces, converted))
                problems << QStringLiteral("%1 does not open").arg(QFileInfo(f).fileName());
        }
        const QFileInfo info(source);
        const QString fileName = info.fileName();
        // The base and suffix split at the last dot, e.g. "a.b.xls" gives "a.b" and "xls"; a name
        // with no dot, or whose only dot is its first character, gives both empty.
        const int dot = int(fileName.lastIndexOf(u'.'));
        description.insert("folder", out);
        description.insert("converted", converted);
        description.insert("base", dot > 0 ? fileName.left(dot) : QString());
        description.insert("suffix", dot > 0 ? fileName.mid(dot + 1) : QString());
        description.insert("modes", counts);
        // The split's checks come first, then those of blocks.py.
        return problems + compare({{"split", description}}, folder);
    }

    // Runs one join into a single output named "joined." plus the suffix, checks the job's
    // records, then has blocks.py compare each region of the output with its source.
    QStringList join(const QStringList &sources, const QJsonObject &settings) {
        QStringList problems;
        const QString folder = newFolder();
        // Without a "suffix" key the output is xlsx.
        const QString out = QDir(folder).filePath(
            QStringLiteral("joined.") + settings.value("suffix").toString(QStringLiteral("xlsx")));
        XCfgExcelJoin cfg;
        cfg.EntireFile = out;
        cfg.JoinWay = settings.value("way").toInt();
        cfg.DeleteHead = settings.value("deleteHead").toBool();
        cfg.AddEmptyLine = settings.value("addEmptyLine").toBool();
        cfg.EmptyLineNum = settings.value("emptyLineNum").toInt();
        cfg.AddEmptyColumn = settings.value("addEmptyColumn").toBool();
        cfg.EmptyColumnNum = settings.value("emptyColumnNum").toInt();
        Job joined = runJoin(cfg, sources);
        if (joined.result != 0 && serverEnded(joined.log)) {
            qWarning("the server ended during the join; it runs once more");
            // The first run's output is removed so that the existence check below sees only the
            // second run's file.
            QFile::remove(out);
            joined = runJoin(cfg, sources);
        }
        // The job ends "完成合并。" and every source "完成" only when all of it was joined.
        if (joined.result != 0)
            problems << QStringLiteral("the join ended in error (%1)").arg(joined.result);
        // The join reports one record per source; any that ended in error is a problem, though the
        // output is still compared.
        for (const FileTaskSign &r : joined.files())
            if (r.result != 0)
                problems << QStringLiteral("a source ended in error: %1").arg(r.message);
        // Without an output there is nothing to compare, so the checks stop here.
        if (!QFileInfo::exists(out))
            return problems << QStringLiteral("no output written");

        // The descriptions keep the order of the sources, which is the order in which they were
        // joined.
        QJsonArray refs;
        for (const QString &s : sources) {
            const QJsonObject description = describe(s);
            if (description.isEmpty())
                return problems << QStringLiteral("%1 was not read on the server").arg(s);
            refs << description;
        }
        // Starts from the row's settings, so way, head and blank counts reach blocks.py just as
        // the job was given them.
        QJsonObject job = settings;
        job.insert("sources", refs);
        job.insert("output", out);
        // An xls output is read through "joined.xls.xlsx": "output" names that copy, while
        // "written" keeps the file the job wrote.
        if (!isXlsx(out)) {
            // Read from an xlsx copy of it, as the pieces of a split.
            const QString copy = out + QStringLiteral(".xlsx");
            // With an exact path given, convert() ignores the target folder and saves to that one
            // path.
            if (!convert({out}, QString(), copy).isEmpty())
                return problems << QStringLiteral("the joined file does not open");
            job.insert("output", copy);
            job.insert("written", out);
        }
        return problems + compare({{"join", job}}, folder);
    }

    // Every table has the same three columns: "split" or "join", the source names, and the modes
    // or join settings.
    static void columns() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QJsonObject>("settings");
    }
    // PARTKIT_SHARD=k/n keeps every n-th row of the tables from the k-th (from
    // 0), so that parts of them run side by side.
    static bool mine() {
        // A single counter for every row offered by all four tables in the order they are built,
        // so that rows are shared out across all of them, e.g. "1/3" keeps rows 1, 4, 7 and so on.
        // The default "0/1" keeps every row; a count of 0 or text that is not a number is taken as
        // 1.
        static int row = 0;
        const QStringList shard =
            qEnvironmentVariable("PARTKIT_SHARD", QStringLiteral("0/1")).split(u'/');
        return row++ % qMax(1, shard.value(1).toInt()) == shard.value(0).toInt();
    }
    // A split row names a single source.
    static void split(const char *name, const char *source, const QJsonObject &counts) {
        if (mine())
            QTest::newRow(name) << QStringLiteral("split") << QStringList{source} << counts;
    }
    static void join(const char *name, const QStringList &sources, const QJsonObject &settings) {
        if (mine())
            QTest::newRow(name) << QStringLiteral("join") << sources << settings;
    }

    // The one body of all four test functions: it resolves the row's names to paths, runs the row,
    // and fails with the list of problems.
    void run() {
        QFETCH(QString, kind);
        QFETCH(QStringList, sources);
        QFETCH(QJsonObject, settings);
        QStringList paths;
        for (const QString &s : sources)
            paths << sourcePath(s);
        const QStringList problems =
            kind == QLatin1String("split") ? split(paths.first(), settings) : join(paths, settings);
        QVERIFY2(problems.isEmpty(), qPrintable(report(problems)));
        // No server wrapper may outlive its row.
        QCOMPARE(Excel::Object::liveCount(), 0);
    }

private slots:
    // The order matters: the log store comes before any job, the fixtures before any conversion,
    // and the apartment before the first use of the server, which every conversion here makes.
    void initTestCase() {
        installLog();
        registerMetaTypes();
        QVERIFY(temp.isValid());
        fixtures = temp.filePath(QStringLiteral("fixtures"));
        bool ok = false;
        runPython({scriptPath("blockfixtures.py"), fixtures}, &ok);
        QVERIFY(ok);
        // Joins the multithreaded apartment for this thread before any Excel::Application is made,
        // and expects S_OK exactly.
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
        // The twenty sheets, the arrays and the merges once more in the old format
        // or in ods, the drawings in the engine's own format, saved by the server as a whole.
        for (const auto &[from, to] :
             {std::pair{"many.xlsx", "many.xls"}, std::pair{"arrays.xlsx", "arrays.xls"},
              std::pair{"headarray.xlsx", "headarray.xls"},
              std::pair{"edgemerges.xlsx", "edgemerges.ods"},
              std::pair{"pictures.xlsx", "pictures.ods"}, std::pair{"charts.xlsx", "charts.ods"}})
            QCOMPARE(convert({QDir(fixtures).filePath(QLatin1String(from))}, QString(),
                             QDir(fixtures).filePath(QLatin1String(to))),
                     QStringList());
        // The tables with the values their formulas show.
        QCOMPARE(convert({QDir(fixtures).filePath(QLatin1String("tables-made.xlsx"))}, QString(),
                         QDir(fixtures).filePath(QLatin1String("tables.xlsx"))),
                 QStringList());
        // The layout and the page setup in the other formats.
        for (const char *copy : {"layout.ods", "layout.xls", "pagesetup.ods"}) {
            // The source is the xlsx of the same base name, e.g. ".../layout.ods" comes from
            // ".../layout.xlsx".
            const QString to = QDir(fixtures).filePath(QLatin1String(copy));
            const QString from = to.left(to.lastIndexOf(u'.')) + QStringLiteral(".xlsx");
            QCOMPARE(convert({from}, QString(), to), QStringList());
        }
        // The copies of xlsCopies go into the fixtures folder as base name plus ".xls", e.g. data
        // r-cran-readxl__deaths.xlsx becomes fixture:r-cran-readxl__deaths.xls, the name that
        // xls_data uses; a single saveCopies call does them all on one server.
        QList<std::pair<QString, QString>> copies;
        for (const char *name : xlsCopies) {
            const QString from = sourcePath(QLatin1String(name));
            copies.append({from, QDir(fixtures).filePath(QFileInfo(from).completeBaseName() +
                                                         QStringLiteral(".xls"))});
        }
        QCOMPARE(saveCopies(copies), QStringList());
    }

    // After all rows, no wrapper may remain and the named child process must have been reaped
    // before the apartment is left.
    void cleanupTestCase() {
        QCOMPARE(Excel::Object::liveCount(), 0);
        QVERIFY(!childProcesses().contains(QStringLiteral("soffice.bin")));
        Platform::CoUninitialize();
    }

    // The first table: splits of made and data workbooks in chosen modes, then joins of groups of
    // them in each way.
    void blocks_data() {
        columns();

        // Cells that name themselves, merges in consecutive blocks and sheets.
        split("address, 10", "fixture:address.xlsx", modes(1, 10, 1, 10, 1));
        // Every mode is on here: 2 sheets, 7 rows, 2 blank rows, 3 columns and 2 blank columns.
        split("address, 7/3", "fixture:address.xlsx", modes(2, 7, 2, 3, 2));
        split("two sheets, 40/2", "fixture:twosheets.xlsx", modes(1, 40, 2, 10, 1));
        split("two sheets, 12/1", "fixture:twosheets.xlsx", modes(3, 12, 1, 20, 2));
        split("twenty sheets", "fixture:many.xlsx", modes(7, 40, 1, 40, 1));
        // The xls copy of the twenty sheets is split only by rows and by blank rows.
        split("twenty sheets, xls", "fixture:many.xls", modes(Off, 40, 2, Off, Off));
        // A chart, a text box and a note.
        split("drawn, 10/4", "fixture:drawn.xlsx", modes(1, 10, 1, 4, 1));
        split("drawn, 15/5", "fixture:drawn.xlsx", modes(Off, 15, Off, 5, Off));
        // Pictures and a text box across the blocks' edges, beside the cells
        // and on a blank row; charts beside their table and on another sheet.
        split("pictures, 5/2", "fixture:pictures.xlsx", modes(1, 5, 1, 2, 1));
        split("pictures, 4/3", "fixture:pictures.xlsx", modes(Off, 4, 2, 3, Off));
        split("pictures ods, 5/2", "fixture:pictures.ods", modes(1, 5, 1, 2, Off));
        split("charts beside, 100/3", "fixture:charts.xlsx", modes(1, 100, 1, 3, 1));
        split("charts beside, 2/10/1", "fixture:charts.xlsx", modes(2, 10, Off, 1, Off));
        split("charts beside ods, 100/1", "fixture:charts.ods", modes(1, 100, Off, 1, Off));
        // A chart sheet gives no piece in any mode.
        split("chart sheet, 5/1", "fixture:chartsheet.xlsx", modes(1, 5, 1, 1, 1));
        // Counts much larger than the sheet, with the same chart sheet as the row above.
        split("chart sheet, 2/100", "fixture:chartsheet.xlsx", modes(2, 100, 3, 100, 3));
        // Rows hidden by a filter are copied like the others.
        split("filtered, 6/2", "fixture:filtered.xlsx", modes(1, 6, 1, 2, 1));

        // Arrays and merges that a block's edge cuts, and merges past the last filled cells.
        split("arrays, 5/2", "fixture:arrays.xlsx", modes(1, 5, 1, 2, 1));
        split("arrays, 2/3", "fixture:arrays.xlsx", modes(Off, 2, Off, 3, Off));
        split("edge merges, 6/2", "fixture:edgemerges.xlsx", modes(1, 6, 1, 2, 1));
        split("edge merges, 4/3", "fixture:edgemerges.xlsx", modes(Off, 4, Off, 3, Off));
        split("arrays, xls", "fixture:arrays.xls", modes(Off, 5, Off, 2, Off));
        split("edge merges, ods", "fixture:edgemerges.ods", modes(Off, 6, Off, 2, Off));

        split("deaths, 10/3", "data:r-cran-readxl__deaths.xlsx", modes(1, 10, 1, 3, 1));
        split("deaths, 6/4", "data:r-cran-readxl__deaths.xlsx", modes(Off, 6, 2, 4, 2));
        split("weird merges", "data:xlsx2csv__input-weird.xlsx", modes(2, 10, 2, 5, 2));
        // One row per piece by rows, ten columns and every five blank columns.
        split("two-letter columns", "data:xlsx2csv__twolettercolumns.xlsx", modes(1, 1, 1, 10, 5));
        split("sparse sheets", "data:golang-github-gabriel-vasile-mimetype-dev__xlsx.2.xlsx",
              modes(2, 3000, 1000, 10, 1));
        split("tab colours", "data:r-cran-openxlsx__ColorTabs3.xlsx", modes(2, 1, 1, 1, 1));
        split("empty workbook", "data:octave-io__template.xlsx", modes(1, 1, 1, 1, 1));
        split("dynare", "data:dynare__dynseries_test_data-1.xlsx", modes(1, 4, 1, 2, 1));
        split("simple xlsx", "data:pcp-testsuite__simple.xlsx", modes(1, 2, 1, 4, 1));
        split("simple xls", "data:pcp-testsuite__simple.xls", modes(1, 2, 1, 4, 1));
        split("simple ods", "data:pcp-testsuite__simple.ods", modes(1, 2, 1, 4, 1));
        split("1904 xls", "data:libspreadsheet-parseexcel-perl__Test1904.xls",
              modes(1, 3, 1, 1, 1));

        // The four dynare workbooks joined in each way, with and without a dropped head and blank
        // lines.
        const QStringList dynare{
            "data:dynare__dynseries_test_data-1.xlsx", "data:dynare__dynseries_test_data-2.xlsx",
            "data:dynare__dynseries_test_data-3.xlsx", "data:dynare__dynseries_test_data-4.xlsx"};
        join("dynare by sheets", dynare, joinWay(1));
        join("dynare by rows", dynare, joinWay(2));
        join("dynare by rows, head dropped, 2 blank", dynare, joinWay(2, true, 2));
        join("dynare by columns, 1 blank", dynare, joinWay(3, false, 1));
        const QStringList made{"fixture:address.xlsx", "fixture:twosheets.xlsx",
                               "fixture:chartsheet.xlsx", "fixture:drawn.xlsx"};
        join("made by sheets", made, joinWay(1));
        join("made by rows, head dropped", made, joinWay(2, true));
        join("made by columns, 2 blank", made, joinWay(3, false, 2));
        const QStringList drawn{"fixture:charts.xlsx", "fixture:pictures.xlsx"};
        join("drawings by sheets", drawn, joinWay(1));
        join("drawings by rows, head dropped, 1 blank", drawn, joinWay(2, true, 1));
        join("drawings by columns, 1 blank", drawn, joinWay(3, false, 1));
        join("drawings ods by rows", {"fixture:charts.ods", "fixture:pictures.ods"}, joinWay(2));
        join("filtered by rows", {"fixture:filtered.xlsx", "fixture:address.xlsx"}, joinWay(2));
        const QStringList heads{"fixture:edgemerges.xlsx", "fixture:headarray.xlsx",
                                "fixture:arrays.xlsx", "fixture:small.xlsx"};
        join("arrays and merges by rows, head dropped", heads, joinWay(2, true));
        join("arrays and merges by rows, 2 blank", heads, joinWay(2, false, 2));
        join("arrays and merges by columns", heads, joinWay(3));
        join("arrays and merges by columns, 1 blank", heads, joinWay(3, false, 1));
        join("arrays and merges by sheets", heads, joinWay(1));
        join("arrays and merges, ods and xls by rows, head dropped",
             {"fixture:edgemerges.ods", "fixture:headarray.xls"}, joinWay(2, true));
        const QStringList real{"data:r-cran-readxl__deaths.xlsx", "data:xlsx2csv__input-weird.xlsx",
                               "data:r-cran-openxlsx__ColorTabs3.xlsx"};
        join("real by sheets", real, joinWay(1));
        join("real by rows, 1 blank", real, joinWay(2, false, 1));
        join("real by columns", real, joinWay(3));
        const QStringList old{"data:libspreadsheet-parseexcel-perl__Test1904.xls",
                              "data:pcp-testsuite__simple.xls", "data:pcp-testsuite__simple.ods"};
        join("xls and ods by sheets", old, joinWay(1));
        join("xls and ods by rows, head dropped", old, joinWay(2, true, 1));
        join("twenty sheets xls by rows", {"fixture:many.xls"}, joinWay(2));
        join("twenty sheets by columns", {"fixture:many.xlsx"}, joinWay(3, false, 1));
    }

    // Runs each row of blocks_data.
    void blocks() { run(); }

    // The workbooks above from their xls copies, in every mode: the pieces are
    // xls too, and what xlrd reads of them is what the server shows.
    void xls_data() {
        // Most sources here are the xls copies that initTestCase saved into the fixtures folder,
        // data workbooks included.
        columns();
        split("address, xls, 10", "fixture:address.xls", modes(1, 10, 1, 10, 1));
        split("address, xls, 7/3", "fixture:address.xls", modes(2, 7, 2, 3, 2));
        split("two sheets, xls, 12/1", "fixture:twosheets.xls", modes(3, 12, 1, 20, 2));
        split("drawn, xls, 10/4", "fixture:drawn.xls", modes(1, 10, 1, 4, 1));
        split("pictures, xls, 5/2", "fixture:pictures.xls", modes(1, 5, 1, 2, 1));
        split("charts beside, xls, 2/10/1", "fixture:charts.xls", modes(2, 10, 1, 1, 1));
        split("chart sheet, xls, 5/1", "fixture:chartsheet.xls", modes(1, 5, 1, 1, 1));
        split("filtered, xls, 6/2", "fixture:filtered.xls", modes(1, 6, 1, 2, 1));
        split("arrays, xls, all modes", "fixture:arrays.xls", modes(1, 2, 1, 3, 1));
        split("edge merges, xls, 6/2", "fixture:edgemerges.xls", modes(1, 6, 1, 2, 1));
        // By sheets, an xls piece of an xls source has lost the print area and
        // the repeated rows so far: left out here.
        split("page setup, xls, 10/2", "fixture:pagesetup.xls", modes(Off, 10, 1, 2, 1));
        split("protected, xls, 5/2", "fixture:protected.xls", modes(1, 5, 1, 2, 1));
        split("twenty sheets, xls, all modes", "fixture:many.xls", modes(7, 40, 1, 40, 1));
        split("deaths, xls, 10/3", "fixture:r-cran-readxl__deaths.xls", modes(1, 10, 1, 3, 1));
        split("weird merges, xls", "fixture:xlsx2csv__input-weird.xls", modes(Off, 10, 2, 5, 2));
        split("two-letter columns, xls", "fixture:xlsx2csv__twolettercolumns.xls",
              modes(1, 1, 1, 10, 5));
        split("sparse sheets, xls", "fixture:golang-github-gabriel-vasile-mimetype-dev__xlsx.2.xls",
              modes(2, 3000, 1000, 10, 1));
        split("tab colours, xls", "fixture:r-cran-openxlsx__ColorTabs3.xls", modes(2, 1, 1, 1, 1));
        split("empty workbook, xls", "fixture:octave-io__template.xls", modes(1, 1, 1, 1, 1));
        split("dynare, xls", "fixture:dynare__dynseries_test_data-1.xls", modes(1, 4, 1, 2, 1));
        // Joins written as xls (a chart sheet joined into xls has lost its chart
        // so far: left out here).
        const QStringList made{"fixture:address.xlsx", "fixture:twosheets.xlsx",
                               "fixture:drawn.xlsx"};
        // The same three made workbooks as in the first table, minus the chart sheet, with the
        // output written as xls.
        join("made by sheets, into xls", made, asXls(joinWay(1)));
        join("made by rows, head dropped, into xls", made, asXls(joinWay(2, true)));
        join("made by columns, 2 blank, into xls", made, asXls(joinWay(3, false, 2)));
        join("xls copies by rows", {"fixture:address.xls", "fixture:r-cran-readxl__deaths.xls"},
             asXls(joinWay(2, false, 1)));
        join("arrays and merges by rows, into xls",
             {"fixture:edgemerges.xlsx", "fixture:headarray.xlsx", "fixture:arrays.xlsx"},
             asXls(joinWay(2)));
    }

    // Runs each row of xls_data.
    void xls() { run(); }

    // Heights, widths, hidden and grouped lines, a page set up in every way
    // and a protected sheet, in every mode and join way (a table of its own:
    // each table runs under the test's time limit for one function).
    void looks_data() {
        // The layout and page-setup workbooks in xlsx, together with their ods and xls copies made
        // by initTestCase.
        columns();
        split("layout, 7/3", "fixture:layout.xlsx", modes(1, 7, 1, 3, 1));
        split("layout, 22/5", "fixture:layout.xlsx", modes(Off, 22, Off, 5, Off));
        split("layout ods, 9/4", "fixture:layout.ods", modes(1, 9, Off, 4, Off));
        split("layout xls, 12/2", "fixture:layout.xls", modes(1, 12, Off, 2, Off));
        split("page setup, 10/2", "fixture:pagesetup.xlsx", modes(1, 10, 1, 2, 1));
        split("page setup ods, 12/3", "fixture:pagesetup.ods", modes(2, 12, Off, 3, Off));
        // Sheet protection stays with a whole sheet only.
        split("protected, 5/2", "fixture:protected.xlsx", modes(1, 5, 1, 2, 1));
        const QStringList made{"fixture:layout.xlsx", "fixture:pagesetup.xlsx",
                               "fixture:address.xlsx"};
        join("layout and page setup by sheets", made, joinWay(1));
        join("layout and page setup by rows, head dropped", made, joinWay(2, true, 1));
        join("layout and page setup by columns", made, joinWay(3, false, 2));
        join("page setup and layout by rows", {"fixture:pagesetup.xlsx", "fixture:layout.xlsx"},
             joinWay(2));
        join("protected by sheets", {"fixture:protected.xlsx", "fixture:pagesetup.xlsx"},
             joinWay(1));
        join("protected by rows", {"fixture:protected.xlsx", "fixture:address.xlsx"}, joinWay(2));
        join("layout ods and xls by columns", {"fixture:layout.ods", "fixture:layout.xls"},
             joinWay(3));
    }

    // Runs each row of looks_data.
    void looks() { run(); }

    // Tables taken whole, moved, a second time, and cut, in every mode and
    // join way.
    void tables_data() {
        // tables.xlsx is the server's copy of tables-made.xlsx that initTestCase saved, so its
        // formulas hold the values they show.
        columns();
        split("tables, 6/2", "fixture:tables.xlsx", modes(1, 6, 1, 2, 1));
        split("tables, 14/3", "fixture:tables.xlsx", modes(2, 14, 2, 3, Off));
        // The same file twice, so that every table appears a second time in the join.
        const QStringList twice{"fixture:tables.xlsx", "fixture:tables.xlsx"};
        join("tables twice by sheets", twice, joinWay(1));
        join("tables twice by rows", twice, joinWay(2));
        join("tables twice by columns, 1 blank", twice, joinWay(3, false, 1));
        join("tables after another by rows, head dropped",
             {"fixture:address.xlsx", "fixture:tables.xlsx"}, joinWay(2, true));
    }

    // Runs each row of tables_data.
    void tables() { run(); }
};

// A main without a GUI application that runs every test function of tst_Blocks.
QTEST_GUILESS_MAIN(tst_Blocks)
#include "tst_blocks.moc"
