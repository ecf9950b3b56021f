// Whole split jobs against the real spreadsheet server, run as the window runs
// them: a SheetcutTask on a one-thread pool, its records and log lines checked
// in order, its pieces read back.

#include "splittesthelpers.h"

#include "excel/excel.h"
#include "platform/com.h"
#include "split/sheetcuttask.h"
#include "tasks/xtaskpool.h"
#include "util/paths.h"

#include <QTemporaryDir>
#include <QTest>

using namespace SplitTest;

class tst_SheetcutTask : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    QString fixtures;
    int folders = 0;

    QString fixture(const char *name) const { return QDir(fixtures).filePath(QLatin1String(name)); }

    QString newFolder() {
        const QString folder = temp.filePath(QStringLiteral("job%1").arg(++folders));
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void initTestCase() {
        installLog();
        registerMetaTypes();
        QVERIFY(temp.isValid());
        fixtures = temp.filePath(QStringLiteral("fixtures"));
        QVERIFY(makeFixtures(fixtures));
    }

    // All five modes run at once on rows.xlsx, whose sheets are First and Second. One sheet a file
    // gives one file per sheet. Three rows a piece gives three pieces of First and two of Second,
    // so First holds more rows. Counts of 1 for columns, blank rows and blank columns produce the
    // remaining pieces.
    void allModesInOneJob() {
        XCfgSheetcut cfg;
        cfg.File = fixture("rows.xlsx");
        cfg.Path = newFolder();
        cfg.SplitByEmptyColumn = true;
        cfg.EmptyColumnNum = 1;
        cfg.SplitByColumn = true;
        cfg.ColumnNum = 1;
        cfg.SplitByEmptyLine = true;
        cfg.EmptyLineNum = 1;
        cfg.SplitByLine = true;
        cfg.LineNum = 3;
        cfg.SplitBySheet = true;
        cfg.SheetNum = 1;
        const Job job = runJob(cfg);
        QCOMPARE(job.result, 0);

        const auto p = [&](const char *name) {
            return joinPath(cfg.Path, QString::fromUtf8(name));
        };
        // Fixed order of the modes; each row and column mode numbers from 01.
        const QStringList written{
            p("rows.First.xlsx"),
            p("rows.Second.xlsx"),
            p("rows.First.行分割.01.xlsx"),
            p("rows.First.行分割.02.xlsx"),
            p("rows.First.行分割.03.xlsx"),
            p("rows.Second.行分割.04.xlsx"),
            p("rows.Second.行分割.05.xlsx"),
            p("rows.First.空行分割.01.xlsx"),
            p("rows.First.空行分割.02.xlsx"),
            p("rows.Second.空行分割.03.xlsx"),
            p("rows.First.列分割.01.xlsx"),
            p("rows.First.列分割.02.xlsx"),
            p("rows.Second.列分割.03.xlsx"),
            p("rows.Second.列分割.04.xlsx"),
            p("rows.Second.列分割.05.xlsx"),
            p("rows.First.空列分割.01.xlsx"),
            p("rows.Second.空列分割.02.xlsx"),
        };

        // There is one record for each written piece, framed by the start and finish records, so
        // 17 pieces give 19 records.
        QCOMPARE(job.records.size(), written.size() + 2);
        QCOMPARE(job.records.first().type, int(SIGN_TASK_START));
        QCOMPARE(job.records.last().type, int(SIGN_TASK_FINISH));
        QCOMPARE(job.records.last().result, 0);
        // Records follow the order of writing. Each has the same task id, the source in text1 and
        // the piece's path in text2, and its message is empty when the piece was saved.
        for (int i = 0; i < written.size(); ++i) {
            const FileTaskSign &r = job.records.at(i + 1);
            QCOMPARE(r.type, int(SIGN_ITEM_FINISH));
            QCOMPARE(r.taskId, 7);
            QCOMPARE(r.result, 0);
            QVERIFY(r.message.isEmpty());
            QCOMPARE(r.text1, cfg.File);
            QCOMPARE(r.text2, written.at(i));
        }

        // The log is rebuilt in the order the task runs the modes, not the order cfg sets them:
        // sheets, rows, blank rows, columns, blank columns. Each mode has its own start line,
        // followed by the lines of its pieces.
        QStringList expected{line("启动excel进程。"), line("打开源文件：", cfg.File)};
        // Appends one piece line for each of written[from, to). The half-open ranges 0–2, 2–7,
        // 7–10, 10–15 and 15–17 cover the list exactly once.
        auto files = [&](int from, int to) {
            for (int i = from; i < to; ++i)
                expected << line("生成分割文件：", written.at(i));
        };
        expected << line("开始按页分割文件。");
        files(0, 2);
        expected << line("开始按行分割文件。");
        files(2, 7);
        expected << line("开始按空行分割文件。");
        files(7, 10);
        expected << line("开始按列分割文件。");
        files(10, 15);
        expected << line("开始按空列分割文件。");
        files(15, 17);
        // The second close is the task's destructor on this thread.
        expected << line("停止excel进程。") << line("停止excel进程。");
        QCOMPARE(workLines(job.log), expected);

        // The apartment guard's lines frame the work; the destructor's close comes after.
        const QStringList all = info(job.log);
        QVERIFY(all.first().startsWith(QStringLiteral("i com init ok.")));
        QVERIFY(all.at(all.size() - 2).startsWith(QStringLiteral("i com fini ok.")));
        QCOMPARE(all.last(), line("停止excel进程。"));

        // soffice.bin must be among the processes in running and absent from after: the job
        // started the server and left none behind.
        QVERIFY(job.running.contains(QStringLiteral("soffice.bin")));
        QVERIFY(!job.after.contains(QStringLiteral("soffice.bin")));

        // Nothing beyond the 17 pieces lands in the folder, and each piece, read back, must report
        // a sheets entry.
        QStringList names = filesIn(cfg.Path);
        QCOMPARE(names.size(), written.size());
        const QJsonObject back = readBack(written, true);
        for (const QString &w : written)
            QVERIFY2(back.value(w).toObject().contains(QLatin1String("sheets")), qPrintable(w));
    }

    // With every mode flag left off, the job still starts the server, opens the source and closes
    // twice. It yields only the start and finish records and writes nothing.
    void noModeSelected() {
        XCfgSheetcut cfg;
        cfg.File = fixture("rows.xlsx");
        cfg.Path = newFolder();
        const Job job = runJob(cfg);
        QCOMPARE(job.result, 0);
        QCOMPARE(job.records.size(), 2);
        QCOMPARE(workLines(job.log),
                 (QStringList{line("启动excel进程。"), line("打开源文件：", cfg.File),
                              line("停止excel进程。"), line("停止excel进程。")}));
        QVERIFY(filesIn(cfg.Path).isEmpty());
        QVERIFY(!job.after.contains(QStringLiteral("soffice.bin")));
    }

    // Three sources that cannot be opened: a path that does not exist, a junk fixture and a
    // directory.
    void sourceNotOpened_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing") << QDir(fixtures).filePath(QStringLiteral("nothere.xlsx"));
        QTest::newRow("junk") << fixture("junk.xlsx");
        QTest::newRow("a folder") << fixtures;
    }

    // Line and sheet modes are set so that pieces would have been written had the open passed;
    // none are. The log carries no open line for a source that failed, only the start line and the
    // two closes.
    void sourceNotOpened() {
        QFETCH(QString, file);
        XCfgSheetcut cfg;
        cfg.File = file;
        cfg.Path = newFolder();
        cfg.SplitByLine = true;
        cfg.LineNum = 2;
        cfg.SplitBySheet = true;
        const Job job = runJob(cfg);
        QCOMPARE(job.result, -1);
        QCOMPARE(job.records.size(), 2);
        QCOMPARE(job.records.at(0).type, int(SIGN_TASK_START));
        QCOMPARE(job.records.at(1).type, int(SIGN_TASK_FINISH));
        QCOMPARE(job.records.at(1).result, -1);
        QCOMPARE(job.records.at(1).message, QStringLiteral("打开失败"));
        QCOMPARE(workLines(job.log), (QStringList{line("启动excel进程。"), line("停止excel进程。"),
                                                  line("停止excel进程。")}));
        // The server has quit before the job ended.
        QVERIFY(!job.after.contains(QStringLiteral("soffice.bin")));
        QVERIFY(filesIn(cfg.Path).isEmpty());
    }

    // The output folder's parent does not exist either, and the job does not create it. Two sheets
    // a file gives one piece, named after its last sheet, Second. Three rows a piece gives five
    // more, three of First and two of Second. That makes six pieces, the count in the finish
    // message.
    void missingOutputFolder() {
        XCfgSheetcut cfg;
        cfg.File = fixture("rows.xlsx");
        cfg.Path = temp.filePath(QStringLiteral("missing/deeper"));
        cfg.SplitBySheet = true;
        cfg.SheetNum = 2;
        cfg.SplitByLine = true;
        cfg.LineNum = 3;
        const Job job = runJob(cfg);
        // Nothing was written: the job does not end as if it had been.
        QCOMPARE(job.result, -1);
        QCOMPARE(job.records.last().message, QStringLiteral("6个文件未写入"));

        const QStringList names{"rows.Second.xlsx",           "rows.First.行分割.01.xlsx",
                                "rows.First.行分割.02.xlsx",  "rows.First.行分割.03.xlsx",
                                "rows.Second.行分割.04.xlsx", "rows.Second.行分割.05.xlsx"};
        const QList<FileTaskSign> files = job.files();
        QCOMPARE(files.size(), names.size());
        // Warnings are matched by the piece's path inside double quotes, so only a warning about
        // that exact path counts.
        QStringList warnings = withPrefix(job.log, QStringLiteral("w "));
        for (int i = 0; i < names.size(); ++i) {
            const QString path = joinPath(cfg.Path, names.at(i));
            QCOMPARE(files.at(i).text2, path);
            QCOMPARE(files.at(i).result, -1);
            QCOMPARE(files.at(i).message, QStringLiteral("保存失败"));
            // One warning naming the file for every piece.
            bool named = false;
            for (const QString &w : warnings)
                named = named || w.contains(QLatin1Char('"') + path + QLatin1Char('"'));
            QVERIFY2(named, qPrintable(path));
        }
        // There is no piece line at all: a failed save logs a warning, never the line of a written
        // piece.
        QVERIFY(withPrefix(job.log, QStringLiteral("i 生成分割文件：")).isEmpty());
        QCOMPARE(job.records.last().result, -1);
        QVERIFY(!QDir(cfg.Path).exists());
    }

    // Each row gives a source from the shared test data, the suffix its pieces must keep, and the
    // first bytes every piece of that format starts with.
    void otherFormats_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("xls") << testData(QStringLiteral("pcp-testsuite__simple.xls")) << "xls"
                             << QByteArray::fromHex("d0cf11e0a1b11ae1");
        QTest::newRow("ods") << testData(QStringLiteral("pcp-testsuite__simple.ods")) << "ods"
                             << QByteArray("PK\x03\x04", 4);
    }

    // One sheet a file and two rows a piece, on a source whose one sheet is Sheet1. This gives a
    // whole-sheet file plus row pieces, all keeping the source's suffix.
    void otherFormats() {
        QFETCH(QString, file);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, magic);
        XCfgSheetcut cfg;
        cfg.File = file;
        cfg.Path = newFolder();
        cfg.SplitByLine = true;
        cfg.LineNum = 2;
        cfg.SplitBySheet = true;
        cfg.SheetNum = 1;
        const Job job = runJob(cfg);
        QCOMPARE(job.result, 0);

        // The source's five rows, at two a piece, make pieces 01 to 03 of 2, 2 and 1 rows.
        const QString base = QStringLiteral("pcp-testsuite__simple.Sheet1");
        const QStringList names{base + u'.' + suffix, base + QStringLiteral(".行分割.01.") + suffix,
                                base + QStringLiteral(".行分割.02.") + suffix,
                                base + QStringLiteral(".行分割.03.") + suffix};
        // filesIn returns its names sorted, so the expected names are sorted before comparing.
        QStringList sorted = names;
        sorted.sort();
        QCOMPARE(filesIn(cfg.Path), sorted);
        for (const QString &n : names) {
            QFile f(joinPath(cfg.Path, n));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.read(magic.size()), magic);
            // An ODF package is a zip whose first entry is named mimetype. That name follows the
            // entry's 30-byte local header, so it starts at offset 30.
            if (suffix == QLatin1String("ods")) {
                f.seek(30);
                QCOMPARE(f.read(8), QByteArray("mimetype"));
            }
        }

        // Reopened in the server, the pieces hold the rows of the source.
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
        {
            Excel::Application app;
            QVERIFY(!app.isNull());
            std::unique_ptr<Excel::Workbooks> books(app.Workbooks());
            QVERIFY(books);
            // Opens path, reads the used range of its first sheet as a list of rows, and closes
            // the book. A step that fails leaves an empty QVariant, whose empty list then fails
            // the comparisons below.
            auto values = [&](const QString &path) {
                QVariant v;
                std::unique_ptr<Excel::Workbook> book(books->Open(path));
                if (!book)
                    return v;
                std::unique_ptr<Excel::Sheets> sheets(book->Worksheets());
                std::unique_ptr<Excel::_Worksheet> sheet(sheets ? sheets->Item(1) : nullptr);
                std::unique_ptr<Excel::Range> used(sheet ? sheet->UsedRange() : nullptr);
                if (used)
                    v = used->Value();
                book->Close();
                return v;
            };
            const QVariantList source = values(file).toList();
            QCOMPARE(source.size(), 5);
            // The sheet file holds every row. The row pieces, read in order and joined, must give
            // the rows back exactly, so no row is lost, doubled or reordered at a cut.
            QCOMPARE(values(joinPath(cfg.Path, names.at(0))).toList(), source);
            QVariantList pieces;
            for (int i = 1; i < names.size(); ++i)
                pieces << values(joinPath(cfg.Path, names.at(i))).toList();
            QCOMPARE(pieces, source);
            // Closing every book and quitting the server leaves no process behind this slot.
            books->Close();
            app.Quit();
        }
        Platform::CoUninitialize();
    }

    void xlsPieceTooLong() {
        // An xlsx workbook under an xls name: its pieces are saved as xls, which
        // cannot hold 70,000 rows.
        const QString file = QDir(fixtures).filePath(QStringLiteral("long.xls"));
        bool ok = false;
        // fixtures.py writes the large workbook, 70,000 rows, to the xls path; ok reports whether
        // the script ran.
        runPython({scriptPath("fixtures.py"), QStringLiteral("--large"), file,
                   QStringLiteral("70000"), QStringLiteral("0")},
                  &ok);
        QVERIFY(ok);
        XCfgSheetcut cfg;
        cfg.File = file;
        cfg.Path = newFolder();
        cfg.SplitByLine = true;
        // At 69,000 rows a piece, the 70,000 rows of sheet Data become pieces of 69,000 and 1,000.
        // Only the first exceeds the 65,536 rows an xls sheet holds.
        cfg.LineNum = 69000;
        const Job job = runJob(cfg);
        QCOMPARE(job.result, -1);
        QCOMPARE(job.records.last().message, QStringLiteral("1个文件未写入"));
        const QList<FileTaskSign> files = job.files();
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.at(0).text2, joinPath(cfg.Path, QStringLiteral("long.Data.行分割.01.xls")));
        QCOMPARE(files.at(0).result, -1);
        QCOMPARE(files.at(0).message, QStringLiteral("保存失败"));
        // The job goes on with the next piece, which fits.
        QCOMPARE(files.at(1).text2, joinPath(cfg.Path, QStringLiteral("long.Data.行分割.02.xls")));
        QCOMPARE(files.at(1).result, 0);
        QCOMPARE(withPrefix(job.log, QStringLiteral("i 生成分割文件：")),
                 QStringList{line("生成分割文件：", files.at(1).text2)});
        // Only the second piece reaches the disk; the failed one leaves no partial file.
        QCOMPARE(filesIn(cfg.Path), QStringList{QStringLiteral("long.Data.行分割.02.xls")});
    }

    // Names the file system takes are written whatever their length (255
    // bytes at most, a Chinese character three of them), and a backslash is a
    // character of a name: "a\\b.xlsx" is not b.xlsx in the folder a, and its
    // pieces are named after "a\\b".
    void names_data() {
        QTest::addColumn<QString>("source");
        // 215 bytes; the pieces' names up to 235.
        QTest::newRow("long name") << QString(70, QChar(u'表')) + QStringLiteral(".xlsx");
        // A short name with a backslash; the decoy made in names shows whether it was read as a
        // folder.
        QTest::newRow("backslash") << QStringLiteral("a\\b.xlsx");
        // 69 characters take 207 bytes, 214 with the suffix part; the pieces' names reach at most
        // 234.
        QTest::newRow("long name with a backslash")
            << QString(69, QChar(u'表')) + QStringLiteral("\\b.xlsx");
    }

    // The source is copied in under the tested name. Its five row pieces must carry the whole
    // stem, backslash included, and stay within 255 bytes each.
    void names() {
        QFETCH(QString, source);
        const QString folder = newFolder();
        const QString file = QDir(folder).filePath(source);
        QVERIFY(QFile::copy(fixture("rows.xlsx"), file));
        // Where the backslash taken for a separator would lead: another workbook.
        const QString decoy = QDir(folder).filePath(QString(source).replace(u'\\', u'/'));
        // For the long name without a backslash, the two paths agree and no decoy is made.
        if (decoy != file) {
            QVERIFY(QDir().mkpath(QFileInfo(decoy).path()));
            QVERIFY(QFile::copy(fixture("sheets.xlsx"), decoy));
        }
        XCfgSheetcut cfg;
        cfg.File = file;
        cfg.Path = folder;
        cfg.SplitByLine = true;
        cfg.LineNum = 3;
        const Job job = runJob(cfg);
        QCOMPARE(job.result, 0);

        // chopped(5) drops ".xlsx", leaving the stem the pieces are named after, backslash and
        // all.
        const QString stem = source.chopped(5);
        QStringList names;
        for (const char *piece :
             {".First.行分割.01.xlsx", ".First.行分割.02.xlsx", ".First.行分割.03.xlsx",
              ".Second.行分割.04.xlsx", ".Second.行分割.05.xlsx"})
            names << stem + QString::fromUtf8(piece);
        const QList<FileTaskSign> files = job.files();
        QCOMPARE(files.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(QFile::encodeName(names.at(i)).size() <= 255);
            QCOMPARE(files.at(i).text2, joinPath(folder, names.at(i)));
            QCOMPARE(files.at(i).result, 0);
        }
        QStringList expected = names;
        expected << source;
        expected.sort();
        // The folder holds only the pieces and the source; the subfolder made for the decoy is not
        // among the listed names.
        QCOMPARE(filesIn(folder), expected);
        const QString first = joinPath(folder, names.first());
        const QJsonObject back = readBack({first});
        const QJsonObject sheet =
            back.value(first).toObject().value(QLatin1String("sheets")).toArray().at(0).toObject();
        // One cell of the first piece is checked. Its text names sheet First of rows.xlsx, so the
        // piece was cut from the source and not from the decoy, a copy of sheets.xlsx.
        QCOMPARE(cellsOf(sheet).value({1, 1}), QStringLiteral("First:R2C1"));
    }

    // A format of one sheet takes no piece of several sheets: the server would
    // write one of them alone. A csv source has one sheet only; a workbook of
    // five under a .slk name (the server goes by the content) gives pieces of
    // two sheets, which are not written.
    void oneSheetFormats() {
        // The csv's one sheet takes the file's stem as its name, so its piece is t.t.csv. Three
        // sheets a file still gives one piece.
        const QString folder = newFolder();
        const QString csv = QDir(folder).filePath(QStringLiteral("t.csv"));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a,b\n1,2\n");
        f.close();
        XCfgSheetcut cfg;
        cfg.File = csv;
        cfg.Path = folder;
        cfg.SplitBySheet = true;
        cfg.SheetNum = 3;
        Job job = runJob(cfg);
        QCOMPARE(job.result, 0);
        QCOMPARE(job.files().size(), 1);
        const QString piece = job.files().at(0).text2;
        QCOMPARE(piece, joinPath(folder, QStringLiteral("t.t.csv")));
        QFile back(piece);
        QVERIFY(back.open(QIODevice::ReadOnly));
        // Carriage returns are stripped before comparing, so line ends written as CRLF still match
        // the two source lines.
        QCOMPARE(QString::fromUtf8(back.readAll()).remove(u'\r'), QStringLiteral("a,b\n1,2\n"));

        // sheets.xlsx is copied under a .slk name. Two sheets a file over five sheets gives groups
        // ending at Beta, Delta and Epsilon. The first two hold two sheets each and fail; the last
        // holds one and is written.
        const QString txt = QDir(folder).filePath(QStringLiteral("multi.slk"));
        QVERIFY(QFile::copy(fixture("sheets.xlsx"), txt));
        cfg.File = txt;
        cfg.SheetNum = 2;
        job = runJob(cfg);
        QCOMPARE(job.result, -1);
        QCOMPARE(job.records.last().message, QStringLiteral("2个文件未写入"));
        const QList<FileTaskSign> files = job.files();
        QCOMPARE(files.size(), 3);
        const QStringList names{"multi.Beta.slk", "multi.Delta.slk", "multi.Epsilon.slk"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(files.at(i).text2, joinPath(folder, names.at(i)));
            QCOMPARE(files.at(i).result, i < 2 ? -1 : 0);
            QCOMPARE(files.at(i).message, i < 2 ? QStringLiteral("保存失败") : QString());
        }
        // The failure must be explained by a warning that names the first piece and mentions a
        // one-sheet format.
        bool why = false;
        for (const QString &w : withPrefix(job.log, QStringLiteral("w ")))
            why = why || (w.contains(files.at(0).text2) && w.contains(QLatin1String("one sheet")));
        QVERIFY(why);
        QCOMPARE(filesIn(folder),
                 (QStringList{"multi.Epsilon.slk", "multi.slk", "t.csv", "t.t.csv"}));
        // The piece of one sheet is written, in the format its name asks for.
        QFile last(files.at(2).text2);
        QVERIFY(last.open(QIODevice::ReadOnly));
        const QByteArray sylk = last.readAll();
        // The SYLK text starts with its ID record and holds the text of a cell of sheet Epsilon.
        QVERIFY(sylk.startsWith("ID;P"));
        QVERIFY(sylk.contains("Epsilon:R6C2"));
    }

    // There is one row per xlsx, xls or ods file in the test data folder. Names starting with
    // golang get 1500 rows a piece and the others 4, keeping the piece count down on large sheets.
    void realFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("lines");
        const QDir dir(testData(QString()));
        for (const QString &name : dir.entryList({"*.xlsx", "*.xls", "*.ods"}, QDir::Files)) {
            // Thousands of rows on a sheet: cut coarser.
            const int lines = name.startsWith(QLatin1String("golang")) ? 1500 : 4;
            QTest::newRow(qPrintable(name)) << dir.filePath(name) << lines;
        }
    }

    // Every mode is on. The number of pieces depends on each file, so the checks hold for any
    // count: each piece record reports success, and records, piece log lines and files on disk
    // agree in number, with at least one.
    void realFiles() {
        QFETCH(QString, file);
        QFETCH(int, lines);
        XCfgSheetcut cfg;
        cfg.File = file;
        cfg.Path = newFolder();
        cfg.SplitBySheet = true;
        cfg.SheetNum = 2;
        cfg.SplitByLine = true;
        cfg.LineNum = lines;
        cfg.SplitByEmptyLine = true;
        cfg.EmptyLineNum = 2;
        cfg.SplitByColumn = true;
        cfg.ColumnNum = 3;
        cfg.SplitByEmptyColumn = true;
        cfg.EmptyColumnNum = 1;
        const Job job = runJob(cfg);
        QCOMPARE(job.result, 0);
        QVERIFY(!job.after.contains(QStringLiteral("soffice.bin")));

        QStringList written;
        for (const FileTaskSign &r : job.records) {
            if (r.type != SIGN_ITEM_FINISH)
                continue;
            QCOMPARE(r.result, 0);
            written << r.text2;
        }
        QVERIFY(!written.isEmpty());
        QCOMPARE(withPrefix(job.log, QStringLiteral("i 生成分割文件：")).size(), written.size());
        QCOMPARE(filesIn(cfg.Path).size(), written.size());

        // xlsx pieces are checked through readBack, and a failure shows the error text it
        // returned. Pieces of other formats are reopened in the server instead.
        if (file.endsWith(QLatin1String(".xlsx"))) {
            const QJsonObject back = readBack(written, true);
            for (const QString &w : written) {
                const QJsonObject o = back.value(w).toObject();
                QVERIFY2(o.contains(QLatin1String("sheets")),
                         qPrintable(w + u' ' + o.value(QLatin1String("error")).toString()));
            }
            return;
        }
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
        {
            Excel::Application app;
            QVERIFY(!app.isNull());
            std::unique_ptr<Excel::Workbooks> books(app.Workbooks());
            QVERIFY(books);
            // Every piece must open in the server and have at least one worksheet.
            for (const QString &w : written) {
                std::unique_ptr<Excel::Workbook> book(books->Open(w));
                QVERIFY2(book, qPrintable(w));
                std::unique_ptr<Excel::Sheets> sheets(book->Worksheets());
                QVERIFY(sheets && sheets->Count() >= 1);
                book->Close();
            }
            app.Quit();
        }
        Platform::CoUninitialize();
    }
};

QTEST_GUILESS_MAIN(tst_SheetcutTask)
#include "tst_sheetcuttask.moc"
