/*
 * Checks FileTreeItem, a list row showing a file's path, size and status, and XFileListWidget, the
 * tree that holds these rows and offers a context menu that deletes or reorders them. Rows are
 * created as CountedItem, so g_deleted tells whether an operation destroyed rows or only moved
 * them; init resets it before each run. The widget's moves and deletes are driven three ways: by
 * calling the slots directly, by triggering the menu actions, and by sending a real context-menu
 * event and choosing from the popup. QSignalSpy checks which signals each path emits and which row
 * each signal carries.
 */
#include "frame/filetreeitem.h"
#include "frame/xfilelistwidget.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A single counter shared by every CountedItem: the number of rows destroyed since init last ran.
int g_deleted = 0;

// A row that counts its own deletion.
class CountedItem : public FileTreeItem {
public:
    using FileTreeItem::FileTreeItem;
    // Runs however the row is destroyed, whether by a delete or by the tree that owns it.
    ~CountedItem() override { ++g_deleted; }
};

// Column 0 of each top-level row, top to bottom, so the row order can be compared as one list.
QStringList rowNames(const QTreeWidget &list) {
    QStringList names;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        names << list.topLevelItem(i)->text(0);
    return names;
}

// A list of n rows named "r0".."r(n-1)".
void fillRows(QTreeWidget &list, int n) {
    // Rows are added at the end, so row i is named r<i> until something moves it.
    for (int i = 0; i < n; ++i) {
        auto *item = new CountedItem;
        item->setText(0, u"r"_s + QString::number(i));
        list.addTopLevelItem(item);
    }
}

// Builds an expected order from indices; for example {1, 0, 2} gives r1, r0, r2.
QStringList names(std::initializer_list<int> indices) {
    QStringList out;
    for (int i : indices)
        out << u"r"_s + QString::number(i);
    return out;
}

// Returns the first action whose text matches exactly, or null. Separators have empty text, so
// they never match a non-empty name.
QAction *actionByText(QMenu *menu, const QString &text) {
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

class TestFileList : public QObject {
    Q_OBJECT
private slots:
    // QTest calls init before every test function and before each of its data rows, so every count
    // starts at zero.
    void init() { g_deleted = 0; }

    void itemConstruction();
    void setFile_data();
    void setFile();
    void setState_data();
    void setState();

    void menuLayout();
    void moves_data();
    void moves();
    void actionsRunSlots();
    void deleteSelected_data();
    void deleteSelected();
    void deleteAll_data();
    void deleteAll();
    void contextMenuOnlyOverRow_data();
    void contextMenuOnlyOverRow();
    void contextMenuChoiceRunsSlot();
};

// A row created with a tree as parent becomes that tree's top-level item; a row created without
// one stays detached. Both keep the default item type and start with an empty file path.
void TestFileList::itemConstruction() {
    QTreeWidget view;
    auto *item = new FileTreeItem(&view);
    QCOMPARE(view.topLevelItemCount(), 1);
    QCOMPARE(view.topLevelItem(0), item);
    QCOMPARE(item->type(), int(QTreeWidgetItem::Type));
    QVERIFY(item->fileInfo.filePath().isEmpty());

    FileTreeItem loose;
    QCOMPARE(loose.treeWidget(), nullptr);
    QCOMPARE(loose.type(), int(QTreeWidgetItem::Type));
}

// Each row names a file relative to a fresh temporary folder, or relative to the working folder
// when the name has the prefix CWD:. expected is the cleaned form that the row should display.
void TestFileList::setFile_data() {
    QTest::addColumn<QString>("given");    // relative to a fresh folder, or "CWD:" + name
    QTest::addColumn<QString>("expected"); // the same form
    QTest::addColumn<int>("size");         // bytes written first, -1 for no file
    QTest::newRow("absolute") << u"book.xlsx"_s << u"book.xlsx"_s << 1234;
    QTest::newRow("empty file") << u"empty.xls"_s << u"empty.xls"_s << 0;
    QTest::newRow("missing file") << u"gone.xls"_s << u"gone.xls"_s << -1;
    QTest::newRow("dot segments") << u"sub/../b.xls"_s << u"b.xls"_s << 7;
    QTest::newRow("Chinese name") << u"数据/工作簿 一.xlsx"_s << u"数据/工作簿 一.xlsx"_s << 3;
    QTest::newRow("relative to the working folder") << u"CWD:rel.xls"_s << u"CWD:rel.xls"_s << 5;
}

void TestFileList::setFile() {
    QFETCH(QString, given);
    QFETCH(QString, expected);
    QFETCH(int, size);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(u"sub"_s));
    QVERIFY(QDir(dir.path()).mkpath(u"数据"_s));
    const QString cwd = QDir::currentPath();
    // Makes either form absolute; for example CWD:rel.xls becomes the working folder, a slash and
    // rel.xls.
    auto resolve = [&](const QString &p) {
        return p.startsWith(u"CWD:"_s) ? cwd + u'/' + p.mid(4) : dir.filePath(p);
    };
    // The file is written at the expected path. For sub/../b.xls this is b.xls directly in the
    // temporary folder, which the given path reaches only through its dot segments.
    const QString target = resolve(expected);
    if (size >= 0) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(QByteArray(size, 'x')), qint64(size));
    }
    // A CWD: row passes just the bare relative name, so setFile has to resolve it against the
    // working folder itself.
    const QString input = given.startsWith(u"CWD:"_s) ? given.mid(4) : dir.filePath(given);

    FileTreeItem item;
    // A failed state is set first, so the test can see setFile clear the status text and set its
    // colour back to black.
    item.setState(10002, -1, u"old"_s);
    item.setFile(QFileInfo(input));
    // The displayed path is cleaned and uses native separators; sub/../b.xls is shown as the
    // folder plus b.xls, with the platform's separator.
    QCOMPARE(item.text(0), QDir::toNativeSeparators(QDir::cleanPath(target)));
    QCOMPARE(item.toolTip(0), item.text(0));
    QVERIFY(!item.text(0).contains(QDir::separator() == u'/' ? u'\\' : u'/'));
    // A missing file (size -1) shows size 0, the same as an empty file, because qMax raises -1 to
    // 0.
    QCOMPARE(item.text(1), QString::number(qMax(size, 0)));
    QCOMPARE(item.text(2), QString());
    QCOMPARE(item.foreground(2), QBrush(Qt::black, Qt::SolidPattern));
    QCOMPARE(item.fileInfo.absoluteFilePath(), QDir::cleanPath(target));
    // A file in the working folder is removed by hand; files in the temporary folder are removed
    // along with it.
    if (size >= 0)
        QFile::remove(target);
}

