/*
 * Reports a workbook job's progress as FileTaskSign records sent through sign_task.
 * runWorkbookTask holds an XComInit for the whole run, sends the start record, stores doTask's
 * status in result and then sends the finish record. Each record starts from record(), which
 * copies the task's id, result and message and sets the type. The item and file variants add a row
 * or two paths and may override the outcome.
 */
#include "tasks/filetask.h"

#include "tasks/xcominit.h"

FileTask::FileTask(QObject *parent)
    : XTaskObject(parent) {
    // The window deletes its task, never the pool.
    setAutoDelete(false);
}

FileTask::~FileTask() = default;

int FileTask::doTask() {
    return 0;
}

void FileTask::run() {}

void FileTask::runWorkbookTask() {
    XComInit apartment;
    emitTaskStart();
    // Stored before the finish record is built, so that record carries this status.
    result = doTask();
    emitTaskFinish();
}

FileTaskSign FileTask::record(int type) {
    FileTaskSign info;
    info.fillFromTask(this);
    info.type = type;
    return info;
}

void FileTask::emitTaskStart() {
    emit sign_task(record(SIGN_TASK_START));
}

void FileTask::emitTaskFinish() {
    emit sign_task(record(SIGN_TASK_FINISH));
}

void FileTask::emitItemStart(FileTreeItem *row) {
    FileTaskSign info = record(SIGN_ITEM_START);
    info.itemRef = row;
    emit sign_task(info);
}

void FileTask::emitItemFinish(FileTreeItem *row) {
    // Passes the task's own result and message as they stand at this moment.
    emitItemFinish(row, result, message);
}

void FileTask::emitItemFinish(FileTreeItem *row, int result, const QString &message) {
    FileTaskSign info = record(SIGN_ITEM_FINISH);
    info.itemRef = row;
    info.result = result;
    info.message = message;
    emit sign_task(info);
}

void FileTask::emitFileDone(const QString &source, const QString &written) {
    emitFileDone(source, written, result, message);
}

void FileTask::emitFileDone(const QString &source, const QString &written, int result,
                            const QString &message) {
    FileTaskSign info = record(SIGN_ITEM_FINISH);
    info.result = result;
    info.message = message;
    info.text1 = source;
    info.text2 = written;
    emit sign_task(info);
}
