/*
 * The join tool's window keeps a list of source files, loads and saves the join options in the
 * shared config store, and runs one join job at a time on a pool limited to one thread. Starting a
 * job hands the task each row's path and row pointer, and records those rows in jobRows. Progress
 * comes back through slot_task, which drops any signal that XJobControl does not count as the
 * current job's. A row's state is updated only while that row is still in jobRows and in the list.
 * Deleting rows or choosing new files takes them out of jobRows. Closing the window saves geometry
 * and options, then cancels the job.
 */
#include "join/exceljoinform.h"

#include "config/xcfg.h"
#include "frame/filetreeitem.h"
#include "frame/xdialogs.h"
#include "frame/xfilelistwidget.h"
#include "join/exceljointask.h"
#include "resources/partkitresources.h"
#include "tasks/xjobcontrol.h"
#include "tasks/xtaskpool.h"
#include "util/paths.h"

#include "ui_exceljoinform.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>

ExcelJoinForm::ExcelJoinForm(QWidget *parent)
    : MainForm(parent) {
    // The icon lives in a static library: make sure its resources are linked in.
    initPartkitResources();
    ui = new Ui_ExcelJoinForm;
    ui->setupUi(this);
    initMenu();
    initForm();
    restoreSettings();
    // After initForm: the loaded join way already enables its options.
    loadConfig();
}

ExcelJoinForm::~ExcelJoinForm() {
    XJobControl::destroy(task, pool);
    delete ui;
    ui = nullptr;
}

MainForm *ExcelJoinForm::createForm(const QString &name) {
    return fromFormFactory(name);
}

void ExcelJoinForm::initForm() {
    ui->twFiles->setColumnWidth(0, 400);
    ui->twFiles->header()->setSectionsMovable(false);
    // Each option follows its way's radio button: checking a way enables its options and
    // unchecking it disables them. Join by sheet has no options.
    connect(ui->rbJoinWithLine, &QRadioButton::toggled, ui->cbAddEmptyLine, &QCheckBox::setEnabled);
    connect(ui->rbJoinWithLine, &QRadioButton::toggled, ui->sbEmptyLineNum, &QSpinBox::setEnabled);
    connect(ui->rbJoinWithLine, &QRadioButton::toggled, ui->cbDeleteHead, &QCheckBox::setEnabled);
    connect(ui->rbJoinWithColumn, &QRadioButton::toggled, ui->cbAddEmptyColumn,
            &QCheckBox::setEnabled);
    connect(ui->rbJoinWithColumn, &QRadioButton::toggled, ui->sbEmptyColumnNum,
            &QSpinBox::setEnabled);
    // Rows leave the list through the context menu or through a new choice of files.
    connect(ui->twFiles, &XFileListWidget::sign_atDelSel, this, &ExcelJoinForm::forgetRow);
    connect(ui->twFiles, &XFileListWidget::sign_atDelAll, this, [this] { jobRows.clear(); });
    // The pool has no Qt parent, so it is handed to XJobControl::destroy in the destructor. With
    // one thread, a new job never runs beside an older one.
    pool = new XTaskPool(nullptr);
    pool->setMaxThreadCount(1);
}

void ExcelJoinForm::forgetRow(QTreeWidgetItem *row) {
    // The pointer is only a key here and is never dereferenced. Removing a row that is not in the
    // set changes nothing.
    jobRows.remove(static_cast<const FileTreeItem *>(row));
}

void ExcelJoinForm::restoreSettings() {
    QSettings settings;
    restoreGeometry(settings.value(QStringLiteral("ExcelJoinForm/Geometry")).toByteArray());
    // The version 0 must match the one given to saveState in saveSettings, or the saved state is
    // not restored.
    restoreState(settings.value(QStringLiteral("ExcelJoinForm/State")).toByteArray(), 0);
}

