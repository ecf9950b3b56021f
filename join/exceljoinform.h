#pragma once

#include "frame/mainform.h"
#include "tasks/filetasksign.h"

#include <QSet>

class FileTask;
class FileTreeItem;
class QTreeWidgetItem;
class XTaskPool;
class Ui_ExcelJoinForm;
class QCloseEvent;

// The join tool's window: an ordered list of source workbooks, one output file
// and a join way; follows each source's status in the list.
class ExcelJoinForm : public MainForm {
    Q_OBJECT
public:
    explicit ExcelJoinForm(QWidget *parent = nullptr);
    ~ExcelJoinForm() override;

    MainForm *createForm(const QString &name) override;

protected:
    void closeEvent(QCloseEvent *event) override;

protected slots:
    void slot_task(FileTaskSign info);

private slots:
    void on_btAddFile_clicked();
    void on_btSelEntireFile_clicked();
    void on_btStartJoin_clicked();
    void on_btStopJoin_clicked();

private:
    void initForm();
    void restoreSettings();
    void saveSettings();
    void loadConfig();
    void saveConfig();
    void startTask();
    void forgetRow(QTreeWidgetItem *row);

    int jobId = 0;
    FileTask *task = nullptr; // the ExcelJoinTask of the current or last job
    XTaskPool *pool = nullptr;
    Ui_ExcelJoinForm *ui = nullptr;
    // The rows handed to the current task that have not been deleted since: a
    // record is applied to its row only while the row is here and in the list,
    // so a new row that happens to take a deleted row's address is never touched.
    QSet<const FileTreeItem *> jobRows;
};
