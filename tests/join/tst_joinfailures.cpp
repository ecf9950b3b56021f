// Failure paths of the join that the real server cannot be made to show, on
// the in-memory server told to fail chosen steps.

#include "excel/excel.h"
#include "excel/memory/memorybackend.h"
#include "join/exceljointask.h"
#include "tasks/filetasksign.h"
#include "tasks/xtaskpool.h"

#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Excel;

namespace {

FileTreeItem *rowId(int i) {
    return reinterpret_cast<FileTreeItem *>(quintptr(0x1000 + 16 * i));
}

// A join task that also keeps what each join function returned.
class ProbedTask : public ExcelJoinTask {
public:
    int joinFile(const QString &path) override {
        const int status = ExcelJoinTask::joinFile(path);
        statuses << status;
        return status;
    }
    QList<int> statuses;
};

struct Run {
    QStringList records; // "type:item" with "!message" for a failed item or job
    QStringList stopLines;
};

} // namespace

class TestJoinFailures : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<Memory::Factory> factory;

    // Source i has sheets "<i>a" and "<i>b", each a head row and one row.
    QStringList writeSources(int n) {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            Memory::Book book = Memory::Book::withSheets(
                {QStringLiteral("%1a").arg(i), QStringLiteral("%1b").arg(i)});
            for (Memory::Sheet &s : book.sheets) {
                s.set(1, 1, QStringLiteral("head ") + s.name);
                s.set(2, 1, QStringLiteral("row ") + s.name);
            }
            const QString p = dir.filePath(QStringLiteral("src%1.json").arg(i));
            if (!Memory::writeBook(p, book))
                return {};
            paths << p;
        }
        return paths;
    }

    QStringList run(ProbedTask *task, const QStringList &paths) {
        for (int i = 0; i < paths.size(); ++i)
            task->items << qMakePair(paths.at(i), rowId(i));
        QStringList records;
        QMutex mutex;
        connect(
            task, &FileTask::sign_task, task,
            [&](const FileTaskSign &s) {
                QMutexLocker lock(&mutex);
                const int item = s.itemRef ? int((quintptr(s.itemRef) - 0x1000) / 16) : -1;
                QString r = QStringLiteral("%1:%2").arg(s.type).arg(item);
                if (s.result < 0)
                    r += u'!' + s.message;
                records << r;
            },
            Qt::DirectConnection);
        XTaskPool pool;
        pool.setMaxThreadCount(1);
        pool.start(task);
        pool.waitForDone();
        return records;
    }

    static QStringList columnA(const Memory::Sheet &sheet) {
        QStringList out;
        const Backend::Area used = sheet.usedArea();
        for (int r = 1; r <= used.lastRow(); ++r)
            out << sheet.value(r, 1).toString();
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        registerMetaTypes();
    }
    void init() {
        factory = std::make_unique<Memory::Factory>();
        factory->install();
    }
    void cleanup() {
        // Every job releases each wrapper it obtained, also on its failure paths.
        const int live = Excel::Object::liveCount();
        factory.reset();
        QCOMPARE(live, 0);
    }

    void failedStart_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("dieAt"); // the server ends at that call; -1 never
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("why");
        const QString notStarted = QStringLiteral("Excel进程启动失败");
        const QString ended = QStringLiteral("Excel进程意外结束");
        const QString noOutput = QStringLiteral("新建工作簿失败");
        QTest::newRow("no server") << QString() << -1 << false << notStarted;
        QTest::newRow("no workbook collection")
            << QStringLiteral("Application.Workbooks") << -1 << false << notStarted;
        QTest::newRow("no new workbook")
            << QStringLiteral("Workbooks.Add") << -1 << false << noOutput;
        // The new workbook exists: it is saved like any output.
        QTest::newRow("no sheet collection")
            << QStringLiteral("Workbook.Worksheets") << -1 << true << noOutput;
        QTest::newRow("no first sheet") << QStringLiteral("Sheets.Item") << -1 << true << noOutput;
        // Calls 1 to 3 start the server and reach its workbooks; 4 adds the output.
        QTest::newRow("ends while starting") << QString() << 0 << false << ended;
        QTest::newRow("ends at its first call") << QString() << 1 << false << ended;
        QTest::newRow("ends making the output") << QString() << 4 << false << ended;
    }
    // No source is touched, and everything is closed and quit on the pool thread.
    void failedStart() {
        QFETCH(QString, member);
        QFETCH(int, dieAt);
        QFETCH(bool, saved);
        QFETCH(QString, why);
        if (dieAt >= 0)
            factory->dieAt(dieAt);
        else if (member.isEmpty())
            factory->setFailStart(true);
        else
            factory->failAt(member);
        // Without a new workbook there is nothing to save, so no failed save either.
        if (!saved)
            QTest::failOnWarning(QRegularExpression(QStringLiteral("保存失败")));
        const QStringList paths = writeSources(2);
        const QString out = dir.filePath(QStringLiteral("start.json"));
        auto *task = new ProbedTask;
        task->cfg.EntireFile = out;
        task->cfg.JoinWay = 2;
        const QStringList records = run(task, paths);

        QCOMPARE(records,
                 (QStringList{QStringLiteral("10001:-1"), QStringLiteral("10002:-1!") + why}));
        QVERIFY(task->result < 0);
        QVERIFY(task->statuses.isEmpty());
        QVERIFY(factory->openedFiles().isEmpty());
        QCOMPARE(factory->running(), 0);
        // Every server that was had is quit, also one that ended by itself.
        QCOMPARE(factory->quitted(), (!member.isEmpty() || dieAt > 0) ? 1 : 0);
        QCOMPARE(factory->savedFiles().contains(out), saved);
        QVERIFY(!task->engine.app && !task->engine.book);
        delete task;
    }

    void sourceFailures_data() {
        QTest::addColumn<int>("joinWay");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("call");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QStringList>("finished");
        QTest::addColumn<QStringList>("output");
        QTest::addColumn<QString>("why"); // what the job ends with

        const QString opened = QStringLiteral("10004:0!打开失败");
        QTest::newRow("source does not open")
            << 2 << QStringLiteral("Workbooks.Open") << 1 << QList<int>{-1, 0}
            << QStringList{opened, "10004:1"} << QStringList{"head 1a", "row 1a", "row 1b"}
            << QStringLiteral("1个源文件未合并");
        // By rows the sources' Worksheets are walked; call 1 was the output's.
        QTest::newRow("its sheets not obtained")
            << 2 << QStringLiteral("Workbook.Worksheets") << 2 << QList<int>{-1, 0}
            << QStringList{opened, "10004:1"} << QStringList{"head 1a", "row 1a", "row 1b"}
            << QStringLiteral("1个源文件未合并");
        // A source whose date system is not known is not joined with its dates guessed.
        QTest::newRow("its date system not read")
            << 2 << QStringLiteral("Workbook.Date1904") << 1 << QList<int>{-1, 0}
            << QStringList{opened, "10004:1"} << QStringList{"head 1a", "row 1a", "row 1b"}
            << QStringLiteral("1个源文件未合并");
        // Item 1 was the output's first sheet; call 3 is the first source's second.
        QTest::newRow("a later sheet not obtained")
            << 2 << QStringLiteral("Sheets.Item") << 3 << QList<int>{-2, 0}
            << QStringList{"10004:0!复制失败", "10004:1"}
            << QStringList{"head 0a", "row 0a", "row 1a", "row 1b"} << QStringLiteral("复制失败");
        // A block without its used range copies nothing, and that is told.
        QTest::newRow("no used range")
            << 2 << QStringLiteral("Worksheet.UsedRange") << 1 << QList<int>{-4, 0}
            << QStringList{"10004:0!复制失败", "10004:1"}
            << QStringList{"row 0b", "row 1a", "row 1b"} << QStringLiteral("复制失败");
        QTest::newRow("by sheet, no cells")
            << 1 << QStringLiteral("Worksheet.Cells") << 2 << QList<int>{-2, 0}
            << QStringList{"10004:0!复制失败", "10004:1"} << QStringList{"0a", "1a", "1b"}
            << QStringLiteral("复制失败");
        QTest::newRow("by sheet, no new sheet")
            << 1 << QStringLiteral("Sheets.Add") << 1 << QList<int>{-2, 0}
            << QStringList{"10004:0!复制失败", "10004:1"} << QStringList{"1a", "1b"}
            << QStringLiteral("复制失败");
        QTest::newRow("by sheet, does not open")
            << 1 << QStringLiteral("Workbook.Sheets") << 2 << QList<int>{0, -1}
            << QStringList{"10004:0", "10004:1!打开失败"} << QStringList{"0a", "0b"}
            << QStringLiteral("1个源文件未合并");
    }
    // A source that did not open, or was not joined whole, is reported as
    // failed; the job goes on, saves what it joined and ends in error.
    void sourceFailures() {
        QFETCH(int, joinWay);
        QFETCH(QString, member);
        QFETCH(int, call);
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, finished);
        QFETCH(QStringList, output);
        QFETCH(QString, why);
        factory->failAt(member, call);
        const QStringList paths = writeSources(2);
        const QString out = dir.filePath(QStringLiteral("src.json"));
        ProbedTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = joinWay;
        task.cfg.DeleteHead = true;
        const QStringList records = run(&task, paths);

        QCOMPARE(task.statuses, statuses);
        QStringList ends;
        for (const QString &r : records)
            if (r.startsWith(QStringLiteral("10004")))
                ends << r;
        QCOMPARE(ends, finished);
        QCOMPARE(records.last(), QStringLiteral("10002:-1!") + why);
        QCOMPARE(task.result, -1);

        const std::optional<Memory::Book> book = Memory::readBook(out);
        QVERIFY(book);
        if (joinWay == 2) {
            QCOMPARE(columnA(book->sheets.first()), output);
            return;
        }
        QStringList joined;
        for (const Memory::Sheet &s : book->sheets)
            if (!s.cells.empty())
                joined << s.value(1, 1).toString().mid(5);
        joined.sort();
        QCOMPARE(joined, output);
    }

    void sourcesClosedEarly_data() {
        QTest::addColumn<int>("joinWay");
        QTest::newRow("by sheet") << 1;
        QTest::newRow("by rows") << 2;
        QTest::newRow("by columns") << 3;
    }
    // Each source is closed once its sheets are copied, before the next one
    // opens; the output stays open until it is saved.
    void sourcesClosedEarly() {
        QFETCH(int, joinWay);
        const QStringList paths = writeSources(3);
        const QString out = dir.filePath(QStringLiteral("early%1.json").arg(joinWay));
        ProbedTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = joinWay;
        run(&task, paths);
        QCOMPARE(task.result, 0);
        QCOMPARE(task.statuses, (QList<int>{0, 0, 0}));
        QStringList calls = factory->calls();
        QStringList ends;
        for (const QString &c : calls)
            if (c == u"Workbooks.Open" || c == u"Workbook.Close" || c == u"Workbook.SaveAs" ||
                c == u"Workbooks.Close")
                ends << c;
        QCOMPARE(ends, (QStringList{"Workbooks.Open", "Workbook.Close", "Workbooks.Open",
                                    "Workbook.Close", "Workbooks.Open", "Workbook.Close",
                                    "Workbook.SaveAs", "Workbook.Close", "Workbooks.Close"}));
        QVERIFY(Memory::readBook(out));
    }

    void saveOverAClosedSource_data() {
        QTest::addColumn<int>("joinWay");
        QTest::addColumn<int>("source");
        QTest::newRow("by rows, first source") << 2 << 0;
        QTest::newRow("by rows, last source") << 2 << 1;
        QTest::newRow("by sheet, first source") << 1 << 0;
        QTest::newRow("by columns, first source") << 3 << 0;
    }
    // A source closed early is still never written over, under another spelling
    // of its path.
    void saveOverAClosedSource() {
        QFETCH(int, joinWay);
        QFETCH(int, source);
        const QStringList paths = writeSources(2);
        QFile f(paths.at(source));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        ProbedTask task;
        const QFileInfo target(paths.at(source));
        task.cfg.EntireFile = target.path() + QStringLiteral("//./") + target.fileName();
        task.cfg.JoinWay = joinWay;
        const QStringList records = run(&task, paths);
        QCOMPARE(task.result, -1);
        QCOMPARE(records.last(), QStringLiteral("10002:-1!保存失败"));
        QCOMPARE(factory->savedFiles(), QStringList());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void saveOverALaterSource_data() {
        QTest::addColumn<int>("joinWay");
        QTest::addColumn<bool>("stopAfterFirst");
        QTest::newRow("by rows, stopped") << 2 << true;
        QTest::newRow("by sheet, stopped") << 1 << true;
        QTest::newRow("unknown way") << 7 << false;
    }
    // A source the job never reached is not written over either.
    void saveOverALaterSource() {
        QFETCH(int, joinWay);
        QFETCH(bool, stopAfterFirst);
        const QStringList paths = writeSources(2);
        QFile f(paths.at(1));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        ProbedTask task;
        task.cfg.EntireFile = paths.at(1);
        task.cfg.JoinWay = joinWay;
        if (stopAfterFirst)
            connect(
                &task, &FileTask::sign_task, &task,
                [&task](const FileTaskSign &s) {
                    if (s.type == SIGN_ITEM_FINISH)
                        task.stop = true;
                },
                Qt::DirectConnection);
        const QStringList records = run(&task, paths);
        QCOMPARE(task.result, -1);
        QCOMPARE(records.last(), QStringLiteral("10002:-1!保存失败"));
        QCOMPARE(factory->savedFiles(), QStringList());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void serverEnds_data() {
        QTest::addColumn<int>("joinWay");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("nth");
        QTest::addColumn<QStringList>("finished");
        QTest::addColumn<QStringList>("output");
        const QString lost = QStringLiteral("!Excel进程意外结束");
        // The server ends as the second source is opened: it is reported, the
        // first is joined again on a new server, the third after it.
        QTest::newRow("by rows, at an open")
            << 2 << QStringLiteral("Workbooks.Open") << 2
            << QStringList{"10004:0", "10004:1" + lost, "10004:2"}
            << QStringList{"head 0a", "row 0a", "head 0b", "row 0b",
                           "head 2a", "row 2a", "head 2b", "row 2b"};
        QTest::newRow("by sheet, at a paste") << 1 << QStringLiteral("Worksheet.Paste") << 3
                                              << QStringList{"10004:0", "10004:1" + lost, "10004:2"}
                                              << QStringList{"0a", "0b", "2a", "2b"};
        // At the save: everything is joined once more on a new server and saved.
        QTest::newRow("by columns, at the save")
            << 3 << QStringLiteral("Workbook.SaveAs") << 1
            << QStringList{"10004:0", "10004:1", "10004:2"} << QStringList{"head 0a"};
    }
    // A job whose server ends reports it and still writes what it can; it does
    // not end as if nothing had happened.
    void serverEnds() {
        QFETCH(int, joinWay);
        QFETCH(QString, member);
        QFETCH(int, nth);
        QFETCH(QStringList, finished);
        QFETCH(QStringList, output);
        const QStringList paths = writeSources(3);
        const QString out = dir.filePath(QStringLiteral("ends.json"));
        // Where the call falls in a job that runs through.
        QStringList calls;
        {
            ProbedTask probe;
            probe.cfg.EntireFile = out;
            probe.cfg.JoinWay = joinWay;
            run(&probe, paths);
            calls = factory->calls();
        }
        int at = 0;
        for (int i = 0, seen = 0; i < calls.size() && !at; ++i)
            if (calls.at(i) == member && ++seen == nth)
                at = i + 1;
        QVERIFY(at > 0);
        QFile::remove(out);
        factory->reset();
        factory->dieAt(at);
        const int startedBefore = factory->started();
        ProbedTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = joinWay;
        const QStringList records = run(&task, paths);
        QStringList ends;
        for (const QString &r : records)
            if (r.startsWith(QStringLiteral("10004")))
                ends << r;
        QCOMPARE(ends, finished);
        QCOMPARE(records.last(), QStringLiteral("10002:-1!Excel进程意外结束"));
        QCOMPARE(task.result, -1);
        QCOMPARE(factory->started() - startedBefore, 2);
        QCOMPARE(factory->running(), 0);

        const std::optional<Memory::Book> book = Memory::readBook(out);
        QVERIFY(book);
        if (joinWay == 2) {
            QCOMPARE(columnA(book->sheets.first()), output);
            return;
        }
        QStringList joined;
        if (joinWay == 3) {
            joined << book->sheets.first().value(1, 1).toString();
            QCOMPARE(book->sheets.first().value(1, 6).toString(), QStringLiteral("head 2b"));
        }
        for (const Memory::Sheet &s : book->sheets)
            if (joinWay == 1 && !s.cells.empty())
                joined << s.value(1, 1).toString().mid(5);
        joined.sort();
        QCOMPARE(joined, output);
    }

    void replayKeepsDateSystem_data() {
        QTest::addColumn<int>("joinWay");
        QTest::newRow("by sheet") << 1;
        QTest::newRow("by rows") << 2;
        QTest::newRow("by columns") << 3;
    }
    // Sources in the 1904 system joined again on a new server after a death:
    // the new output takes their system again, and no date is moved.
    void replayKeepsDateSystem() {
        QFETCH(int, joinWay);
        QStringList paths = writeSources(3);
        for (const QString &p : std::as_const(paths)) {
            std::optional<Memory::Book> book = Memory::readBook(p);
            QVERIFY(book);
            book->date1904 = true;
            QVERIFY(Memory::writeBook(p, *book));
        }
        const QString out = dir.filePath(QStringLiteral("dates.json"));
        QStringList calls;
        {
            ProbedTask probe;
            probe.cfg.EntireFile = out;
            probe.cfg.JoinWay = joinWay;
            run(&probe, paths);
            calls = factory->calls();
        }
        int at = 0;
        for (int i = 0, seen = 0; i < calls.size() && !at; ++i)
            if (calls.at(i) == QStringLiteral("Workbooks.Open") && ++seen == 2)
                at = i + 1;
        QVERIFY(at > 0);
        QFile::remove(out);
        factory->reset();
        factory->dieAt(at);
        const int startedBefore = factory->started();
        ProbedTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = joinWay;
        run(&task, paths);
        QCOMPARE(task.result, -1);
        QCOMPARE(factory->started() - startedBefore, 2);
        QCOMPARE(factory->count(QStringLiteral("Range.ShiftDates")), 0);
        const std::optional<Memory::Book> book = Memory::readBook(out);
        QVERIFY(book);
        QVERIFY(book->date1904);
    }

    void copyFails_data() {
        QTest::addColumn<int>("joinWay");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("call");
        // What the output holds: column A by rows, the sheets' first cells by sheet.
        QTest::addColumn<QStringList>("output");
        QTest::newRow("a block by rows")
            << 2 << QStringLiteral("Range.Copy") << 1
            << QStringList{"", "", "head 0b", "row 0b", "head 1a", "row 1a", "head 1b", "row 1b"};
        QTest::newRow("a sheet by sheet") << 1 << QStringLiteral("Worksheet.Paste") << 2
                                          << QStringList{"head 0a", "head 1a", "head 1b"};
    }
    // A block or a sheet that did not arrive fails its source's row and the
    // job; the other sources are joined.
    void copyFails() {
        QFETCH(int, joinWay);
        QFETCH(QString, member);
        QFETCH(int, call);
        QFETCH(QStringList, output);
        factory->failAt(member, call);
        const QStringList paths = writeSources(2);
        const QString out = dir.filePath(QStringLiteral("copy%1.json").arg(joinWay));
        ProbedTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = joinWay;
        const QStringList records = run(&task, paths);
        QCOMPARE(task.statuses, (QList<int>{int(XJoinEngine::JoinCopyFailed), 0}));
        QVERIFY(records.contains(QStringLiteral("10004:0!复制失败")));
        QVERIFY(records.contains(QStringLiteral("10004:1")));
        QCOMPARE(records.last(), QStringLiteral("10002:-1!复制失败"));
        QCOMPARE(task.result, -1);
        const std::optional<Memory::Book> book = Memory::readBook(out);
        QVERIFY(book);
        if (joinWay == 2) {
            QCOMPARE(columnA(book->sheets.first()), output);
            return;
        }
        QStringList heads;
        for (const Memory::Sheet &s : book->sheets)
            if (!s.cells.empty())
                heads << s.value(1, 1).toString();
        heads.sort();
        QCOMPARE(heads, output);
    }

    // Rows past the sheet's last row are not dropped silently: the source's
    // row and the job say so, the log counts them, what fits is joined.
    void rowsPastTheEnd() {
        factory->setLimits(5, 16384);
        const QStringList paths = writeSources(2);
        const QString out = dir.filePath(QStringLiteral("edge.json"));
        QStringList warnings;
        QMutex mutex;
        static QStringList *sink = nullptr;
        static QMutex *sinkMutex = nullptr;
        sink = &warnings;
        sinkMutex = &mutex;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &m) {
                QMutexLocker lock(sinkMutex);
                if (type == QtWarningMsg)
                    *sink << m;
            });
        ProbedTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = 2;
        const QStringList records = run(&task, paths);
        qInstallMessageHandler(previous);
        QCOMPARE(task.statuses, (QList<int>{0, int(XJoinEngine::JoinDidNotFit)}));
        QVERIFY(records.contains(QStringLiteral("10004:1!超出工作表范围")));
        QVERIFY(records.contains(QStringLiteral("10004:0")));
        QCOMPARE(records.last(), QStringLiteral("10002:-1!超出工作表范围"));
        QCOMPARE(task.result, -1);
        QVERIFY(warnings.contains(QStringLiteral("超出工作表范围：\"1a\"有1行未能合并")));
        QVERIFY(warnings.contains(QStringLiteral("超出工作表范围：\"1b\"有2行未能合并")));
        const std::optional<Memory::Book> book = Memory::readBook(out);
        QVERIFY(book);
        QCOMPARE(columnA(book->sheets.first()),
                 (QStringList{"head 0a", "row 0a", "head 0b", "row 0b", "head 1a"}));
    }

    // By sheet, every sheet goes through the layer's own copy and paste, in
    // this order, and the output's first sheet is deleted before the save.
    void bySheetCallOrder() {
        const QStringList paths = writeSources(1);
        const QString out = dir.filePath(QStringLiteral("order.json"));
        ProbedTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = 1;
        run(&task, paths);
        QCOMPARE(task.result, 0);

        QStringList calls = factory->calls();
        const QStringList perSheet{"Sheets.Item", "Worksheet.Cells",   "Worksheet.Name",
                                   "Sheets.Add",  "Worksheet.setName", "Worksheet.Select",
                                   "Range.Copy",  "Worksheet.Paste"};
        const qsizetype first = calls.indexOf(QStringLiteral("Workbooks.Open"));
        QVERIFY(first > 0);
        const QStringList after = calls.mid(first);
        QString text = after.join(u' ');
        const QString twice = (perSheet + perSheet).join(u' ');
        QVERIFY2(text.contains(twice), qPrintable(text));
        QVERIFY(text.indexOf(QStringLiteral("Worksheet.Delete")) >
                text.indexOf(QStringLiteral("Worksheet.Paste")));
        QVERIFY(text.indexOf(QStringLiteral("Worksheet.Delete")) <
                text.indexOf(QStringLiteral("Workbook.SaveAs")));

        const std::optional<Memory::Book> book = Memory::readBook(out);
        QVERIFY(book);
        QStringList names;
        for (const Memory::Sheet &s : book->sheets)
            names << s.name;
        QVERIFY(!names.contains(QStringLiteral("Sheet1")));
        QVERIFY(names.contains(QStringLiteral("0a")) && names.contains(QStringLiteral("0b")));
        QCOMPARE(names.size(), 2 + 3 - 1);
    }
};

QTEST_GUILESS_MAIN(TestJoinFailures)
#include "tst_joinfailures.moc"
