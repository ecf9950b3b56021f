#pragma once

// The processes that this test process has started (any of its threads) and
// not yet reaped, read from /proc, and what the tests do with them.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

namespace ChildProcesses {

// Calls visit(pid) for every child of every thread of this process.
template <class Visit>
void forEach(Visit &&visit) {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(tid + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            if (!pid.trimmed().isEmpty())
                visit(QString::fromLatin1(pid.trimmed()));
        }
    }
}

inline QString nameOf(const QString &pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
}

inline QStringList names() {
    QStringList found;
    forEach([&](const QString &pid) {
        const QString name = nameOf(pid);
        if (!name.isEmpty())
            found << name;
    });
    return found;
}

// Kills the soffice.bin processes that this process started; returns how many.
inline int killServers() {
    int killed = 0;
    forEach([&](const QString &pid) {
        if (nameOf(pid) == QLatin1String("soffice.bin")) {
            ::kill(pid_t(pid.toInt()), SIGKILL);
            ++killed;
        }
    });
    return killed;
}

// The TMPDIR of each soffice.bin that this process started.
inline QStringList serverTempDirs() {
    QStringList dirs;
    forEach([&](const QString &pid) {
        QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!env.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray &e : env.readAll().split('\0'))
            if (e.startsWith("TMPDIR="))
                dirs << QFile::decodeName(e.mid(7));
    });
    return dirs;
}

// A file's fingerprint, to show that a job left it byte for byte as it was.
inline QByteArray hashOf(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace ChildProcesses
