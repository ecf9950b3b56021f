/*
 * Drives the main window frame through ToolForm, a subclass that builds its central widget first
 * and then calls initMenu, the same order the tool windows use. Each test starts with a freshly
 * emptied log store from init(). cleanup() closes every visible window and flushes deferred
 * deletes before it releases the store, so delete-on-close windows are gone before the next test
 * begins. Tests find actions by their visible text and find log dialogs among the visible
 * top-level widgets. Qt messages reach the store through the handler installed once in
 * initTestCase().
 */
#include "config/settingsnames.h"
#include "frame/aboutmedlg.h"
#include "frame/mainform.h"
#include "frame/xclicklabel.h"
#include "frame/xlog.h"
#include "frame/xlogdialog.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A tool window as the real ones are built: own widgets, then the frame's menus.
class ToolForm : public MainForm {
public:
    // makesForms picks which createForm runs: false keeps the frame's own version, true records
    // each requested name and builds a real window, so the tests can count menu actions.
    explicit ToolForm(bool makesForms)
        : makesForms(makesForms) {
        setCentralWidget(new QWidget(this));
    }

    MainForm *createForm(const QString &name) override {
        if (!makesForms)
            return MainForm::createForm(name);
        requested << name;
        auto *form = new ToolForm(true);
        form->setObjectName(name);
        // The new window is neither shown nor marked delete-on-close here, yet openFormsFromMenu
        // finds it both visible and marked, so the frame does both after createForm returns.
        form->initMenu();
        // Kept through QPointer, so a window that was closed and deleted reads as null instead of
        // dangling.
        made << form;
        return form;
    }

    // Every field, in declaration order.
    QList<QObject *> fields() const {
        // Read straight from the frame's members, so callers see null before initMenu and the
        // created objects after it.
        return {menuFunc, actSplit, actJoin, actExit, menuHelp, actLog, actAbout, labStatus};
    }
    XClickLabel *label() const { return labStatus; }

    bool makesForms;
    QStringList requested;
    QList<QPointer<MainForm>> made;
};

// Searches every QAction below the window, menu actions included, by their visible text and
// returns the first match. It returns nullptr when none matches, so a call chained with
// ->trigger() needs the text to exist.
QAction *actionNamed(QWidget *window, const QString &text) {
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Only visible dialogs count, so closed ones that are still waiting for a deferred delete are left
// out.
QList<XLogDialog *> logWindows() {
    QList<XLogDialog *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<XLogDialog *>(w); dialog && dialog->isVisible())
            found << dialog;
    }
    return found;
}

void flushDeletes() {
    // Runs pending deleteLater requests now, without entering an event loop, so delete-on-close
    // windows are destroyed before a QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fieldsNullUntilInitMenu();
    void menusAndActions();
    void statusLabelPlacement();
    void statusTipLeavesLabel();
    void openFormsFromMenu_data();
    void openFormsFromMenu();
    void baseCreateFormOpensNothing();
    void formFactoryByName();
    void exitClosesOnlyThisWindow();
    void logActionOpensIndependentWindows();
    void labelClicks_data();
    void labelClicks();
    void showMessageLogsAndShows_data();
    void showMessageLogsAndShows();
    void aboutIsModalAndGone();
};

void TestMainForm::initTestCase() {
    setSettingsNames();
    // Installed once for the whole run, so showMessage and Qt warnings go to whichever store
    // init() last made.
    qInstallMessageHandler(logMessageHandler);
}

void TestMainForm::init() {
    // Every test starts from an empty store, so its counts of logged lines begin at zero.
    XLogStore::create(1);
}

void TestMainForm::cleanup() {
    // Closing comes before the store is released: delete-on-close windows are destroyed by
    // flushDeletes, and only then is the store let go.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isWindow() && w->isVisible())
            w->close();
    }
    flushDeletes();
    XLogStore::release();
}

void TestMainForm::fieldsNullUntilInitMenu() {
    ToolForm form(false);
    for (QObject *field : form.fields())
        QVERIFY(field == nullptr);
    form.initMenu();
    for (QObject *field : form.fields()) {
        QVERIFY(field != nullptr);
        // Children of the window, so they go with it.
        QObject *up = field->parent();
        // Walks up the ownership chain because the label and the actions may sit under the status
        // bar or a menu rather than directly under the window.
        while (up && up != &form)
            up = up->parent();
        QCOMPARE(up, &form);
    }
}

