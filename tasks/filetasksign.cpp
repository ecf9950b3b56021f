#include "tasks/filetasksign.h"

#include "tasks/xtask.h"

void XTaskSign::fillFromTask(XTaskObject *task) {
    this->task = task;
    if (task == nullptr)
        return;
    taskId = task->id;
    result = task->result;
    message = task->message;
}

void registerMetaTypes() {
    const QMetaType type = QMetaType::fromType<FileTaskSign>();
    qRegisterMetaType<FileTaskSign>("FileTaskSign");
    // The reference spelling names the same type, for string-based connections.
    QMetaType::registerNormalizedTypedef("FileTaskSign&", type);
}
