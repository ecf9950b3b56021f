// The join task against the real spreadsheet server, run on a one-thread pool
// as the join window runs it; records caught on the pool thread.

#include "joinfixture.h"
#include "tests/testdata.h"

#include "join/exceljointask.h"
#include "tasks/filetasksign.h"
#include "tasks/xtaskpool.h"

#include <QDir>
#include <QSemaphore>
#include <QtTest>

#include <sys/stat.h>

#include <unistd.h>

using namespace JoinFixture;

namespace {

// Row identifiers are keys only: the task never dereferences them.
FileTreeItem *rowId(int i) {
    // Each index becomes a distinct fake pointer spaced 16 apart. For example, i = 2 gives 0x1000
    // + 32 = 0x1020, and nothing is ever allocated at that address.
    return reinterpret_cast<FileTreeItem *>(quintptr(0x1000 + 16 * i));
}

// This undoes rowId: 0x1020 gives (0x1020 - 0x1000) / 16 = 2, so each recorded item number is the
// source's position in the list given to fill. Only pointers made by rowId give a meaningful
// index.
int indexOf(FileTreeItem *row) {
    return int((quintptr(row) - 0x1000) / 16);
}

// One emitted sign as it was captured. item stays -1 when the sign carries no row pointer, as the
// first and last records of a run show in shape.
struct Record {
    int type = 0;
    int item = -1;
    int result = 0;
    QString message;
};

// Gathers every sign_task emission of one task behind a mutex. The slot runs on the pool thread,
// while the test thread reads the list afterwards.
class Recorder {
public:
    void attach(ExcelJoinTask *task) {
        // With a direct connection the lambda runs inside the emit on the pool thread. The list
        // therefore follows emission order, and no event loop is needed, which matters because the
        // test blocks in waitForDone.
        QObject::connect(
            task, &FileTask::sign_task, task,
            [this](const FileTaskSign &s) {
                QMutexLocker lock(&mutex);
                // The row pointer is turned back into its index at once, so later checks compare
                // plain numbers rather than addresses.
                list << Record{s.type, s.itemRef ? indexOf(s.itemRef) : -1, s.result, s.message};
            },
            Qt::DirectConnection);
    }
    // Returns a copy taken under the lock, so callers can iterate it without holding the mutex.
    QList<Record> records() const {
        QMutexLocker lock(&mutex);
        return list;
    }
    // "type:item" for each record, "!" after one with a negative result.
    QStringList shape() const {
        // For example, a finish record for row 1 with result -1 becomes "<type>:1!", and a record
        // without a row reads "<type>:-1".
        QStringList out;
        for (const Record &r : records())
            out << QStringLiteral("%1:%2%3").arg(r.type).arg(r.item).arg(r.result < 0 ? "!" : "");
        return out;
    }

private:
    // mutable so that the const readers records and shape can lock it.
    mutable QMutex mutex;
    QList<Record> list;
};

// Spreadsheet server processes that are children of this one.
int serverChildren() {
    // Scans /proc and counts a process when its status text names this test's pid as parent and
    // also contains "soffice" anywhere. Entries whose status cannot be opened are skipped.
    int n = 0;
    const QString me = QString::number(getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(status.readAll());
        // Matching the whole "\nPPid:\t<pid>\n" line keeps a parent pid of 12 from also matching
        // 123.
        if (text.contains(QStringLiteral("\nPPid:\t%1\n").arg(me)) &&
            text.contains(QStringLiteral("soffice")))
            ++n;
    }
    return n;
}

// Builds "type:item" labels without the "!" mark, so they match shape only for records whose
// result is not negative.
QStringList ids(int type, std::initializer_list<int> items) {
    QStringList out;
    for (int i : items)
        out << QStringLiteral("%1:%2").arg(type).arg(i);
    return out;
}

} // namespace

