#pragma once

#include <QFileInfo>
#include <QString>
#include <QTreeWidgetItem>

// One row of a file list: the file's absolute path, its size in bytes and the
// status of the task's records for it.
class FileTreeItem : public QTreeWidgetItem {
public:
    // With a view the row appends itself to the view's top-level rows.
    explicit FileTreeItem(QTreeWidget *view = nullptr);
    ~FileTreeItem() override;

    // Stores the information and fills all three columns; the status is cleared.
    void setFile(const QFileInfo &info);
    // Sets the status column from a task record's type, result and message.
    void setState(int type, int result, const QString &message);

    QFileInfo fileInfo;
};
