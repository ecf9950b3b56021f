#pragma once

#include "frame/mainform.h"

// Stands in for the split and join windows until they exist: the frame's menus and
// status label, named after the window it stands for.
class PlaceholderForm : public MainForm {
    Q_OBJECT
public:
    explicit PlaceholderForm(const QString &formName, QWidget *parent = nullptr);

    MainForm *createForm(const QString &name) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString formName;
};
