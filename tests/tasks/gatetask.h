#pragma once

// A task for tests: its work waits on a gate or on the stop flag and emits one
// start and one finish record per row, as the join does.

#include "platform/com.h"
#include "tasks/filetask.h"
#include "tasks/xtaskpool.h"

#include <QList>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <optional>

// What the test learns about one task; it outlives the task.
struct TaskProbe {
    QSemaphore started; // released when the work begins
    QSemaphore gate;    // the work waits on it, unless it waits for stop
    bool waitForStop = false;
    std::optional<unsigned long> preEnter; // an apartment entered before the common run

    std::atomic<bool> ran{false};
    std::atomic<bool> runReturned{false};
    std::atomic<bool> workDone{false};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> workInApartment{false};
    std::atomic<bool> inApartmentAfter{false};
    std::atomic<QThread *> workThread{nullptr};

    bool deleted = false;
    bool deletedWhileRunning = false;
    int activeAtDelete = -1;
    XTaskPool *pool = nullptr; // looked at when the task is deleted
};

inline FileTreeItem *rowKey(int i) {
    // Rows are keys only; nobody dereferences them.
    return reinterpret_cast<FileTreeItem *>(quintptr(0x1000 + 16 * i));
}

class GateTask : public FileTask {
public:
    GateTask(TaskProbe *probe, int rows, int status)
        : probe(probe)
        , status(status) {
        for (int i = 0; i < rows; ++i)
            items.append({QStringLiteral("/src/%1.xlsx").arg(i), rowKey(i)});
    }

    ~GateTask() override {
        probe->deleted = true;
        probe->deletedWhileRunning = probe->ran && !probe->runReturned;
        if (probe->pool)
            probe->activeAtDelete = probe->pool->activeThreadCount();
    }

    void run() override {
        probe->ran = true;
        if (probe->preEnter)
            Platform::CoInitializeEx(nullptr, *probe->preEnter);
        runWorkbookTask();
        probe->inApartmentAfter = Platform::isInApartment();
        if (probe->preEnter)
            Platform::CoUninitialize();
        probe->runReturned = true;
    }

    int doTask() override {
        probe->workThread = QThread::currentThread();
        probe->workInApartment = Platform::isInApartment();
        probe->started.release();
        if (probe->waitForStop) {
            stop.wait(false);
            probe->sawStop = stop.load();
        } else {
            probe->gate.acquire();
        }
        for (const auto &item : std::as_const(items)) {
            emitItemStart(item.second);
            emitItemFinish(item.second);
        }
        probe->workDone = true;
        return status;
    }

private:
    TaskProbe *probe;
    int status;
};

// Every record that reached a receiver's slot, and those it applied.
struct Journal {
    QList<FileTaskSign> received;
    QList<FileTaskSign> applied;
    QList<QThread *> threads;
};
