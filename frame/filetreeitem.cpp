/*
 * Fills one row of the file list: setFile writes the path, the size and a cleared status, and
 * setState later rewrites only the status column from task records.
 */
#include "frame/filetreeitem.h"

#include "tasks/filetasksign.h"

#include <QBrush>
#include <QDir>

namespace {

enum Column { PathColumn = 0, SizeColumn = 1, StateColumn = 2 };

} // namespace

FileTreeItem::FileTreeItem(QTreeWidget *view)
    : QTreeWidgetItem(view, QTreeWidgetItem::Type) {}

FileTreeItem::~FileTreeItem() = default;

void FileTreeItem::setFile(const QFileInfo &info) {
    fileInfo = info;
    setText(PathColumn, QDir::toNativeSeparators(fileInfo.absoluteFilePath()));
    // The column elides in the middle; the whole path is one hover away.
    setToolTip(PathColumn, text(PathColumn));
    setText(SizeColumn, QString::number(fileInfo.size()));
    setText(StateColumn, QString());
    // Resets the colour too, so a reused row that showed a red error turns black again.
    setForeground(StateColumn, QBrush(Qt::black, Qt::SolidPattern));
}

void FileTreeItem::setState(int type, int result, const QString &message) {
    switch (type) {
    case SIGN_TASK_START:
    case SIGN_ITEM_START:
        setText(StateColumn, QStringLiteral("开始..."));
        setForeground(StateColumn, QBrush(Qt::black, Qt::SolidPattern));
        break;
    case SIGN_TASK_FINISH:
    case SIGN_ITEM_FINISH:
        // A negative result means failure and shows the error prefix with the message in red; zero
        // and positive results both count as done.
        if (result >= 0) {
            setText(StateColumn, QStringLiteral("完成"));
            setForeground(StateColumn, QBrush(Qt::black, Qt::SolidPattern));
        } else {
            setText(StateColumn, QStringLiteral("错误：") + message);
            setForeground(StateColumn, QBrush(Qt::red, Qt::SolidPattern));
        }
        break;
    // Other record types leave the status as it was.
    default:
        break;
    }
}
