/*
 * Lets a file list's right-click menu delete the selected rows, clear all rows, or move the
 * current row to the top, up, down or bottom. Each move takes the row out with takeCurrentRow,
 * reinserts it with putBackCurrent and then emits its signal with that row.
 */
#include "frame/xfilelistwidget.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QTreeWidgetItemIterator>

XFileListWidget::XFileListWidget(QWidget *parent)
    : QTreeWidget(parent) {
    initMenu();
}

XFileListWidget::~XFileListWidget() = default;

void XFileListWidget::initMenu() {
    auto makeAction = [this](const char *text, void (XFileListWidget::*slot)()) {
        auto *action = new QAction(tr(text), this);
        action->setStatusTip(tr(text));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    actDelSel = makeAction("删除选择项", &XFileListWidget::slot_atDelSel);
    actDelAll = makeAction("清空", &XFileListWidget::slot_atDelAll);
    actTop = makeAction("置顶", &XFileListWidget::slot_atTop);
    actUp = makeAction("上移", &XFileListWidget::slot_atUp);
    actDown = makeAction("下移", &XFileListWidget::slot_atDown);
    actBottom = makeAction("置底", &XFileListWidget::slot_atBottom);

    menu = new QMenu(this);
    menu->addAction(actDelSel);
    menu->addAction(actDelAll);
    actSeparator = menu->addSeparator();
    menu->addAction(actTop);
    menu->addAction(actUp);
    menu->addAction(actDown);
    menu->addAction(actBottom);
}

void XFileListWidget::contextMenuEvent(QContextMenuEvent *event) {
    // Only a row opens the menu, so "清空" is never reached from empty space.
    if (itemAt(event->pos()) && menu && !menu->actions().isEmpty())
        menu->exec(QCursor::pos());
    // Runs after the menu has closed, so the base class still handles the event.
    QTreeWidget::contextMenuEvent(event);
}

void XFileListWidget::slot_atDelSel() {
    QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::Selected);
    while (*it) {
        QTreeWidgetItem *item = *it;
        ++it; // step past the row before it leaves the list
        QTreeWidgetItem *taken = takeTopLevelItem(indexOfTopLevelItem(item));
        // Receivers get a row that is already out of the list, and it is deleted as soon as the
        // signal returns.
        emit sign_atDelSel(taken);
        delete taken;
    }
}

void XFileListWidget::slot_atDelAll() {
    // Clears first, so receivers of the signal see an empty list.
    clear();
    emit sign_atDelAll();
}

QTreeWidgetItem *XFileListWidget::takeCurrentRow(bool towardsTop, int &index) {
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return nullptr;
    // Moving up from index 0, or down from the last index, returns null and leaves the list as it
    // was: with three rows, up at 0 or down at 2 does nothing.
    index = indexOfTopLevelItem(item);
    // The first row goes no higher, the last no lower.
    if (towardsTop ? index <= 0 : index >= topLevelItemCount() - 1)
        return nullptr;
    return takeTopLevelItem(index);
}

void XFileListWidget::putBackCurrent(QTreeWidgetItem *item, int index) {
    // Makes the moved row current again, so a repeated move acts on the same row.
    insertTopLevelItem(index, item);
    setCurrentItem(item);
}

void XFileListWidget::slot_atTop() {
    int i = 0;
    if (QTreeWidgetItem *item = takeCurrentRow(true, i)) {
        putBackCurrent(item, 0);
        emit sign_atTop(item);
    }
}

void XFileListWidget::slot_atUp() {
    int i = 0;
    if (QTreeWidgetItem *item = takeCurrentRow(true, i)) {
        // The row is already out, so i - 1 is the slot above its old upper neighbour: a row at
        // index 3 goes back in at 2.
        putBackCurrent(item, i - 1);
        emit sign_atUp(item);
    }
}

void XFileListWidget::slot_atDown() {
    int i = 0;
    if (QTreeWidgetItem *item = takeCurrentRow(false, i)) {
        // With the row out, the row that followed it now sits at i, so i + 1 puts the row just
        // below it: a row at index 1 goes back in at 2.
        putBackCurrent(item, i + 1);
        emit sign_atDown(item);
    }
}

void XFileListWidget::slot_atBottom() {
    int i = 0;
    if (QTreeWidgetItem *item = takeCurrentRow(false, i)) {
        // Counted after the take, so this is one past the remaining rows, which is the end of the
        // list.
        putBackCurrent(item, topLevelItemCount());
        emit sign_atBottom(item);
    }
}
