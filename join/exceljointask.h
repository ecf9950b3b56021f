#pragma once

#include "config/xcfg.h"
#include "join/xjoinengine.h"
#include "tasks/filetask.h"

// One join job: the sources of items joined one by one into one output
// workbook, stoppable between two sources.
class ExcelJoinTask : public FileTask {
    Q_OBJECT
public:
    explicit ExcelJoinTask(QObject *parent = nullptr);
    ~ExcelJoinTask() override;

    int doTask() override;
    void run() override;
    // Joins one source by cfg.JoinWay (1 sheets, 2 rows, 3 columns) and gives
    // what the engine's join function gave; any other way joins nothing and
    // gives the JoinWay itself.
    virtual int joinFile(const QString &path);

    XCfgExcelJoin cfg;
    XJoinEngine engine;

private:
    // After the server ended: a new one, into which the sources joined so far
    // are joined again. False when no new server could be had.
    bool rejoin(const QStringList &joined);
    int restarts = 0;
};
