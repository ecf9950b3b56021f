#pragma once

// Helpers of the tests that drive a tool window as a user does.

#include "frame/xclicklabel.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

namespace WindowTest {

// How long one real job may take.
inline constexpr int jobTimeout = 120000;

// A file of the shared test workbooks.
inline QString testdata(const QString &name) {
    QString dir = qEnvironmentVariable("PARTKIT_TESTDATA");
    if (dir.isEmpty())
        dir = QStringLiteral(PARTKIT_TESTDATA);
    return QDir(dir).absoluteFilePath(name);
}

// A path with the platform's separators, whichever it was written with.
inline QString native(const QString &path) {
    QString s = path;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::toNativeSeparators(s);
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

} // namespace WindowTest
