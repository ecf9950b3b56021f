#include "join/exceljointask.h"

#include "excel/cells.h"

ExcelJoinTask::ExcelJoinTask(QObject *parent)
    : FileTask(parent) {}

ExcelJoinTask::~ExcelJoinTask() = default;

void ExcelJoinTask::run() {
    runWorkbookTask();
}

int ExcelJoinTask::joinFile(const QString &path) {
    switch (cfg.JoinWay) {
    case 1:
        return engine.joinBySheet(path);
    case 2:
        return engine.joinByLine(path);
    case 3:
        return engine.joinByColumn(path);
    default:
        return cfg.JoinWay;
    }
}

int ExcelJoinTask::doTask() {
    engine.cfg = cfg;
    const int started = engine.startExcel();
    if (started < 0) {
        // Nothing was joined: the status says why.
        message = serverFailure(engine.app, engine.books);
        if (message.isEmpty())
            message = QStringLiteral("新建工作簿失败");
        // Close what was opened and quit on this thread, not in the destructor.
        engine.finish();
        return started;
    }
    // Also a source never reached (after a stop, or in a way that joins
    // nothing) must not be written over.
    for (const auto &item : std::as_const(items))
        engine.sources << item.first;
    QStringList joined; // the sources in the output workbook, in order
    bool lost = false;
    bool cut = false;      // a source did not fit on the output sheet
    bool uncopied = false; // a block or a sheet of a source was not copied
    int unopened = 0;      // sources that did not open: nothing of them was joined
    for (const auto &[path, row] : std::as_const(items)) {
        if (stop.load())
            break;
        emitItemStart(row);
        if (lost && !engine.app) {
            // No server could be had any more.
            emitItemFinish(row, -1, QStringLiteral("Excel进程意外结束"));
            continue;
        }
        const int status = joinFile(path);
        const bool joinedWay = cfg.JoinWay >= 1 && cfg.JoinWay <= 3;
        if (engine.lost()) {
            // This source went with the server; the others are joined again
            // into a new one, and the job goes on without it.
            lost = true;
            emitItemFinish(row, -1, QStringLiteral("Excel进程意外结束"));
            if (!rejoin(joined))
                engine.abandon();
            continue;
        }
        joined << path;
        if (joinedWay && status == XJoinEngine::JoinOpenFailed) {
            ++unopened;
            emitItemFinish(row, -1, QStringLiteral("打开失败"));
        } else if (joinedWay && status == XJoinEngine::JoinDidNotFit) {
            cut = true;
            emitItemFinish(row, -1, QStringLiteral("超出工作表范围"));
        } else if (joinedWay && (status == XJoinEngine::JoinCopyFailed ||
                                 status == XJoinEngine::JoinSheetFailed)) {
            // A sheet not obtained leaves the rest of its source out.
            if (status == XJoinEngine::JoinSheetFailed)
                qWarning().noquote() << QStringLiteral("复制失败：\"%1\"").arg(path);
            uncopied = true;
            emitItemFinish(row, -1, QStringLiteral("复制失败"));
        } else {
            emitItemFinish(row);
        }
    }
    if (lost && !engine.app) {
        // The output workbook went with the server and could not be made again.
        qWarning().noquote() << QStringLiteral("合并后的文件未生成：\"%1\"").arg(cfg.EntireFile);
        engine.finish();
        message = QStringLiteral("Excel进程意外结束");
        return -1;
    }
    // Also after a stop: what was joined so far is saved.
    int saved = engine.finish();
    if (saved < 0 && engine.lostAtFinish) {
        // The server ended while saving: once more on a new one.
        lost = true;
        if (rejoin(joined))
            saved = engine.finish();
        else
            engine.abandon();
    }
    if (saved < 0 && lost) {
        message = QStringLiteral("Excel进程意外结束");
        return -1;
    }
    if (saved < 0) {
        message = QStringLiteral("保存失败");
        return -1;
    }
    if (lost) {
        message = QStringLiteral("Excel进程意外结束");
        return -1;
    }
    if (unopened > 0) {
        // Saved, but without those sources.
        message = QStringLiteral("%1个源文件未合并").arg(unopened);
        return -1;
    }
    if (uncopied) {
        // Written, but without a block of a source.
        message = QStringLiteral("复制失败");
        return -1;
    }
    if (cut) {
        // Written, but without what did not fit: not a success.
        message = QStringLiteral("超出工作表范围");
        return -1;
    }
    return 0;
}

bool ExcelJoinTask::rejoin(const QStringList &joined) {
    for (;;) {
        qWarning().noquote() << QStringLiteral("Excel进程意外结束：\"%1\"").arg(cfg.EntireFile);
        // A source that ends every new server would never let the job end.
        if (++restarts > 5 || !engine.restart())
            return false;
        bool again = false;
        for (const QString &path : joined) {
            joinFile(path);
            if (engine.lost()) {
                again = true;
                break;
            }
        }
        if (!again)
            return true;
    }
}
