/*
 * Builds the About dialog from its designer form and owns that form until the dialog is destroyed.
 */
#include "frame/aboutmedlg.h"

#include "resources/partkitresources.h"
#include "ui_aboutmedlg.h"

AboutMeDlg::AboutMeDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_AboutMeDlg) {
    initPartkitResources();
    ui->setupUi(this);
    // Sets the flags as a whole, so the title bar keeps only its close button.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    ui->lb2->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

AboutMeDlg::~AboutMeDlg() {
    delete ui;
}
