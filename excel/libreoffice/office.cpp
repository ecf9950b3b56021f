// Starting and ending one soffice.bin with its connection, declared in
// runtime.h: apart from the once-per-process runtime and profiles it serves.

#include "excel/libreoffice/child.h"
#include "excel/libreoffice/runtime.h"
#include "excel/libreoffice/uno.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace css;

namespace PartkitLo {

namespace {

// soffice spends about a quarter of its time in malloc and free; jemalloc,
// where it is installed, makes the same work faster. Only the server gets it.
QStringList serverEnvironment() {
    const QString jemalloc = QStringLiteral("/usr/lib/x86_64-linux-gnu/libjemalloc.so.2");
    if (qEnvironmentVariableIsSet("PARTKIT_LO_SYSTEM_MALLOC") || !QFile::exists(jemalloc))
        return {};
    QString preload = qEnvironmentVariable("LD_PRELOAD");
    preload = preload.isEmpty() ? jemalloc : jemalloc + u':' + preload;
    return {QStringLiteral("LD_PRELOAD=") + preload};
}

// Where the engine's runtime puts the socket of a named pipe.
QString pipePath(const QString &pipeName) {
    const QString dir =
        ::access("/tmp", W_OK) == 0 ? QStringLiteral("/tmp") : QStringLiteral("/var/tmp");
    return QStringLiteral("%1/OSL_PIPE_%2_%3").arg(dir).arg(::getuid()).arg(pipeName);
}

enum class Privacy { Missing, Private, Open };

// Whether path is this user's own socket (or folder) that no one else may use;
// why says what is wrong when it is not.
Privacy privacyOf(const QString &path, bool socket, QString *why) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return Privacy::Missing;
        *why = QStringLiteral("cannot check %1: %2")
                   .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return Privacy::Open;
    }
    if (socket ? !S_ISSOCK(st.st_mode) : !S_ISDIR(st.st_mode))
        *why = QStringLiteral("%1 is not a %2").arg(path, socket ? "socket" : "folder");
    else if (st.st_uid != ::getuid())
        *why = QStringLiteral("%1 belongs to user %2").arg(path).arg(st.st_uid);
    else if ((st.st_mode & 077) != 0)
        *why = QStringLiteral("%1 is open to other users (mode %2)")
                   .arg(path)
                   .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    else
        return Privacy::Private;
    return Privacy::Open;
}

} // namespace

bool startOffice(const QString &profile, const QString &pipeName, int timeoutMs, Office *office,
                 QString *error, bool *ended) {
    *ended = false;
    const uno::Reference<uno::XComponentContext> local = localContext(error);
    if (!local.is())
        return false;
    const QString program = programDir() + QStringLiteral("/soffice.bin");
    const QStringList args{
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nologo"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("-env:UserInstallation=") +
            QString::fromLatin1(QUrl::fromLocalFile(profile).toEncoded()),
        QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipeName),
    };
    const OUString url =
        ustr(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipeName));
    uno::Reference<bridge::XUnoUrlResolver> resolver;
    try {
        resolver = bridge::UnoUrlResolver::create(local);
    } catch (const uno::Exception &e) {
        *error = QStringLiteral("no URL resolver: %1").arg(qstr(e.Message));
        return false;
    }
    // The server's temporary files (lu*.tmp) stay inside the profile, which
    // goes with the server, or with the watcher when this process is killed.
    const QString temp = profile + QStringLiteral("/tmp");
    if (::mkdir(QFile::encodeName(temp).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot make %1").arg(temp);
        return false;
    }
    const QStringList environment{QStringLiteral("TMPDIR=") + temp, QStringLiteral("TMP=") + temp,
                                  QStringLiteral("TEMP=") + temp};
    // The server acts with all of this user's rights: nobody else may reach
    // its profile or its pipe.
    if (privacyOf(profile, false, error) != Privacy::Private) {
        if (error->isEmpty())
            *error = QStringLiteral("the profile %1 is missing").arg(profile);
        return false;
    }
    const QString socket = pipePath(pipeName);
    QElapsedTimer timer;
    timer.start();
    // A new profile makes soffice.bin end with 81 after setting it up: start once more.
    // It also aborts now and then while it sets itself up (seen under load,
    // SIGABRT before it answered): that is the engine's own fault, so it gets
    // another try too. Killed from outside, it is not started again.
    const auto startFault = [](int code) {
        return code == 81 || code == 128 + SIGABRT || code == 128 + SIGSEGV;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const pid_t pid = spawnChild(program, args, error, environment + serverEnvironment());
        if (pid < 0)
            return false;
        int code = -1;
        while (timer.elapsed() < timeoutMs) {
            // Checked before every connect: until the server listens, the
            // socket is missing.
            const Privacy privacy = privacyOf(socket, true, error);
            if (privacy == Privacy::Open) {
                killChild(pid, 500);
                return false;
            }
            try {
                if (privacy == Privacy::Private) {
                    uno::Reference<uno::XComponentContext> context(resolver->resolve(url),
                                                                   uno::UNO_QUERY_THROW);
                    office->pid = pid;
                    office->context = context;
                    return true;
                }
            } catch (const connection::NoConnectException &) {
            } catch (const uno::Exception &e) {
                *error = QStringLiteral("cannot connect: %1").arg(qstr(e.Message));
                // The connection breaks off when the server ends under it.
                *ended = waitChild(pid, 0) >= 0;
                killChild(pid, 500);
                return false;
            }
            code = waitChild(pid, 0);
            if (code >= 0)
                break;
            QThread::msleep(10);
        }
        if (startFault(code) && attempt < 2)
            continue;
        if (code >= 0) {
            *ended = true;
            *error = QStringLiteral("soffice.bin ended with code %1 before it answered").arg(code);
        } else {
            *error = QStringLiteral("soffice.bin did not answer within %1 ms").arg(timeoutMs);
            killChild(pid, 500);
        }
        return false;
    }
    return false;
}

void endOffice(Office *office, int graceMs) {
    if (office->pid <= 0)
        return;
    if (office->context.is()) {
        Watchdog watchdog(office->pid);
        watchdog.arm(graceMs);
        try {
            uno::Reference<frame::XDesktop2> desktop = frame::Desktop::create(office->context);
            desktop->terminate();
        } catch (const uno::Exception &) {
            // It may end before it answers.
        }
    }
    office->context.clear();
    if (waitChild(office->pid, graceMs) < 0)
        killChild(office->pid, 1000);
    else
        signalGroup(office->pid, SIGKILL);
    office->pid = -1;
}

} // namespace PartkitLo