void ExcelJoinForm::saveSettings() {
    QSettings settings;
    settings.setValue(QStringLiteral("ExcelJoinForm/Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("ExcelJoinForm/State"), saveState(0));
}

void ExcelJoinForm::loadConfig() {
    const XCfgExcelJoin &cfg = XCfg::get()->join;
    ui->leEntireFile->setText(cfg.EntireFile);
    // The buttons are exclusive: an unknown way leaves by-sheet selected.
    ui->rbJoinWithSheet->setChecked(cfg.JoinWay == 1);
    ui->rbJoinWithLine->setChecked(cfg.JoinWay == 2);
    ui->rbJoinWithColumn->setChecked(cfg.JoinWay == 3);
    ui->cbAddEmptyLine->setChecked(cfg.AddEmptyLine);
    ui->sbEmptyLineNum->setValue(cfg.EmptyLineNum);
    ui->cbDeleteHead->setChecked(cfg.DeleteHead);
    ui->cbAddEmptyColumn->setChecked(cfg.AddEmptyColumn);
    ui->sbEmptyColumnNum->setValue(cfg.EmptyColumnNum);
}

void ExcelJoinForm::saveConfig() {
    XCfg *store = XCfg::get();
    store->form = QStringLiteral("ExcelJoinForm");
    XCfgExcelJoin &cfg = store->join;
    cfg.EntireFile = ui->leEntireFile->text();
    // If no button is checked, JoinWay keeps its previous value.
    if (ui->rbJoinWithSheet->isChecked())
        cfg.JoinWay = 1;
    else if (ui->rbJoinWithLine->isChecked())
        cfg.JoinWay = 2;
    else if (ui->rbJoinWithColumn->isChecked())
        cfg.JoinWay = 3;
    cfg.AddEmptyLine = ui->cbAddEmptyLine->isChecked();
    cfg.EmptyLineNum = ui->sbEmptyLineNum->value();
    cfg.DeleteHead = ui->cbDeleteHead->isChecked();
    cfg.AddEmptyColumn = ui->cbAddEmptyColumn->isChecked();
    cfg.EmptyColumnNum = ui->sbEmptyColumnNum->value();
}

void ExcelJoinForm::on_btAddFile_clicked() {
    // The file dialog opens in the folder of the last chosen output file.
    const QString dir = dirOfPath(XCfg::get()->join.EntireFile);
    QStringList paths = XDialogs::getOpenFileNames(this, tr("请选择一个或多个要合并的文件"), dir,
                                                   tr("所有文件 (*.*)"));
    listToNativeSeparators(paths);
    // The choice replaces the list, also when the dialog was cancelled.
    ui->twFiles->clear();
    jobRows.clear();
    for (const QString &path : std::as_const(paths)) {
        // The row has no parent at first; addTopLevelItem places it in the list, which then owns
        // it.
        auto *row = new FileTreeItem(nullptr);
        row->setFile(QFileInfo(path));
        ui->twFiles->addTopLevelItem(row);
    }
}

void ExcelJoinForm::on_btSelEntireFile_clicked() {
    const QString dir = dirOfPath(XCfg::get()->join.EntireFile);
    // A cancelled dialog returns an empty path, so the current output path stays.
    const QString path =
        XDialogs::getSaveFileName(this, tr("请选择合并后的新文件"), dir, QString());
    if (!path.isEmpty())
        ui->leEntireFile->setText(path);
}

void ExcelJoinForm::on_btStartJoin_clicked() {
    // simplified() makes a path of only spaces count as empty.
    if (ui->leEntireFile->text().simplified().isEmpty()) {
        XDialogs::information(this, QStringLiteral("提示"),
                              QStringLiteral("请选择合并后的新文件！"), QStringLiteral("确定"));
        return;
    }
    if (ui->twFiles->topLevelItemCount() == 0) {
        XDialogs::information(this, QStringLiteral("提示"), QStringLiteral("请添加要合并的！"),
                              QStringLiteral("确定"));
        return;
    }
    // The config must be saved before startTask, because the task factory copies
    // XCfg::get()->join, so the job uses the options shown now.
    saveConfig();
    startTask();
    ui->btStopJoin->setEnabled(true);
    ui->btStartJoin->setEnabled(false);
}

void ExcelJoinForm::startTask() {
    // start() cancels the current job first. The task gets paths and row identifiers now and never
    // reads a widget.
    QList<QPair<QString, FileTreeItem *>> items;
    // Rows from an earlier job are forgotten, so only rows of this job can receive its records.
    jobRows.clear();
    for (int i = 0; i < ui->twFiles->topLevelItemCount(); ++i) {
        auto *row = static_cast<FileTreeItem *>(ui->twFiles->topLevelItem(i));
        items.append({row->fileInfo.absoluteFilePath(), row});
        jobRows.insert(row);
    }
    XJobControl::start(jobId, task, pool, this, &ExcelJoinForm::slot_task, [&items] {
        auto *t = new ExcelJoinTask(nullptr);
        t->cfg = XCfg::get()->join;
        t->items = items;
        return t;
    });
}

void ExcelJoinForm::slot_task(FileTaskSign info) {
    if (!XJobControl::isCurrent(info, jobId, task))
        return;
    switch (info.type) {
    case SIGN_TASK_START:
        showMessage(QStringLiteral("开始合并..."));
        break;
    case SIGN_TASK_FINISH:
        // A negative result means the job failed, and the task's message says why. This includes
        // the case where the file was saved but some sources were left out.
        if (info.result < 0)
            showMessage(QStringLiteral("错误：") + info.message);
        else
            showMessage(QStringLiteral("完成合并。"));
        // The buttons go back only on the current job's finish, because slot_task already returned
        // early for any other job.
        ui->btStopJoin->setEnabled(false);
        ui->btStartJoin->setEnabled(true);
        break;
    case SIGN_ITEM_START:
    case SIGN_ITEM_FINISH:
        // Compared by identity only: a row deleted meanwhile is never dereferenced.
        if (info.itemRef != nullptr && jobRows.contains(info.itemRef) &&
            ui->twFiles->indexOfTopLevelItem(info.itemRef) >= 0)
            info.itemRef->setState(info.type, info.result, info.message);
        break;
    default:
        break;
    }
}

void ExcelJoinForm::on_btStopJoin_clicked() {
    // The buttons are reset at once, without waiting for a finish signal from the cancelled job.
    XJobControl::cancel(jobId, task, pool);
    ui->btStopJoin->setEnabled(false);
    ui->btStartJoin->setEnabled(true);
}

void ExcelJoinForm::closeEvent(QCloseEvent *event) {
    saveSettings();
    saveConfig();
    // The job is cancelled after the options are saved, so a close during a join still keeps the
    // options shown.
    XJobControl::cancel(jobId, task, pool);
    MainForm::closeEvent(event);
}
