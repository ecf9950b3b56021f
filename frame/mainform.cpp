/*
 * Gives every tool window its shared frame. initMenu builds the menus and a clickable status
 * label, and a click on that label opens a new log window, just as the log action does. The split
 * and join actions go through openForm, which asks the virtual createForm for a window by class
 * name. The base createForm returns null, so nothing opens unless a derived window overrides it,
 * for example by passing the name to the factory given to setFormFactory.
 */
#include "frame/mainform.h"

#include "frame/aboutmedlg.h"
#include "frame/xclicklabel.h"
#include "frame/xlog.h"
#include "frame/xlogdialog.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace {
// UI thread only, like the windows it makes.
MainForm::FormFactory g_formFactory;
} // namespace

MainForm::MainForm(QWidget *parent)
    : QMainWindow(parent) {}

MainForm::~MainForm() = default;

void MainForm::initMenu() {
    // Each action's text is also its status tip, which shows at the left of the status bar on
    // hover.
    const auto makeAction = [this](const QString &text, void (MainForm::*slot)()) {
        auto *action = new QAction(text, this);
        action->setStatusTip(text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    actSplit = makeAction(tr("文件分割"), &MainForm::slot_atPartkit);
    actJoin = makeAction(tr("文件合并"), &MainForm::slot_atMergekit);
    actExit = makeAction(tr("退出"), &MainForm::slot_atExit);
    actLog = makeAction(tr("日志"), &MainForm::slot_atLog);
    actAbout = makeAction(tr("关于"), &MainForm::slot_atAbout);

    menuFunc = menuBar()->addMenu(tr("功能"));
    menuFunc->addAction(actSplit);
    menuFunc->addAction(actJoin);
    menuFunc->addAction(actExit);

    menuHelp = menuBar()->addMenu(tr("帮助"));
    menuHelp->addAction(actLog);
    menuHelp->addAction(actAbout);

    labStatus = new XClickLabel(statusBar());
    labStatus->setFrameStyle(0);
    labStatus->setFrameShadow(QFrame::Plain);
    labStatus->setMinimumWidth(32);
    // Status texts carry paths and messages: shown as they stand, never as markup.
    labStatus->setTextFormat(Qt::PlainText);
    connect(labStatus, &XClickLabel::sign_clicked, this, &MainForm::slot_atLog);
    // Permanent, so the status tips shown at the left never hide it.
    statusBar()->addPermanentWidget(labStatus, 0);
}

void MainForm::showMessage(const QString &text) {
    xInfo() << text;
    // Null until initMenu runs, so before that the text only reaches the log.
    if (labStatus)
        labStatus->setText(text);
}

MainForm *MainForm::createForm(const QString &) {
    return nullptr;
}

void MainForm::setFormFactory(FormFactory factory) {
    g_formFactory = std::move(factory);
}

MainForm *MainForm::fromFormFactory(const QString &name) {
    // With no factory set this gives null, and callers must handle having no window.
    return g_formFactory ? g_formFactory(name) : nullptr;
}

void MainForm::openForm(const QString &name) {
    MainForm *form = createForm(name);
    if (!form)
        return;
    // The window deletes itself when closed, so nothing here keeps a pointer to it.
    form->setAttribute(Qt::WA_DeleteOnClose, true);
    form->setVisible(true);
}

void MainForm::slot_atPartkit() {
    openForm(QStringLiteral("SheetcutForm"));
}

void MainForm::slot_atMergekit() {
    openForm(QStringLiteral("ExcelJoinForm"));
}

void MainForm::slot_atExit() {
    close();
}

void MainForm::slot_atLog() {
    // Has no parent, so each call opens another independent log window that frees itself when
    // closed.
    auto *dialog = new XLogDialog(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setVisible(true);
}

void MainForm::slot_atAbout() {
    // Made on the stack and modal: exec blocks until the dialog closes, and the dialog is
    // destroyed when the method returns.
    AboutMeDlg dialog(this);
    dialog.setModal(true);
    dialog.exec();
}