class TestJoinTask : public QObject {
    Q_OBJECT

private:
    // One temporary folder is shared by every test function. Each test uses its own file stem, so
    // their workbooks do not overwrite one another.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // Source i: one sheet "Src<i>" with a head row and two rows of its own.
    QStringList sources(const QString &stem, int n) {
        // Every workbook is described in one layout keyed by its full path and handed to makeBooks
        // in a single call.
        QJsonObject layout;
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            // For i = 1 the rows are head1|n, r1a|1 and r1b|10. Column A of source 1 is then
            // head1, r1a, r1b, the values that the column checks below build on.
            QJsonArray rows{QJsonArray{QStringLiteral("head%1").arg(i), QStringLiteral("n")},
                            QJsonArray{QStringLiteral("r%1a").arg(i), i},
                            QJsonArray{QStringLiteral("r%1b").arg(i), i * 10}};
            const QString p = path(QStringLiteral("%1%2.xlsx").arg(stem).arg(i));
            layout.insert(p, QJsonObject{{"sheets", QJsonArray{QJsonObject{
                                                        {"name", QStringLiteral("Src%1").arg(i)},
                                                        {"rows", rows}}}}});
            paths << p;
        }
        // An empty list stands for failure, which is why every caller compares the returned size
        // before going on.
        if (!makeBooks(layout, dir.path()))
            return {};
        return paths;
    }

    static void fill(ExcelJoinTask *task, const QStringList &paths) {
        // Path i is paired with rowId(i), so each record's item equals the source's position in
        // paths.
        for (int i = 0; i < paths.size(); ++i)
            task->items << qMakePair(paths.at(i), rowId(i));
    }

    // Runs the task on a pool as the window does and waits for its end.
    static void runOnPool(ExcelJoinTask *task) {
        XTaskPool pool;
        // A single thread means the task runs once, off the test thread, and in order. That is why
        // every connection in this test is direct.
        pool.setMaxThreadCount(1);
        pool.start(task);
        pool.waitForDone();
    }

    static QStringList columnA(const QString &file) {
        // Only the first sheet is read, rows 1 through maxRow, cell A of each. A blank cell comes
        // back as an empty string.
        const QJsonObject sheet = sheetsOf(dumpBook(file)).at(0).toObject();
        const QJsonObject cells = cellsOf(sheet);
        QStringList out;
        const int n = sheet.value("maxRow").toInt();
        for (int r = 1; r <= n; ++r)
            out << cells.value(QStringLiteral("A%1").arg(r)).toString();
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        registerMetaTypes();
    }

    void openFailure_data() {
        // What stands at each source's path: "" a good workbook, or what
        // takes its place.
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("column");
        // DeleteHead is set in openFailure. When the second source fails, head0 is kept, the third
        // source's head row is dropped because a sheet was already joined, and only its data rows
        // follow.
        QTest::newRow("junk second")
            << QStringList{"", "junk", ""} << QStringList{"head0", "r0a", "r0b", "r2a", "r2b"};
        QTest::newRow("missing second")
            << QStringList{"", "missing", ""} << QStringList{"head0", "r0a", "r0b", "r2a", "r2b"};
        // No sheet was joined before the next source: it keeps its head row.
        QTest::newRow("junk first")
            << QStringList{"junk", "", ""} << QStringList{"head1", "r1a", "r1b", "r2a", "r2b"};
        QTest::newRow("empty third")
            << QStringList{"", "", "empty"} << QStringList{"head0", "r0a", "r0b", "r1a", "r1b"};
        QTest::newRow("truncated second")
            << QStringList{"", "truncated", ""} << QStringList{"head0", "r0a", "r0b", "r2a", "r2b"};
        QTest::newRow("folder second")
            << QStringList{"", "folder", ""} << QStringList{"head0", "r0a", "r0b", "r2a", "r2b"};
        // Both the first and the third fail here, so only source 1 is joined, and it keeps its
        // head row.
        QTest::newRow("fifo first, missing third")
            << QStringList{"fifo", "", "missing"} << QStringList{"head1", "r1a", "r1b"};
    }
    // A source that does not open is reported as such; the others are joined
    // and saved, and the job ends in error, saying how many were left out.
    void openFailure() {
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, column);
        QStringList paths = sources(QStringLiteral("open"), 3);
        QCOMPARE(paths.size(), 3);
        // bad counts the replaced sources. That count must appear in the task's final message.
        int bad = 0;
        SourceGuard guard;
        for (int i = 0; i < 3; ++i) {
            const QString &kind = kinds.at(i);
            const QString &p = paths.at(i);
            if (kind.isEmpty()) {
                guard.add(p);
                continue;
            }
            ++bad;
            // The good workbook's bytes are read before it is removed, so the truncated case can
            // write back its first half.
            QFile file(p);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray whole = file.readAll();
            file.close();
            QVERIFY(QFile::remove(p));
            // junk, empty and truncated end up as regular files. For empty the file is opened and
            // closed without a write, which leaves zero bytes.
            if (kind == u"junk" || kind == u"empty" || kind == u"truncated") {
                QVERIFY(file.open(QIODevice::WriteOnly));
                if (kind == u"junk")
                    file.write("PK\x03\x04 this is not a workbook at all");
                else if (kind == u"truncated")
                    file.write(whole.left(whole.size() / 2));
                file.close();
                // Only regular files are handed to the guard. Folder and fifo paths are left out
                // of it.
                guard.add(p);
            } else if (kind == u"folder") {
                QVERIFY(QDir().mkdir(p));
            } else if (kind == u"fifo") {
                // Reading it would wait for a writer that never comes.
                QCOMPARE(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
            }
        }

        const QString out = path(QStringLiteral("openout.xlsx"));
        // Every data row writes the same output name, so the previous row's output is removed
        // first.
        QFile::remove(out);
        ExcelJoinTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = 2;
        task.cfg.DeleteHead = true;
        fill(&task, paths);
        Recorder rec;
        rec.attach(&task);
        runOnPool(&task);
        guard.verify();
        // Folders and fifos are removed so the next data row's sources() can create a workbook at
        // the same path.
        for (int i = 0; i < 3; ++i)
            if (kinds.at(i) == u"folder")
                QDir(paths.at(i)).removeRecursively();
            else if (kinds.at(i) == u"fifo")
                QFile::remove(paths.at(i));

        const QList<Record> records = rec.records();
        // 8 = one task start, a start and a finish for each of the three sources, and one task
        // finish. A source that fails to open still gets both of its item records.
        QCOMPARE(records.size(), 8);
        QCOMPARE(records.first().type, int(SIGN_TASK_START));
        for (int i = 0; i < 3; ++i) {
            const bool failed = !kinds.at(i).isEmpty();
            // Item records come in pairs after the task start: source i starts at 1 + 2i and
            // finishes at 2 + 2i. For example, i = 2 gives records 5 and 6.
            const Record &start = records.at(1 + 2 * i);
            const Record &end = records.at(2 + 2 * i);
            QCOMPARE(start.type, int(SIGN_ITEM_START));
            QCOMPARE(start.item, i);
            QCOMPARE(end.type, int(SIGN_ITEM_FINISH));
            QCOMPARE(end.item, i);
            QCOMPARE(end.result, failed ? -1 : 0);
            QCOMPARE(end.message, failed ? QStringLiteral("打开失败") : QString());
        }
        // bad fills the count in the expected message. For example, it is 2 for the "fifo first,
        // missing third" row.
        const QString why = QStringLiteral("%1个源文件未合并").arg(bad);
        QCOMPARE(records.last().type, int(SIGN_TASK_FINISH));
        QCOMPARE(records.last().result, -1);
        QCOMPARE(records.last().message, why);
        // The job result is -1 even though the sources that did open are still written out below.
        QCOMPARE(task.result, -1);
        // What was joined is saved.
        QCOMPARE(columnA(out), column);
    }

    // A stop while the third of five sources is joined: the third is finished,
    // the rest never opened, the output saved and the server gone before the
    // wait ends.
    void stopDuringThird() {
        const QStringList paths = sources(QStringLiteral("stop"), 5);
        QCOMPARE(paths.size(), 5);
        SourceGuard guard;
        guard.addAll(paths);
        const QString out = path(QStringLiteral("stopout.xlsx"));

        // The task is created on the heap and deleted only after waitForDone and the engine check,
        // so task->engine can still be read.
        auto *task = new ExcelJoinTask;
        task->cfg.EntireFile = out;
        task->cfg.JoinWay = 2;
        fill(task, paths);
        Recorder rec;
        rec.attach(task);
        // The job waits at the third source's start until the stop is set.
        QSemaphore reached, stopped;
        QObject::connect(
            task, &FileTask::sign_task, task,
            [&](const FileTaskSign &s) {
                // This lambda is connected after the Recorder, so the item-start record for row 2
                // is already stored when the pool thread blocks here.
                if (s.type == SIGN_ITEM_START && s.itemRef == rowId(2)) {
                    reached.release();
                    stopped.acquire();
                }
            },
            Qt::DirectConnection);

        XTaskPool pool;
        pool.setMaxThreadCount(1);
        pool.start(task);
        reached.acquire();
        // The server runs while the job is held at the third source.
        const int running = serverChildren();
        // stop is set before the release, so the task sees it as soon as it resumes.
        task->stop = true;
        stopped.release();
        pool.waitForDone();
        // Saved and quit before the wait ended.
        QCOMPARE(running, 1);
        QCOMPARE(serverChildren(), 0);
        QVERIFY(QFile::exists(out));
        QVERIFY(!task->engine.app);

        // Sources 3 and 4 get no records at all; only sources 0 to 2 appear between the task's
        // start and finish.
        QStringList expected{QStringLiteral("10001:-1")};
        for (int i = 0; i < 3; ++i)
            expected << ids(SIGN_ITEM_START, {i}) << ids(SIGN_ITEM_FINISH, {i});
        expected << QStringLiteral("10002:-1");
        QCOMPARE(rec.shape(), expected);
        // A stop is not reported as a failure: the result stays 0 and the last record in shape has
        // no "!".
        QCOMPARE(task->result, 0);
        delete task;
        guard.verify();

        QStringList column;
        // DeleteHead is not set here, so each joined source keeps its head row: head0, r0a, r0b,
        // head1, and so on.
        for (int i = 0; i < 3; ++i)
            column << QStringLiteral("head%1").arg(i) << QStringLiteral("r%1a").arg(i)
                   << QStringLiteral("r%1b").arg(i);
        QCOMPARE(columnA(out), column);
    }

    // Stopped after the first source, with the second, never reached, as the
    // output: nothing is written over it, and the job says the save failed.
    void stopBeforeTheOutputSource() {
        const QStringList paths = sources(QStringLiteral("later"), 2);
        QCOMPARE(paths.size(), 2);
        SourceGuard guard;
        guard.addAll(paths);
        LogCatcher log;
        ExcelJoinTask task;
        // The output path is the second source itself.
        task.cfg.EntireFile = paths.at(1);
        task.cfg.JoinWay = 2;
        fill(&task, paths);
        Recorder rec;
        rec.attach(&task);
        QObject::connect(
            &task, &FileTask::sign_task, &task,
            [&task](const FileTaskSign &s) {
                // stop is set at the first item finish, after source 0. Source 1 is therefore
                // never opened.
                if (s.type == SIGN_ITEM_FINISH)
                    task.stop = true;
            },
            Qt::DirectConnection);
        runOnPool(&task);

        QCOMPARE(rec.shape(), (QStringList{"10001:-1", "10003:0", "10004:0", "10002:-1!"}));
        QCOMPARE(rec.records().last().message, QStringLiteral("保存失败"));
        QCOMPARE(task.result, -1);
        guard.verify();
        bool named = false;
        for (const QString &w : log.warnings())
            named |= w.contains(QStringLiteral("就是源文件")) && w.count(paths.at(1)) == 2;
        QVERIFY(named);
        // No info line carrying the output text may appear, because nothing was saved.
        QCOMPARE(log.countInfo(QStringLiteral("生成合并后的文件：")), 0);
    }

    void saveFailure_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("rows");
        QTest::newRow("missing folder") << QStringLiteral("no/such/folder/out.xlsx") << 3;
        // More rows than the format holds: the server writes nothing.
        QTest::newRow("xls beyond its rows") << QStringLiteral("big.xls") << 70000;
    }
    // An output that was not written ends the job as failed.
    void saveFailure() {
        QFETCH(QString, output);
        QFETCH(int, rows);
        const QString src = path(QStringLiteral("save%1.xlsx").arg(rows));
        // Only the large case asks makeBooks for a generated book of rows × 2 columns. The
        // missing-folder case uses a single-cell sheet "S".
        if (rows > 3)
            QVERIFY(
                makeBooks({{src, QJsonObject{{"rowcount", rows}, {"columns", 2}}}}, dir.path()));
        else
            QVERIFY(makeBooks({{src, book({sheet("S", {QJsonArray{"x"}})})}}, dir.path()));
        const QString out = path(output);
        // The old output is removed first, so the existence check after the run shows that this
        // run wrote nothing.
        QFile::remove(out);
        LogCatcher log;
        ExcelJoinTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = 2;
        fill(&task, {src});
        Recorder rec;
        rec.attach(&task);
        runOnPool(&task);

        QVERIFY(!QFile::exists(out));
        QCOMPARE(task.result, -1);
        const Record last = rec.records().last();
        QCOMPARE(last.type, int(SIGN_TASK_FINISH));
        QCOMPARE(last.result, -1);
        QCOMPARE(last.message, QStringLiteral("保存失败"));
        // The source itself was joined and reported as such.
        QCOMPARE(rec.records().at(2).result, 0);
        QCOMPARE(log.countInfo(QStringLiteral("生成合并后的文件：")), 0);
        bool warned = false;
        for (const QString &w : log.warnings())
            warned |= w.contains(out);
        QVERIFY(warned);
        // The server is stopped exactly once, even when the save fails.
        QCOMPARE(log.countInfo(QStringLiteral("停止excel进程。")), 1);
    }

    void otherWays_data() {
        QTest::addColumn<int>("joinWay");
        QTest::addColumn<int>("sources");
        QTest::newRow("way 4") << 4 << 2;
        QTest::newRow("way 0") << 0 << 2;
        QTest::newRow("no sources") << 2 << 0;
    }
    // Nothing joined: every source gets its records, the new workbook is saved
    // with its own empty sheets.
    void otherWays() {
        QFETCH(int, joinWay);
        QFETCH(int, sources);
        // this-> is needed because the local int sources hides the member function.
        const QStringList paths = this->sources(QStringLiteral("way%1_").arg(joinWay), sources);
        QCOMPARE(paths.size(), sources);
        const QString out = path(QStringLiteral("way%1.xlsx").arg(joinWay));
        ExcelJoinTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = joinWay;
        fill(&task, paths);
        Recorder rec;
        rec.attach(&task);
        runOnPool(&task);

        QStringList expected{QStringLiteral("10001:-1")};
        for (int i = 0; i < sources; ++i)
            expected << ids(SIGN_ITEM_START, {i}) << ids(SIGN_ITEM_FINISH, {i});
        expected << QStringLiteral("10002:-1");
        QCOMPARE(rec.shape(), expected);
        QCOMPARE(task.result, 0);
        // joinFile is called directly after the run, and for these ways it must return the
        // configured way.
        if (sources > 0)
            QCOMPARE(task.joinFile(paths.first()), joinWay);
        const QJsonObject result = dumpBook(out);
        // The output must have at least one sheet, and every sheet in it must be empty.
        QVERIFY(!sheetsOf(result).isEmpty());
        for (const QJsonValue &s : sheetsOf(result))
            QVERIFY(cellsOf(s.toObject()).isEmpty());
    }

    void dynare_data() {
        QTest::addColumn<int>("joinWay");
        QTest::addColumn<bool>("deleteHead");
        QTest::newRow("by sheet") << 1 << false;
        QTest::newRow("by rows") << 2 << false;
        QTest::newRow("by rows, head dropped") << 2 << true;
        QTest::newRow("by columns") << 3 << false;
    }
    // Four real workbooks of one shape (one a column narrower), all three ways.
    void dynare() {
        QFETCH(int, joinWay);
        QFETCH(bool, deleteHead);
        QStringList paths;
        QList<QJsonObject> inputs;
        for (int i = 1; i <= 4; ++i) {
            paths << TestData::file(QStringLiteral("dynare__dynseries_test_data-%1.xlsx").arg(i));
            // The first sheet of each input is dumped before the run, so it serves as the
            // reference for the joined cells.
            inputs << sheetsOf(dumpBook(paths.last())).at(0).toObject();
            QVERIFY(!inputs.last().isEmpty());
        }
        SourceGuard guard;
        guard.addAll(paths);
        const QString out = path(QStringLiteral("dynare%1%2.xlsx").arg(joinWay).arg(deleteHead));
        ExcelJoinTask task;
        task.cfg.EntireFile = out;
        task.cfg.JoinWay = joinWay;
        task.cfg.DeleteHead = deleteHead;
        fill(&task, paths);
        runOnPool(&task);
        QCOMPARE(task.result, 0);
        guard.verify();

        const QJsonObject result = dumpBook(out);
        if (joinWay == 1) {
            // All four are named alike: one keeps the name, the others the server's.
            QCOMPARE(sheetNames(result).count(QStringLiteral("Feuille1")), 1);
            QList<QJsonObject> got;
            for (const QJsonValue &s : sheetsOf(result))
                if (!cellsOf(s.toObject()).isEmpty())
                    got << cellsOf(s.toObject());
            QCOMPARE(got.size(), 4);
            for (const QJsonObject &in : inputs)
                QVERIFY(got.contains(cellsOf(in)));
            return;
        }
        // The expected cells: each block moved to its cursor.
        const QJsonObject cells = cellsOf(sheetsOf(result).at(0).toObject());
        QJsonObject expected;
        // next is the cursor: the first free row for way 2 or the first free column for way 3,
        // starting at 1.
        int next = 1;
        for (int i = 0; i < 4; ++i) {
            const QJsonObject in = inputs.at(i);
            // With DeleteHead, every source after the first loses row 1, while the first source
            // keeps its head.
            const int dropped = (deleteHead && i > 0) ? 1 : 0;
            const QJsonObject src = cellsOf(in);
            for (auto it = src.begin(); it != src.end(); ++it) {
                QString letters = it.key();
                // A key such as "B12" splits into the letters "B" and the row 12.
                while (!letters.isEmpty() && letters.back().isDigit())
                    letters.chop(1);
                const int r = it.key().mid(letters.size()).toInt();
                if (r <= dropped)
                    continue;
                // Only the first letter becomes the column: "B" gives c = 2.
                const int c = letters.at(0).unicode() - 'A' + 1;
                // Worked example for way 2 with a dropped head: next = 11 and r = 2 give 11 + 2 -
                // 1 - 1 = 11. The first kept row lands right after the ten rows already filled.
                const int newRow = joinWay == 2 ? next + r - 1 - dropped : r;
                const int newColumn = joinWay == 3 ? next + c - 1 : c;
                expected.insert(QStringLiteral("%1%2").arg(QChar('A' + newColumn - 1)).arg(newRow),
                                it.value());
            }
            // Way 2 moves the cursor by the rows kept, maxRow - dropped. Way 3 moves it by
            // maxColumn, so the workbook that is one column narrower shifts the later ones one
            // column less.
            next +=
                joinWay == 2 ? in.value("maxRow").toInt() - dropped : in.value("maxColumn").toInt();
        }
        // The whole cell objects are compared, so a stray or missing cell in the output fails the
        // test.
        QCOMPARE(cells, expected);
    }
};

QTEST_GUILESS_MAIN(TestJoinTask)
#include "tst_exceljointask.moc"
