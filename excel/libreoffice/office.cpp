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

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <csignal>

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
    if (!QDir().mkpath(temp)) {
        *error = QStringLiteral("cannot make %1").arg(temp);
        return false;
    }
    const QStringList environment{QStringLiteral("TMPDIR=") + temp, QStringLiteral("TMP=") + temp,
                                  QStringLiteral("TEMP=") + temp};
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
            try {
                uno::Reference<uno::XComponentContext> context(resolver->resolve(url),
                                                               uno::UNO_QUERY_THROW);
                office->pid = pid;
                office->context = context;
                return true;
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
