#include "split/sheetcuttask.h"

#include "excel/cells.h"

SheetcutTask::SheetcutTask(QObject *parent)
    : FileTask(parent) {}

SheetcutTask::~SheetcutTask() = default;

int SheetcutTask::doTask() {
    engine.cfg = cfg;
    engine.task = this;
    const int status = engine.openSource();
    if (status < 0) {
        // The work did not begin: the status says why.
        message = serverFailure(engine.app, engine.books);
        if (message.isEmpty())
            message = QStringLiteral("打开失败");
        // Also a half-started server is ended here, on the pool thread.
        engine.closeExcel();
        return status;
    }
    // The stop flag is not read: a split always runs to its end.
    if (cfg.SplitBySheet)
        engine.splitBySheet();
    if (cfg.SplitByLine)
        engine.splitByLine();
    if (cfg.SplitByEmptyLine)
        engine.splitByEmptyLine();
    if (cfg.SplitByColumn)
        engine.splitByColumn();
    if (cfg.SplitByEmptyColumn)
        engine.splitByEmptyColumn();
    // A mode that found the server ended and could not go on wrote nothing.
    const bool lostAtEnd = engine.lost();
    engine.closeExcel();
    // Every piece not written has its record or log line; the job says so too.
    if (engine.serverLost || lostAtEnd) {
        message = QStringLiteral("Excel进程意外结束");
        return -1;
    }
    if (engine.unwritten > 0) {
        message = QStringLiteral("%1个文件未写入").arg(engine.unwritten);
        return -1;
    }
    return 0;
}

void SheetcutTask::run() {
    runWorkbookTask();
}
