// Failure paths of the split that a real server cannot be made to show, against
// the in-memory server: members told to fail at a given call.

#include "splittesthelpers.h"

#include "excel/excel.h"
#include "excel/memory/memorybackend.h"
#include "platform/com.h"
#include "split/sheetcuttask.h"
#include "split/xsplitengine.h"
#include "util/paths.h"

#include <QTemporaryDir>
#include <QTest>

using namespace SplitTest;
using Excel::Memory::Book;
using Excel::Memory::Factory;

// Each slot runs jobs against the in-memory Factory, which logs every server call and counts
// started and quit servers. It can also fail a member or end the server at a chosen call. init
// clears it before each slot, and cleanup then demands that no server runs and no wrapper object
// is alive, so every slot also checks teardown.
class tst_SplitFaults : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    // Installed once in initTestCase and reset in init before every slot.
    Factory factory;
    int folders = 0;

    // Makes out1, out2, … under the temporary directory; the counter only grows, so no two jobs
    // share a folder.
    QString newFolder() {
        const QString folder = temp.filePath(QStringLiteral("out%1").arg(++folders));
        QDir().mkpath(folder);
        return folder;
    }

    // A book whose sheets hold rows 1..rows of columns 1..2.
    QString makeBook(const QString &name, const QStringList &sheets, int rows) {
        // Each cell holds text naming its sheet, row and column, for example S1:R2C1, so a piece's
        // cells show where they came from. An empty path is returned when the book cannot be
        // written.
        Book book = Book::withSheets(sheets);
        for (auto &sheet : book.sheets)
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= 2; ++c)
                    sheet.set(r, c, QStringLiteral("%1:R%2C%3").arg(sheet.name).arg(r).arg(c));
        const QString path = temp.filePath(name);
        return Excel::Memory::writeBook(path, book) ? path : QString();
    }

    // Collects text2, the piece's path, from each record, in order.
    static QStringList texts2(const QList<FileTaskSign> &records) {
        QStringList out;
        for (const FileTaskSign &r : records)
            out << r.text2;
        return out;
    }

