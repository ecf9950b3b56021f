#pragma once

#include <QDialog>

class Ui_XLogDialog;

// The log window: shows a snapshot of the log store, refreshed on every show and
// on request, and remembers its geometry.
class XLogDialog : public QDialog {
    Q_OBJECT
public:
    explicit XLogDialog(QWidget *parent = nullptr);
    ~XLogDialog() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void on_btLoadLog_clicked();
    void on_btClose_clicked();

private:
    Ui_XLogDialog *ui;
};
