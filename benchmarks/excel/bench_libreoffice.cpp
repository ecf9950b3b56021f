// Costs of the LibreOffice backend on a generated 100,001 x 10 sheet, through
// the Excel wrappers: server start, open, the blank test of every row, one
// 1,000 x 10 piece made, copied, saved and closed, and the server's peak memory.
// With the argument "corner": the steps of splitting a sheet whose used range
// reaches XFD1048576 around four values, one by one. With "join": the steps of
// joining one 5,000 x 10 source by rows (open, copy, close), twenty times.
// With "save": the 100,001 x 10 sheet saved whole as xlsx (whose save looks for
// texts longer than a cell holds) and as ods, three times each.

#include "excel/cells.h"
#include "excel/excel.h"
#include "platform/com.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// Peak resident memory (kB) of this process's servers.
QList<qint64> serverPeaks() {
    // Servers are told apart by their command line, which must hold both "partkit_<pid>_" with
    // this process's id and "soffice".
    QList<qint64> peaks;
    const QByteArray prefix = QStringLiteral("partkit_%1_").arg(::getpid()).toLatin1();
    // Every directory under /proc is tried; one whose cmdline cannot be opened is skipped.
    for (const QString &e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(e));
        if (!cmd.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = cmd.readAll();
        // The cmdline file holds the arguments separated by NUL bytes, so contains() searches
        // across all of them at once.
        if (!line.contains(prefix) || !line.contains("soffice"))
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(e));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        // A line such as "VmHWM:   523456 kB" gives 523456 after dropping the six-character label,
        // trimming and taking the first space-separated field.
        for (const QByteArray &l : status.readAll().split('\n'))
            if (l.startsWith("VmHWM:"))
                peaks << l.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return peaks;
}

// Nanoseconds to milliseconds as a double, e.g. 2,500,000 ns gives 2.5.
double ms(const QElapsedTimer &t) {
    return t.nsecsElapsed() / 1e6;
}

// The source is cached next to the binary, and any non-empty existing file is reused as it is.
// Otherwise python3 with openpyxl writes a header and 100,000 data rows, 100,001 x 10 in all.
// Failure is a run longer than 600,000 ms (ten minutes) or a non-zero exit code.
bool makeSource(const QString &file) {
    if (QFileInfo(file).size() > 0)
        return true;
    const char *script = R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Data")
ws.append(["id", "name", "amount", "price", "qty", "city", "code", "ratio", "flag", "note"])
base = datetime.date(2020, 1, 1)
for i in range(1, 100001):
    ws.append([i, "name %d" % i, i * 1.5, (i % 97) + 0.25, i % 13, "city %d" % (i % 50),
               "C%06d" % i, i / 100001.0, i % 2, "x"])
wb.save(sys.argv[1])
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromLatin1(script), file});
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

// Four values; the last sits in row 1048576, column 16384 (XFD), so the used range spans the whole
// sheet although only four cells hold anything.
bool makeCorner(const QString &file) {
    if (QFileInfo(file).size() > 0)
        return true;
    const char *script = R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Corner"
for r, c in ((1, 1), (2, 2), (5, 4), (1048576, 16384)):
    ws.cell(row=r, column=c, value="R%dC%d" % (r, c))
wb.save(sys.argv[1])
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromLatin1(script), file});
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

// 5,000 data rows of ten columns with no header row, reused once it exists like the other
// generated files.
bool makeSmall(const QString &file) {
    if (QFileInfo(file).size() > 0)
        return true;
    const char *script = R"(
import sys, openpyxl
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Data")
for i in range(1, 5001):
    ws.append([i, "name %d" % i, i * 1.5, (i % 97) + 0.25, i % 13, "city %d" % (i % 50),
               "C%06d" % i, i / 5001.0, i % 2, "x"])
wb.save(sys.argv[1])
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromLatin1(script), file});
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

