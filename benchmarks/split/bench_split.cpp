// Times two large split jobs against the real server: a 100,001 x 10 sheet by
// 1,000 rows, and the same sheet with a blank row every 1,000 rows by blank rows
// (N = 1). Prints wall time, the peak memory of the server and of this program,
// and the ratio of the two times.

#include "split/sheetcuttask.h"
#include "tasks/filetasksign.h"
#include "tasks/xtaskpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// VmHWM of a process in kB, 0 when it cannot be read.
long peakKb(const QString &pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

QStringList childPids() {
    QStringList pids;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(tid + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &pid : children.readAll().split(' '))
                if (!pid.trimmed().isEmpty())
                    pids << QString::fromLatin1(pid.trimmed());
    }
    return pids;
}

// The server and its helpers: every descendant of the process.
long serverPeakKb() {
    long peak = 0;
    QStringList todo = childPids();
    while (!todo.isEmpty()) {
        const QString pid = todo.takeFirst();
        peak = qMax(peak, peakKb(pid));
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &c : children.readAll().split(' '))
                if (!c.trimmed().isEmpty())
                    todo << QString::fromLatin1(c.trimmed());
    }
    return peak;
}

struct Result {
    double seconds = 0;
    long serverKb = 0;
    long programKb = 0;
    int files = 0;
    int failed = 0;
    int status = 0;
};

Result runSplit(const XCfgSheetcut &cfg) {
    // Start this run's peak from the current size.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();

    Result r;
    XTaskPool pool;
    pool.setMaxThreadCount(1);
    auto *task = new SheetcutTask;
    task->cfg = cfg;
    QObject::connect(
        task, &FileTask::sign_task, task,
        [&r](const FileTaskSign &sign) {
            if (sign.type == SIGN_ITEM_FINISH)
                ++(sign.result < 0 ? r.failed : r.files);
        },
        Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    pool.start(task);
    // The server's peak is sampled while it runs; it is gone once the job ends.
    while (!pool.waitForDone(50))
        r.serverKb = qMax(r.serverKb, serverPeakKb());
    r.seconds = timer.nsecsElapsed() / 1e9;
    r.status = task->result;
    delete task;
    r.programKb = peakKb(QStringLiteral("self"));
    return r;
}

bool generate(const QString &path, int blankEvery) {
    if (QFile::exists(path))
        return true;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(PARTKIT_SOURCE_DIR "/tests/split/fixtures.py"),
             QStringLiteral("--large"), path, QStringLiteral("100001"),
             QString::number(blankEvery)});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

void print(const char *name, const Result &r) {
    std::printf("%-28s %7.2f s  files %4d  failed %d  server peak %7.1f MB  program peak %6.1f MB"
                "  status %d\n",
                name, r.seconds, r.files, r.failed, r.serverKb / 1024.0, r.programKb / 1024.0,
                r.status);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    const QString data =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench-data"));
    QDir().mkpath(data);
    const QString plain = QDir(data).filePath(QStringLiteral("plain.xlsx"));
    const QString gaps = QDir(data).filePath(QStringLiteral("gaps.xlsx"));
    if (!generate(plain, 0) || !generate(gaps, 1000)) {
        std::fprintf(stderr, "could not generate the workbooks\n");
        return 1;
    }

    QTemporaryDir out;
    XCfgSheetcut byRows;
    byRows.File = plain;
    byRows.Path = out.filePath(QStringLiteral("rows"));
    byRows.SplitByLine = true;
    byRows.LineNum = 1000;
    QDir().mkpath(byRows.Path);

    XCfgSheetcut byBlank;
    byBlank.File = gaps;
    byBlank.Path = out.filePath(QStringLiteral("blank"));
    byBlank.SplitByEmptyLine = true;
    byBlank.EmptyLineNum = 1;
    QDir().mkpath(byBlank.Path);

    const Result rows = runSplit(byRows);
    print("by rows (1,000)", rows);
    const Result blank = runSplit(byBlank);
    print("by blank rows (N = 1)", blank);
    std::printf("ratio blank rows / rows: %.2f\n", blank.seconds / rows.seconds);
    return rows.status == 0 && blank.status == 0 ? 0 : 1;
}
