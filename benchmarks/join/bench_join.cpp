// Joins 20 generated workbooks of 5,000 x 10 cells into one, by rows and by
// sheet, and prints wall time, the median time per source (from its start to
// its end record), and peak memory of this process and of the spreadsheet
// server. The parts of one source (open, copy, close) are printed by
// bench_libreoffice join.

#include "join/exceljointask.h"
#include "tasks/filetasksign.h"
#include "tasks/xtaskpool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Twenty sources of 5,000 rows by 10 columns, so a join by rows handles 100,000 rows.
constexpr int kFiles = 20;
constexpr int kRows = 5000;
constexpr int kColumns = 10;

// ru_maxrss is the peak resident size in kilobytes on Linux; for RUSAGE_SELF it counts from the
// process's start, hence "so far" in the output.
long peakKb(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// The highest VmHWM among this process's spreadsheet server children, watched
// while a job runs (the high-water mark only grows, so sampling misses little).
class ServerWatch {
public:
    // The thread starts in the initialiser, and it is declared after done and peak, so both
    // atomics are built before the loop reads them.
    ServerWatch()
        : thread([this] {
            while (!done.load()) {
                // Every 50 ms the largest server peak seen so far is kept. Only this thread writes
                // peak, so the separate load and store lose nothing.
                peak.store(std::max(peak.load(), sample()));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }) {}
    ~ServerWatch() { stopWatching(); }
    // Calling this twice is harmless: the second call finds the thread already joined and returns
    // the same peak. The destructor relies on that.
    long stopWatching() {
        done = true;
        if (thread.joinable())
            thread.join();
        return peak.load();
    }

private:
    static long sample() {
        long best = 0;
        const QString me = QString::number(getpid());
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile f(QStringLiteral("/proc/%1/status").arg(pid));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            // Only direct children of this process whose status text mentions soffice are counted.
            if (!text.contains(QStringLiteral("\nPPid:\t%1\n").arg(me)) ||
                !text.contains(QStringLiteral("soffice")))
                continue;
            const qsizetype at = text.indexOf(QStringLiteral("VmHWM:"));
            if (at >= 0)
                best = std::max(best, text.mid(at + 6).section(u'k', 0, 0).trimmed().toLong());
        }
        return best;
    }
    std::atomic<bool> done{false};
    std::atomic<long> peak{0};
    std::thread thread;
};

// Writes a layout that maps each source path (src00.xlsx to src19.xlsx, zero-padded so they sort
// in order) to its row and column counts, then has xlsxtool.py make every file. The wait has no
// time limit, and the tool's errors go to this process's stderr.
bool generate(const QTemporaryDir &dir, QStringList *paths) {
    QJsonObject layout;
    for (int i = 0; i < kFiles; ++i) {
        const QString p = dir.filePath(QStringLiteral("src%1.xlsx").arg(i, 2, 10, QChar(u'0')));
        layout.insert(p, QJsonObject{{"rowcount", kRows}, {"columns", kColumns}});
        *paths << p;
    }
    QFile f(dir.filePath(QStringLiteral("layout.json")));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(layout).toJson());
    f.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(PARTKIT_SOURCE_DIR "/tests/join/xlsxtool.py"), QStringLiteral("make"),
             f.fileName()});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// Runs one join task on a one-thread pool and gives its wall time, the server's peak and, if
// asked, the median time per source.
int join(const QStringList &paths, int way, const QString &out, qint64 *ms, long *serverKb,
         double *perSourceMs = nullptr) {
    ExcelJoinTask task;
    QElapsedTimer clock;
    clock.start();
    QList<double> started, spans;
    QObject::connect(
        &task, &FileTask::sign_task, &task,
        [&](const FileTaskSign &sign) {
            if (sign.type == SIGN_ITEM_START)
                started << clock.nsecsElapsed() / 1e6;
            else if (sign.type == SIGN_ITEM_FINISH && !started.isEmpty())
                spans << clock.nsecsElapsed() / 1e6 - started.last();
        },
        Qt::DirectConnection);
    task.cfg.EntireFile = out;
    task.cfg.JoinWay = way;
    task.cfg.DeleteHead = true;
    for (const QString &p : paths)
        task.items << qMakePair(p, static_cast<FileTreeItem *>(nullptr));
    XTaskPool pool;
    pool.setMaxThreadCount(1);
    // Watching starts before the job, and it is stopped only after the pool is done, so the whole
    // job is sampled.
    ServerWatch watch;
    QElapsedTimer timer;
    timer.start();
    pool.start(&task);
    pool.waitForDone();
    *ms = timer.elapsed();
    *serverKb = watch.stopWatching();
    std::sort(spans.begin(), spans.end());
    if (perSourceMs)
        *perSourceMs = spans.isEmpty() ? 0 : spans.at(spans.size() / 2);
    // main counts a negative result as a failed run.
    return task.result;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    // The program's info lines would drown the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qUtf8Printable(msg));
    });
    QTemporaryDir dir;
    QStringList paths;
    QElapsedTimer gen;
    gen.start();
    if (!dir.isValid() || !generate(dir, &paths)) {
        std::fprintf(stderr, "could not generate the sources\n");
        return 1;
    }
    std::printf("generated %d workbooks of %d x %d in %.1f s\n", kFiles, kRows, kColumns,
                gen.elapsed() / 1000.0);

    // The first server of a process also builds the profile that later ones copy.
    {
        qint64 ms = 0;
        long serverKb = 0;
        // A job with no sources only starts the server, so its cost is kept out of the timed runs.
        join({}, 2, dir.filePath(QStringLiteral("warm.xlsx")), &ms, &serverKb);
        std::printf("empty job (first server of the process) %.2f s\n", ms / 1000.0);
    }
    const struct {
        const char *name;
        int way;
    } runs[] = {{"by rows", 2}, {"by sheet", 1}};
    int failures = 0;
    for (const auto &run : runs) {
        qint64 ms = 0;
        long serverKb = 0;
        const QString out = dir.filePath(QStringLiteral("out%1.xlsx").arg(run.way));
        double perSource = 0;
        const int result = join(paths, run.way, out, &ms, &serverKb, &perSource);
        failures += result < 0 ? 1 : 0;
        std::printf("%-9s result %d, wall %.2f s, per source %.1f ms, output %lld bytes\n",
                    run.name, result, ms / 1000.0, perSource,
                    static_cast<long long>(QFile(out).size()));
        // The program peak is for the whole process, earlier runs included.
        std::printf("          peak memory: program %ld MB (so far), server %ld MB\n",
                    peakKb(RUSAGE_SELF) / 1024, serverKb / 1024);
    }
    // The exit code is the number of runs whose result was negative.
    return failures;
}