// Sorts a copy and takes the element at size / 2, which is the upper middle for an even count: 20
// timings give index 10. An empty list gives 0.
double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// Opens the same 5,000 x 10 file twenty times and copies its used range each time into one output
// workbook, one block below the other, then saves the 100,000-row result.
int joinSteps() {
    const QString file =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench-5000x10.xlsx"));
    if (!makeSmall(file))
        return 1;
    QTemporaryDir out;
    Excel::Application excel;
    std::unique_ptr<Excel::Workbooks> books(excel.Workbooks());
    std::unique_ptr<Excel::Workbook> output(books->Add());
    std::unique_ptr<Excel::Sheets> outSheets(output->Worksheets());
    std::unique_ptr<Excel::_Worksheet> target(outSheets->Item(1));
    QList<double> opens, copies, closes, totals;
    // The output row where the next source's block begins.
    int nextRow = 1;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t, step;
        t.start();
        step.start();
        std::unique_ptr<Excel::Workbook> source(books->Open(file));
        std::unique_ptr<Excel::Sheets> ss(source->Sheets());
        std::unique_ptr<Excel::_Worksheet> s1(ss->Item(1));
        opens << ms(step);
        step.restart();
        // In these rects x is the first row and width the row count, while y and height are the
        // columns.
        const QRect used = usedRect(s1.get());
        copyRange(s1.get(), used, target.get(), rectMovedTo(used, nextRow, 1));
        // Advancing by the row count puts each block right under the last: rows 1, 5001, 10001 and
        // so on, 100,000 rows after twenty rounds.
        nextRow += used.width();
        copies << ms(step);
        step.restart();
        // The sheet and sheets wrappers are released before the workbook is closed, and this
        // release is timed together with the close.
        s1.reset();
        ss.reset();
        source->Close();
        closes << ms(step);
        // The round's total also covers the steps between the timed ones.
        totals << ms(t);
    }
    std::printf("one 5,000 x 10 source joined by rows:   %8.1f ms median\n", median(totals));
    std::printf("  of which: open %.1f, copy %.1f, close %.1f ms (medians)\n", median(opens),
                median(copies), median(closes));
    QElapsedTimer t;
    t.start();
    output->SaveAs(out.filePath(QStringLiteral("joined.xlsx")));
    std::printf("save of the 100,000-row output:         %8.1f ms\n", ms(t));
    // One line is printed per matching server; none is printed when none is found.
    for (qint64 kb : serverPeaks())
        std::printf("server peak memory (VmHWM):             %8.1f MB\n", kb / 1024.0);
    // The output is closed, then the workbook collection, and only then does the server quit.
    output->Close();
    books->Close();
    excel.Quit();
    return 0;
}

// Times each step of working on the corner sheet: start, open, used range, the row and column
// scans, and five pieces copied out and saved.
int corner() {
    const QString file =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench-corner.xlsx"));
    if (!makeCorner(file))
        return 1;
    QTemporaryDir out;
    QElapsedTimer t;
    t.start();
    Excel::Application excel;
    // Server start is timed from the construction of the Application wrapper.
    std::printf("server start:                           %8.1f ms\n", ms(t));
    std::unique_ptr<Excel::Workbooks> books(excel.Workbooks());
    t.restart();
    std::unique_ptr<Excel::Workbook> source(books->Open(file));
    std::printf("open (used range A1:XFD1048576):        %8.1f ms\n", ms(t));
    // The open time is printed before the result is checked, so a failed open still shows how long
    // it took.
    if (!source)
        return 1;
    std::unique_ptr<Excel::Sheets> sheets(source->Worksheets());
    std::unique_ptr<Excel::_Worksheet> sheet(sheets->Item(1));
    t.restart();
    const QRect used = usedRect(sheet.get());
    std::printf("used range:                             %8.1f ms (%d x %d)\n", ms(t), used.width(),
                used.height());
    t.restart();
    int filled = 0;
    // Counts rows by jumping from one non-empty row to the next, starting at r + 1, until the call
    // gives 0. The generated sheet has values in rows 1, 2, 5 and 1048576.
    for (int r = nextNonEmptyRow(sheet.get(), 1, used.right(), 1, used.bottom()); r;
         r = nextNonEmptyRow(sheet.get(), r + 1, used.right(), 1, used.bottom()))
        ++filled;
    std::printf("blank test of every row (%d filled):     %8.1f ms\n", filled, ms(t));
    t.restart();
    filled = 0;
    // The same jump over columns, across every row of the used range.
    for (int c = nextNonEmptyColumn(sheet.get(), 1, used.bottom(), 1, used.right()); c;
         c = nextNonEmptyColumn(sheet.get(), c + 1, used.bottom(), 1, used.right()))
        ++filled;
    std::printf("blank test of every column (%d filled):  %8.1f ms\n", filled, ms(t));
    // Each block is rows first: QRect(1, 1, 2, 16384) is rows 1 and 2 across all 16,384 columns A
    // to XFD. The last entry is the whole range, 1,048,576 x 16,384 cells.
    const struct {
        const char *name;
        QRect block;
    } pieces[] = {{"rows 1..2, all columns", QRect(1, 1, 2, 16384)},
                  {"last row, all columns", QRect(1048576, 1, 1, 16384)},
                  {"columns A..B, all rows", QRect(1, 1, 1048576, 2)},
                  {"last column, all rows", QRect(1, 16384, 1048576, 1)},
                  {"the whole used range", QRect(1, 1, 1048576, 16384)}};
    int n = 0;
    for (const auto &p : pieces) {
        QElapsedTimer step;
        step.start();
        std::unique_ptr<Excel::Workbook> piece(books->Add());
        std::unique_ptr<Excel::Sheets> ps(piece->Worksheets());
        std::unique_ptr<Excel::_Worksheet> p1(ps->Item(1));
        const double add = ms(step);
        step.restart();
        // rectMovedTo(p.block, 1, 1) moves the block to start at A1 of the new piece.
        copyRange(sheet.get(), p.block, p1.get(), rectMovedTo(p.block, 1, 1));
        const double copy = ms(step);
        step.restart();
        // The pieces are saved as corner1.xlsx to corner5.xlsx in the temporary directory.
        piece->SaveAs(out.filePath(QStringLiteral("corner%1.xlsx").arg(++n)));
        const double save = ms(step);
        step.restart();
        piece->Close();
        std::printf("piece %-24s add %.1f, copy %.1f, save %.1f, close %.1f ms\n", p.name, add,
                    copy, save, ms(step));
    }
    for (qint64 kb : serverPeaks())
        std::printf("server peak memory (VmHWM):             %8.1f MB\n", kb / 1024.0);
    source->Close();
    books->Close();
    excel.Quit();
    return 0;
}

} // namespace

