/*
 * Carries out the job steps declared in the header on the fields the window passes in. cancel and
 * destroy set the task pointer to null after deleting it, so a later call finds no task to stop or
 * delete.
 */
#include "tasks/xjobcontrol.h"

namespace XJobControl {

namespace {

void requestStop(FileTask *task) {
    task->stop = true;
    // Wakes work that waits on the flag itself.
    task->stop.notify_all();
}

} // namespace

void cancel(int &jobId, FileTask *&task, XTaskPool *pool) {
    ++jobId;
    if (pool != nullptr)
        pool->clear();
    if (task != nullptr)
        requestStop(task);
    if (pool != nullptr)
        pool->waitForDone();
    delete task;
    task = nullptr;
}

bool isCurrent(const FileTaskSign &info, int jobId, const FileTask *task) {
    // A deleted task's address can come back for the next task, so the job number is what tells
    // their records apart.
    return info.taskId == jobId && info.task == task;
}

void destroy(FileTask *&task, XTaskPool *&pool) {
    if (task != nullptr)
        requestStop(task);
    if (pool != nullptr) {
        pool->clear();
        pool->waitForDone();
    }
    delete task;
    task = nullptr;
    delete pool;
    pool = nullptr;
}

} // namespace XJobControl
