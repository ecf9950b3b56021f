#pragma once

// The soffice.bin child process: its own process group, killed by the kernel
// when the thread that started it ends, and waited for by pid only.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace PartkitLo {

// Starts program with args; -1 with the reason in error. The child runs in a
// process group of its own (its pid) and gets SIGKILL when the calling thread
// ends. Its output goes to /dev/null. Each "NAME=value" of environment is set
// for the child, over the program's own environment. The child runs with
// umask 077, so that whatever it makes (sockets, folders, files) is its user's
// alone; this process keeps its own umask.
pid_t spawnChild(const QString &program, const QStringList &args, QString *error,
                 const QStringList &environment = {});

// Waits up to timeoutMs for the child to end. Returns its exit code (128 + the
// signal when killed), or -1 while it still runs.
int waitChild(pid_t pid, int timeoutMs);

// Sends sig to the child's process group.
void signalGroup(pid_t pid, int sig);

// Ends the child's group: SIGTERM, then SIGKILL after graceMs, and reaps it.
void killChild(pid_t pid, int graceMs);

// Kills a child's group when a call made to it overruns its time. Arming and
// disarming are two atomic stores, cheap enough for every call; the watch
// looks at the deadline a few times a second.
class Watchdog {
public:
    explicit Watchdog(pid_t pid);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    void arm(int timeoutMs);
    void disarm() { deadline.store(0, std::memory_order_relaxed); }
    // Whether it has killed the child.
    bool fired() const { return killed.load(); }

private:
    void run();

    pid_t pid;
    std::atomic<qint64> deadline{0}; // steady clock, ms; 0 when disarmed
    std::atomic<bool> killed{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

} // namespace PartkitLo
