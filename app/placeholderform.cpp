/*
 * A bare tool window with the title, object name and size of the join or split window it stands
 * for, an empty label as its centre, and the frame's menu. Its menus open windows through the
 * shared factory, and closing it records its name in the configuration.
 */
#include "app/placeholderform.h"

#include "app/formfactory.h"
#include "config/xcfg.h"
#include "resources/partkitresources.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLabel>

PlaceholderForm::PlaceholderForm(const QString &formName, QWidget *parent)
    : MainForm(parent)
    , formName(formName) {
    initPartkitResources();
    setObjectName(formName);
    // Only the exact join class name gets the join title; any other name, the empty one included,
    // gets the split title.
    const bool join = formName == QLatin1String("ExcelJoinForm");
    setWindowTitle(join ? QStringLiteral("文件合并") : QStringLiteral("文件分割"));
    setWindowIcon(QIcon(QStringLiteral(":/pic/favicon.ico")));
    setFont(QFont(QStringLiteral("微软雅黑"), 10));
    resize(640, 420);
    setCentralWidget(new QLabel(this));
    initMenu();
}

MainForm *PlaceholderForm::createForm(const QString &name) {
    return createFormByName(name);
}

void PlaceholderForm::closeEvent(QCloseEvent *event) {
    // Like the tool windows: the window that closes last names the next start's first window.
    if (XCfg *cfg = XCfg::get())
        cfg->form = formName;
    event->accept();
}
