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
    QTreeWidget::contextMenuEvent(event);
}

void XFileListWidget::slot_atDelSel() {
    QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::Selected);
    while (*it) {
        QTreeWidgetItem *item = *it;
        ++it; // step past the row before it leaves the list
        QTreeWidgetItem *taken = takeTopLevelItem(indexOfTopLevelItem(item));
        emit sign_atDelSel(taken);
        delete taken;
    }
}

void XFileListWidget::slot_atDelAll() {
    clear();
    emit sign_atDelAll();
}

void XFileListWidget::slot_atTop() {
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return;
    const int i = indexOfTopLevelItem(item);
    if (i <= 0)
        return;
    QTreeWidgetItem *taken = takeTopLevelItem(i);
    if (!taken)
        return;
    insertTopLevelItem(0, taken);
    setCurrentItem(taken);
    emit sign_atTop(taken);
}

void XFileListWidget::slot_atUp() {
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return;
    const int i = indexOfTopLevelItem(item);
    if (i <= 0)
        return;
    QTreeWidgetItem *taken = takeTopLevelItem(i);
    if (!taken)
        return;
    insertTopLevelItem(i - 1, taken);
    setCurrentItem(taken);
    emit sign_atUp(taken);
}

void XFileListWidget::slot_atDown() {
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return;
    const int i = indexOfTopLevelItem(item);
    if (i >= topLevelItemCount() - 1)
        return;
    QTreeWidgetItem *taken = takeTopLevelItem(i);
    if (!taken)
        return;
    insertTopLevelItem(i + 1, taken);
    setCurrentItem(taken);
    emit sign_atDown(taken);
}

void XFileListWidget::slot_atBottom() {
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return;
    const int i = indexOfTopLevelItem(item);
    if (i >= topLevelItemCount() - 1)
        return;
    QTreeWidgetItem *taken = takeTopLevelItem(i);
    if (!taken)
        return;
    addTopLevelItem(taken);
    setCurrentItem(taken);
    emit sign_atBottom(taken);
}
