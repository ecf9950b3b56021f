/*
 * Each wrapper calls its test hook when one is set and otherwise opens the matching Qt dialog with
 * the same arguments. It returns whatever the hook or the dialog gives.
 */
#include "frame/xdialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace XDialogs {

// A function-local static, made on first use, so a test can set hooks before any dialog is asked
// for, and every wrapper reads the same set.
Hooks &hooks() {
    static Hooks h;
    return h;
}

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter) {
    if (hooks().openFileName)
        return hooks().openFileName(parent, caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter) {
    if (hooks().openFileNames)
        return hooks().openFileNames(parent, caption, dir, filter);
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter) {
    if (hooks().saveFileName)
        return hooks().saveFileName(parent, caption, dir, filter);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                             QFileDialog::Options options) {
    if (hooks().existingDirectory)
        return hooks().existingDirectory(parent, caption, dir, options);
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

int information(QWidget *parent, const QString &title, const QString &text, const QString &button) {
    if (hooks().information)
        return hooks().information(parent, title, text, button);
    // Starts with no standard buttons; the single custom button is added next and made the
    // default, so Enter presses it.
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    QPushButton *only = box.addButton(button, QMessageBox::AcceptRole);
    box.setDefaultButton(only);
    box.exec();
    // Any close that does not report this button as the clicked one gives -1; the hook path
    // returns the hook's own number unchanged.
    return box.clickedButton() == only ? 0 : -1;
}

} // namespace XDialogs
