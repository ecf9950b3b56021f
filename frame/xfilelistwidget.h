#pragma once

#include <QTreeWidget>

class QAction;
class QContextMenuEvent;
class QMenu;

// The join window's source list: top-level rows only, with a context menu that
// deletes rows and moves the current row. Each slot emits its signal after it
// has changed the list.
class XFileListWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit XFileListWidget(QWidget *parent = nullptr);
    ~XFileListWidget() override;

    QMenu *contextMenu() const { return menu; }

signals:
    void sign_atDelSel(QTreeWidgetItem *item);
    void sign_atDelAll();
    void sign_atTop(QTreeWidgetItem *item);
    void sign_atUp(QTreeWidgetItem *item);
    void sign_atDown(QTreeWidgetItem *item);
    void sign_atBottom(QTreeWidgetItem *item);

public slots:
    void slot_atDelSel();
    void slot_atDelAll();
    void slot_atTop();
    void slot_atUp();
    void slot_atDown();
    void slot_atBottom();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void initMenu();
    // The current row taken out at its index, unless there is none or it may
    // not move that way.
    QTreeWidgetItem *takeCurrentRow(bool towardsTop, int &index);
    void putBackCurrent(QTreeWidgetItem *item, int index);

    QMenu *menu = nullptr;
    QAction *actDelSel = nullptr;
    QAction *actDelAll = nullptr;
    QAction *actSeparator = nullptr;
    QAction *actTop = nullptr;
    QAction *actUp = nullptr;
    QAction *actDown = nullptr;
    QAction *actBottom = nullptr;
};
