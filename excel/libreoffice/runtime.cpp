/*
 * Holds the per-process side of the LibreOffice backend: a bootstrapped local UNO context, and a
 * private workspace folder under the temp directory with a seeded profile template. `newProfile`
 * creates the workspace and template on first use, then gives each server its own copy. A detached
 * shell watcher, started with the workspace, waits for this process to end and then deletes the
 * workspace, the socket files listed in pipes.list, the temporaries listed in temps.list, and any
 * leftover sockets named with this process's prefix. Workspace state is touched only under
 * `processMutex`; the UNO context is built under `runtimeMutex`.
 */
#include "excel/libreoffice/runtime.h"

#include "excel/libreoffice/uno.h"

#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace css;

namespace PartkitLo {

namespace {

// Also serializes appends to pipes.list and temps.list, which the watcher reads.
QMutex processMutex; // the workspace and its template
QMutex runtimeMutex;

// The pid in the prefix lets the watcher's final glob remove only sockets named by this process.
QString pipePrefix() {
    return QStringLiteral("partkit_%1_").arg(::getpid());
}

// The folder of this process's profiles. A watcher process removes it, with the
// socket files of this process's servers, once this process has ended in any
// way, killed included; a normal end removes it at once.
struct Workspace {
    // Empty until ensureWorkspace succeeds; every helper that writes lists checks this first.
    QString root;
    QString templateDir;
    bool templateReady = false;
    // Counter for profile folder names p1, p2, …; it only grows, so names are never reused within
    // the process.
    int profiles = 0;

    // Runs at static destruction on a normal exit, before the watcher's one-second delay has
    // passed.
    ~Workspace() {
        if (!root.isEmpty())
            QDir(root).removeRecursively();
    }
};

Workspace &workspace() {
    static Workspace w;
    return w;
}

// The watcher holds the pipe's read end as stdin and blocks until EOF, which comes once every
// write end is closed: when this process ends by any means, including kill.
void startWatcher(const QString &root) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const QByteArray rootArg = root.toLocal8Bit();
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray prefix = pipePrefix().toLatin1();
    // $1 is the workspace root, $2 the uid, $3 the pipe prefix; "partkit-cleanup" becomes $0.
    // Listed paths are deleted only if they match the socket or hidden temporary patterns.
    const char *script =
        "trap '' INT HUP TERM QUIT; read x; sleep 1; "
        "if [ -f \"$1/pipes.list\" ]; then while IFS= read -r p; do case \"$p\" in "
        "/tmp/OSL_PIPE_*|/var/tmp/OSL_PIPE_*) rm -f -- \"$p\";; esac; done < \"$1/pipes.list\"; "
        "fi; "
        "if [ -f \"$1/temps.list\" ]; then while IFS= read -r p; do case \"$p\" in "
        "*/.*.partkit) rm -f -- \"$p\";; esac; done < \"$1/temps.list\"; fi; "
        "rm -rf -- \"$1\"; "
        "rm -f -- /tmp/OSL_PIPE_\"$2\"_\"$3\"* /var/tmp/OSL_PIPE_\"$2\"_\"$3\"*";
    const char *argv[] = {
        "/bin/sh",          "-c",   script, "partkit-cleanup", rootArg.constData(), uid.constData(),
        prefix.constData(), nullptr};
    // Opened before the fork so the child only has to dup2 it over stdout and stderr.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    // A new session keeps signals sent to this process's group or terminal from reaching the
    // watcher.
    if (pid == 0) {
        ::setsid();
        ::dup2(fds[0], STDIN_FILENO);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        // Descriptors not marked close-on-exec would otherwise be passed into the long-lived
        // shell.
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        // A grandchild, so that nobody here has to reap it.
        if (::fork() != 0)
            ::_exit(0);
        ::execv("/bin/sh", const_cast<char **>(argv));
        ::_exit(127);
    }
    if (devNull >= 0)
        ::close(devNull);
    ::close(fds[0]);
    // Reaps only the short-lived intermediate child; the grandchild is reparented and never waited
    // on.
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    // The write end stays open (close-on-exec) for the life of this process.
}

// The seeded last-run version must match the installation, or the server would treat the start as
// an upgrade and do first-start work.
QString productVersion() {
    QFile f(programDir() + QStringLiteral("/../share/registry/main.xcd"));
    if (f.open(QIODevice::ReadOnly)) {
        static const QRegularExpression re(
            QStringLiteral("<prop oor:name=\"ooSetupVersion\">\\s*<value>([^<]+)</value>"));
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(f.readAll()));
        if (m.hasMatch())
            return m.captured(1);
    }
    // Fallback used when main.xcd cannot be read or has no ooSetupVersion entry.
    return QStringLiteral("7.4");
}

