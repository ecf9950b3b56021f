#pragma once

#include <QMetaType>
#include <QString>

class XTaskObject;
class FileTreeItem;

// Record types carried by FileTask::sign_task.
enum {
    SIGN_TASK_START = 10001,
    SIGN_TASK_FINISH = 10002,
    SIGN_ITEM_START = 10003,
    SIGN_ITEM_FINISH = 10004,
};

// The part of a record filled from the task that sends it.
class XTaskSign {
public:
    void fillFromTask(XTaskObject *task);

    int type = 0;
    int taskId = 0;
    XTaskObject *task = nullptr; // compared by the receiver, never dereferenced
    int result = 0;
    QString message;
};

class FileTaskSign : public XTaskSign {
public:
    QString text1;                   // split: the source workbook
    QString text2;                   // split: the file just written
    FileTreeItem *itemRef = nullptr; // join: the row of the source, used as a key only
};

Q_DECLARE_METATYPE(FileTaskSign)

// Registers FileTaskSign for queued delivery, under "FileTaskSign" and "FileTaskSign&".
void registerMetaTypes();
