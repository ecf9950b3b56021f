// Joins of hostile but ordinary inputs against the real server: formulas that
// refer to another sheet, an output path that leads to a source, blocks past
// the sheet's last row or column, a server killed mid-job, a source that may
// be read but not written, an output folder that may not be written, names
// long or holding backslashes, and formats of one sheet.

#include "joinfixture.h"

#include "../split/outsidejob.h"
#include "excel/cells.h"
#include "excel/excel.h"
#include "join/exceljointask.h"
#include "platform/com.h"
#include "tasks/filetasksign.h"
#include "tasks/xtaskpool.h"
#include "tests/childprocesses.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace JoinFixture;
using namespace ChildProcesses;

namespace {

// Gives each source row a distinct item pointer made from its index, which runJob turns back into
// the index with (itemRef - 0x1000) / 16; for example i = 2 gives 0x1020, and (0x1020 - 0x1000) /
// 16 is 2 again.
FileTreeItem *rowId(int i) {
    return reinterpret_cast<FileTreeItem *>(quintptr(0x1000 + 16 * i));
}

// What runJob gathers from one job: the item-finished records in the order they were signalled,
// the task's final result and message, and the warnings logged while it ran.
struct Job {
    QStringList ends; // "item:result:message" of each item-finished record
    // Copied from the task, except that runJob sets it to 12345 when a kill was asked for but no
    // server was killed, so such a run fails every comparison with 0 or -1.
    int result = 0;
    QString message;
    QStringList warnings;
};

// Cells of the first sheet of an xlsx, as openpyxl reads them.
QJsonObject cellsAt(const QString &file, const QStringList &addresses) {
    // Reads the cells with openpyxl in a separate python3 process, not through the server; the
    // script prints one JSON object from each asked address to its value, and default=str turns
    // values JSON cannot hold, such as dates, into strings.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("import sys, json, openpyxl\n"
                                       "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                       "print(json.dumps({a: ws[a].value for a in sys.argv[2:]}, "
                                       "default=str))\n"),
                        file} +
                addresses);
    // Waits at most 300000 ms; if the script fails or prints nothing, fromJson gives a null
    // document whose object() is empty, so the callers' value checks fail rather than pass.
    p.waitForFinished(300000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

// Each test runs real joins on the server from a thread that initTestCase puts into the
// multithreaded COM apartment, and checks the written files with readers outside the server.
class TestJoinHazards : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Counter behind newFolder, so each test gets its own folder, job1, job2 and so on, and an
    // exact listing of one folder is never disturbed by files another test left.
    int folders = 0;

    QString newFolder() {
        const QString folder = dir.filePath(QStringLiteral("job%1").arg(++folders));
        QDir().mkpath(folder);
        return folder;
    }

    // Sheet 明细 holds numbers in A1:C5; sheet 汇总 has in each row r of B
    // =明细!Ar, in C the number r and in D =明细!Cr.
    QString crossSheet(const QString &suffix) {
        // The xlsx is built once and shared by all nine data rows of crossSheet; each other format
        // is likewise written only when its file is not there yet.
        const QString xlsx = dir.filePath(QStringLiteral("cross.xlsx"));
        if (!QFile::exists(xlsx)) {
            QList<QJsonArray> detail, summary;
            for (int r = 1; r <= 5; ++r) {
                detail << QJsonArray{r * 10 + 1, r * 10 + 2, r * 10 + 3};
                // Detail row r holds r*10+1 to r*10+3, so row 5 is 51, 52, 53; summary row r
                // starts at B1 and holds =明细!Ar, r and =明细!Cr in B, C and D, so row 3 is =明细!A3,
                // 3, =明细!C3.
                summary << QJsonArray{QStringLiteral("=明细!A%1").arg(r), r,
                                      QStringLiteral("=明细!C%1").arg(r)};
            }
            // An empty path is returned on any failure, which the caller's QVERIFY on isEmpty
            // turns into a failed test.
            if (!makeBooks(QJsonObject{{xlsx, book({sheet(QStringLiteral("明细"), detail),
                                                    sheet(QStringLiteral("汇总"), summary,
                                                          QStringLiteral("B1"))})}},
                           dir.path()))
                return QString();
        }
        if (suffix == u"xlsx")
            return xlsx;
        // The other formats are written from it by the server itself.
        const QString other = dir.filePath(QStringLiteral("cross.") + suffix);
        if (!QFile::exists(other)) {
            // This Application belongs to the test, not to any join; the copy in the other format
            // is saved by it, then the workbook is closed and the server quit.
            Excel::Application app;
            std::unique_ptr<Excel::Workbooks> books(app.Workbooks());
            // A null collection yields a null workbook, so a failed start or open both end in the
            // empty-path return below.
            std::unique_ptr<Excel::Workbook> wb(books ? books->Open(xlsx) : nullptr);
            if (!wb || !wb->SaveAs(QVariant(other)))
                return QString();
            wb->Close();
            app.Quit();
        }
        return other;
    }

    // Builds a fresh task on a one-thread pool, with one item per source, and blocks until the job
    // is done; only item-finished signs are recorded.
    Job runJob(int way, const QStringList &sources, const QString &output,
               bool killAfterFirst = false) {
        Job job;
        XTaskPool pool;
        pool.setMaxThreadCount(1);
        // Deleted here once waitForDone returns and its result and message are copied into the
        // Job.
        auto *task = new ExcelJoinTask;
        task->cfg.EntireFile = output;
        task->cfg.JoinWay = way;
        for (int i = 0; i < sources.size(); ++i)
            task->items << qMakePair(sources.at(i), rowId(i));
        bool killed = false;
        // Qt::DirectConnection runs the handler at once on the emitting job thread; that is what
        // lets the kill land before the job's next server call, and the captured locals stay alive
        // because waitForDone blocks until the job ends.
        QObject::connect(
            task, &FileTask::sign_task, task,
            [&](const FileTaskSign &s) {
                if (s.type != SIGN_ITEM_FINISH)
                    return;
                // For example the second source failing to open gives "1:-1:打开失败", and a joined
                // source gives "0:0:" with an empty message.
                job.ends << QStringLiteral("%1:%2:%3")
                                .arg((quintptr(s.itemRef) - 0x1000) / 16)
                                .arg(s.result)
                                .arg(s.message);
                // On the job's thread, before its next call to the server.
                if (killAfterFirst && !killed)
                    killed = killServers() > 0;
            },
            Qt::DirectConnection);
        // The warnings are read only after the task is deleted, so anything logged while the task
        // is destroyed is among them too.
        LogCatcher log;
        pool.start(task);
        pool.waitForDone();
        job.result = task->result;
        job.message = task->message;
        delete task;
        job.warnings = log.warnings();
        // A kill that never happened would make the checks on a killed server meaningless, so the
        // sentinel result makes them fail instead.
        if (killAfterFirst && !killed)
            job.result = 12345;
        return job;
    }

    // True only when one single warning holds every part; parts spread over several warnings do
    // not count, and with no warnings it is always false.
    static bool warned(const Job &job, const QStringList &parts) {
        for (const QString &w : job.warnings) {
            bool all = true;
            for (const QString &p : parts)
                all = all && w.contains(p);
            if (all)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        registerMetaTypes();
        // Paired with the CoUninitialize in cleanupTestCase; every server call of the tests runs
        // on threads after this.
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
    }
    void cleanupTestCase() { Platform::CoUninitialize(); }

    void crossSheet_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("way");
        // Three formats times three ways gives nine rows, named like "xls way 2".
        for (const char *suffix : {"xlsx", "xls", "ods"})
            for (int way : {1, 2, 3})
                QTest::addRow("%s way %d", suffix, way) << QString::fromLatin1(suffix) << way;
    }

    // By rows the copy moves =明细!Ar off the sheet (column B lands in A): it
    // was the formula that ended the server while the output was saved.
    void crossSheet() {
        QFETCH(QString, suffix);
        QFETCH(int, way);
        const QString source = crossSheet(suffix);
        QVERIFY(!source.isEmpty());
        const QString folder = newFolder();
        const QString out = QDir(folder).filePath(QStringLiteral("joined.") + suffix);
        // The hash before and after the job shows the source itself was not written, whatever the
        // join did to its formulas.
        const QByteArray before = hashOf(source);
        const Job job = runJob(way, {source}, out);
        QCOMPARE(job.ends, QStringList{QStringLiteral("0:0:")});
        QCOMPARE(job.result, 0);
        QVERIFY(!warned(job, {QStringLiteral("server has ended")}));
        QCOMPARE(hashOf(source), before);
        // Only the finished file: no temporary file of the server or of the save.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(out).fileName()});
        // Formats other than xlsx are checked by opening them again on the server; only the xlsx
        // is read by dumpBook below.
        if (suffix != u"xlsx") {
            // It opens again, with its blocks in place.
            Excel::Application app;
            std::unique_ptr<Excel::Workbooks> books(app.Workbooks());
            std::unique_ptr<Excel::Workbook> wb(books->Open(out));
            QVERIFY(wb);
            std::unique_ptr<Excel::Sheets> sheets(wb->Worksheets());
            std::unique_ptr<Excel::_Worksheet> first(sheets->Item(QVariant(1)));
            // By rows the two five-row, three-column blocks stack into ten rows of three columns;
            // by columns the summary's B:D lands in D:F beside A:C, giving five rows of six
            // columns.
            const QRect used = usedRect(first.get());
            if (way == 2)
                QCOMPARE(used, QRect(1, 1, 10, 3));
            else if (way == 3)
                QCOMPARE(used, QRect(1, 1, 5, 6));
            else
                QVERIFY(sheets->Count() >= 2);
            // The sheet and collection wrappers are released before the workbook is closed, so
            // none of them outlives it.
            first.reset();
            sheets.reset();
            wb->Close();
            app.Quit();
            return;
        }
        const QJsonObject book = dumpBook(out);
        QVERIFY(!sheetsOf(book).isEmpty());
        // By rows the summary block moves one column left and five rows down: B1's =明细!A1 would
        // need a column before A and becomes =#REF! in A6, D1's =明细!C1 becomes =明细!B6 in C6, and
        // C2's 2 lands in B7.
        if (way == 2) {
            const QJsonObject cells = cellsOf(sheetsOf(book).at(0).toObject());
            QCOMPARE(cells.value("C5").toInt(), 53);
            QCOMPARE(cells.value("A6").toString(), QStringLiteral("=#REF!"));
            QCOMPARE(cells.value("B7").toInt(), 2);
            // The reference that stays on the sheet links back to the source.
            QVERIFY2(cells.value("C6").toString().contains(QStringLiteral("明细!B6")),
                     qPrintable(cells.value("C6").toString()));
        } else if (way == 3) {
            // By columns the summary block moves two columns right and no rows: B1's =明细!A1
            // becomes =明细!C1 in D1, and C2's number 2 lands in E2; C5 stays the detail's 53.
            const QJsonObject cells = cellsOf(sheetsOf(book).at(0).toObject());
            QCOMPARE(cells.value("C5").toInt(), 53);
            QVERIFY2(cells.value("D1").toString().contains(QStringLiteral("明细!C1")),
                     qPrintable(cells.value("D1").toString()));
            QCOMPARE(cells.value("E2").toInt(), 2);
        } else {
            // By sheet the summary sheet is copied whole under its own name, so its formulas keep
            // naming the same cells of 明细.
            const QJsonObject summary = cellsOf(sheetNamed(book, QStringLiteral("汇总")));
            QVERIFY2(summary.value("B3").toString().contains(QStringLiteral("明细!A3")),
                     qPrintable(summary.value("B3").toString()));
            QCOMPARE(summary.value("C3").toInt(), 3);
        }
    }

    // A whole sheet whose formula already names deleted cells of another sheet.
    void brokenLinkBySheet_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("xls") << "xls";
    }

