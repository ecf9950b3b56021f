#pragma once

#include "tests/childprocesses.h"
#include "tests/python.h"

#include "tests/testdata.h"

// What the split tests share: workbooks read back with openpyxl, the log lines
// of a job, the records a task sends, the child processes of the test, and
// jobs and plain saves run on the server.

#include "excel/excel.h"
#include "frame/xlog.h"
#include "join/exceljointask.h"
#include "split/sheetcuttask.h"
#include "tasks/filetask.h"
#include "tasks/xtaskpool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTest>

#include <memory>

namespace SplitTest {

inline QString scriptPath(const char *name) {
    return QStringLiteral(PARTKIT_SOURCE_DIR "/tests/split/") + QLatin1String(name);
}

// A file of the test workbooks (fails the test at once when missing).
inline QString testData(const QString &name) {
    return TestData::file(name);
}

// Runs one of the Python helpers with Debian's interpreter (which has openpyxl).
inline QByteArray runPython(const QStringList &arguments, bool *ok) {
    const QByteArray out = TestPython::run(arguments, 600000);
    *ok = !out.isNull();
    return out;
}

inline bool makeFixtures(const QString &folder) {
    bool ok = false;
    runPython({scriptPath("fixtures.py"), folder}, &ok);
    return ok;
}

// openpyxl's view of each file: path -> {"sheets": [...]} or {"error": text}.
inline QJsonObject readBack(const QStringList &files, bool brief = false) {
    QStringList arguments{scriptPath("dump.py")};
    if (brief)
        arguments << QStringLiteral("--brief");
    arguments << files;
    bool ok = false;
    const QByteArray out = runPython(arguments, &ok);
    return ok ? QJsonDocument::fromJson(out).object() : QJsonObject();
}

// Cells of one sheet of a read-back: (row, column) -> value as text.
using Cells = QMap<QPair<int, int>, QString>;

inline Cells cellsOf(const QJsonObject &sheet) {
    Cells cells;
    for (const QJsonValue &v : sheet.value(QLatin1String("cells")).toArray()) {
        const QJsonArray c = v.toArray();
        cells.insert({c.at(0).toInt(), c.at(1).toInt()}, c.at(2).toString());
    }
    return cells;
}

// Filled cells of a sheet as (row, column) -> colour, from the A1 addresses.
inline Cells fillsOf(const QJsonObject &sheet) {
    Cells fills;
    const QJsonObject styles = sheet.value(QLatin1String("styles")).toObject();
    for (auto it = styles.begin(); it != styles.end(); ++it) {
        const QString fill = it.value().toObject().value(QLatin1String("fill")).toString();
        if (fill.isEmpty())
            continue;
        const QString address = it.key();
        int i = 0;
        int column = 0;
        while (i < address.size() && address.at(i).isLetter())
            column = column * 26 + (address.at(i++).unicode() - u'A' + 1);
        fills.insert({address.mid(i).toInt(), column}, fill);
    }
    return fills;
}

// The cells of a block of a source sheet as they land from A1 on.
inline Cells movedBlock(const Cells &source, int r1, int c1, int r2, int c2) {
    Cells moved;
    for (auto it = source.begin(); it != source.end(); ++it) {
        const int r = it.key().first, c = it.key().second;
        if (r >= r1 && r <= r2 && c >= c1 && c <= c2)
            moved.insert({r - r1 + 1, c - c1 + 1}, it.value());
    }
    return moved;
}

// Notes of a sheet: (row, column) -> text; charts: the first cell of each.
inline Cells notesOf(const QJsonObject &sheet) {
    Cells notes;
    for (const QJsonValue &v : sheet.value(QLatin1String("comments")).toArray()) {
        const QJsonArray c = v.toArray();
        notes.insert({c.at(0).toInt(), c.at(1).toInt()}, c.at(2).toString());
    }
    return notes;
}

inline Cells chartsOf(const QJsonObject &sheet) {
    Cells charts;
    for (const QJsonValue &v : sheet.value(QLatin1String("charts")).toArray()) {
        const QJsonArray c = v.toArray();
        const QPair<int, int> at{c.at(0).toInt(), c.at(1).toInt()};
        charts.insert(at, QString::number(charts.value(at).toInt() + 1));
    }
    return charts;
}

// One cell of an A1 address as (row, column).
inline QPair<int, int> cellOf(QStringView address) {
    int i = 0;
    int column = 0;
    while (i < address.size() && address.at(i).isLetter())
        column = column * 26 + (address.at(i++).unicode() - u'A' + 1);
    return {address.mid(i).toInt(), column};
}

inline QString addressOf(QPair<int, int> cell) {
    QString letters;
    for (int n = cell.second; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters + QString::number(cell.first);
}

// The merged ranges of a sheet that lie wholly in a block, as they land from A1 on.
inline QStringList movedMerges(const QJsonObject &sheet, int r1, int c1, int r2, int c2) {
    QStringList moved;
    for (const QJsonValue &v : sheet.value(QLatin1String("merged")).toArray()) {
        const QStringList corners = v.toString().split(u':');
        const QPair<int, int> a = cellOf(corners.at(0)), b = cellOf(corners.value(1));
        if (a.first >= r1 && b.first <= r2 && a.second >= c1 && b.second <= c2)
            moved << addressOf({a.first - r1 + 1, a.second - c1 + 1}) + u':' +
                         addressOf({b.first - r1 + 1, b.second - c1 + 1});
    }
    moved.sort();
    return moved;
}

inline QStringList mergesOf(const QJsonObject &sheet) {
    QStringList merges;
    for (const QJsonValue &v : sheet.value(QLatin1String("merged")).toArray())
        merges << v.toString();
    merges.sort();
    return merges;
}

inline QStringList filesIn(const QString &folder) {
    QDir dir(folder);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.sort();
    return names;
}

// The log lines written since mark, without their time stamp ("yyyy-MM-dd hh:mm:ss ").
inline QStringList logSince(int mark) {
    const QStringList all = XLogStore::get() ? XLogStore::get()->snapshot() : QStringList();
    QStringList lines;
    for (int i = mark; i < all.size(); ++i)
        lines << all.at(i).mid(20);
    return lines;
}

inline int logMark() {
    return XLogStore::get() ? int(XLogStore::get()->snapshot().size()) : 0;
}

inline QStringList withPrefix(const QStringList &lines, const QString &prefix) {
    QStringList out;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            out << line;
    return out;
}

// Collects the records of a task as it sends them, on whichever thread.
class Records {
public:
    void attach(FileTask *task) {
        QObject::connect(
            task, &FileTask::sign_task, task,
            [this](FileTaskSign sign) {
                QMutexLocker lock(&mutex);
                list << sign;
            },
            Qt::DirectConnection);
    }
    QList<FileTaskSign> all() {
        QMutexLocker lock(&mutex);
        return list;
    }
    QList<FileTaskSign> files() {
        QList<FileTaskSign> out;
        for (const FileTaskSign &s : all())
            if (s.type == SIGN_ITEM_FINISH)
                out << s;
        return out;
    }
    void clear() {
        QMutexLocker lock(&mutex);
        list.clear();
    }

private:
    QMutex mutex;
    QList<FileTaskSign> list;
};

// The names of the processes that this process has started and not yet reaped.
inline QStringList childProcesses() {
    return ChildProcesses::names();
}

// Keeps the program's log store for the test and passes warnings on to QtTest's output.
inline void installLog() {
    XLogStore::create(1);
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            logMessageHandler(type, context, message);
            if (type != QtInfoMsg && type != QtDebugMsg && previous)
                previous(type, context, message);
        });
}