// A folder of the profiles, this user's alone whatever the umask: the server
// that uses it acts with all of the user's rights.
bool makePrivateDir(const QString &path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return true;
    // A folder that already exists is accepted as it is.
    return errno == EEXIST && QFileInfo(path).isDir();
}

// A profile that skips the first-start work: last-run version set, no first
// run, no autosave or recovery, no lock files.
bool seedProfile(const QString &dir, QString *error) {
    if (!makePrivateDir(dir) || !makePrivateDir(dir + QStringLiteral("/user"))) {
        *error = QStringLiteral("cannot make %1").arg(dir);
        return false;
    }
    // The "fuse" operation merges each value into the configuration.
    auto item = [](const char *path, const char *name, const QString &value) {
        return QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\" oor:op=\"fuse\">"
                              "<value>%3</value></prop></item>\n")
            .arg(QLatin1String(path), QLatin1String(name), value);
    };
    QString xcu = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                                 "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n");
    const QString f = QStringLiteral("false");
    xcu += item("/org.openoffice.Setup/Product", "ooSetupLastVersion", productVersion());
    xcu += item("/org.openoffice.Office.Common/Misc", "FirstRun", f);
    xcu += item("/org.openoffice.Office.Common/Misc", "UseLocking", f);
    xcu += item("/org.openoffice.Office.Common/Misc", "UseDocumentSystemFileLocking", f);
    xcu += item("/org.openoffice.Office.Common/Misc", "UseDocumentOOoLockFile", f);
    xcu += item("/org.openoffice.Office.Recovery/AutoSave", "Enabled", f);
    xcu += item("/org.openoffice.Office.Recovery/RecoveryInfo", "Enabled", f);
    xcu += item("/org.openoffice.Office.Common/Save/Document", "CreateBackup", f);
    xcu += item("/org.openoffice.Office.Common/Save/Document", "GenerateThumbnail", f);
    // No network: the content providers of http(s), WebDAV, FTP and CMIS
    // answer a scheme that no address has, so that neither a fetching
    // function (WEBSERVICE) nor a link to a remote file reaches a server.
    static const char *const remote[] = {"Provider3",   "Provider4",   "Provider4a", "Provider12",
                                         "Provider12a", "Provider12b", "Provider6",  "Provider43"};
    // Each listed provider's URL template is replaced with a scheme starting "vnd.partkit.off.".
    for (const char *provider : remote)
        xcu += item(qPrintable(QStringLiteral("/org.openoffice.ucb.Configuration/ContentProviders/"
                                              "Local/SecondaryKeys/Office/ProviderData/") +
                               QLatin1String(provider)),
                    "URLTemplate", QStringLiteral("vnd.partkit.off.") + QLatin1String(provider));
    xcu += QStringLiteral("</oor:items>\n");
    QFile file(dir + QStringLiteral("/user/registrymodifications.xcu"));
    // The file is closed by QFile's destructor when the function returns.
    if (!file.open(QIODevice::WriteOnly) || file.write(xcu.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    return true;
}

// QDirIterator does not follow symlinks here, so a symlinked folder is copied as a single entry
// rather than descended.
bool copyTree(const QString &from, const QString &to) {
    if (!makePrivateDir(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Example: from "/w/template", entry "/w/template/user/a" → mid(skip) "/user/a" → to +
    // "/user/a".
    const int skip = from.size();
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + path.mid(skip);
        if (info.isDir() && !info.isSymLink()) {
            if (!makePrivateDir(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// Under the process mutex.
bool ensureWorkspace(QString *error) {
    Workspace &w = workspace();
    if (!w.root.isEmpty())
        return true;
    QByteArray pattern = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("partkit-lo-%1-XXXXXX").arg(::getpid()))
                             .toLocal8Bit();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the real path.
    if (!::mkdtemp(pattern.data())) { // mode 0700
        *error = QStringLiteral("cannot make a private folder in %1").arg(QDir::tempPath());
        return false;
    }
    w.root = QString::fromLocal8Bit(pattern);
    w.templateDir = w.root + QStringLiteral("/template");
    // Started only after root exists, since the path is passed to the script as its argument.
    startWatcher(w.root);
    return true;
}

// Under the process mutex: the template is started once, so that every copy
// of it starts without first-start work.
bool ensureTemplate(QString *error, bool *ended) {
    Workspace &w = workspace();
    if (w.templateReady)
        return true;
    // Clears what an earlier failed attempt left behind; templateReady is set only at the end, so
    // any failure makes the next call try again.
    QDir(w.templateDir).removeRecursively();
    if (!seedProfile(w.templateDir, error))
        return false;
    Office office;
    const QString pipe = newPipeName();
    // The server's first start on the seeded profile does the one-time setup that every copy then
    // inherits.
    if (!startOffice(w.templateDir, pipe, 60000, &office, error, ended))
        return false;
    endOffice(&office, 5000);
    removePipeFile(pipe);
    // What a running office keeps there is of no use to a copy.
    QFile::remove(w.templateDir + QStringLiteral("/user/.lock"));
    QDir(w.templateDir + QStringLiteral("/tmp")).removeRecursively();
    w.templateReady = true;
    return true;
}

} // namespace

QString programDir() {
    // Computed once per process. soffice on PATH is used only if the folder it resolves to,
    // through symlinks, holds soffice.bin; otherwise the build-time PARTKIT_LO_PROGRAM_DIR.
    static const QString dir = [] {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (!soffice.isEmpty()) {
            const QFileInfo real(QFileInfo(soffice).canonicalFilePath());
            if (QFileInfo::exists(real.absolutePath() + QStringLiteral("/soffice.bin")))
                return real.absolutePath();
        }
        return QStringLiteral(PARTKIT_LO_PROGRAM_DIR);
    }();
    return dir;
}

uno::Reference<uno::XComponentContext> localContext(QString *error) {
    QMutexLocker lock(&runtimeMutex);
    static uno::Reference<uno::XComponentContext> context;
    static QString failure;
    // Both success and failure are cached: a failed bootstrap is never retried, and later callers
    // get the same message.
    if (context.is())
        return context;
    if (!failure.isEmpty()) {
        *error = failure;
        return nullptr;
    }
    const QString program = programDir();
    if (!QFileInfo::exists(program + QStringLiteral("/soffice.bin"))) {
        failure =
            QStringLiteral("LibreOffice is not installed (no soffice.bin in %1)").arg(program);
        *error = failure;
        return nullptr;
    }
    // A write to the pipe of a server that has just ended must fail with an
    // error the bridge reports, not end the program.
    struct sigaction ignore {};
    // The handler is replaced for the whole process, not just for UNO calls.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    try {
        // The base types alone are not enough for office calls: the office's
        // type libraries come through its fundamentalrc.
        rtl::Bootstrap::set(OUString("URE_BOOTSTRAP"),
                            ustr(QStringLiteral("vnd.sun.star.pathname:") + program +
                                 QStringLiteral("/fundamentalrc")));
        // The unorc path is passed as a fully encoded file URL, so spaces and other special
        // characters in the program folder do not break it.
        context = cppu::defaultBootstrap_InitialComponentContext(ustr(
            QUrl::fromLocalFile(program + QStringLiteral("/unorc")).toString(QUrl::FullyEncoded)));
    } catch (const uno::Exception &e) {
        failure = QStringLiteral("the UNO runtime did not start: %1").arg(qstr(e.Message));
    }
    if (!context.is()) {
        if (failure.isEmpty())
            failure = QStringLiteral("the UNO runtime did not start");
        *error = failure;
    }
    return context;
}

QString newProfile(QString *error, bool *ended) {
    QMutexLocker lock(&processMutex);
    *ended = false;
    if (!ensureWorkspace(error) || !ensureTemplate(error, ended))
        return QString();
    Workspace &w = workspace();
    // Example: root "/tmp/partkit-lo-42-abc123" and counter 0 → "/tmp/partkit-lo-42-abc123/p1".
    const QString dir = QStringLiteral("%1/p%2").arg(w.root).arg(++w.profiles);
    QDir(dir).removeRecursively();
    // A partly copied profile is removed, so a failed copy never leaves a half-made folder.
    if (!copyTree(w.templateDir, dir)) {
        QDir(dir).removeRecursively();
        *error = QStringLiteral("cannot copy the profile template to %1").arg(dir);
        return QString();
    }
    return dir;
}

void removeProfile(const QString &dir) {
    if (!dir.isEmpty())
        QDir(dir).removeRecursively();
}

QString newPipeName() {
    quint64 r[2];
    // 128 random bits written as two unpadded hex numbers, so the name's length varies.
    QRandomGenerator::system()->fillRange(r);
    return pipePrefix() + QString::number(r[0], 16) + QString::number(r[1], 16);
}

QStringList boundPipeFiles(pid_t pid) {
    QSet<QString> inodes;
    QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::System | QDir::Files);
    while (fds.hasNext()) {
        // The link reads socket:[inode]; Qt gives it as a path in the fd folder.
        const QString target = QFileInfo(QFile::symLinkTarget(fds.next())).fileName();
        if (target.startsWith(QLatin1String("socket:[")))
            inodes.insert(target.mid(8).chopped(1));
    }
    QStringList paths;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (inodes.isEmpty() || !table.open(QIODevice::ReadOnly))
        return paths;
    // Num RefCount Protocol Flags Type St Inode Path
    for (const QByteArray &line : table.readAll().split('\n')) {
        // Field 6 is the inode and field 7 the path; unnamed sockets have only seven fields and
        // are skipped.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 8 || !inodes.contains(QString::fromLatin1(f.at(6))))
            continue;
        const QString path = QFile::decodeName(f.at(7));
        if (path.startsWith(QLatin1String("/tmp/OSL_PIPE_")) ||
            path.startsWith(QLatin1String("/var/tmp/OSL_PIPE_")))
            paths << path;
    }
    // Appended for the watcher, so the files are removed even if this process dies before
    // removePipeFiles runs.
    if (!paths.isEmpty()) {
        QMutexLocker lock(&processMutex);
        if (!workspace().root.isEmpty()) {
            QFile list(workspace().root + QStringLiteral("/pipes.list"));
            if (list.open(QIODevice::WriteOnly | QIODevice::Append))
                list.write(QFile::encodeName(paths.join(u'\n')) + '\n');
        }
    }
    return paths;
}

void noteTemporary(const QString &path) {
    QMutexLocker lock(&processMutex);
    // Nothing is noted before the workspace exists, so such a temporary has no watcher to remove
    // it.
    if (workspace().root.isEmpty())
        return;
    QFile list(workspace().root + QStringLiteral("/temps.list"));
    if (list.open(QIODevice::WriteOnly | QIODevice::Append))
        list.write(QFile::encodeName(path) + '\n');
}

void removePipeFiles(const QStringList &paths) {
    for (const QString &path : paths)
        QFile::remove(path);
}

void removePipeFile(const QString &pipeName) {
    // Builds the same OSL_PIPE_<uid>_<name> form that the watcher's glob matches, in both /tmp and
    // /var/tmp.
    const QString name = QStringLiteral("OSL_PIPE_%1_%2").arg(::getuid()).arg(pipeName);
    QFile::remove(QStringLiteral("/tmp/") + name);
    QFile::remove(QStringLiteral("/var/tmp/") + name);
}

} // namespace PartkitLo