// Each row gives an event type, a result and a message, plus the status text and colour expected
// in column 2. A negative result does not always produce an error: the second row keeps the start
// text with result -5. Unknown types leave the red status untouched.
void TestFileList::setState_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    // Each row starts from the status "before" in red.
    QTest::newRow("task started") << 10001 << 0 << u"m"_s << u"开始..."_s << QColor(Qt::black);
    QTest::newRow("item started, failed result")
        << 10003 << -5 << u"m"_s << u"开始..."_s << QColor(Qt::black);
    QTest::newRow("item finished") << 10004 << 0 << QString() << u"完成"_s << QColor(Qt::black);
    QTest::newRow("task finished, positive")
        << 10002 << 3 << u"ignored"_s << u"完成"_s << QColor(Qt::black);
    QTest::newRow("task finished, failed")
        << 10002 << -1 << u"无法启动"_s << u"错误：无法启动"_s << QColor(Qt::red);
    QTest::newRow("item finished, failed, no message")
        << 10004 << -2 << QString() << u"错误："_s << QColor(Qt::red);
    QTest::newRow("unknown type") << 12345 << 0 << u"m"_s << u"before"_s << QColor(Qt::red);
    QTest::newRow("zero type") << 0 << -1 << u"m"_s << u"before"_s << QColor(Qt::red);
}

void TestFileList::setState() {
    QFETCH(int, type);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    FileTreeItem item;
    item.setFile(QFileInfo(u"/nowhere/x.xls"_s));
    item.setText(0, u"path"_s);
    item.setText(2, u"before"_s);
    item.setForeground(2, QBrush(Qt::red, Qt::SolidPattern));
    // The row has been given a file that does not exist, so column 1 must stay at 0 after the
    // state change.
    item.setState(type, result, message);
    QCOMPARE(item.text(2), text);
    QCOMPARE(item.foreground(2), QBrush(colour, Qt::SolidPattern));
    QCOMPARE(item.text(0), u"path"_s); // only the status column changes
    QCOMPARE(item.text(1), u"0"_s);
}

