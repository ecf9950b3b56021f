// Times split jobs against the real server: a 100,001 x 10 sheet by 1,000
// rows, the same sheet with a blank row every 1,000 rows by blank rows (N = 1),
// and a sheet whose used range reaches XFD1048576 around four values, by every
// mode. Prints wall time, the program's own CPU time and the server's, the time per piece
// (between two written files), the peak memory of the server and of this
// program. The parts of one piece (add, copy, save, close) are printed by
// bench_libreoffice.

#include "split/sheetcuttask.h"
#include "tasks/filetasksign.h"
#include "tasks/xtaskpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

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

// The CPU time a process used so far, in clock ticks; 0 when it cannot be read.
long cpuTicks(const QString &pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's name, which may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLong() + fields.at(12).toLong() : 0;
}

// The server and its helpers: every descendant of the process. ticks, when
// given, gets the CPU time each used so far.
long serverPeakKb(QHash<QString, long> *ticks = nullptr) {
    long peak = 0;
    QStringList todo = childPids();
    while (!todo.isEmpty()) {
        const QString pid = todo.takeFirst();
        peak = qMax(peak, peakKb(pid));
        if (ticks)
            (*ticks)[pid] = qMax(ticks->value(pid), cpuTicks(pid));
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &c : children.readAll().split(' '))
                if (!c.trimmed().isEmpty())
                    todo << QString::fromLatin1(c.trimmed());
    }
    return peak;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double seconds = 0;
    double cpu = 0;
    double pieceMs = 0; // median time between two written files
    long serverKb = 0;
    double serverCpu = 0; // seconds, sampled while it runs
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
    QList<double> stamps;
    QElapsedTimer clock;
    clock.start();
    XTaskPool pool;
    pool.setMaxThreadCount(1);
    auto *task = new SheetcutTask;
    task->cfg = cfg;
    QObject::connect(
        task, &FileTask::sign_task, task,
        [&r, &stamps, &clock](const FileTaskSign &sign) {
            if (sign.type == SIGN_ITEM_FINISH) {
                ++(sign.result < 0 ? r.failed : r.files);
                stamps << clock.nsecsElapsed() / 1e6;
            }
        },
        Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuSeconds();
    pool.start(task);
    // The server's peak is sampled while it runs; it is gone once the job ends.
    QHash<QString, long> ticks;
    while (!pool.waitForDone(50))
        r.serverKb = qMax(r.serverKb, serverPeakKb(&ticks));
    for (const long t : std::as_const(ticks))
        r.serverCpu += double(t) / sysconf(_SC_CLK_TCK);
    r.seconds = timer.nsecsElapsed() / 1e9;
    r.cpu = cpuSeconds() - cpu0;
    QList<double> gaps;
    for (int i = 1; i < stamps.size(); ++i)
        gaps << stamps.at(i) - stamps.at(i - 1);
    std::sort(gaps.begin(), gaps.end());
    r.pieceMs = gaps.isEmpty() ? 0 : gaps.at(gaps.size() / 2);
    r.status = task->result;
    delete task;
    r.programKb = peakKb(QStringLiteral("self"));
    return r;
}

bool generateCorner(const QString &path) {
    if (QFile::exists(path))
        return true;
    const char *script = R"(
import sys, openpyxl
from openpyxl.styles import PatternFill
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Corner"
for r, c in ((1, 1), (2, 2), (5, 4), (1048576, 16384)):
    ws.cell(row=r, column=c, value="R%dC%d" % (r, c))
ws.cell(row=3, column=2).fill = PatternFill(fill_type="solid", fgColor="FFFFFF00")
wb.save(sys.argv[1])
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromLatin1(script), path});
    return p.waitForFinished(-1) && p.exitCode() == 0;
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
    std::printf("%-30s %7.2f s (program CPU %6.2f s, server CPU %6.2f s)  files %4d  failed %d"
                "  per piece %6.1f ms  server peak %7.1f MB  program peak %6.1f MB  status %d\n",
                name, r.seconds, r.cpu, r.serverCpu, r.files, r.failed, r.pieceMs,
                r.serverKb / 1024.0, r.programKb / 1024.0, r.status);
    std::fflush(stdout);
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
    const QString data =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench-data"));
    QDir().mkpath(data);
    const QString plain = QDir(data).filePath(QStringLiteral("plain.xlsx"));
    const QString gaps = QDir(data).filePath(QStringLiteral("gaps.xlsx"));
    const QString corner = QDir(data).filePath(QStringLiteral("corner.xlsx"));
    if (!generate(plain, 0) || !generate(gaps, 1000) || !generateCorner(corner)) {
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

    const QStringList only = app.arguments().mid(1);
    int failures = 0;
    if (only.isEmpty() || only.contains(QStringLiteral("large"))) {
        const Result rows = runSplit(byRows);
        print("by rows (1,000)", rows);
        const Result blank = runSplit(byBlank);
        print("by blank rows (N = 1)", blank);
        std::printf("ratio blank rows / rows: %.2f\n", blank.seconds / rows.seconds);
        failures += (rows.status != 0) + (blank.status != 0);
    }
    if (only.isEmpty() || only.contains(QStringLiteral("corner"))) {
        // Used range A1:XFD1048576, four values: each mode's cost should follow
        // the values and the pieces, not the 17 billion cells of the range.
        const struct {
            const char *name;
            void (*set)(XCfgSheetcut &);
        } modes[] = {
            {"corner: blank rows (N = 1)",
             [](XCfgSheetcut &c) {
                 c.SplitByEmptyLine = true;
                 c.EmptyLineNum = 1;
             }},
            {"corner: blank columns (N = 1)",
             [](XCfgSheetcut &c) {
                 c.SplitByEmptyColumn = true;
                 c.EmptyColumnNum = 1;
             }},
            {"corner: rows (L = 0, one piece)",
             [](XCfgSheetcut &c) {
                 c.SplitByLine = true;
                 c.LineNum = 0;
             }},
            {"corner: columns (L = 0)",
             [](XCfgSheetcut &c) {
                 c.SplitByColumn = true;
                 c.ColumnNum = 0;
             }},
            {"corner: sheets (1)",
             [](XCfgSheetcut &c) {
                 c.SplitBySheet = true;
                 c.SheetNum = 1;
             }},
        };
        int n = 0;
        for (const auto &mode : modes) {
            XCfgSheetcut cfg;
            cfg.File = corner;
            cfg.Path = out.filePath(QStringLiteral("corner%1").arg(++n));
            QDir().mkpath(cfg.Path);
            mode.set(cfg);
            const Result r = runSplit(cfg);
            print(mode.name, r);
            failures += r.status != 0;
        }
    }
    return failures == 0 ? 0 : 1;
}