void TestMainForm::menusAndActions() {
    ToolForm form(false);
    form.initMenu();
    const QList<QAction *> menus = form.menuBar()->actions();
    // There are exactly two top-level menus: the function menu first, then the help menu.
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("功能"));
    QCOMPARE(menus[1]->text(), QStringLiteral("帮助"));

    const QStringList funcTexts = {QStringLiteral("文件分割"), QStringLiteral("文件合并"),
                                   QStringLiteral("退出")};
    const QStringList helpTexts = {QStringLiteral("日志"), QStringLiteral("关于")};
    const QList<QPair<QMenu *, QStringList>> expected = {{menus[0]->menu(), funcTexts},
                                                         {menus[1]->menu(), helpTexts}};
    for (const auto &[menu, texts] : expected) {
        QVERIFY(menu);
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(actions[i]->text(), texts[i]);
            // The status tip equals the text, and the status bar shows that tip on hover, as
            // statusTipLeavesLabel checks.
            QCOMPARE(actions[i]->statusTip(), texts[i]);
            // Each action is owned by the window itself, not by its menu.
            QCOMPARE(actions[i]->parent(), &form);
            QVERIFY(actions[i]->shortcut().isEmpty());
            QVERIFY(actions[i]->icon().isNull());
            QVERIFY(!actions[i]->isCheckable());
        }
    }
}

void TestMainForm::statusLabelPlacement() {
    ToolForm form(false);
    form.initMenu();
    // Shown so that the status bar lays out its widgets; the visibility and geometry checks below
    // depend on that.
    form.show();
    XClickLabel *label = form.label();
    QCOMPARE(label->parentWidget(), form.statusBar());
    QCOMPARE(label->frameShape(), QFrame::NoFrame);
    QCOMPARE(label->frameShadow(), QFrame::Plain);
    QCOMPARE(label->minimumWidth(), 32);
    QVERIFY(label->isVisible());
    // Permanent widgets sit at the right end of the bar.
    QVERIFY(label->geometry().right() > form.statusBar()->width() / 2);
}

void TestMainForm::statusTipLeavesLabel() {
    ToolForm form(false);
    form.initMenu();
    form.show();
    form.showMessage(QStringLiteral("完成分割。"));
    QAction *split = actionNamed(&form, QStringLiteral("文件分割"));
    QVERIFY(split);
    // The tip goes to the status bar's temporary message area. The label is a permanent widget, so
    // it keeps the earlier message and stays visible.
    split->showStatusText(&form);
    QCOMPARE(form.statusBar()->currentMessage(), QStringLiteral("文件分割"));
    QCOMPARE(form.label()->text(), QStringLiteral("完成分割。"));
    QVERIFY(form.label()->isVisible());
}

void TestMainForm::openFormsFromMenu_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::newRow("split") << "文件分割"
                           << "SheetcutForm";
    QTest::newRow("join") << "文件合并"
                          << "ExcelJoinForm";
}

void TestMainForm::openFormsFromMenu() {
    QFETCH(QString, action);
    QFETCH(QString, name);
    auto *form = new ToolForm(true);
    // Deleted on close, so the QPointer guard can later show that the window is gone.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowTitle(QStringLiteral("原窗口"));
    form->initMenu();
    form->show();
    form->showMessage(QStringLiteral("状态"));
    // Taken before the actions run, to show that they leave the window's geometry alone.
    const QRect geometry = form->geometry();
    QPointer<ToolForm> guard(form);

    for (int round = 1; round <= 2; ++round) {
        // Each trigger must create a new window, so requested grows to 1 and then to 2, and
        // made.last() refers to the newest one.
        actionNamed(form, action)->trigger();
        QCOMPARE(form->requested.size(), round);
        QCOMPARE(form->requested.last(), name);
        MainForm *made = form->made.last();
        QVERIFY(made);
        QVERIFY(made->isVisible());
        QVERIFY(made->isWindow());
        QVERIFY(made->parent() == nullptr);
        QVERIFY(made->testAttribute(Qt::WA_DeleteOnClose));
    }
    // The window the action was chosen in stays open and unchanged.
    QVERIFY(guard);
    QVERIFY(form->isVisible());
    QCOMPARE(form->windowTitle(), QStringLiteral("原窗口"));
    QCOMPARE(form->geometry(), geometry);
    QCOMPARE(form->label()->text(), QStringLiteral("状态"));
    QCOMPARE(form->menuBar()->actions().size(), 2);

    // The new windows do not go with it.
    const auto made = form->made;
    // Closing and flushing deletes this window. The windows it made have no parent, so they
    // outlive it.
    form->close();
    flushDeletes();
    QVERIFY(!guard);
    for (const QPointer<MainForm> &w : made) {
        QVERIFY(w);
        QVERIFY(w->isVisible());
    }
}

