#pragma once

#include "config/xcfg.h"
#include "split/xsplitengine.h"
#include "tasks/filetask.h"

// One split job: the settings of the split window, run by the engine on the
// window's pool thread.
class SheetcutTask : public FileTask {
    Q_OBJECT
public:
    explicit SheetcutTask(QObject *parent = nullptr);
    ~SheetcutTask() override;

    // Opens the source, runs the selected modes in their fixed order and closes
    // the server: 0, or the negative status of openSource, or -1 when a piece
    // was not written or the server ended by itself (message tells which).
    int doTask() override;
    void run() override;

    XCfgSheetcut cfg;
    XSplitEngine engine;
};
