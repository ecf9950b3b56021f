#pragma once

#include "frame/mainform.h"
#include "tasks/filetasksign.h"

class FileTask;
class XTaskPool;
class Ui_SheetcutForm;
class QCloseEvent;

// The split tool's window: one source workbook, an output folder, one of five
// split modes with its number; lists every file the job writes.
class SheetcutForm : public MainForm {
    Q_OBJECT
public:
    explicit SheetcutForm(QWidget *parent = nullptr);
    ~SheetcutForm() override;

    MainForm *createForm(const QString &name) override;

protected:
    void closeEvent(QCloseEvent *event) override;

protected slots:
    void slot_task(FileTaskSign info);

private slots:
    void on_btSelFile_clicked();
    void on_btSelPath_clicked();
    void on_btStartSplit_clicked();
    void on_btStopSplit_clicked();

private:
    void initForm();
    void restoreSettings();
    void saveSettings();
    void loadConfig();
    void saveConfig();
    void startTask();
    void resetButtons();

    int jobId = 0;
    FileTask *task = nullptr; // the SheetcutTask of the current or last job
    XTaskPool *pool = nullptr;
    Ui_SheetcutForm *ui = nullptr;
};