void TestFileList::menuLayout() {
    XFileListWidget list;
    QMenu *menu = list.contextMenu();
    QVERIFY(menu);
    // The menu is a child of the list, so it is destroyed along with it.
    QCOMPARE(menu->parent(), &list);
    const QList<QAction *> actions = menu->actions();
    // Seven entries: two delete actions, a separator at index 2, then four move actions. Each
    // action's status tip equals its text.
    QCOMPARE(actions.size(), 7);
    const QStringList texts{u"删除选择项"_s, u"清空"_s, QString(), u"置顶"_s,
                            u"上移"_s,       u"下移"_s, u"置底"_s};
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions[i]->isSeparator(), i == 2);
        if (i == 2)
            continue;
        QCOMPARE(actions[i]->text(), texts[i]);
        QCOMPARE(actions[i]->statusTip(), texts[i]);
        QCOMPARE(actions[i]->parent(), &list);
    }
}

// Every slot is tried with one row, with no current row and on an empty list; none of these move
// anything. The named rows after that cover moves at both ends and in the middle.
void TestFileList::moves_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current"); // -1: no current row
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<bool>("moved");

    const QStringList five = names({0, 1, 2, 3, 4});
    for (const char *slot : {"slot_atTop", "slot_atUp", "slot_atDown", "slot_atBottom"}) {
        const QString s = QString::fromLatin1(slot);
        QTest::addRow("%s, one row", slot) << 1 << 0 << s << names({0}) << false;
        QTest::addRow("%s, no current row", slot) << 5 << -1 << s << five << false;
        QTest::addRow("%s, empty list", slot) << 0 << -1 << s << QStringList() << false;
    }
    // When a move would not change the order, moved is false and no move signal is expected.
    QTest::newRow("top of first") << 5 << 0 << u"slot_atTop"_s << five << false;
    QTest::newRow("up of first") << 5 << 0 << u"slot_atUp"_s << five << false;
    QTest::newRow("down of last") << 5 << 4 << u"slot_atDown"_s << five << false;
    QTest::newRow("bottom of last") << 5 << 4 << u"slot_atBottom"_s << five << false;
    // For example, moving the second row to the top: r1 goes to index 0 and r0 shifts down one
    // place.
    QTest::newRow("top of second") << 5 << 1 << u"slot_atTop"_s << names({1, 0, 2, 3, 4}) << true;
    QTest::newRow("bottom of second")
        << 5 << 1 << u"slot_atBottom"_s << names({0, 2, 3, 4, 1}) << true;
    QTest::newRow("top of last") << 5 << 4 << u"slot_atTop"_s << names({4, 0, 1, 2, 3}) << true;
    QTest::newRow("bottom of first")
        << 5 << 0 << u"slot_atBottom"_s << names({1, 2, 3, 4, 0}) << true;
    QTest::newRow("up of third") << 5 << 2 << u"slot_atUp"_s << names({0, 2, 1, 3, 4}) << true;
    QTest::newRow("up of last") << 5 << 4 << u"slot_atUp"_s << names({0, 1, 2, 4, 3}) << true;
    QTest::newRow("down of first") << 5 << 0 << u"slot_atDown"_s << names({1, 0, 2, 3, 4}) << true;
    QTest::newRow("down of fourth") << 5 << 3 << u"slot_atDown"_s << names({0, 1, 2, 4, 3}) << true;
    QTest::newRow("up of second of two") << 2 << 1 << u"slot_atUp"_s << names({1, 0}) << true;
}

void TestFileList::moves() {
    QFETCH(int, rows);
    QFETCH(int, current);
    QFETCH(QString, slot);
    QFETCH(QStringList, order);
    QFETCH(bool, moved);

    XFileListWidget list;
    // Extended selection lets all rows be selected at once, so the test can see a move reduce the
    // selection to the moved row alone.
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    fillRows(list, rows);
    QTreeWidgetItem *item = current >= 0 ? list.topLevelItem(current) : nullptr;
    if (item) {
        list.setCurrentItem(item);
        // Other rows selected too: a move leaves only the moved row selected.
        for (int i = 0; i < rows; ++i)
            list.topLevelItem(i)->setSelected(true);
    } else {
        // Confirms that the no-current-row cases really start with no current item.
        QCOMPARE(list.currentItem(), nullptr);
    }

    QSignalSpy top(&list, &XFileListWidget::sign_atTop);
    QSignalSpy up(&list, &XFileListWidget::sign_atUp);
    QSignalSpy down(&list, &XFileListWidget::sign_atDown);
    QSignalSpy bottom(&list, &XFileListWidget::sign_atBottom);
    QSignalSpy delSel(&list, &XFileListWidget::sign_atDelSel);
    QSignalSpy delAll(&list, &XFileListWidget::sign_atDelAll);
    // Maps each slot name to the spy for the signal it should emit, so one loop can check that
    // only the matching signal fired.
    const QMap<QString, QSignalSpy *> spies{{u"slot_atTop"_s, &top},
                                            {u"slot_atUp"_s, &up},
                                            {u"slot_atDown"_s, &down},
                                            {u"slot_atBottom"_s, &bottom}};

    // The slot is called by name, so the data's slot names must match the widget's slots exactly;
    // the direct connection makes it run before this call returns.
    QVERIFY(QMetaObject::invokeMethod(&list, slot.toLatin1().constData(), Qt::DirectConnection));

    QCOMPARE(rowNames(list), order);
    QCOMPARE(g_deleted, 0); // a move keeps the row object
    for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
        const bool expected = moved && it.key() == slot;
        QCOMPARE(it.value()->size(), expected ? 1 : 0);
        if (expected)
            QCOMPARE(it.value()->at(0).at(0).value<QTreeWidgetItem *>(), item);
    }
    // Moves never emit either delete signal.
    QCOMPARE(delSel.size() + delAll.size(), 0);
    if (moved) {
        QCOMPARE(list.currentItem(), item);
        QCOMPARE(list.selectedItems(), QList<QTreeWidgetItem *>{item});
    }
}

