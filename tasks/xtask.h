#pragma once

#include <QObject>
#include <QRunnable>
#include <QString>

#include <atomic>

// The runnable part of a task.
class XTask : public QRunnable {
public:
    XTask() = default;
    ~XTask() override = default;

    std::atomic<bool> stop{false}; // written by the UI thread, read by the work
    int id = 0;                    // the job number given by the window
    int result = 0;                // the status the work returned
    QString message;               // shown after "错误：" when result is below 0
};

#define XTask_iid "partkit.XTask"
Q_DECLARE_INTERFACE(XTask, XTask_iid)

// A task that can emit signals.
class XTaskObject : public QObject, public XTask {
    Q_OBJECT
    Q_INTERFACES(XTask)
public:
    explicit XTaskObject(QObject *parent = nullptr);
};
