#pragma once

// Split and join jobs on the real server whose outputs soundfiles.py makes
// and reads back (every XML part parsed, then openpyxl): what the tests of
// whole files share.

#include "join/exceljointask.h"
#include "split/sheetcuttask.h"
#include "tasks/filetasksign.h"
#include "tasks/xtaskpool.h"
#include "tests/python.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>

namespace SoundJobs {

inline QString script() {
    return QStringLiteral(PARTKIT_SOURCE_DIR "/tests/excel/libreoffice/soundfiles.py");
}

// soundfiles.py's standard output, or a null array when it failed.
inline QByteArray run(const QStringList &args) {
    return TestPython::run(QStringList{script()} + args, 300000);
}

// Path -> {"faults": [...], "error": ..., "sheets": {name: {A1: [value, formula]}}, "links": [...]}
inline QJsonObject check(const QStringList &files) {
    return QJsonDocument::fromJson(run(QStringList{QStringLiteral("check")} + files)).object();
}

struct Outcome {
    QStringList written; // files reported written
    QStringList failed;  // messages of records with a negative result
    int result = 0;
};

// Runs the task to its end on a pool of one thread, as the window runs it.
inline Outcome runTask(FileTask *task) {
    Outcome out;
    QMutex mutex;
    QObject::connect(
        task, &FileTask::sign_task, task,
        [&](const FileTaskSign &s) {
            QMutexLocker lock(&mutex);
            if (s.type == SIGN_ITEM_FINISH && s.result < 0)
                out.failed << s.message;
            else if (s.type == SIGN_ITEM_FINISH && !s.text2.isEmpty())
                out.written << s.text2;
        },
        Qt::DirectConnection);
    XTaskPool pool;
    pool.setMaxThreadCount(1);
    pool.start(task);
    pool.waitForDone();
    out.result = task->result;
    return out;
}

enum class Cut { Rows, Sheets, Columns };

// Splits source into folder, n rows, sheets or columns a piece.
inline Outcome split(const QString &source, const QString &folder, Cut cut, int n) {
    QDir().mkpath(folder);
    SheetcutTask task;
    task.setAutoDelete(false);
    task.cfg.File = source;
    task.cfg.Path = folder;
    task.cfg.SplitBySheet = cut == Cut::Sheets;
    task.cfg.SheetNum = n;
    task.cfg.SplitByLine = cut == Cut::Rows;
    task.cfg.LineNum = n;
    task.cfg.SplitByColumn = cut == Cut::Columns;
    task.cfg.ColumnNum = n;
    return runTask(&task);
}

// Joins the sources into output in the way (1 sheets, 2 rows, 3 columns);
// the job's own message counts as a failure.
inline Outcome join(const QStringList &sources, const QString &output, int way) {
    ExcelJoinTask task;
    task.setAutoDelete(false);
    task.cfg.EntireFile = output;
    task.cfg.JoinWay = way;
    for (int i = 0; i < sources.size(); ++i)
        task.items << qMakePair(sources.at(i), reinterpret_cast<FileTreeItem *>(quintptr(16 + i)));
    Outcome out = runTask(&task);
    if (out.failed.isEmpty() && task.result == 0 && QFileInfo::exists(output))
        out.written << output;
    if (!task.message.isEmpty())
        out.failed << task.message;
    return out;
}

} // namespace SoundJobs