void TestMainForm::baseCreateFormOpensNothing() {
    ToolForm form(false);
    form.initMenu();
    form.show();
    // The base createForm yields nullptr, and the window count taken next shows that the menu
    // actions then open nothing.
    QCOMPARE(form.createForm(QStringLiteral("SheetcutForm")), nullptr);
    const int before = QApplication::topLevelWidgets().size();
    actionNamed(&form, QStringLiteral("文件分割"))->trigger();
    actionNamed(&form, QStringLiteral("文件合并"))->trigger();
    QCOMPARE(QApplication::topLevelWidgets().size(), before);
    QVERIFY(form.isVisible());
}

// The factory start-up hands over makes the window for the name asked, and
// only through the tool windows' createForm, not the base one.
void TestMainForm::formFactoryByName() {
    // With no factory set, the call yields nullptr.
    QCOMPARE(MainForm::fromFormFactory(QStringLiteral("SheetcutForm")), nullptr);

    QStringList asked;
    // The lambda captures asked by reference and stays installed until setFormFactory({}) below,
    // so it must be cleared before this test returns.
    MainForm::setFormFactory([&asked](const QString &name) -> MainForm * {
        asked << name;
        auto *form = new ToolForm(false);
        form->setObjectName(name);
        return form;
    });
    // unique_ptr owns the window, since it has no parent and is never shown or closed.
    std::unique_ptr<MainForm> made(MainForm::fromFormFactory(QStringLiteral("ExcelJoinForm")));
    QVERIFY(made);
    QCOMPARE(made->objectName(), QStringLiteral("ExcelJoinForm"));
    QCOMPARE(asked, QStringList{QStringLiteral("ExcelJoinForm")});

    ToolForm base(false);
    base.initMenu();
    base.show();
    QCOMPARE(base.createForm(QStringLiteral("SheetcutForm")), nullptr);
    actionNamed(&base, QStringLiteral("文件合并"))->trigger();
    // Still 1: a trigger on a window that uses the base createForm never reaches the factory.
    QCOMPARE(asked.size(), 1);

    MainForm::setFormFactory({});
    QCOMPARE(MainForm::fromFormFactory(QStringLiteral("SheetcutForm")), nullptr);
}

void TestMainForm::exitClosesOnlyThisWindow() {
    auto *first = new ToolForm(true);
    first->setAttribute(Qt::WA_DeleteOnClose);
    first->initMenu();
    first->show();
    actionNamed(first, QStringLiteral("文件合并"))->trigger();
    QPointer<MainForm> second = first->made.last();
    QPointer<ToolForm> guard(first);

    // Exit closes only its own window, which flushDeletes then destroys because it is
    // delete-on-close. The window it opened stays visible.
    actionNamed(first, QStringLiteral("退出"))->trigger();
    flushDeletes();
    QVERIFY(!guard);
    QVERIFY(second);
    QVERIFY(second->isVisible());
}

void TestMainForm::logActionOpensIndependentWindows() {
    auto *form = new ToolForm(false);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->initMenu();
    form->show();
    QAction *log = actionNamed(form, QStringLiteral("日志"));
    // Two triggers must give two distinct dialogs, not one dialog reused.
    log->trigger();
    log->trigger();
    QList<XLogDialog *> logs = logWindows();
    QCOMPARE(logs.size(), 2);
    QVERIFY(logs[0] != logs[1]);
    for (XLogDialog *dialog : logs) {
        QVERIFY(dialog->parent() == nullptr);
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!dialog->isModal());
    }
    // The guards are taken before the form closes, so a dialog destroyed along with it would read
    // as null.
    QList<QPointer<XLogDialog>> guards(logs.begin(), logs.end());
    form->close();
    flushDeletes();
    for (const QPointer<XLogDialog> &dialog : guards) {
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
    }
}

