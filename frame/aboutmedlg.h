#pragma once

#include <QDialog>

class Ui_AboutMeDlg;

// The About dialog: icon, product line, home page and version history.
class AboutMeDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutMeDlg(QWidget *parent = nullptr);
    ~AboutMeDlg() override;

private:
    Ui_AboutMeDlg *ui;
};