// An information line as the log holds it: fixed text, then an optional quoted value.
inline QString line(const char *text) {
    return QStringLiteral("i ") + QString::fromUtf8(text) + u' ';
}
inline QString line(const char *text, const QString &value) {
    return QStringLiteral("i %1 \"%2\" ").arg(QString::fromUtf8(text), value);
}

inline QStringList info(const QStringList &log) {
    return withPrefix(log, QStringLiteral("i "));
}

// The information lines of a job without those of the apartment guard.
inline QStringList workLines(const QStringList &log) {
    QStringList out;
    for (const QString &l : info(log))
        if (!l.startsWith(QStringLiteral("i com ")) && !l.startsWith(QStringLiteral("i CoInit")))
            out << l;
    return out;
}

// One split or join job run to its end on a pool of one thread, as the window runs it.
struct Job {
    QList<FileTaskSign> records;
    QStringList log;     // from the start of the job to the task's deletion
    QStringList running; // child processes while the first file was reported
    QStringList after;   // child processes once the job had ended
    int result = 0;

    QList<FileTaskSign> files() const {
        QList<FileTaskSign> out;
        for (const FileTaskSign &r : records)
            if (r.type == SIGN_ITEM_FINISH)
                out << r;
        return out;
    }
};

// Runs the task, a split or a join, and deletes it, as the window does.
inline Job runTask(FileTask *task) {
    Job job;
    const int mark = logMark();
    XTaskPool pool;
    pool.setMaxThreadCount(1);
    Records records;
    records.attach(task);
    bool seen = false;
    QObject::connect(
        task, &FileTask::sign_task, task,
        [&](const FileTaskSign &sign) {
            if (sign.type == SIGN_ITEM_FINISH && !seen) {
                seen = true;
                job.running = childProcesses();
            }
        },
        Qt::DirectConnection);
    pool.start(task);
    pool.waitForDone();
    job.after = childProcesses();
    job.result = task->result;
    job.records = records.all();
    // The window deletes the task on its own thread: the engine closes once more.
    delete task;
    job.log = logSince(mark);
    return job;
}

