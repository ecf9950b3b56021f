// The server's life (start, end, quit) and the guard around every call into
// it; the calls themselves live in the other server*.cpp files, by concern.

#include "excel/libreoffice/serverparts.h"

#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/util/XCloseable.hpp>

namespace PartkitLo {

namespace {

// Reads the call time limit in milliseconds from PARTKIT_LO_CALL_TIMEOUT_MS. An unset, non-numeric
// or non-positive value gives 0, which means no override: "5000" gives 5000, while "0" or "-5"
// give 0.
int envLimit() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("PARTKIT_LO_CALL_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : 0;
}

} // namespace

// ---- start and end ----

std::unique_ptr<LoServer> LoServer::start(QString *error, bool *ended) {
    *ended = false;
    // Uses plain new because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<LoServer> s(new LoServer);
    // The starting thread becomes the owner. enter and quit refuse every other thread, and the
    // destructor ends gracefully only on this one.
    s->owner = std::this_thread::get_id();
    // An environment limit replaces the short and the long limit alike.
    if (const int ms = envLimit()) {
        s->shortLimitMs = ms;
        s->longLimitMs = ms;
    }
    s->profile = newProfile(error, ended);
    if (s->profile.isEmpty())
        return nullptr;
    s->pipeName = newPipeName();
    // The office gets 60000 ms to start. On failure the pipe file and profile are removed here,
    // and ended is set so that the destructor run by the unique_ptr returns at once.
    if (!startOffice(s->profile, s->pipeName, 60000, &s->office, error, ended)) {
        removePipeFile(s->pipeName);
        removeProfile(s->profile);
        s->ended = true;
        return nullptr;
    }
    // Records the child's own socket files now, so that endServer can remove them together with
    // the process.
    s->boundPipes = boundPipeFiles(s->office.pid);
    s->watchdog = std::make_unique<Watchdog>(s->office.pid);
    // Creating the desktop is the first call to the office, so it is bounded by the short limit.
    s->watchdog->arm(s->shortLimitMs);
    try {
        s->desktop = frame::Desktop::create(s->office.context);
    } catch (const uno::Exception &e) {
        *error = QStringLiteral("no desktop: %1").arg(qstr(e.Message));
    }
    s->watchdog->disarm();
    // Without a desktop, ended tells the caller whether the child has already exited. The server
    // is then torn down by killing the child, not by closing documents.
    if (!s->desktop.is()) {
        *ended = waitChild(s->office.pid, 0) >= 0;
        s->endServer(false);
        return nullptr;
    }
    return s;
}

// Ends gracefully only on the owner thread; on any other thread the child is killed instead of
// closing its books.
LoServer::~LoServer() {
    endServer(std::this_thread::get_id() == owner);
}

// Runs once, because ended is set first. quitted records whether the server still ran at that
// moment, which is how hasEnded tells a quit from a death.
void LoServer::endServer(bool graceful) {
    if (ended)
        return;
    ended = true;
    quitted = !dead;
    // Each book is closed under one short limit, and a failing book is skipped so that the rest
    // still close.
    if (graceful && !dead && office.pid > 0) {
        watchdog->arm(shortLimitMs);
        for (auto it = books.begin(); it != books.end(); ++it) {
            try {
                uno::Reference<util::XCloseable> c(it->doc, uno::UNO_QUERY);
                if (c.is())
                    c->close(true);
            } catch (const uno::Exception &) {
            }
        }
        watchdog->disarm();
    }
    books.clear();
    sheets.clear();
    desktop.clear();
    watchdog.reset(); // before the pid goes: it may signal it
    if (graceful && !dead)
        endOffice(&office, 3000);
    else if (office.pid > 0)
        killChild(office.pid, 0);
    // With pid -1 and dead set, a later failed() cannot signal a reused pid, and calls fail fast.
    office.pid = -1;
    office.context.clear();
    dead = true;
    removePipeFile(pipeName);
    removePipeFiles(boundPipes);
    removeProfile(profile);
}

// Does nothing after the end; from a foreign thread it only warns.
void LoServer::quit() {
    if (ended)
        return;
    if (std::this_thread::get_id() != owner) {
        qWarning("LibreOffice: Quit called on a thread other than the one that started the server");
        return;
    }
    endServer(true);
}

// True only when the server stopped on its own, by a failed call or a failed start. It is false
// after quit or destruction while the server was alive.
bool LoServer::hasEnded() const {
    return dead && !quitted;
}

// ---- calls ----

bool LoServer::enter(const char *what) const {
    // The checks run in this order (thread, then ended, then dead), so the warning names the first
    // reason that applies.
    if (std::this_thread::get_id() != owner) {
        qWarning("LibreOffice: %s called on a thread other than the one that started the server",
                 what);
        return false;
    }
    if (ended) {
        qWarning("LibreOffice: %s called after the server has quit", what);
        return false;
    }
    if (dead) {
        qWarning("LibreOffice: %s: the server has stopped", what);
        return false;
    }
    return true;
}

// Sorts a failed call into three cases. If the watchdog fired, or the error reports disposal, or
// the child has exited, the server is marked dead and the child is killed. Otherwise only a
// warning is given and the server stays usable.
void LoServer::failed(const char *what, const QString &reason, bool disposed) {
    if (watchdog && watchdog->fired()) {
        dead = true;
        qWarning("LibreOffice: %s did not finish within its time; the server was stopped", what);
    } else if (disposed || (office.pid > 0 && waitChild(office.pid, 0) >= 0)) {
        dead = true;
        qWarning("LibreOffice: %s failed: the server has ended (%s)", what, qUtf8Printable(reason));
    } else {
        qWarning("LibreOffice: %s failed: %s", what, qUtf8Printable(reason));
    }
    if (dead && office.pid > 0) {
        killChild(office.pid, 0);
        office.pid = -1;
    }
}

} // namespace PartkitLo
