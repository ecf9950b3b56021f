#include "frame/xlogdialog.h"

#include "frame/xlog.h"
#include "resources/partkitresources.h"
#include "ui_xlogdialog.h"

#include <QCloseEvent>
#include <QSettings>
#include <QTextCursor>

namespace {
const QString kGeometryKey = QStringLiteral("LogDialog/Geometry");
}

XLogDialog::XLogDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_XLogDialog) {
    initPartkitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QSettings settings;
    restoreGeometry(settings.value(kGeometryKey).toByteArray());
}

XLogDialog::~XLogDialog() {
    delete ui;
}

void XLogDialog::closeEvent(QCloseEvent *event) {
    QSettings settings;
    settings.setValue(kGeometryKey, saveGeometry());
    event->accept();
}

void XLogDialog::showEvent(QShowEvent *) {
    // QDialog's own handler would centre the window; it opens where it was instead.
    on_btLoadLog_clicked();
}

void XLogDialog::on_btLoadLog_clicked() {
    XLogStore *store = XLogStore::get();
    if (!store)
        return;
    ui->teLog->clear();
    const QStringList lines = store->snapshot();
    // Plain text, one paragraph a line: QTextEdit::append would take a line that
    // holds a tag such as "<b>" for markup and show it otherwise.
    QTextCursor cursor(ui->teLog->document());
    cursor.beginEditBlock();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(lines.at(i));
    }
    cursor.endEditBlock();
    // The latest lines in view.
    ui->teLog->moveCursor(QTextCursor::End);
}

void XLogDialog::on_btClose_clicked() {
    close();
}