void TestFileList::actionsRunSlots() {
    XFileListWidget list;
    fillRows(list, 3);
    QMenu *menu = list.contextMenu();
    list.setCurrentItem(list.topLevelItem(0));

    // With r0 current, each action is triggered in turn: to the bottom gives r1 r2 r0, up one
    // gives r1 r0 r2, to the top gives r0 r1 r2, and down one gives r1 r0 r2.
    actionByText(menu, u"置底"_s)->trigger();
    QCOMPARE(rowNames(list), names({1, 2, 0}));
    actionByText(menu, u"上移"_s)->trigger();
    QCOMPARE(rowNames(list), names({1, 0, 2}));
    actionByText(menu, u"置顶"_s)->trigger();
    QCOMPARE(rowNames(list), names({0, 1, 2}));
    actionByText(menu, u"下移"_s)->trigger();
    QCOMPARE(rowNames(list), names({1, 0, 2}));

    // The selection is cleared first, so only the last row, r2, is deleted; g_deleted shows its
    // object was destroyed.
    list.clearSelection();
    list.topLevelItem(2)->setSelected(true);
    actionByText(menu, u"删除选择项"_s)->trigger();
    QCOMPARE(rowNames(list), names({1, 0}));
    QCOMPARE(g_deleted, 1);

    QSignalSpy delAll(&list, &XFileListWidget::sign_atDelAll);
    // Clearing deletes the two remaining rows, which brings the count to three, and emits
    // sign_atDelAll once.
    actionByText(menu, u"清空"_s)->trigger();
    QCOMPARE(list.topLevelItemCount(), 0);
    QCOMPARE(g_deleted, 3);
    QCOMPARE(delAll.size(), 1);
}

void TestFileList::deleteSelected_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("nothing selected") << QList<int>{} << names({0, 1, 2, 3, 4, 5});
    QTest::newRow("three apart") << QList<int>{4, 0, 2} << names({1, 3, 5});
    QTest::newRow("neighbours") << QList<int>{1, 2, 3} << names({0, 4, 5});
    QTest::newRow("last only") << QList<int>{5} << names({0, 1, 2, 3, 4});
    QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4, 5} << QStringList();
}

void TestFileList::deleteSelected() {
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, left);
    XFileListWidget list;
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    fillRows(list, 6);
    // Row 0 becomes current without being selected, so only the listed rows are selected.
    list.setCurrentItem(list.topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    // Sorting puts the rows in list order, which is the order of the expected sign_atDelSel
    // emissions, one per row; for example {4, 0, 2} expects r0, r2, r4.
    QList<int> sorted = selected;
    std::sort(sorted.begin(), sorted.end());
    QList<quintptr> expected; // the rows in list order, as pointers only
    for (int i : sorted) {
        list.topLevelItem(i)->setSelected(true);
        expected << quintptr(list.topLevelItem(i));
    }
    QSignalSpy spy(&list, &XFileListWidget::sign_atDelSel);
    QSignalSpy others(&list, &XFileListWidget::sign_atDelAll);

    list.slot_atDelSel();

    QCOMPARE(rowNames(list), left);
    QCOMPARE(g_deleted, int(selected.size()));
    // Pointers are compared as plain integers because the rows are already deleted when this check
    // runs.
    QList<quintptr> emitted;
    for (const QList<QVariant> &args : spy)
        emitted << quintptr(args.at(0).value<QTreeWidgetItem *>());
    QCOMPARE(emitted, expected);
    // Deleting a selection never emits sign_atDelAll, even when every row is selected.
    QCOMPARE(others.size(), 0);
}

