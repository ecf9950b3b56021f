/*
 * Starts a helper program with fork and execve, and later waits for it, signals it or kills it by
 * process group. spawnChild builds argv and envp before forking, and learns whether execve worked
 * through a close-on-exec pipe. waitChild polls waitpid; killChild sends SIGTERM, waits, then
 * sends SIGKILL. Watchdog runs its own thread, which wakes every 100 ms and kills the group once
 * an armed deadline has passed.
 */
#include "excel/libreoffice/child.h"

#include <QElapsedTimer>
#include <QThread>

#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace PartkitLo {

pid_t spawnChild(const QString &program, const QStringList &args, QString *error,
                 const QStringList &environment) {
    // Everything the child needs is prepared before fork: after fork only
    // async-signal-safe calls are allowed in a threaded process.
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStorage;
    for (const QString &e : environment)
        envStorage.push_back(e.toLocal8Bit());
    // An inherited entry is kept only when no given entry starts with its "NAME=". For example, a
    // given "HOME=/x" drops an inherited "HOME=/y". An entry with no '=' yields an empty prefix,
    // which every given entry starts with, so it is dropped whenever environment is not empty.
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        bool overridden = false;
        for (const QByteArray &mine : envStorage)
            overridden = overridden || mine.startsWith(name);
        if (!overridden)
            envStorage.push_back(entry);
    }
    std::vector<char *> envp;
    for (QByteArray &s : envStorage)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // Opened before fork, so that the child only needs dup2 to use it.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        *error = QStringLiteral("cannot open /dev/null: %1")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    // The write end is close-on-exec, so a successful execve closes it and the parent reads end of
    // file; a failed execve leaves it open to carry errno.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        *error =
            QStringLiteral("cannot make a pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(devNull);
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no death signal would come;
        // the changed parent pid shows this.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        // Closing stops at 1024, so any descriptor numbered higher stays open in the child.
        const int statusFd = status[1];
        // Every other descriptor stays with the parent, except the status pipe,
        // which exec closes.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != statusFd)
                ::close(fd);
        // The child inherits the caller's signal mask; a blocked SIGTERM would make killChild wait
        // out its grace time.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The server gets the default disposition that our client ignores.
        ::signal(SIGPIPE, SIG_DFL);
        // Its sockets in /tmp would otherwise let anyone in under an open umask.
        ::umask(077);
        ::execve(argv[0], argv.data(), envp.data());
        // Saved before write can overwrite errno.
        const int e = errno;
        [[maybe_unused]] ssize_t n = ::write(statusFd, &e, sizeof e);
        ::_exit(127);
    }
    ::close(devNull);
    ::close(status[1]);
    // Both descriptors were already closed above, so fork failure only has to close the read end.
    if (pid < 0) {
        *error = QStringLiteral("fork failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(status[0]);
        return -1;
    }
    // Also set from here, so that the group exists whichever side runs first.
    ::setpgid(pid, pid);
    // A read of 0 bytes means every write end closed, so execve succeeded. A full int is the
    // child's errno from a failed execve, and that child is then reaped so it does not linger as a
    // zombie.
    int e = 0;
    ssize_t n;
    do
        n = ::read(status[0], &e, sizeof e);
    while (n < 0 && errno == EINTR);
    ::close(status[0]);
    if (n == sizeof e) {
        *error =
            QStringLiteral("cannot run %1: %2").arg(program, QString::fromLocal8Bit(strerror(e)));
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// Polls without blocking: every 5 ms for the first 200 ms, then every 20 ms. A timeoutMs of 0
// still checks once.
int waitChild(pid_t pid, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                return 128 + WTERMSIG(status);
            // With WNOHANG and no WUNTRACED, only exit or a signal is expected here; any other
            // status counts as gone.
            return 128;
        }
        if (r < 0 && errno != EINTR)
            return 128; // not ours any more: treat as gone
        if (timer.elapsed() >= timeoutMs)
            return -1;
        QThread::msleep(timer.elapsed() < 200 ? 5 : 20);
    }
}

void signalGroup(pid_t pid, int sig) {
    if (pid > 0)
        ::kill(-pid, sig);
}

// After a clean exit within graceMs, the group still gets SIGKILL for the processes the child
// started. Otherwise the child is killed and reaped, allowing it up to 5 s more.
void killChild(pid_t pid, int graceMs) {
    if (pid <= 0)
        return;
    signalGroup(pid, SIGTERM);
    if (waitChild(pid, graceMs) >= 0) {
        signalGroup(pid, SIGKILL); // anything it left in its group
        return;
    }
    signalGroup(pid, SIGKILL);
    waitChild(pid, 5000);
}

namespace {

// The same steady clock serves both arm and run, so a change of the wall clock does not move
// deadlines.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The thread is the last member declared, so pid, deadline and the rest are set before run starts.
Watchdog::Watchdog(pid_t p)
    : pid(p)
    , thread([this] { run(); }) {}

// Setting stopping under the mutex and then notifying ends the wait at once, without waiting out
// the 100 ms.
Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void Watchdog::arm(int timeoutMs) {
    deadline.store(nowMs() + timeoutMs, std::memory_order_relaxed);
}

// The mutex is held except while waiting; it only guards stopping. Killed is set before the kill,
// so the group is killed at most once, even if the deadline is re-armed later.
void Watchdog::run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        wake.wait_for(lock, std::chrono::milliseconds(100));
        const qint64 due = deadline.load();
        if (due != 0 && nowMs() >= due && !killed) {
            killed = true;
            // The call in progress then fails: its connection breaks.
            signalGroup(pid, SIGKILL);
        }
    }
}

} // namespace PartkitLo
