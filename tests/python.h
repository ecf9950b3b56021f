#pragma once

// The tests' Python helpers, run with Debian's interpreter, which has openpyxl
// and xlrd.

#include <QByteArray>
#include <QDebug>
#include <QProcess>
#include <QStringList>

namespace TestPython {

// The standard output of python3 run with the arguments, or a null array when
// it did not end well within the limit; its standard error then goes to the
// warnings.
inline QByteArray run(const QStringList &arguments, int limitMs) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!p.waitForFinished(limitMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        qWarning().noquote() << "python failed:" << arguments << p.readAllStandardError();
        return QByteArray();
    }
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

} // namespace TestPython
