#pragma once

#include "tests/testdata.h"

// Helpers of the tests that drive a tool window as a user does.

#include "app/formfactory.h"
#include "config/settingsnames.h"
#include "config/xcfg.h"
#include "frame/mainform.h"
#include "frame/xclicklabel.h"
#include "frame/xdialogs.h"
#include "frame/xlog.h"
#include "tasks/filetasksign.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

namespace WindowTest {

// How long one real job may take.
inline constexpr int jobTimeout = 120000;

// A file of the test workbooks (fails the test at once when missing).
inline QString testdata(const QString &name) {
    return TestData::file(name);
}

// A path with the platform's separators. Only the slash separates: a
// backslash is a character of a name and stays.
inline QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// The window's widget of that object name; a missing one ends the test run.
template <class T>
T *child(QWidget *form, const char *name) {
    T *w = form->findChild<T *>(QString::fromLatin1(name));
    if (w == nullptr)
        qFatal("no widget %s", name);
    return w;
}

// The text of the window's status label.
inline QString status(QWidget *form) {
    return form->findChild<XClickLabel *>()->text();
}

// The texts of one column of a list, row by row.
inline QStringList column(QTreeWidget *tree, int col) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(col);
    return out;
}

// Deletes the windows that closed themselves (delete-on-close).
inline void dropPostedDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The stores, names and factory that start-up sets up, for a whole test case.
inline void startStores() {
    XLogStore::create(0);
    XCfg::create(0);
    setSettingsNames();
    registerMetaTypes();
    MainForm::setFormFactory(createFormByName);
}

inline void endStores() {
    XCfg::release();
    XLogStore::release();
}

// Default settings, an empty settings store, no dialog answers, and message
// boxes that are noted (and fail the test at cleanup) instead of blocking it.
inline void resetForTest(QStringList &unexpectedBoxes) {
    XCfg::get()->form.clear();
    XCfg::get()->split = XCfgSheetcut();
    XCfg::get()->join = XCfgExcelJoin();
    QSettings(QStringLiteral("Larkvane"), QStringLiteral("partkit")).clear();
    XDialogs::hooks() = XDialogs::Hooks();
    unexpectedBoxes.clear();
    XDialogs::hooks().information = [&unexpectedBoxes](QWidget *, const QString &,
                                                       const QString &text, const QString &) {
        unexpectedBoxes << text;
        return 0;
    };
}

// Closes the windows a test opened and every tool window left over.
inline void closeWindows(QList<QPointer<QWidget>> &opened) {
    for (const QPointer<QWidget> &w : std::as_const(opened))
        if (w)
            w->close();
    opened.clear();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<MainForm *>(w))
            w->close();
    dropPostedDeletes();
}

} // namespace WindowTest
