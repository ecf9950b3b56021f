/*
 * Drives the split tool's window: it shows the shared split settings, writes the widgets back into
 * them, and starts a SheetcutTask on a pool limited to one thread. The Mode table pairs each radio
 * button and spin box with the matching flag and count fields, so loading, saving and enabling run
 * one loop over all five modes. Task signals come back to slot_task, which shows start and finish,
 * adds a row per finished item and re-enables the start button. Geometry and window state are kept
 * apart, in QSettings.
 */
#include "split/sheetcutform.h"

#include "config/xcfg.h"
#include "frame/filetreeitem.h"
#include "frame/xdialogs.h"
#include "resources/partkitresources.h"
#include "split/sheetcuttask.h"
#include "tasks/xjobcontrol.h"
#include "tasks/xtaskpool.h"
#include "util/paths.h"

#include "ui_sheetcutform.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>

#include <array>

namespace {

// One split mode: its widgets and its two settings fields.
struct Mode {
    QRadioButton *radio;
    QSpinBox *count;
    // Pointers to members let one loop read or write the flag and count of any mode in a settings
    // record.
    bool XCfgSheetcut::*flagField;
    int XCfgSheetcut::*countField;
};

// The modes in the order of the task: sheets, rows, blank rows, columns, blank columns.
std::array<Mode, 5> modesOf(Ui_SheetcutForm *ui) {
    return {{
        {ui->rbSplitBySheet, ui->sbSheetNum, &XCfgSheetcut::SplitBySheet, &XCfgSheetcut::SheetNum},
        {ui->rbSplitByLine, ui->sbLineNum, &XCfgSheetcut::SplitByLine, &XCfgSheetcut::LineNum},
        {ui->rbSplitByEmptyLine, ui->sbEmptyLineNum, &XCfgSheetcut::SplitByEmptyLine,
         &XCfgSheetcut::EmptyLineNum},
        {ui->rbSplitByColumn, ui->sbColumnNum, &XCfgSheetcut::SplitByColumn,
         &XCfgSheetcut::ColumnNum},
        {ui->rbSplitByEmptyColumn, ui->sbEmptyColumnNum, &XCfgSheetcut::SplitByEmptyColumn,
         &XCfgSheetcut::EmptyColumnNum},
    }};
}

} // namespace

SheetcutForm::SheetcutForm(QWidget *parent)
    : MainForm(parent) {
    // The icon lives in a static library: make sure its resources are linked in.
    initPartkitResources();
    ui = new Ui_SheetcutForm;
    ui->setupUi(this);
    initMenu();
    initForm();
    restoreSettings();
    // After initForm: the loaded mode already decides which spin box is enabled.
    loadConfig();
}

SheetcutForm::~SheetcutForm() {
    XJobControl::destroy(task, pool);
    delete ui;
    ui = nullptr;
}

MainForm *SheetcutForm::createForm(const QString &name) {
    return fromFormFactory(name);
}

void SheetcutForm::initForm() {
    ui->twFiles->setColumnWidth(0, 400);
    ui->twFiles->header()->setSectionsMovable(false);
    // A radio's toggled(bool) drives its own spin box, so only the checked mode's count can be
    // edited, and a mode turning off disables its count.
    for (const Mode &m : modesOf(ui))
        connect(m.radio, &QRadioButton::toggled, m.count, &QSpinBox::setEnabled);
    pool = new XTaskPool(nullptr);
    pool->setMaxThreadCount(1);
}

void SheetcutForm::restoreSettings() {
    QSettings settings;
    restoreGeometry(settings.value(QStringLiteral("SheetcutForm/Geometry")).toByteArray());
    restoreState(settings.value(QStringLiteral("SheetcutForm/State")).toByteArray(), 0);
}