void TestFileList::deleteAll_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("three rows") << 3;
    QTest::newRow("empty list") << 0;
}

void TestFileList::deleteAll() {
    QFETCH(int, rows);
    XFileListWidget list;
    fillRows(list, rows);
    QSignalSpy spy(&list, &XFileListWidget::sign_atDelAll);
    // sign_atDelAll is emitted once even when the list is empty.
    list.slot_atDelAll();
    QCOMPARE(list.topLevelItemCount(), 0);
    QCOMPARE(g_deleted, rows);
    QCOMPARE(spy.size(), 1);
}

void TestFileList::contextMenuOnlyOverRow_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("opens");
    QTest::newRow("over the first row") << 3 << u"first"_s << true;
    QTest::newRow("over the last row") << 3 << u"last"_s << true;
    QTest::newRow("below the last row") << 3 << u"below"_s << false;
    QTest::newRow("empty list") << 0 << u"top"_s << false;
}

void TestFileList::contextMenuOnlyOverRow() {
    QFETCH(int, rows);
    QFETCH(QString, where);
    QFETCH(bool, opens);
    XFileListWidget list;
    fillRows(list, rows);
    // Sized and shown so that item rectangles are real and a point 30 pixels below the last of
    // three rows is still inside the viewport.
    list.resize(400, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    QMenu *menu = list.contextMenu();
    int shown = 0;
    QWidget *popup = nullptr;
    // Whenever the menu runs, close it from inside its own loop.
    connect(menu, &QMenu::aboutToShow, menu, [&] {
        ++shown;
        // The close is deferred with a zero-delay timer so that it runs inside the menu's own
        // event loop, while the menu is the active popup that gets recorded here.
        QTimer::singleShot(0, menu, [&] {
            popup = QApplication::activePopupWidget();
            menu->close();
        });
    });

    // This default point is used for the empty list; for "below", the point is 30 pixels under the
    // last row's rectangle.
    QPoint pos(10, 5);
    if (where == u"first")
        pos = list.visualItemRect(list.topLevelItem(0)).center();
    else if (where == u"last")
        pos = list.visualItemRect(list.topLevelItem(rows - 1)).center();
    else if (where == u"below")
        pos = QPoint(10, list.visualItemRect(list.topLevelItem(rows - 1)).bottom() + 30);
    // Every test point lies inside the viewport, so a menu that does not open means the widget
    // refused it, not that the event missed.
    QVERIFY(list.viewport()->rect().contains(pos));
    // Whether a row lies under the point must equal opens: the menu is shown only over a row.
    QCOMPARE(list.itemAt(pos) != nullptr, opens);

    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list.viewport()->mapToGlobal(pos));
    // Sent to the viewport, which is where the item view receives context-menu events. The checks
    // below rely on the menu having opened and closed within this call.
    QApplication::sendEvent(list.viewport(), &event);
    QCOMPARE(shown, opens ? 1 : 0);
    QCOMPARE(popup, opens ? menu : nullptr);
    QVERIFY(!menu->isVisible());
    // The event is left unaccepted whether or not the menu opened.
    QVERIFY(!event.isAccepted());
    QCOMPARE(list.topLevelItemCount(), rows); // closing without a choice changes nothing
}

void TestFileList::contextMenuChoiceRunsSlot() {
    XFileListWidget list;
    fillRows(list, 3);
    list.resize(400, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Row 0 is current, so choosing the down action moves r0 to index 1.
    list.setCurrentItem(list.topLevelItem(0));

    QMenu *menu = list.contextMenu();
    QAction *down = actionByText(menu, u"下移"_s);
    connect(menu, &QMenu::aboutToShow, menu, [&] {
        QTimer::singleShot(0, menu, [&] {
            // Inside the menu's loop, the down action is made active and Return chooses it; the
            // close afterwards only acts if the menu is still showing.
            menu->setActiveAction(down);
            QTest::keyClick(menu, Qt::Key_Return);
            if (menu->isVisible())
                menu->close();
        });
    });
    QSignalSpy spy(&list, &XFileListWidget::sign_atDown);
    // The menu is opened over row 0, the same row that is current.
    const QPoint pos = list.visualItemRect(list.topLevelItem(0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list.viewport(), &event);
    // The chosen action has run before the event returned.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(rowNames(list), names({1, 0, 2}));
}

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
