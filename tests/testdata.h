#pragma once

// The real workbooks that the tests read: tests/data in the source tree
// (SOURCES.md there says where each comes from).

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace TestData {

inline QString folder() {
    return QStringLiteral(PARTKIT_TESTDATA);
}

// The path of one test workbook, or of the folder for an empty name. A missing
// one ends the test at once, naming it, instead of letting a job wait for a
// file that cannot come.
inline QString file(const QString &name) {
    const QString path = name.isEmpty() ? folder() : QDir(folder()).filePath(name);
    if (!QFileInfo::exists(path))
        qFatal("test data missing: %s", qUtf8Printable(path));
    return path;
}

} // namespace TestData