    void brokenLinkBySheet() {
        QFETCH(QString, suffix);
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("broken.xlsx"));
        // The second sheet's A1 already holds a reference with #REF! in it before any join, beside
        // a plain 5 in B1.
        QVERIFY(makeBooks(
            QJsonObject{{source, book({sheet(QStringLiteral("明细"), {QJsonArray{1, 2}}),
                                       sheet(QStringLiteral("坏"),
                                             {QJsonArray{QStringLiteral("=明细!#REF!"), 5}})})}},
            folder));
        const QString out = QDir(folder).filePath(QStringLiteral("joined.") + suffix);
        // Way 1 copies whole sheets, the only way that carries the broken formula over unchanged.
        const Job job = runJob(1, {source}, out);
        QCOMPARE(job.ends, QStringList{QStringLiteral("0:0:")});
        QCOMPARE(job.result, 0);
        QVERIFY(QFileInfo(out).size() > 0);
        // The xls output is checked only by its job result and a non-empty file; the xlsx one is
        // also read back.
        if (suffix == u"xlsx") {
            const QJsonObject broken = cellsOf(sheetNamed(dumpBook(out), QStringLiteral("坏")));
            QVERIFY2(broken.value("A1").toString().contains(QStringLiteral("#REF!")),
                     qPrintable(broken.value("A1").toString()));
            QCOMPARE(broken.value("B1").toInt(), 5);
        }
    }

    // No output over a source of the job, opened or not, whatever path leads to it.
    void outputOverSource_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("opened");
        QTest::newRow("the unopened source") << "same" << false;
        QTest::newRow("a symlink to it") << "symlink" << false;
        QTest::newRow("a hard link to it") << "hard" << false;
        QTest::newRow("through ..") << "dotdot" << false;
        QTest::newRow("a hard link to an opened one") << "hard" << true;
    }

    // Covers both a source that opens and one that fails to open, since the job must refuse to
    // write over either.
    void outputOverSource() {
        QFETCH(QString, how);
        QFETCH(bool, opened);
        const QString folder = newFolder();
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("sub")));
        const QString good = QDir(folder).filePath(QStringLiteral("good.xlsx"));
        QVERIFY(makeBooks(
            QJsonObject{{good, book({sheet(QStringLiteral("S"), {QJsonArray{1, 2}})})}}, folder));
        // A source that does not open: not a workbook.
        const QString junk = QDir(folder).filePath(QStringLiteral("notes.xlsx"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("my notes, not a workbook\n");
        f.close();
        // The opened row aims at good.xlsx, which the job joins; the others aim at notes.xlsx,
        // which the job never gets open.
        const QString target = opened ? good : junk;
        QString out;
        if (how == u"same") {
            out = target;
        } else if (how == u"symlink") {
            out = QDir(folder).filePath(QStringLiteral("link.xlsx"));
            QVERIFY(QFile::link(target, out));
        } else if (how == u"hard") {
            out = QDir(folder).filePath(QStringLiteral("hard.xlsx"));
            // QFile::link makes symbolic links only, so the hard link comes from POSIX link(),
            // which returns 0 on success.
            QCOMPARE(
                ::link(QFile::encodeName(target).constData(), QFile::encodeName(out).constData()),
                0);
        } else {
            // "sub/../notes.xlsx" reaches the same file through the subfolder made above.
            out = QDir(folder).filePath(QStringLiteral("sub/../") + QFileInfo(target).fileName());
        }
        const QByteArray goodBefore = hashOf(good);
        const QByteArray junkBefore = hashOf(junk);
        const Job job = runJob(2, {good, junk}, out);
        QCOMPARE(job.result, -1);
        QCOMPARE(job.message, QStringLiteral("保存失败"));
        // The warning must name both the spelling of the output that was asked for and the source
        // it leads to.
        QVERIFY2(warned(job, {out, target}), qPrintable(job.warnings.join(u'\n')));
        QCOMPARE(hashOf(good), goodBefore);
        QCOMPARE(hashOf(junk), junkBefore);
        // The refused save does not undo the items: good.xlsx still ends joined and notes.xlsx
        // failed to open.
        QCOMPARE(job.ends, (QStringList{QStringLiteral("0:0:"), QStringLiteral("1:-1:打开失败")}));
    }

    // Blocks that reach past the last row or column: what fits is joined, the
    // rest is counted in the log and the source's row shows it.
    void pastTheEdge_data() {
        QTest::addColumn<bool>("byRows");
        QTest::newRow("rows") << true;
        QTest::newRow("columns") << false;
    }

    // Drives XJoinEngine directly, without a task, so that the next row or column can be set near
    // the sheet's edge before the join.
    void pastTheEdge() {
        QFETCH(bool, byRows);
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("block.xlsx"));
        QList<QJsonArray> rows;
        for (int r = 1; r <= 4; ++r)
            rows << QJsonArray{r * 10 + 1, r * 10 + 2, r * 10 + 3, r * 10 + 4};
        QVERIFY(makeBooks(QJsonObject{{source, book({sheet(QStringLiteral("S"), rows)})}}, folder));
        const QString out = QDir(folder).filePath(QStringLiteral("edge.xlsx"));
        LogCatcher log;
        XJoinEngine engine;
        engine.cfg.EntireFile = out;
        // startExcel returning 0 leaves the output's first sheet in firstSheet, which the size
        // reads below go through.
        QCOMPARE(engine.startExcel(), 0);
        std::unique_ptr<Excel::Range> all(engine.firstSheet->Cells());
        std::unique_ptr<Excel::Range> allRows(all->Rows());
        std::unique_ptr<Excel::Range> allColumns(all->Columns());
        // The counts of rows and columns of the whole sheet are the last row and last column; the
        // row count is pinned to 1048576 so the test fails loudly on another grid.
        const int lastRow = allRows->Count();
        const int lastColumn = allColumns->Count();
        QCOMPARE(lastRow, 1048576);
        all.reset();
        allRows.reset();
        allColumns.reset();
        // Three of the four rows (or columns) stand before the edge.
        if (byRows)
            engine.nextRow = lastRow - 2;
        else
            engine.nextColumn = lastColumn - 2;
        const int status = byRows ? engine.joinByLine(source) : engine.joinByColumn(source);
        QCOMPARE(status, int(XJoinEngine::JoinDidNotFit));
        QCOMPARE(engine.notFitted, 1);
        QCOMPARE(engine.finish(), 0);
        bool counted = false;
        for (const QString &w : log.warnings())
            counted = counted || w.contains(byRows ? QStringLiteral("有1行未能合并")
                                                   : QStringLiteral("有1列未能合并"));
        QVERIFY(counted);
        // By rows the last cell is D on the last row, holding source row 3, column 4, that is 34;
        // by columns it is row 4 of the last column, holding source column 3, row 4, that is 43;
        // the first cell holds 11 either way.
        const QString last = byRows ? QStringLiteral("D%1").arg(lastRow)
                                    : columnName(lastColumn) + QStringLiteral("4");
        const QString first = byRows ? QStringLiteral("A%1").arg(lastRow - 2)
                                     : columnName(lastColumn - 2) + QStringLiteral("1");
        // Read by openpyxl, which reaches cells at the sheet's very edge without going through the
        // server.
        const QJsonObject cells = cellsAt(out, {first, last});
        QCOMPARE(cells.value(first).toInt(), 11);
        QCOMPARE(cells.value(last).toInt(), byRows ? 34 : 43);
    }

    // The server killed after the first source: the second went with it, the
    // first is joined again on a new server, the third after it; the job says so.
    void serverKilled() {
        // Three sources of one row each, "from 0" to "from 2", so each row of the output tells
        // which source it came from.
        const QString folder = newFolder();
        QJsonObject layout;
        QStringList sources;
        for (int i = 0; i < 3; ++i) {
            const QString p = QDir(folder).filePath(QStringLiteral("s%1.xlsx").arg(i));
            layout.insert(p, book({sheet(QStringLiteral("S%1").arg(i),
                                         {QJsonArray{QStringLiteral("from %1").arg(i), i}})}));
            sources << p;
        }
        QVERIFY(makeBooks(layout, folder));
        const QString out = QDir(folder).filePath(QStringLiteral("out.xlsx"));
        const Job job = runJob(2, sources, out, true);
        QCOMPARE(job.result, -1);
        QCOMPARE(job.message, QStringLiteral("Excel进程意外结束"));
        // The second source was lost with the killed server and is reported, the third joined on
        // the new one, and the job still ends with an error.
        QCOMPARE(job.ends,
                 (QStringList{QStringLiteral("0:0:"), QStringLiteral("1:-1:Excel进程意外结束"),
                              QStringLiteral("2:0:")}));
        // A1 and A2 hold the first and third sources and A3 is empty: the replayed first source is
        // not written twice and the lost second one is missing.
        const QJsonObject cells = cellsOf(sheetsOf(dumpBook(out)).at(0).toObject());
        QCOMPARE(cells.value("A1").toString(), QStringLiteral("from 0"));
        QCOMPARE(cells.value("A2").toString(), QStringLiteral("from 2"));
        QVERIFY(!cells.contains("A3"));
    }

    void serverKilledDates_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("by rows") << 2;
        QTest::newRow("by sheets") << 1;
    }
    // Sources in the 1904 system, the server killed after the first: the new
    // output takes their system again, and every date read back is the source's.
    void serverKilledDates() {
        QFETCH(int, way);
        const QString folder = newFolder();
        QJsonObject layout;
        QStringList sources;
        // One date per source, written into A1 of its only sheet by the fixture.
        const QStringList dates{"2001-01-01", "2010-01-01", "2020-01-01"};
        for (int i = 0; i < 3; ++i) {
            const QString p = QDir(folder).filePath(QStringLiteral("d%1.xlsx").arg(i));
            QJsonObject s = sheet(QStringLiteral("D%1").arg(i), {});
            s.insert(QStringLiteral("dates"), QJsonObject{{QStringLiteral("A1"), dates.at(i)}});
            // Each source book is marked as counting dates from 1904.
            layout.insert(p, QJsonObject{{"sheets", QJsonArray{s}}, {"date1904", true}});
            sources << p;
        }
        QVERIFY(makeBooks(layout, folder));
        const QString out = QDir(folder).filePath(QStringLiteral("out.xlsx"));
        const Job job = runJob(way, sources, out, true);
        QCOMPARE(job.result, -1);
        QCOMPARE(job.message, QStringLiteral("Excel进程意外结束"));
        const QJsonObject result = dumpBook(out);
        // The replayed output must have taken the 1904 system again, not the new server's default.
        QCOMPARE(result.value(QLatin1String("epoch")).toString(), QStringLiteral("1904-01-01"));
        QStringList seen;
        if (way == 2) {
            const QJsonObject cells = cellsOf(sheetsOf(result).at(0).toObject());
            seen << cells.value("A1").toObject().value("date").toString()
                 << cells.value("A2").toObject().value("date").toString();
        } else {
            for (const QString &name : {QStringLiteral("D0"), QStringLiteral("D2")})
                seen << cellsOf(sheetNamed(result, name))
                            .value("A1")
                            .toObject()
                            .value("date")
                            .toString();
        }
        // Only the first and third sources reach the output, each with its own date unchanged.
        QCOMPARE(seen, (QStringList{dates.at(0), dates.at(2)}));
    }

    // Sources that may be read but not written join like any other; an output
    // folder that may not be written fails the job.
    void readOnly_data() {
        QTest::addColumn<bool>("folderLocked");
        QTest::newRow("read-only sources") << false;
        QTest::newRow("read-only output folder") << true;
    }

    void readOnly() {
        QFETCH(bool, folderLocked);
        // The job is run as another user, so that the read-only bits hold against it; without such
        // a user the test is skipped.
        if (!OutsideJob::canRunAsOther())
            QSKIP("no other user to run the job as");
        const QString folder = newFolder();
        OutsideJob::openUp(dir.path(), false);
        OutsideJob::openUp(folder, true);
        QJsonObject layout;
        QJsonArray sources;
        for (int i = 0; i < 2; ++i) {
            const QString p = QDir(folder).filePath(QStringLiteral("shared%1.xlsx").arg(i));
            layout.insert(p, book({sheet(QStringLiteral("S%1").arg(i),
                                         {QJsonArray{QStringLiteral("from %1").arg(i), i}})}));
            sources.append(p);
        }
        QVERIFY(makeBooks(layout, folder));
        QList<QByteArray> before;
        for (const QJsonValue &s : sources) {
            // Read bits only for owner, group and others, so no user but one that ignores
            // permissions may write the sources.
            QVERIFY(QFile::setPermissions(s.toString(),
                                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            before << hashOf(s.toString());
        }
        const QString outDir = QDir(folder).filePath(QStringLiteral("out"));
        QDir().mkpath(outDir);
        OutsideJob::openUp(outDir, !folderLocked);
        // The owner keeps reading and searching the output folder but loses writing, and group and
        // others get nothing; nothing is changed when the test itself runs with effective user 0.
        if (folderLocked && ::geteuid() != 0)
            QFile::setPermissions(outDir, QFile::ReadOwner | QFile::ExeOwner);
        const QString out = QDir(outDir).filePath(QStringLiteral("joined.xlsx"));
        const QJsonObject settings{{"EntireFile", out}, {"JoinWay", 2}, {"sources", sources}};
        const OutsideJob::Result r =
            OutsideJob::run(QStringLiteral("join"), settings, folder, true);
        const QList<QJsonObject> ends = r.ofType(SIGN_ITEM_FINISH);
        // Both sources join in both rows; a locked folder shows only at the save.
        QCOMPARE(ends.size(), 2);
        for (const QJsonObject &e : ends)
            QCOMPARE(e.value("result").toInt(), 0);
        const QJsonObject end = r.ofType(SIGN_TASK_FINISH).value(0);
        if (folderLocked) {
            // The failed save leaves exit code 1 and the output folder empty, without even a
            // partial file.
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(end.value("message").toString(), QStringLiteral("保存失败"));
            QVERIFY(QDir(outDir)
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
        } else {
            QVERIFY2(r.exitCode == 0, qPrintable(r.log.join(u'\n')));
            const QJsonObject cells = cellsOf(sheetsOf(dumpBook(out)).at(0).toObject());
            QCOMPARE(cells.value("A1").toString(), QStringLiteral("from 0"));
            QCOMPARE(cells.value("A2").toString(), QStringLiteral("from 1"));
        }
        // In both rows the sources are byte for byte what they were before the job.
        for (int i = 0; i < sources.size(); ++i)
            QCOMPARE(hashOf(sources.at(i).toString()), before.at(i));
    }

    // Names the file system takes are written whatever their length (255
    // bytes at most, a Chinese character three of them), and a backslash is a
    // character of a name: "a\\b.xlsx" is not b.xlsx in the folder a, and
    // "out\\victim.xlsx" is not victim.xlsx in the folder out.
    void names_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        // Each 表 takes three bytes in UTF-8, so 80 of them are 240; "合.xlsx" adds 8 bytes for 248,
        // and "合xxxxxxx.xlsx" adds 15 for exactly 255, the bound checked in names.
        const QString stem(80, QChar(u'表')); // 240 bytes
        QTest::newRow("long output name") << "short.xlsx" << stem + QStringLiteral("合.xlsx");
        QTest::newRow("longest output name")
            << "short.xlsx" << stem + QStringLiteral("合xxxxxxx.xlsx");
        QTest::newRow("long source name") << stem + QStringLiteral("源.xlsx") << "out.xlsx";
        QTest::newRow("backslashes") << "a\\b.xlsx"
                                     << "out\\victim.xlsx";
        // The output "out\\" turns into "out/" when read as a separator, a folder and not a file,
        // so no decoy output is made for it.
        QTest::newRow("backslash ending a name") << "in\\.xlsx"
                                                 << "out\\";
    }

    void names() {
        QFETCH(QString, source);
        QFETCH(QString, output);
        QVERIFY(QFile::encodeName(output).size() <= 255);
        const QDir folder(newFolder());
        const QString src = folder.filePath(source);
        const QString out = folder.filePath(output);
        // What the names would be with the backslash taken for a separator.
        const QString decoySource = folder.filePath(QString(source).replace(u'\\', u'/'));
        const QString decoyOutput = folder.filePath(QString(output).replace(u'\\', u'/'));
        QJsonObject layout{
            {src, book({sheet(QStringLiteral("Real"), {QJsonArray{QStringLiteral("real"), 1}})})}};
        // Only a name holding a backslash has a decoy; the long names map to themselves.
        if (decoySource != src) {
            QVERIFY(folder.mkpath(QFileInfo(decoySource).path()));
            layout.insert(decoySource, book({sheet(QStringLiteral("Decoy"),
                                                   {QJsonArray{QStringLiteral("decoy"), 2}})}));
        }
        QVERIFY(makeBooks(layout, folder.path()));
        // makeBooks leaves layout.json in the folder, as oneSheetFormats shows; it is removed so
        // the listings below hold only books and decoys.
        QFile::remove(folder.filePath(QStringLiteral("layout.json")));
        const bool decoyFile = decoyOutput != out && !decoyOutput.endsWith(u'/');
        if (decoyFile) {
            QVERIFY(folder.mkpath(QFileInfo(decoyOutput).path()));
            QFile f(decoyOutput);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old contents");
        }
        // Sorted so that the before and after listings compare whatever order the file system
        // returns.
        const auto entries = [&] {
            QStringList names =
                folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            names.sort();
            return names;
        };
        const QStringList before = entries();

        const Job job = runJob(2, {src}, out);
        QVERIFY2(job.result == 0, qPrintable(job.message + u'\n' + job.warnings.join(u'\n')));
        QCOMPARE(job.ends, QStringList{QStringLiteral("0:0:")});
        // "real" and 1 show that the source with the backslash in its name was read, not the decoy
        // holding "decoy" and 2.
        const QJsonObject cells = cellsOf(sheetsOf(dumpBook(out)).at(0).toObject());
        QCOMPARE(cells.value("A1").toString(), QStringLiteral("real"));
        QCOMPARE(cells.value("B1").toInt(), 1);
        // Only the output was added, nothing was left beside it.
        QStringList after = before;
        // The listing after the job must be the one before plus exactly the output's own name.
        after << QFileInfo(out).fileName();
        after.sort();
        QCOMPARE(entries(), after);
        // The decoy output must keep its old contents, so the job did not write under a folder
        // "out".
        if (decoyFile) {
            QFile f(decoyOutput);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("old contents"));
        }
    }

    // A format of one sheet (csv and the other text kinds) takes a join by
    // rows or by columns, and a join by sheets of one sheet; a join by sheets
    // of more sheets would keep one of them: it writes nothing and fails.
    void oneSheetFormats_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("sheets");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("lines"); // none: not written
        // Seven one-sheet formats joined by sheets from three sheets: each row expects no output
        // at all.
        for (const char *suffix : {"csv", "txt", "tsv", "tab", "dif", "slk", "dbf"})
            QTest::newRow(qPrintable(QStringLiteral("by sheets, three sheets, %1").arg(suffix)))
                << 1 << 3 << QStringLiteral("j.%1").arg(suffix) << QStringList();
        QTest::newRow("by sheets, one sheet, csv")
            << 1 << 1 << "j.csv" << QStringList{"s1a,1", "s1b,2"};
        // By rows the sheets stack in order, two lines each.
        QTest::newRow("by rows, three sheets, csv")
            << 2 << 3 << "j.csv"
            << QStringList{"s1a,1", "s1b,2", "s2a,3", "s2b,4", "s3a,5", "s3b,6"};
        // By columns the sheets sit side by side, so each line carries one row of all three
        // sheets.
        QTest::newRow("by columns, three sheets, csv")
            << 3 << 3 << "j.csv" << QStringList{"s1a,1,s2a,3,s3a,5", "s1b,2,s2b,4,s3b,6"};
    }

    void oneSheetFormats() {
        QFETCH(int, way);
        QFETCH(int, sheets);
        QFETCH(QString, output);
        QFETCH(QStringList, lines);
        const QDir folder(newFolder());
        const QString src = folder.filePath(QStringLiteral("three.xlsx"));
        QList<QJsonObject> list;
        // Sheet i holds s<i>a with 2i - 1 and s<i>b with 2i; for example i = 2 gives s2a, 3 and
        // s2b, 4.
        for (int i = 1; i <= sheets; ++i)
            list << sheet(QStringLiteral("S%1").arg(i),
                          {QJsonArray{QStringLiteral("s%1a").arg(i), 2 * i - 1},
                           QJsonArray{QStringLiteral("s%1b").arg(i), 2 * i}});
        QVERIFY(makeBooks(QJsonObject{{src, book(list)}}, folder.path()));
        const QString out = folder.filePath(output);

        const Job job = runJob(way, {src}, out);
        if (lines.isEmpty()) {
            QCOMPARE(job.result, -1);
            QCOMPARE(job.message, QStringLiteral("保存失败"));
            // A refused one-sheet save leaves no file, not even a partial one.
            QVERIFY(!QFile::exists(out));
            // The log says why.
            QVERIFY2(warned(job, {out, QStringLiteral("one sheet")}),
                     qPrintable(job.warnings.join(u'\n')));
            // Only the source and the fixture's layout.json remain; no temporary file of the
            // server was left.
            QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden),
                     (QStringList{QStringLiteral("layout.json"), QStringLiteral("three.xlsx")}));
            return;
        }
        QVERIFY2(job.result == 0, qPrintable(job.message + u'\n' + job.warnings.join(u'\n')));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Carriage returns are removed so that CRLF and LF line ends compare alike, and empty
        // parts are skipped so a final newline adds no line.
        const QString text = QString::fromUtf8(f.readAll()).remove(u'\r');
        QCOMPARE(text.split(u'\n', Qt::SkipEmptyParts), lines);
    }
};

QTEST_GUILESS_MAIN(TestJoinHazards)
#include "tst_joinhazards.moc"
