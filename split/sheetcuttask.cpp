#include "split/sheetcuttask.h"

SheetcutTask::SheetcutTask(QObject *parent)
    : FileTask(parent) {}

SheetcutTask::~SheetcutTask() = default;

int SheetcutTask::doTask() {
    engine.cfg = cfg;
    engine.task = this;
    const int status = engine.openSource();
    if (status < 0) {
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
    return engine.closeExcel();
}

void SheetcutTask::run() {
    runWorkbookTask();
}