void TestMainForm::labelClicks_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("opened");
    // Only the left button emits sign_clicked and opens a log window. The test sends a press
    // alone, so the signal is expected on press.
    QTest::newRow("left") << Qt::LeftButton << 1;
    QTest::newRow("right") << Qt::RightButton << 0;
    QTest::newRow("middle") << Qt::MiddleButton << 0;
}

void TestMainForm::labelClicks() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, opened);
    ToolForm form(false);
    form.initMenu();
    form.show();
    form.showMessage(QStringLiteral("点我"));
    QSignalSpy clicked(form.label(), &XClickLabel::sign_clicked);
    QTest::mousePress(form.label(), button);
    QCOMPARE(clicked.size(), opened);
    QCOMPARE(logWindows().size(), opened);
}

void TestMainForm::showMessageLogsAndShows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("status") << "开始分割..."
                            << "\"开始分割...\" ";
    QTest::newRow("quotes") << "错误：\"a\""
                            << "\"错误：\"a\"\" ";
    QTest::newRow("empty") << ""
                           << "\"\" ";
    // Markup and entities are not escaped in the log either.
    QTest::newRow("looks like markup") << "错误：<b>表</b> &amp;"
                                       << "\"错误：<b>表</b> &amp;\" ";
}

void TestMainForm::showMessageLogsAndShows() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    ToolForm form(false);
    form.initMenu();
    form.showMessage(QStringLiteral("之前"));
    // Creating the store again empties it, so the line logged for the earlier message is gone and
    // only one line remains.
    XLogStore::create(1);
    form.showMessage(text);
    QCOMPARE(form.label()->text(), text);
    // Shown as it stands, not read as markup: the label is as wide as the text.
    QVERIFY(form.label()->sizeHint().width() >=
            form.label()->fontMetrics().horizontalAdvance(text));
    const QStringList lines = XLogStore::get()->snapshot();
    QCOMPARE(lines.size(), 1);
    // Each stored line starts with a 19-character "yyyy-MM-dd hh:mm:ss" stamp and a space, so
    // mid(20) starts at the type letter. For the empty row, the rest is i, a space, two quotes and
    // a space.
    QCOMPARE(lines.first().mid(20), QStringLiteral("i ") + message);
}

void TestMainForm::aboutIsModalAndGone() {
    ToolForm form(false);
    form.initMenu();
    form.show();
    form.showMessage(QStringLiteral("不变"));
    // Seen from inside the dialog's own loop; the dialog is closed in every case,
    // so a failed check cannot leave the test waiting.
    QPointer<AboutMeDlg> dialog;
    QWidget *parent = nullptr;
    bool modal = false;
    Qt::WindowModality modality = Qt::NonModal;
    int logsOpenedWhileBlocked = -1;
    // The zero timer fires inside the event loop that the About dialog runs, because trigger does
    // not return until the dialog closes. That blocking is also what keeps the locals captured by
    // reference valid.
    QTimer::singleShot(0, this, [&] {
        QWidget *active = QApplication::activeModalWidget();
        dialog = qobject_cast<AboutMeDlg *>(active);
        if (dialog) {
            parent = dialog->parentWidget();
            modal = dialog->isModal();
            modality = dialog->windowModality();
            // A press on the window's status label is blocked: no log window.
            const QPoint at = form.label()->mapTo(&form, form.label()->rect().center());
            QTest::mousePress(form.windowHandle(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, at);
            logsOpenedWhileBlocked = int(logWindows().size());
        }
        // Closes whatever modal widget is active, even one that is not an AboutMeDlg.
        if (active)
            active->close();
    });
    actionNamed(&form, QStringLiteral("关于"))->trigger();
    QVERIFY(dialog.isNull()); // destroyed when the slot returned
    QCOMPARE(parent, &form);
    QVERIFY(modal);
    QCOMPARE(modality, Qt::ApplicationModal);
    // A value of -1 here would mean the lambda never found the dialog.
    QCOMPARE(logsOpenedWhileBlocked, 0);
    // The same press, once the dialog is gone, reaches the label.
    const QPoint at = form.label()->mapTo(&form, form.label()->rect().center());
    QTest::mousePress(form.windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, at);
    // One log window opening shows that the label now receives the press.
    QCOMPARE(logWindows().size(), 1);
    // No AboutMeDlg remains among the form's children after the dialog has closed.
    QVERIFY(form.findChildren<AboutMeDlg *>().isEmpty());
    QVERIFY(form.isVisible());
    QCOMPARE(form.label()->text(), QStringLiteral("不变"));
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
