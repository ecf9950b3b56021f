#pragma once

// One split or join job in a process of its own (partkit_jobrunner): run as a
// user other than root where the tests run as root, or killed mid-job.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <unistd.h>

namespace OutsideJob {

inline QString runner() {
    return QStringLiteral(PARTKIT_JOBRUNNER);
}

// The uid and gid that jobs run as when the tests run as root.
inline constexpr int otherUid = 65534;
inline constexpr int otherGid = 65534;

// Whether a job can be run as a user that is not root (or the tests are not root).
inline bool canRunAsOther() {
    if (::geteuid() != 0)
        return true;
    QProcess p;
    p.start(QStringLiteral("setpriv"),
            {QStringLiteral("--reuid=%1").arg(otherUid), QStringLiteral("--regid=%1").arg(otherGid),
             QStringLiteral("--clear-groups"), QStringLiteral("/bin/true")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Lets the other user reach a folder of the test (and make files in it when writable).
inline void openUp(const QString &path, bool writable) {
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (writable)
        p |= QFile::WriteGroup | QFile::WriteOther;
    QFile::setPermissions(path, p);
}

struct Result {
    QList<QJsonObject> records;
    QStringList log; // standard error: the program's log lines
    int exitCode = -1;

    QList<QJsonObject> ofType(int type) const {
        QList<QJsonObject> out;
        for (const QJsonObject &r : records)
            if (r.value(QStringLiteral("type")).toInt() == type)
                out << r;
        return out;
    }
};

// Prepares the process: the job's settings in a file of work, the other user
// when asOther and the tests run as root, its temporary folder.
inline void prepare(QProcess &p, const QString &kind, const QJsonObject &settings,
                    const QString &work, bool asOther, const QString &tempDir = QString()) {
    QFile f(QDir(work).filePath(QStringLiteral("job-%1.json").arg(kind)));
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(settings).toJson());
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), work);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), work + QStringLiteral("/cache"));
    if (!tempDir.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tempDir);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work);
    const QStringList args{kind, f.fileName()};
    if (asOther && ::geteuid() == 0) {
        p.setProgram(QStringLiteral("setpriv"));
        p.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(otherUid),
                                   QStringLiteral("--regid=%1").arg(otherGid),
                                   QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                   runner()} +
                       args);
    } else {
        p.setProgram(runner());
        p.setArguments(args);
    }
}

inline Result collect(QProcess &p) {
    Result r;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            r.records << QJsonDocument::fromJson(line).object();
    r.log = QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

inline Result run(const QString &kind, const QJsonObject &settings, const QString &work,
                  bool asOther) {
    QProcess p;
    prepare(p, kind, settings, work, asOther);
    p.start();
    p.waitForFinished(600000);
    return collect(p);
}

} // namespace OutsideJob
