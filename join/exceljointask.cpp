#include "join/exceljointask.h"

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
        // Close what was opened and quit on this thread, not in the destructor.
        engine.finish();
        return started;
    }
    for (const auto &[path, row] : std::as_const(items)) {
        if (stop.load())
            break;
        emitItemStart(row);
        const int status = joinFile(path);
        const bool joinedWay = cfg.JoinWay >= 1 && cfg.JoinWay <= 3;
        if (joinedWay && status == XJoinEngine::JoinOpenFailed)
            emitItemFinish(row, -1, QStringLiteral("打开失败"));
        else
            emitItemFinish(row);
    }
    // Also after a stop: what was joined so far is saved.
    if (engine.finish() < 0) {
        message = QStringLiteral("保存失败");
        return -1;
    }
    return 0;
}