// Opens the 100,001 x 10 source once and saves that same open workbook three times as xlsx and
// three times as ods, under new names each time.
int saves(const QString &file) {
    QTemporaryDir out;
    Excel::Application excel;
    std::unique_ptr<Excel::Workbooks> books(excel.Workbooks());
    std::unique_ptr<Excel::Workbook> source(books->Open(file));
    if (!source)
        return 1;
    for (const char *suffix : {"xlsx", "ods"}) {
        QList<double> times;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            // The first failed save ends the run with 1.
            if (!source->SaveAs(out.filePath(QStringLiteral("whole%1.%2").arg(i).arg(suffix))))
                return 1;
            times << ms(t);
        }
        // With three timings the median is the middle one, index 1.
        std::printf("save of the 100,001 x 10 sheet as %-4s:  %8.1f ms median\n", suffix,
                    median(times));
    }
    source->Close();
    books->Close();
    excel.Quit();
    return 0;
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Initialised before any Excel wrapper is made; each branch that returns a status after that
    // calls CoUninitialize.
    Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED);
    // When both "corner" and "join" are given, "corner" wins.
    if (app.arguments().contains(QStringLiteral("corner")) ||
        app.arguments().contains(QStringLiteral("join"))) {
        const int status =
            app.arguments().contains(QStringLiteral("corner")) ? corner() : joinSteps();
        Platform::CoUninitialize();
        return status;
    }
    // The large source is generated only for the default run and for "save".
    const QString cache = QDir(QCoreApplication::applicationDirPath())
                              .filePath(QStringLiteral("bench-100001x10.xlsx"));
    std::printf("generating %s ...\n", qPrintable(cache));
    std::fflush(stdout);
    if (!makeSource(cache)) {
        std::printf("could not generate the source\n");
        return 1;
    }
    if (app.arguments().contains(QStringLiteral("save"))) {
        const int status = saves(cache);
        Platform::CoUninitialize();
        return status;
    }
    QTemporaryDir out;

    QElapsedTimer t;
    t.start();
    // A first server is started and quit only so that its start, which the message says makes the
    // profile template, is timed apart from the next one.
    auto first = std::make_unique<Excel::Application>();
    std::printf("first server start to connected (makes the profile template): %8.1f ms\n", ms(t));
    // A null first server ends the run with 1.
    if (first->isNull())
        return 1;
    first->Quit();
    first.reset();

    t.restart();
    // The second server is the one every later step uses.
    Excel::Application excel;
    std::printf("server start to connected:                                   %8.1f ms\n", ms(t));
    std::unique_ptr<Excel::Workbooks> books(excel.Workbooks());

    t.restart();
    std::unique_ptr<Excel::Workbook> source(books->Open(cache));
    std::printf("open 100,001 x 10 xlsx:                                      %8.1f ms\n", ms(t));
    if (!source)
        return 1;
    std::unique_ptr<Excel::Sheets> sheets(source->Worksheets());
    std::unique_ptr<Excel::_Worksheet> sheet(sheets->Item(1));

    // "pieces": only the piece figures.
    const bool piecesOnly = app.arguments().contains(QStringLiteral("pieces"));
    // Two passes over all 100,001 rows, columns 1 to 10, so the two timings can be compared. Every
    // generated row holds values, so both passes should report 100,001 non-empty rows.
    for (int pass = 1; pass <= 2 && !piecesOnly; ++pass) {
        t.restart();
        int nonEmpty = 0;
        for (int r = 1; r <= 100001; ++r)
            nonEmpty += isEmptyRow(sheet.get(), r, 1, 10) ? 0 : 1;
        std::printf("isEmptyRow of every row, pass %d (%d non-empty rows):       %8.1f ms\n", pass,
                    nonEmpty, ms(t));
    }
    // A workbook made by Add has no values, so every one of the 100,001 rows is empty and
    // isEmptyRow tests all ten of its cells.
    if (!piecesOnly) {
        // A sheet whose rows are blank: every cell of every row is tested.
        std::unique_ptr<Excel::Workbook> blank(books->Add());
        std::unique_ptr<Excel::Sheets> bs(blank->Worksheets());
        std::unique_ptr<Excel::_Worksheet> b1(bs->Item(1));
        t.restart();
        int empty = 0;
        for (int r = 1; r <= 100001; ++r)
            empty += isEmptyRow(b1.get(), r, 1, 10) ? 1 : 0;
        std::printf("isEmptyRow of 100,001 blank rows (%d empty, 10 cells each):  %8.1f ms\n",
                    empty, ms(t));
        blank->Close();
    }

    // Saves one empty workbook under four names that differ only in their suffix.
    if (!piecesOnly) {
        std::unique_ptr<Excel::Workbook> empty(books->Add());
        for (const char *name : {"e1.xlsx", "e2.xlsx", "e3.ods", "e4.xls"}) {
            t.restart();
            empty->SaveAs(out.filePath(QString::fromLatin1(name)));
            std::printf("save of an empty workbook as %s: %.1f ms\n", name, ms(t));
        }
        empty->Close();
    }
    // Pieces as a split by rows makes them, timed step by step.
    QList<double> pieces, adds, copies, saves, closes;
    // Fifteen pieces are made, each timed as a whole (t) and step by step (step).
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer step;
        t.restart();
        step.start();
        std::unique_ptr<Excel::Workbook> piece(books->Add());
        std::unique_ptr<Excel::Sheets> ps(piece->Worksheets());
        std::unique_ptr<Excel::_Worksheet> p1(ps->Item(1));
        adds << ms(step);
        step.restart();
        // first = 2 + i * 6000 skips the header row and leaves 5,000 rows between pieces: rows 2,
        // 6002, 12002, and for i = 14 rows 84002 to 85001, inside the 100,001 rows.
        const int first = 2 + i * 1000 * 6;
        // The returned size is checked below against the 1,000 x 10 that was asked for.
        const CellSize size =
            copyRange(sheet.get(), QRect(first, 1, 1000, 10), p1.get(), QRect(1, 1, 1000, 10));
        copies << ms(step);
        step.restart();
        const bool saved = piece->SaveAs(out.filePath(QStringLiteral("piece%1.xlsx").arg(i)));
        saves << ms(step);
        step.restart();
        piece->Close();
        closes << ms(step);
        pieces << ms(t);
        // A piece is reported as failed when the copied size differs or the save returns false;
        // the timings are kept either way.
        if (size.rows != 1000 || size.columns != 10 || !saved)
            std::printf("piece %d failed\n", i);
    }
    // A local median without the empty check; fifteen samples give index 7, the eighth smallest.
    auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    };
    // The minimum and maximum show the spread of the fifteen whole-piece times.
    std::printf("one 1,000 x 10 piece made, copied, saved (xlsx), closed:     %8.1f ms median"
                " (min %.1f, max %.1f)\n",
                median(pieces), *std::min_element(pieces.begin(), pieces.end()),
                *std::max_element(pieces.begin(), pieces.end()));
    std::printf("  of which: add %.1f, copy %.1f, save %.1f, close %.1f ms (medians)\n",
                median(adds), median(copies), median(saves), median(closes));
    for (qint64 kb : serverPeaks())
        std::printf("server peak memory (VmHWM):                                  %8.1f MB\n",
                    kb / 1024.0);

    source->Close();
    books->Close();
    // Only the quit itself is timed, after the source and the workbook collection are closed.
    t.restart();
    excel.Quit();
    std::printf("quit:                                                        %8.1f ms\n", ms(t));
    Platform::CoUninitialize();
    return 0;
}