private slots:
    void initTestCase() {
        installLog();
        registerMetaTypes();
        QVERIFY(temp.isValid());
        factory.install();
    }

    // Failures, call logs and counters from the last slot must not carry over, and start failure
    // is cleared separately.
    void init() {
        factory.reset();
        factory.setFailStart(false);
    }

    void cleanup() {
        // Every job ends its server and releases every wrapper it obtained.
        QCOMPARE(factory.running(), 0);
        QCOMPARE(Excel::Object::liveCount(), 0);
    }

    // member is the call to fail; lines are the expected work lines, with an empty entry standing
    // for the open line; quits is how many servers quit during the job; why is the finish message.
    void sourceFailures_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("dieAt"); // the server ends at that call; -1 never
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("quits");
        QTest::addColumn<QString>("why");
        const QString stop = line("停止excel进程。");
        const QString start = line("启动excel进程。");
        const QString notStarted = QStringLiteral("Excel进程启动失败");
        const QString ended = QStringLiteral("Excel进程意外结束");
        const QString unopened = QStringLiteral("打开失败");
        // The second close line is the task's destructor.
        QTest::newRow("server does not start")
            << QString() << -1 << QStringList{stop, stop} << 0 << notStarted;
        QTest::newRow("no workbook collection")
            << "Application.Workbooks" << -1 << QStringList{start, stop, stop} << 1 << notStarted;
        QTest::newRow("source does not open")
            << "Workbooks.Open" << -1 << QStringList{start, stop, stop} << 1 << unopened;
        // Worksheets and Date1904 are called after Open succeeds, so the open line is logged
        // before the failure.
        QTest::newRow("no worksheets")
            << "Workbook.Worksheets" << -1 << QStringList{start, QString(), stop, stop} << 1
            << unopened;
        // Pieces cut with a guessed date system would show wrong dates.
        QTest::newRow("date system not read")
            << "Workbook.Date1904" << -1 << QStringList{start, QString(), stop, stop} << 1
            << unopened;
        // Calls 1 to 3 start the server and reach its workbooks; 4 opens the source.
        QTest::newRow("ends while starting")
            << QString() << 0 << QStringList{stop, stop} << 0 << ended;
        QTest::newRow("ends at its first call")
            << QString() << 1 << QStringList{start, stop, stop} << 1 << ended;
        QTest::newRow("ends opening the source")
            << QString() << 4 << QStringList{start, stop, stop} << 1 << ended;
    }

    // The job ends before its work begins, and says why.
    void sourceFailures() {
        QFETCH(QString, member);
        QFETCH(int, dieAt);
        QFETCH(QStringList, lines);
        QFETCH(int, quits);
        QFETCH(QString, why);
        XCfgSheetcut cfg;
        cfg.File = makeBook(QStringLiteral("source.xlsx"), {QStringLiteral("S1")}, 4);
        cfg.Path = newFolder();
        cfg.SplitBySheet = cfg.SplitByLine = cfg.SplitByEmptyLine = cfg.SplitByColumn =
            cfg.SplitByEmptyColumn = true;
        // A call number takes precedence over member; with neither, the server is told not to
        // start.
        if (dieAt >= 0)
            factory.dieAt(dieAt);
        else if (member.isEmpty())
            factory.setFailStart(true);
        else
            factory.failAt(member);
        // The open line names the source path, known only after makeBook, so empty entries are
        // filled here.
        for (QString &l : lines)
            if (l.isEmpty())
                l = line("打开源文件：", cfg.File);

        // Quits are counted from this point, so only this job's servers count.
        const int quitsBefore = factory.quitted();
        const Job job = runJob(cfg);
        QCOMPARE(job.result, -1);
        QCOMPARE(job.records.size(), 2);
        QCOMPARE(job.records.at(1).type, int(SIGN_TASK_FINISH));
        QCOMPARE(job.records.at(1).result, -1);
        QCOMPARE(job.records.at(1).message, why);
        QCOMPARE(workLines(job.log), lines);
        QCOMPARE(factory.quitted() - quitsBefore, quits);
        QCOMPARE(factory.count(QStringLiteral("Sheets.Count")), 0);
        QVERIFY(factory.savedFiles().isEmpty());
    }

    // Six rows at two a piece give pieces 01, 02 and 03, and each row fails its member at piece
    // 02's call. The source never calls Add, SaveAs or Copy, so their second call is piece 02's.
    // The source makes the first Worksheets and Item calls, which pushes piece 02's to the third.
    void pieceFailures_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("call");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("why");
        // Calls are counted per server: the source's come first. Every piece
        // not written is reported as such, whatever step failed.
        const QString save = QStringLiteral("保存失败");
        QTest::newRow("new workbook") << "Workbooks.Add" << 2 << true << false << save;
        QTest::newRow("its worksheets") << "Workbook.Worksheets" << 3 << true << false << save;
        QTest::newRow("its first sheet") << "Sheets.Item" << 3 << true << false << save;
        QTest::newRow("save fails") << "Workbook.SaveAs" << 2 << true << false << save;
        // A piece whose cells did not arrive is not saved as if it were whole,
        // and says why.
        QTest::newRow("copy fails")
            << "Range.Copy" << 2 << true << false << QStringLiteral("复制失败");
    }

    void pieceFailures() {
        QFETCH(QString, member);
        QFETCH(int, call);
        QFETCH(bool, reported);
        QFETCH(bool, written);
        QFETCH(QString, why);
        XCfgSheetcut cfg;
        cfg.File = makeBook(QStringLiteral("rows.xlsx"), {QStringLiteral("S1")}, 6);
        cfg.Path = newFolder();
        cfg.SplitByLine = true;
        cfg.LineNum = 2;
        factory.failAt(member, call);

        const int quitsBefore = factory.quitted();
        const Job job = runJob(cfg);
        QCOMPARE(job.result, written ? 0 : -1);
        QCOMPARE(job.records.last().message, written ? QString() : QStringLiteral("1个文件未写入"));
        QCOMPARE(factory.failures(), QStringList{member});
        const QString p1 = joinPath(cfg.Path, QStringLiteral("rows.S1.行分割.01.xlsx"));
        const QString p2 = joinPath(cfg.Path, QStringLiteral("rows.S1.行分割.02.xlsx"));
        const QString p3 = joinPath(cfg.Path, QStringLiteral("rows.S1.行分割.03.xlsx"));

        // The piece after keeps its own number.
        const QList<FileTaskSign> files = job.files();
        // Numbers are fixed per piece: a failed 02 leaves 01 and 03 named as they would be
        // otherwise.
        QCOMPARE(texts2(files), (reported ? QStringList{p1, p2, p3} : QStringList{p1, p3}));
        const QStringList savedLines = withPrefix(job.log, QStringLiteral("i 生成分割文件："));
        QStringList warnings;
        for (const QString &w : withPrefix(job.log, QStringLiteral("w ")))
            if (w.contains(QStringLiteral("分割文件") + why))
                warnings << w;
        if (written) {
            QCOMPARE(savedLines.size(), 3);
            QCOMPARE(files.at(1).result, 0);
        } else {
            QCOMPARE(savedLines,
                     (QStringList{line("生成分割文件：", p1), line("生成分割文件：", p3)}));
        }
        if (reported && !written) {
            QCOMPARE(files.at(1).result, -1);
            QCOMPARE(files.at(1).message, why);
            QCOMPARE(files.at(0).result, 0);
            QVERIFY(files.at(0).message.isEmpty());
            QCOMPARE(warnings.size(), 1);
            QVERIFY(warnings.first().contains(QLatin1Char('"') + p2 + QLatin1Char('"')));
        }
        // The failed piece leaves no file, while its neighbours are written.
        QCOMPARE(QFile::exists(p2), written);
        QVERIFY(QFile::exists(p1));
        QVERIFY(QFile::exists(p3));
        // A workbook left by a failed piece goes with the close of every workbook.
        QCOMPARE(factory.count(QStringLiteral("Workbooks.Close")), 1);
        // One server served the whole job and quit once.
        QCOMPARE(factory.quitted() - quitsBefore, 1);
    }

    // S1 and S2 have two rows each, so two rows a piece gives one row piece per sheet.
    void sheetNotObtained() {
        XCfgSheetcut cfg;
        cfg.File =
            makeBook(QStringLiteral("two.xlsx"), {QStringLiteral("S1"), QStringLiteral("S2")}, 2);
        cfg.Path = newFolder();
        cfg.SplitByLine = true;
        cfg.LineNum = 2;
        cfg.SplitByEmptyLine = true;
        cfg.EmptyLineNum = 1;
        // 1: sheet S1, 2: the piece's first sheet, 3: sheet S2.
        factory.failAt(QStringLiteral("Sheets.Item"), 3);

        const Job job = runJob(cfg);
        // Losing a sheet stops only the mode that asked for it, and the job still ends with 0.
        QCOMPARE(job.result, 0);
        const auto p = [&](const char *name) {
            return joinPath(cfg.Path, QString::fromUtf8(name));
        };
        // The row mode stops at S2; the blank-row mode still runs.
        QCOMPARE(texts2(job.files()),
                 (QStringList{p("two.S1.行分割.01.xlsx"), p("two.S1.空行分割.01.xlsx"),
                              p("two.S2.空行分割.02.xlsx")}));
        // Blank-row pieces number on across sheets, 01 then 02, with no gap left by the row mode.
        QCOMPARE(workLines(job.log),
                 (QStringList{line("启动excel进程。"), line("打开源文件：", cfg.File),
                              line("开始按行分割文件。"),
                              line("生成分割文件：", p("two.S1.行分割.01.xlsx")),
                              line("开始按空行分割文件。"),
                              line("生成分割文件：", p("two.S1.空行分割.01.xlsx")),
                              line("生成分割文件：", p("two.S2.空行分割.02.xlsx")),
                              line("停止excel进程。"), line("停止excel进程。")}));
    }

    // Every mode is paired with two failures: an unreadable count must return 0, and a missing
    // first sheet -1. Modes are indexes into the table in modeResults.
    void modeResults_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("result");
        for (int mode = 0; mode < 5; ++mode) {
            // A sheet count that cannot be read is 0: the mode writes nothing.
            QTest::addRow("mode %d, no sheet count", mode) << mode << "Sheets.Count" << 0;
            QTest::addRow("mode %d, no first sheet", mode) << mode << "Sheets.Item" << -1;
        }
    }

    // Drives XSplitEngine directly, so the test thread joins the apartment itself. The failure is
    // set only after openSource, so the source's own calls go through. Each mode must return the
    // expected result, leave no current sheet, log only its start line and write nothing.
    void modeResults() {
        QFETCH(int, mode);
        QFETCH(QString, member);
        QFETCH(int, result);
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
        {
            XSplitEngine engine;
            engine.cfg.File = makeBook(QStringLiteral("modes.xlsx"), {QStringLiteral("S1")}, 3);
            engine.cfg.Path = newFolder();
            engine.cfg.SheetNum = engine.cfg.LineNum = engine.cfg.EmptyLineNum =
                engine.cfg.ColumnNum = engine.cfg.EmptyColumnNum = 1;
            QCOMPARE(engine.openSource(), 0);
            factory.failAt(member);
            const int mark = logMark();
            using Mode = int (XSplitEngine::*)();
            // Table order fixes the indexes: 0 sheets, 1 rows, 2 blank rows, 3 columns, 4 blank
            // columns.
            const Mode modes[] = {&XSplitEngine::splitBySheet, &XSplitEngine::splitByLine,
                                  &XSplitEngine::splitByEmptyLine, &XSplitEngine::splitByColumn,
                                  &XSplitEngine::splitByEmptyColumn};
            QCOMPARE((engine.*modes[mode])(), result);
            QVERIFY(!engine.sheet);
            QCOMPARE(info(logSince(mark)).size(), 1);
            QVERIFY(filesIn(engine.cfg.Path).isEmpty());
            // The server ends here, inside the block, before CoUninitialize runs.
            engine.closeExcel();
        }
        Platform::CoUninitialize();
    }

    // The rows cover modes 1 to 4 with the names of their pieces; sheet mode is not part of this
    // table.
    void usedRangeNotRead_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("word");
        QTest::newRow("rows") << 1 << ".行分割.";
        QTest::newRow("blank rows") << 2 << ".空行分割.";
        QTest::newRow("columns") << 3 << ".列分割.";
        QTest::newRow("blank columns") << 4 << ".空列分割.";
    }

    // Counts of 10 exceed the two rows and two columns, so each sheet gives one piece. The first
    // UsedRange call, S1's, fails.
    void usedRangeNotRead() {
        QFETCH(int, mode);
        QFETCH(QString, word);
        XCfgSheetcut cfg;
        cfg.File =
            makeBook(QStringLiteral("used.xlsx"), {QStringLiteral("S1"), QStringLiteral("S2")}, 2);
        cfg.Path = newFolder();
        cfg.SplitByLine = mode == 1;
        cfg.SplitByEmptyLine = mode == 2;
        cfg.SplitByColumn = mode == 3;
        cfg.SplitByEmptyColumn = mode == 4;
        cfg.LineNum = cfg.EmptyLineNum = cfg.ColumnNum = cfg.EmptyColumnNum = 10;
        factory.failAt(QStringLiteral("Worksheet.UsedRange"), 1);

        const Job job = runJob(cfg);
        QCOMPARE(job.result, 0);
        // S1 gives no piece and takes no number.
        QCOMPARE(texts2(job.files()),
                 QStringList{joinPath(cfg.Path, QStringLiteral("used.S2") + word +
                                                    QStringLiteral("01.xlsx"))});
    }

    // bySheets picks the mode; member and nth choose the call at which the server ends; written
    // and lost are the piece names expected to succeed and to fail.
    void serverEnds_data() {
        QTest::addColumn<bool>("bySheets");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("nth");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("lost");
        // The server ends as the second piece is saved, or as the third is
        // begun: that piece is reported, the others are written by a new server.
        QTest::newRow("rows, at a save")
            << false << "Workbook.SaveAs" << 2
            << QStringList{"five.A.行分割.01.xlsx", "five.A.行分割.03.xlsx",
                           "five.B.行分割.04.xlsx", "five.B.行分割.05.xlsx",
                           "five.B.行分割.06.xlsx"}
            << QStringList{"five.A.行分割.02.xlsx"};
        QTest::newRow("rows, at a new workbook")
            << false << "Workbooks.Add" << 3
            << QStringList{"five.A.行分割.01.xlsx", "five.A.行分割.02.xlsx",
                           "five.B.行分割.04.xlsx", "five.B.行分割.05.xlsx",
                           "five.B.行分割.06.xlsx"}
            << QStringList{"five.A.行分割.03.xlsx"};
        // By sheets, two a file: the file of C and D went with the server.
        QTest::newRow("sheets, at a save")
            << true << "Workbook.SaveAs" << 2 << QStringList{"five.B.xlsx", "five.E.xlsx"}
            << QStringList{"five.D.xlsx"};
        // At the paste of D: C, pasted before, is named in the log; D and E
        // make the next file.
        QTest::newRow("sheets, at a paste")
            << true << "Worksheet.Paste" << 4 << QStringList{"five.B.xlsx", "five.E.xlsx"}
            << QStringList();
    }

    // The first run finds the 1-based position of the nth call of member in a job that runs
    // through. The second run ends the server at that call. The restart shows as two started
    // servers.
    void serverEnds() {
        QFETCH(bool, bySheets);
        QFETCH(QString, member);
        QFETCH(int, nth);
        QFETCH(QStringList, written);
        QFETCH(QStringList, lost);
        XCfgSheetcut cfg;
        cfg.File = makeBook(QStringLiteral("five.xlsx"), {"A", "B", "C", "D", "E"}, 6);
        (bySheets ? cfg.SplitBySheet : cfg.SplitByLine) = true;
        cfg.SheetNum = 2;
        cfg.LineNum = 2;
        // Where the call falls in a job that runs through.
        cfg.Path = newFolder();
        runJob(cfg);
        const QStringList calls = factory.calls();
        int at = 0;
        for (int i = 0, seen = 0; i < calls.size() && !at; ++i)
            if (calls.at(i) == member && ++seen == nth)
                at = i + 1;
        QVERIFY(at > 0);
        factory.reset();
        factory.dieAt(at);
        cfg.Path = newFolder();
        const int startedBefore = factory.started();
        const Job job = runJob(cfg);
        QCOMPARE(job.result, -1);
        QCOMPARE(job.records.last().message, QStringLiteral("Excel进程意外结束"));
        QCOMPARE(factory.started() - startedBefore, 2);
        QStringList ok, bad;
        for (const FileTaskSign &r : job.files()) {
            (r.result < 0 ? bad : ok) << fileNameOfPath(r.text2);
            if (r.result < 0)
                QCOMPARE(r.message, QStringLiteral("Excel进程意外结束"));
        }
        if (!bySheets) {
            // Every piece of the sheets A to E has its record, in order.
            QStringList expected = written + lost;
            // Sheets A to E hold three pieces each, numbered 01 to 15 across them. Pieces 7 to 15
            // take the letter 'A' + (n−1)/3, so n=7 gives C and n=13 gives E, with a two-digit
            // zero-padded number.
            for (int n = 7; n <= 15; ++n)
                expected << QStringLiteral("five.%1.行分割.%2.xlsx")
                                .arg(QChar(u'A' + (n - 1) / 3))
                                .arg(n, 2, 10, QLatin1Char('0'));
            QStringList all = ok + bad;
            all.sort();
            expected.sort();
            QCOMPARE(all, expected);
            // Only the first pieces are compared in order; the rest are covered by the sorted
            // comparison above.
            ok = ok.mid(0, written.size());
        }
        QCOMPARE(ok, written);
        QCOMPARE(bad, lost);
        // When a paste ends the server, no record is marked failed, but a warning names sheet 3,
        // C, as not made into a file.
        if (bySheets && lost.isEmpty())
            QVERIFY(withPrefix(job.log, QStringLiteral("w "))
                        .contains(
                            QStringLiteral("w 分割文件未生成：第3页至第3页（Excel进程意外结束）")));
        for (const QString &name : lost)
            QVERIFY(!QFile::exists(joinPath(cfg.Path, name)));
    }

    // Where the nth call of member falls in a job that runs through (0: never).
    int callOf(const XCfgSheetcut &cfg, const QString &member, int nth) {
        // Uses a fresh folder and resets the factory afterwards, so the call list is this probe's
        // alone and the real job starts clean.
        XCfgSheetcut probe = cfg;
        probe.Path = newFolder();
        runJob(probe);
        const QStringList calls = factory.calls();
        factory.reset();
        for (int i = 0, seen = 0; i < calls.size(); ++i)
            if (calls.at(i) == member && ++seen == nth)
                return i + 1;
        return 0;
    }

    // Sorts piece names by whether their record reports success.
    static void splitRecords(const Job &job, QStringList *ok, QStringList *bad) {
        for (const FileTaskSign &r : job.files())
            (r.result < 0 ? *bad : *ok) << fileNameOfPath(r.text2);
    }

    // Sheets.Count is called once per mode, so nth picks the mode; Date1904 is read while the
    // source opens, before any mode.
    void serverEndsBeforeACount_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("nth");
        QTest::addColumn<bool>("written");
        // At a mode's sheet count: the mode runs on a new server, whole.
        QTest::newRow("first mode's count") << "Sheets.Count" << 1 << true;
        QTest::newRow("second mode's count") << "Sheets.Count" << 2 << true;
        // While the source's date system is read: nothing is cut on a guess.
        QTest::newRow("date system") << "Workbook.Date1904" << 1 << false;
    }
    // A server that ends where a mode counts the sheets never gives a finished
    // job over missing pieces.
    void serverEndsBeforeACount() {
        QFETCH(QString, member);
        QFETCH(int, nth);
        QFETCH(bool, written);
        XCfgSheetcut cfg;
        // Two sheets of four rows and two columns. Two rows a piece and one column a piece each
        // give two pieces per sheet, eight in all, numbered separately per mode.
        cfg.File = makeBook(QStringLiteral("count.xlsx"), {"A", "B"}, 4);
        cfg.SplitByLine = true;
        cfg.LineNum = 2;
        cfg.SplitByColumn = true;
        cfg.ColumnNum = 1;
        const int at = callOf(cfg, member, nth);
        QVERIFY(at > 0);
        factory.dieAt(at);
        cfg.Path = newFolder();
        const Job job = runJob(cfg);
        // Even when every piece is written, the job ends with -1 and names the unexpected end.
        QCOMPARE(job.result, -1);
        QCOMPARE(job.records.last().message, QStringLiteral("Excel进程意外结束"));
        QStringList ok, bad;
        splitRecords(job, &ok, &bad);
        QCOMPARE(bad, QStringList());
        const QStringList all{"count.A.行分割.01.xlsx", "count.A.行分割.02.xlsx",
                              "count.B.行分割.03.xlsx", "count.B.行分割.04.xlsx",
                              "count.A.列分割.01.xlsx", "count.A.列分割.02.xlsx",
                              "count.B.列分割.03.xlsx", "count.B.列分割.04.xlsx"};
        // No piece record reports a failure: either the mode reran whole or nothing was cut.
        QCOMPARE(ok, written ? all : QStringList());
        QStringList onDisk = ok;
        onDisk.sort();
        QCOMPARE(filesIn(cfg.Path), onDisk);
    }

    // A sheet that ends a second server before its first piece is given up;
    // the next sheets number on after what was taken, and none of their pieces
    // goes unwritten or unreported.
    void sheetGivenUpAfterTwoDeaths() {
        XCfgSheetcut cfg;
        cfg.File = makeBook(QStringLiteral("twice.xlsx"), {"A", "B", "C"}, 6);
        cfg.SplitByLine = true;
        cfg.LineNum = 2;
        // Server 1 ends as A's second piece is begun; server 2, which makes
        // no Count, ends at its Item of A.
        const int first = callOf(cfg, QStringLiteral("Workbooks.Add"), 2);
        const int second = callOf(cfg, QStringLiteral("Sheets.Count"), 1);
        QVERIFY(first > 0 && second > 0);
        // The second position counts calls of the second server, since calls are counted per
        // server.
        factory.dieAt(first, second);
        cfg.Path = newFolder();
        const int startedBefore = factory.started();
        const Job job = runJob(cfg);
        QCOMPARE(job.result, -1);
        // Three servers: the original and two restarts.
        QCOMPARE(factory.started() - startedBefore, 3);
        QStringList ok, bad;
        splitRecords(job, &ok, &bad);
        // A took numbers 01 and 02, so B and C go on from 03 to 08.
        const QStringList written{"twice.A.行分割.01.xlsx", "twice.B.行分割.03.xlsx",
                                  "twice.B.行分割.04.xlsx", "twice.B.行分割.05.xlsx",
                                  "twice.C.行分割.06.xlsx", "twice.C.行分割.07.xlsx",
                                  "twice.C.行分割.08.xlsx"};
        QCOMPARE(ok, written);
        QCOMPARE(bad, QStringList{"twice.A.行分割.02.xlsx"});
        QStringList onDisk = written;
        onDisk.sort();
        QCOMPARE(filesIn(cfg.Path), onDisk);
        // A warning names page 1, sheet A, as not split.
        QVERIFY(withPrefix(job.log, QStringLiteral("w "))
                    .contains(QStringLiteral("w 未分割：第1页（Excel进程意外结束）")));
    }

    // By sheets, the server ends at the source sheet after the first of a
    // file: that file is named as lost, the next one begins on the new server.
    void bySheetsServerEndsAtASheet() {
        XCfgSheetcut cfg;
        cfg.File = makeBook(QStringLiteral("five.xlsx"), {"A", "B", "C", "D", "E"}, 2);
        cfg.SplitBySheet = true;
        cfg.SheetNum = 2;
        XCfgSheetcut probe = cfg;
        probe.Path = newFolder();
        runJob(probe);
        const QStringList calls = factory.calls();
        factory.reset();
        // The first Sheets.Item after the first paste fetches the source sheet after A. indexOf is
        // 0-based, so +1 gives the call's position.
        const qsizetype paste = calls.indexOf(QStringLiteral("Worksheet.Paste"));
        QVERIFY(paste > 0);
        const qsizetype item = calls.indexOf(QStringLiteral("Sheets.Item"), paste);
        QVERIFY(item > paste);
        factory.dieAt(int(item) + 1);
        cfg.Path = newFolder();
        const Job job = runJob(cfg);
        QCOMPARE(job.result, -1);
        QCOMPARE(job.records.last().message, QStringLiteral("Excel进程意外结束"));
        QStringList ok, bad;
        splitRecords(job, &ok, &bad);
        // The lost file held A only; B starts the next file, so the files end at C and E.
        QCOMPARE(ok, (QStringList{"five.C.xlsx", "five.E.xlsx"}));
        QCOMPARE(bad, QStringList());
        QCOMPARE(filesIn(cfg.Path), (QStringList{"five.C.xlsx", "five.E.xlsx"}));
        QVERIFY(
            withPrefix(job.log, QStringLiteral("w "))
                .contains(QStringLiteral("w 分割文件未生成：第1页至第1页（Excel进程意外结束）")));
    }

    // Calls are counted per member over the whole job. The source makes the first Worksheets call,
    // so call 2 is the first output's.
    void bySheetsFailures_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("call");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QString>("why");
        const QString save = QStringLiteral("保存失败");
        // When the second Add fails, five.B.xlsx is written, no failure is recorded and the job
        // ends with 0.
        QTest::newRow("second output workbook")
            << "Workbooks.Add" << 2 << QStringList{"five.B.xlsx"} << QStringList() << save;
        QTest::newRow("output worksheets")
            << "Workbook.Worksheets" << 2 << QStringList() << QStringList() << save;
        // A failing first Sheets.Add writes nothing and records no failure.
        QTest::newRow("added sheet") << "Sheets.Add" << 1 << QStringList() << QStringList() << save;
        QTest::newRow("save fails")
            << "Workbook.SaveAs" << 1 << QStringList{"five.D.xlsx", "five.E.xlsx"}
            << QStringList{"five.B.xlsx"} << save;
        // A sheet that did not arrive spoils its file, which is not written;
        // the next file is begun as if it had.
        QTest::newRow("paste fails")
            << "Worksheet.Paste" << 1 << QStringList{"five.D.xlsx", "five.E.xlsx"}
            << QStringList{"five.B.xlsx"} << QStringLiteral("复制失败");
        // The fourth paste is D's, so the second file fails and the third, E alone, is written.
        QTest::newRow("second paste fails")
            << "Worksheet.Paste" << 4 << QStringList{"five.B.xlsx", "five.E.xlsx"}
            << QStringList{"five.D.xlsx"} << QStringLiteral("复制失败");
    }

    void bySheetsFailures() {
        QFETCH(QString, member);
        QFETCH(int, call);
        QFETCH(QStringList, written);
        QFETCH(QStringList, failed);
        QFETCH(QString, why);
        XCfgSheetcut cfg;
        cfg.File = makeBook(QStringLiteral("five.xlsx"), {"A", "B", "C", "D", "E"}, 2);
        cfg.Path = newFolder();
        cfg.SplitBySheet = true;
        cfg.SheetNum = 2;
        factory.failAt(member, call);

        const Job job = runJob(cfg);
        QCOMPARE(job.result, failed.isEmpty() ? 0 : -1);
        QStringList ok, bad;
        for (const FileTaskSign &r : job.files()) {
            (r.result < 0 ? bad : ok) << fileNameOfPath(r.text2);
            if (r.result < 0)
                QCOMPARE(r.message, why);
        }
        QCOMPARE(ok, written);
        QCOMPARE(bad, failed);
        QCOMPARE(withPrefix(job.log, QStringLiteral("i 生成分割文件：")).size(), written.size());
        int warned = 0;
        for (const QString &w : withPrefix(job.log, QStringLiteral("w ")))
            warned += w.contains(QStringLiteral("分割文件") + why) ? 1 : 0;
        // There is exactly one warning with the reason for each failed file.
        QCOMPARE(warned, int(failed.size()));
        QStringList onDisk = written;
        onDisk.sort();
        QCOMPARE(filesIn(cfg.Path), onDisk);
        QCOMPARE(factory.count(QStringLiteral("Workbooks.Close")), 1);
    }

    // Two sheets of three rows. Sheet mode at one sheet a file gives 2 files; rows at one a piece
    // give 3 per sheet, 6; 8 pieces in all.
    void stopFlagNotRead() {
        XCfgSheetcut cfg;
        cfg.File =
            makeBook(QStringLiteral("stop.xlsx"), {QStringLiteral("S1"), QStringLiteral("S2")}, 3);
        cfg.Path = newFolder();
        cfg.SplitBySheet = true;
        cfg.SheetNum = 1;
        cfg.SplitByLine = true;
        cfg.LineNum = 1;
        // A split runs to its end whatever the flag says.
        const Job job = runJob(cfg, true);
        QCOMPARE(job.result, 0);
        QCOMPARE(job.files().size(), 2 + 6);
        QCOMPARE(filesIn(cfg.Path).size(), 8);
    }

    // Drives XSplitEngine directly, with no task, inside an apartment the test thread joins. Five
    // rows a piece on two rows gives one piece.
    void closeTwiceAndNoTask() {
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
        {
            XSplitEngine engine;
            engine.cfg.File = makeBook(QStringLiteral("close.xlsx"), {QStringLiteral("S1")}, 2);
            engine.cfg.Path = newFolder();
            engine.cfg.LineNum = 5;
            QCOMPARE(engine.openSource(), 0);
            const int mark = logMark();
            // Without a task the piece is saved and logged; there is nobody to tell.
            QCOMPARE(engine.splitByLine(), 0);
            QCOMPARE(factory.savedFiles().size(), 1);
            QCOMPARE(engine.closeExcel(), 0);
            const int calls = int(factory.calls().size());
            // A second close makes no server call and leaves every wrapper pointer null.
            QCOMPARE(engine.closeExcel(), 0);
            QCOMPARE(int(factory.calls().size()), calls);
            QVERIFY(!engine.app && !engine.books && !engine.book && !engine.sheets &&
                    !engine.sheet);
            const QString saved =
                joinPath(engine.cfg.Path, QStringLiteral("close.S1.行分割.01.xlsx"));
            // Each closeExcel logs the close line, including the second one, which has no server
            // to end.
            QCOMPARE(info(logSince(mark)),
                     (QStringList{line("开始按行分割文件。"), line("生成分割文件：", saved),
                                  line("停止excel进程。"), line("停止excel进程。")}));
        }
        Platform::CoUninitialize();
    }

    // Two rows at two a piece give one piece, so this list is everything one piece costs, from
    // start to quit.
    void callsOfOnePiece() {
        XCfgSheetcut cfg;
        cfg.File = makeBook(QStringLiteral("calls.xlsx"), {QStringLiteral("S1")}, 2);
        cfg.Path = newFolder();
        cfg.SplitByLine = true;
        cfg.LineNum = 2;
        const Job job = runJob(cfg);
        QCOMPARE(job.result, 0);
        // What one split by rows asks of the server, in order.
        const QStringList expected{"Application.Visible",
                                   "Application.DisplayAlerts",
                                   "Application.Workbooks",
                                   "Workbooks.Open",
                                   "Workbook.Worksheets",
                                   "Workbook.Date1904",
                                   "Sheets.Count",
                                   "Sheets.Item",
                                   "Worksheet.UsedRange",
                                   "Range.Row",
                                   "Range.Column",
                                   "Range.Rows",
                                   "Range.Count",
                                   "Range.Columns",
                                   "Range.Count",
                                   "Worksheet.Cells",
                                   "Range.Rows",
                                   "Range.Columns",
                                   "Range.Count",
                                   "Range.Count",
                                   "Worksheet.Name",
                                   "Workbooks.Add",
                                   "Workbook.Worksheets",
                                   "Sheets.Item",
                                   "Worksheet.Range",
                                   "Worksheet.Range",
                                   "Worksheet.Range",
                                   "Range.Copy",
                                   "Workbook.SaveAs",
                                   "Workbook.Close",
                                   "Workbook.Close",
                                   "Workbooks.Close",
                                   "Application.Quit"};
        // Joining with spaces makes a mismatch print both whole sequences.
        QCOMPARE(factory.calls().join(u' '), expected.join(u' '));
    }
};

QTEST_GUILESS_MAIN(tst_SplitFaults)
#include "tst_splitfaults.moc"
