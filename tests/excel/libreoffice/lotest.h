#pragma once

#include "tests/python.h"
#include "tests/testdata.h"

// What the LibreOffice backend's tests share: the plugin's factory, fixtures
// written and read back by openpyxl, and the search for leftovers.

#include "excel/backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPluginLoader>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace LoTest {

inline Excel::Backend::ServerFactory *factory() {
    static Excel::Backend::ServerFactory *f = [] {
        auto *loader = new QPluginLoader(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/libpartkit_libreoffice.so"));
        auto *made = qobject_cast<Excel::Backend::ServerFactory *>(loader->instance());
        if (!made)
            qWarning("plugin: %s", qUtf8Printable(loader->errorString()));
        return made;
    }();
    return f;
}

inline std::unique_ptr<Excel::Backend::Server> start() {
    QString error;
    auto *f = factory();
    if (!f)
        return nullptr;
    bool ended = false;
    std::unique_ptr<Excel::Backend::Server> s = f->start(&error, &ended);
    if (!s)
        qWarning("start: %s", qUtf8Printable(error));
    return s;
}

// Runs a Python script with Debian's openpyxl; its standard output, or a null
// array when it failed.
inline QByteArray python(const QString &script, const QStringList &args = {}) {
    // Reading 150 sheets back took over two minutes on a loaded machine.
    return TestPython::run(QStringList{QStringLiteral("-c"), script} + args, 240000);
}

// A file of the test workbooks (fails the test at once when missing).
inline QString testdata(const QString &name) {
    return TestData::file(name);
}

// The pipe name prefix of this process's servers.
inline QString pipePrefix(qint64 pid = ::getpid()) {
    return QStringLiteral("partkit_%1_").arg(pid);
}

// Server processes of a process (by their pipe names), still running.
inline QStringList serverProcesses(qint64 pid = ::getpid()) {
    QStringList found;
    const QByteArray prefix = pipePrefix(pid).toLatin1();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &e : entries) {
        bool ok = false;
        e.toLongLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(e));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray cmd = f.readAll();
        if (!cmd.contains(prefix) || !cmd.contains("soffice"))
            continue;
        // A zombie has an empty command line; a stopped one still counts.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(e));
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
            continue;
        found << e;
    }
    return found;
}

// The socket files that process pid has bound under /tmp or /var/tmp.
inline QStringList socketFiles(qint64 pid) {
    QStringList inodes;
    QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::System | QDir::Files);
    while (fds.hasNext()) {
        // The link reads socket:[inode]; Qt gives it as a path in the fd folder.
        const QString target = QFileInfo(QFile::symLinkTarget(fds.next())).fileName();
        if (target.startsWith(QLatin1String("socket:[")))
            inodes << target.mid(8).chopped(1);
    }
    QStringList found;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 8 && inodes.contains(QString::fromLatin1(f.at(6))) &&
            (f.at(7).startsWith("/tmp/") || f.at(7).startsWith("/var/tmp/")))
            found << QFile::decodeName(f.at(7));
    }
    return found;
}

inline QStringList existing(const QStringList &paths) {
    QStringList left;
    for (const QString &p : paths)
        if (QFileInfo::exists(p))
            left << p;
    return left;
}

inline QStringList pipeFiles(qint64 pid = ::getpid()) {
    QStringList found;
    const QString name = QStringLiteral("OSL_PIPE_%1_%2*").arg(::getuid()).arg(pipePrefix(pid));
    for (const QString &dir : {QStringLiteral("/tmp"), QStringLiteral("/var/tmp")})
        for (const QString &f : QDir(dir).entryList({name}, QDir::System | QDir::Files))
            found << dir + u'/' + f;
    return found;
}

// Profile folders of a process's servers (the template is not one of them).
inline QStringList profiles(qint64 pid = ::getpid(), bool withRoot = false) {
    QStringList found;
    const QStringList roots =
        QDir(QDir::tempPath())
            .entryList({QStringLiteral("partkit-lo-%1-*").arg(pid)}, QDir::Dirs | QDir::Hidden);
    for (const QString &r : roots) {
        const QString root = QDir(QDir::tempPath()).filePath(r);
        if (withRoot)
            found << root;
        for (const QString &p : QDir(root).entryList({QStringLiteral("p*")}, QDir::Dirs))
            found << root + u'/' + p;
    }
    return found;
}

inline QStringList leftovers(qint64 pid = ::getpid(), bool withRoot = false) {
    return serverProcesses(pid) + pipeFiles(pid) + profiles(pid, withRoot);
}

// The warnings logged while it lives, from any thread; each goes on to the
// handler that was there before.
class Warnings {
public:
    Warnings() {
        lines().clear();
        previous() = qInstallMessageHandler(&Warnings::handle);
    }
    ~Warnings() { qInstallMessageHandler(previous()); }
    Warnings(const Warnings &) = delete;
    Warnings &operator=(const Warnings &) = delete;

    QStringList all() const {
        QMutexLocker lock(&mutex());
        return lines();
    }
    bool contains(const QString &part) const { return !all().filter(part).isEmpty(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (type == QtWarningMsg) {
            QMutexLocker lock(&mutex());
            lines() << text;
        }
        if (previous())
            previous()(type, context, text);
    }
    static QStringList &lines() {
        static QStringList l;
        return l;
    }
    static QMutex &mutex() {
        static QMutex m;
        return m;
    }
    static QtMessageHandler &previous() {
        static QtMessageHandler h = nullptr;
        return h;
    }
};

// The soffice.bin processes of this process still running.
inline QList<pid_t> serverPids() {
    QList<pid_t> pids;
    for (const QString &p : serverProcesses())
        pids << pid_t(p.toInt());
    return pids;
}

// The one pid of after that is not in before, or 0.
inline pid_t newPid(const QList<pid_t> &before, const QList<pid_t> &after) {
    pid_t found = 0;
    for (pid_t p : after) {
        if (before.contains(p))
            continue;
        if (found)
            return 0;
        found = p;
    }
    return found;
}

} // namespace LoTest
