#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The modal dialogs of the tool windows go through here, so that a test can
// answer them: a hook that is set is called in place of the real dialog, with
// the same arguments. The program never sets a hook.
namespace XDialogs {

using FileNameHook = std::function<QString(QWidget *parent, const QString &caption,
                                           const QString &dir, const QString &filter)>;
using FileNamesHook = std::function<QStringList(QWidget *parent, const QString &caption,
                                                const QString &dir, const QString &filter)>;
using DirectoryHook = std::function<QString(QWidget *parent, const QString &caption,
                                            const QString &dir, QFileDialog::Options options)>;
// Returns the index of the button pressed.
using InformationHook = std::function<int(QWidget *parent, const QString &title,
                                          const QString &text, const QString &button)>;

struct Hooks {
    FileNameHook openFileName;
    FileNamesHook openFileNames;
    FileNameHook saveFileName;
    DirectoryHook existingDirectory;
    InformationHook information;
};

// The hooks in use; all empty unless a test sets them.
Hooks &hooks();

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter);
QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter);
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter);
QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                             QFileDialog::Options options);
// A modal information box with one button; returns 0 when that button closed it.
int information(QWidget *parent, const QString &title, const QString &text, const QString &button);

} // namespace XDialogs