// With stopped, the stop flag is set before the job starts.
inline Job runJob(const XCfgSheetcut &cfg, bool stopped = false) {
    auto *task = new SheetcutTask;
    task->id = 7;
    task->cfg = cfg;
    task->stop = stopped;
    return runTask(task);
}

// A join of the sources in their order; the rows of the window that stand
// for them are keys only.
inline Job runJoin(const XCfgExcelJoin &cfg, const QStringList &sources) {
    auto *task = new ExcelJoinTask;
    task->cfg = cfg;
    for (int i = 0; i < sources.size(); ++i)
        task->items << qMakePair(sources.at(i),
                                 reinterpret_cast<FileTreeItem *>(quintptr(0x1000 + 16 * i)));
    return runTask(task);
}

// Plain whole-workbook saves on the real server, one server for all: each
// file to its path. Empty when every file was written.
inline QStringList saveCopies(const QList<std::pair<QString, QString>> &copies) {
    QStringList failed;
    Excel::Application app;
    std::unique_ptr<Excel::Workbooks> books(app.Workbooks());
    if (!books)
        return {QStringLiteral("no server")};
    for (const auto &[file, to] : copies) {
        std::unique_ptr<Excel::Workbook> book(books->Open(file));
        if (!book || !book->SaveAs(to))
            failed << file;
        if (book)
            book->Close();
    }
    books->Close();
    app.Quit();
    return failed;
}

// Each file to target/name + ".xlsx" (or to the one path given).
inline QStringList convert(const QStringList &files, const QString &target,
                           const QString &exactPath = QString()) {
    QList<std::pair<QString, QString>> copies;
    for (const QString &file : files)
        copies.append({file, exactPath.isEmpty()
                                 ? QDir(target).filePath(QFileInfo(file).fileName() + ".xlsx")
                                 : exactPath});
    return saveCopies(copies);
}

} // namespace SplitTest
