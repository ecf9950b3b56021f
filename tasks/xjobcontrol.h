#pragma once

#include "tasks/filetask.h"
#include "tasks/filetasksign.h"
#include "tasks/xtaskpool.h"

#include <QObject>

// How a tool window starts, stops and replaces its one job, written once for
// both windows. The window keeps the state as its own fields and hands them in:
//
//     int jobId = 0;             // grows at every cancel
//     FileTask *task = nullptr;  // the current task, owned by the window
//     XTaskPool *pool = nullptr; // made in the constructor, one thread
//
//     start button:  XJobControl::start(jobId, task, pool, this, &Form::slot_task,
//                                       [&] { return new SheetcutTask(settings); });
//     stop button and closeEvent:  XJobControl::cancel(jobId, task, pool);
//     slot_task:     if (!XJobControl::isCurrent(info, jobId, task)) return;
//     destructor:    XJobControl::destroy(task, pool);
//
// Every step runs on the UI thread. cancel and destroy block until the pool
// has run its task to the end; the task is deleted only after that.
namespace XJobControl {

// The job number goes up (every record still on its way becomes stale), the
// queue is cleared, the task is asked to stop, the pool is waited for, and the
// task is deleted.
void cancel(int &jobId, FileTask *&task, XTaskPool *pool);

// Whether a record belongs to the window's current job.
bool isCurrent(const FileTaskSign &info, int jobId, const FileTask *task);

// The window's destructor: stop, drain, then delete the task and the pool.
// jobId is left as it is.
void destroy(FileTask *&task, XTaskPool *&pool);

// Cancels, makes the new task with makeTask() (which copies the settings and,
// for a join, fills items), gives it the job number, connects its records to
// the window's slot and queues it on the pool with priority 0.
template <class Window, class Slot, class MakeTask>
FileTask *start(int &jobId, FileTask *&task, XTaskPool *pool, Window *window, Slot slot,
                MakeTask makeTask) {
    cancel(jobId, task, pool);
    task = makeTask();
    task->id = jobId;
    // The task emits on the pool thread, so this delivers queued copies.
    QObject::connect(task, &FileTask::sign_task, window, slot, Qt::AutoConnection);
    pool->start(task, 0);
    return task;
}

} // namespace XJobControl
