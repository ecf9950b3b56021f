#pragma once

#include "tasks/filetasksign.h"
#include "tasks/xtask.h"

#include <QList>
#include <QPair>
#include <QString>

class FileTreeItem;

// The base of both workbook tasks.
class FileTask : public XTaskObject {
    Q_OBJECT
public:
    explicit FileTask(QObject *parent = nullptr);
    ~FileTask() override;

    // The job's work; runs on the pool thread.
    virtual int doTask();
    void run() override;

    void emitTaskStart();
    void emitTaskFinish();
    void emitItemStart(FileTreeItem *row);
    void emitItemFinish(FileTreeItem *row);
    // The same record with an outcome of its own (a source that did not open);
    // the task's result and message stay as they are.
    void emitItemFinish(FileTreeItem *row, int result, const QString &message);
    void emitFileDone(const QString &source, const QString &written);
    // The same record for a file that was not written: a negative result and the reason.
    void emitFileDone(const QString &source, const QString &written, int result,
                      const QString &message);

    // Join: (absolute source path, row identifier) in the order of the list.
    QList<QPair<QString, FileTreeItem *>> items;

signals:
    void sign_task(FileTaskSign info);

protected:
    // A record of the given type filled from this task.
    FileTaskSign record(int type);
    // The run() of both workbook tasks: apartment, start record, doTask, finish record.
    void runWorkbookTask();
};
