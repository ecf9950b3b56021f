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
    result = doTask();
    emitTaskFinish();
}

void FileTask::emitTaskStart() {
    FileTaskSign info;
    info.fillFromTask(this);
    info.type = SIGN_TASK_START;
    emit sign_task(info);
}

void FileTask::emitTaskFinish() {
    FileTaskSign info;
    info.fillFromTask(this);
    info.type = SIGN_TASK_FINISH;
    emit sign_task(info);
}

void FileTask::emitItemStart(FileTreeItem *row) {
    FileTaskSign info;
    info.fillFromTask(this);
    info.type = SIGN_ITEM_START;
    info.itemRef = row;
    emit sign_task(info);
}

void FileTask::emitItemFinish(FileTreeItem *row) {
    FileTaskSign info;
    info.fillFromTask(this);
    info.type = SIGN_ITEM_FINISH;
    info.itemRef = row;
    emit sign_task(info);
}

void FileTask::emitItemFinish(FileTreeItem *row, int result, const QString &message) {
    FileTaskSign info;
    info.fillFromTask(this);
    info.type = SIGN_ITEM_FINISH;
    info.itemRef = row;
    info.result = result;
    info.message = message;
    emit sign_task(info);
}

void FileTask::emitFileDone(const QString &source, const QString &written) {
    FileTaskSign info;
    info.fillFromTask(this);
    info.type = SIGN_ITEM_FINISH;
    info.text1 = source;
    info.text2 = written;
    emit sign_task(info);
}

void FileTask::emitFileDone(const QString &source, const QString &written, int result,
                            const QString &message) {
    FileTaskSign info;
    info.fillFromTask(this);
    info.type = SIGN_ITEM_FINISH;
    info.result = result;
    info.message = message;
    info.text1 = source;
    info.text2 = written;
    emit sign_task(info);
}