void SheetcutForm::saveSettings() {
    QSettings settings;
    settings.setValue(QStringLiteral("SheetcutForm/Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("SheetcutForm/State"), saveState(0));
}

void SheetcutForm::loadConfig() {
    XCfgSheetcut &cfg = XCfg::get()->split;
    cfg.toNativeSeparators();
    ui->leFile->setText(cfg.File);
    ui->lePath->setText(cfg.Path);
    // Unchecking never leaves the group empty, so with no flag the first mode stays
    // checked, and with several the last one wins. The spin boxes clamp the counts.
    for (const Mode &m : modesOf(ui)) {
        m.radio->setChecked(cfg.*m.flagField);
        m.count->setValue(cfg.*m.countField);
    }
}

// Writes the widgets back into the shared settings and records this form's name; separators are
// converted last, after the raw widget text is stored.
void SheetcutForm::saveConfig() {
    XCfg *store = XCfg::get();
    store->form = QStringLiteral("SheetcutForm");
    XCfgSheetcut &cfg = store->split;
    cfg.File = ui->leFile->text();
    cfg.Path = ui->lePath->text();
    for (const Mode &m : modesOf(ui)) {
        cfg.*m.flagField = m.radio->isChecked();
        cfg.*m.countField = m.count->value();
    }
    cfg.toNativeSeparators();
}

void SheetcutForm::on_btSelFile_clicked() {
    XCfgSheetcut &cfg = XCfg::get()->split;
    QString path = XDialogs::getOpenFileName(this, tr("请选择一个要分割的文件"), cfg.Path,
                                             tr("所有文件 (*.*)"));
    if (path.isEmpty())
        return;
    toNativeSeparators(path);
    ui->leFile->setText(path);
    // The source's folder becomes the output folder too.
    const QString folder = dirOfPath(path);
    ui->lePath->setText(folder);
    // cfg.Path changes at once, before any save, so the next dialog of either button opens in this
    // folder.
    cfg.Path = folder;
}

void SheetcutForm::on_btSelPath_clicked() {
    XCfgSheetcut &cfg = XCfg::get()->split;
    QString path = XDialogs::getExistingDirectory(this, tr("请选择文件保存的目录"), cfg.Path,
                                                  QFileDialog::ShowDirsOnly |
                                                      QFileDialog::DontResolveSymlinks);
    if (path.isEmpty())
        return;
    toNativeSeparators(path);
    ui->lePath->setText(path);
    cfg.Path = path;
}

void SheetcutForm::on_btStartSplit_clicked() {
    if (!QFile::exists(ui->leFile->text())) {
        XDialogs::information(this, QStringLiteral("提示"), QStringLiteral("要分割的文件不存在！"),
                              QStringLiteral("确定"));
        return;
    }
    // Must come before startTask: its factory copies the shared split settings, so widget values
    // not yet saved would not reach the job.
    saveConfig();
    startTask();
    // The buttons swap so a second start cannot be clicked while a job runs; a finish signal or a
    // stop swaps them back.
    ui->btStopSplit->setEnabled(true);
    ui->btStartSplit->setEnabled(false);
}

void SheetcutForm::startTask() {
    XJobControl::start(jobId, task, pool, this, &SheetcutForm::slot_task, [] {
        // The task gets its own copy of the split settings, so edits made in the window during the
        // run do not reach it.
        auto *t = new SheetcutTask(nullptr);
        t->cfg = XCfg::get()->split;
        return t;
    });
}

void SheetcutForm::slot_task(FileTaskSign info) {
    if (!XJobControl::isCurrent(info, jobId, task))
        return;
    switch (info.type) {
    case SIGN_TASK_START:
        showMessage(QStringLiteral("开始分割..."));
        break;
    case SIGN_TASK_FINISH:
        if (info.result < 0)
            showMessage(QStringLiteral("错误：") + info.message);
        else
            showMessage(QStringLiteral("完成分割。"));
        resetButtons();
        break;
    case SIGN_ITEM_FINISH: {
        // Each finished item adds one row with the file named in text2 and its result and message.
        auto *row = new FileTreeItem(nullptr);
        row->setFile(QFileInfo(info.text2));
        row->setState(SIGN_ITEM_FINISH, info.result, info.message);
        ui->twFiles->addTopLevelItem(row);
        break;
    }
    default:
        break;
    }
}

void SheetcutForm::resetButtons() {
    ui->btStopSplit->setEnabled(false);
    ui->btStartSplit->setEnabled(true);
}

void SheetcutForm::on_btStopSplit_clicked() {
    // The split never reads the stop flag: this waits for the whole split.
    XJobControl::cancel(jobId, task, pool);
    resetButtons();
}

void SheetcutForm::closeEvent(QCloseEvent *event) {
    // Settings and config are saved before the job is cancelled, and the close is accepted
    // whatever the job's state.
    saveSettings();
    saveConfig();
    XJobControl::cancel(jobId, task, pool);
    event->accept();
}
