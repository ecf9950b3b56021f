// The copy routes of the LibreOffice backend under load: several jobs at once,
// each with its own server, making hundreds of block copies and dozens of
// whole-sheet copies in a row, as the split and join jobs do.

#include "lotest.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace Excel::Backend;

class TstLibreOfficeStress : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // LoTest::factory must be available, or no job could start a server.
        QVERIFY(LoTest::factory());
        // openpyxl writes Data: 2000 rows by 10 columns, A a text, bold on even rows, B a date
        // shown yyyy-mm-dd, C a filled number, D the formula =C*2 of its row, E to J the number
        // r*100+c, and E:F merged on every fiftieth row.
        const QString script = QStringLiteral(R"(
import sys, datetime, openpyxl
from openpyxl.styles import Font, PatternFill
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
for r in range(1, 2001):
    ws.cell(row=r, column=1, value="row %d" % r).font = Font(bold=(r % 2 == 0))
    d = ws.cell(row=r, column=2, value=datetime.date(2024, 1, 1) + datetime.timedelta(days=r))
    d.number_format = "yyyy-mm-dd"
    ws.cell(row=r, column=3, value=r * 1.5).fill = PatternFill("solid", fgColor="FFCC00")
    ws.cell(row=r, column=4, value="=C%d*2" % r)
    for c in range(5, 11):
        ws.cell(row=r, column=c, value=r * 100 + c)
    if r % 50 == 0:
        ws.merge_cells(start_row=r, start_column=5, end_row=r, end_column=6)
wb.save(sys.argv[1])
)");
        QVERIFY(!LoTest::python(script, {dir.filePath(QStringLiteral("source.xlsx"))}).isNull());
    }

    void manyCopiesInSeveralJobs() {
        constexpr int jobs = 3;
        constexpr int blocks = 300;
        constexpr int wholeSheets = 50;
        // Shared by all threads, hence atomic; problems has one list per job, and each thread
        // writes only to its own.
        std::atomic<int> failures{0};
        QStringList problems[jobs];
        auto job = [&](int n) {
            auto fail = [&](const QString &what) {
                ++failures;
                problems[n] << what;
            };
            std::unique_ptr<Server> s = LoTest::start();
            // fail returns void, so return fail(...) records the problem and ends this job.
            if (!s)
                return fail(QStringLiteral("no server"));
            const BookId source = s->openWorkbook(dir.filePath(QStringLiteral("source.xlsx")));
            const SheetId from = s->sheetAt(source, 1);
            if (!from)
                return fail(QStringLiteral("no source"));
            // Join-like: blocks stacked into one sheet; split-like: a new
            // workbook for every tenth block, saved and closed.
            const BookId joined = s->addWorkbook();
            const SheetId into = s->sheetAt(joined, 1);
            BookId piece = 0;
            for (int i = 0; i < blocks; ++i) {
                // first runs from 1 to 1950, so a 40-row block ends by row 1989, inside the 2000
                // rows; i = 1 gives row 38.
                const int first = 1 + (i * 37) % 1950;
                const Area block{first, 1, 40, 10};
                // Blocks are stacked 40 rows apart from row 1, so 300 blocks reach row 12000, the
                // max_row the openpyxl check expects.
                if (!s->copyRange(from, block, into, 1 + i * 40, 1))
                    fail(QStringLiteral("block %1").arg(i));
                // Every tenth block, i = 0, 10 and on to 290, also goes into a new book of its
                // own, which is checked, saved and closed: 30 piece files per job.
                if (i % 10 == 0) {
                    piece = s->addWorkbook();
                    const SheetId p = s->sheetAt(piece, 1);
                    if (!s->copyRange(from, block, p, 1, 1))
                        fail(QStringLiteral("piece %1").arg(i));
                    if (s->cellValue(p, 1, 1).toString() != QStringLiteral("row %1").arg(first))
                        fail(QStringLiteral("piece %1 value").arg(i));
                    const QString file =
                        dir.filePath(QStringLiteral("job%1-piece%2.xlsx").arg(n).arg(i));
                    if (!s->saveWorkbookAs(piece, file))
                        fail(QStringLiteral("save piece %1").arg(i));
                    s->closeWorkbook(piece);
                }
            }
            // Spot checks every 23rd block: its top row must show "row first" in column A and
            // first * 100 + 5 in column E.
            for (int i = 0; i < blocks; i += 23) {
                const int first = 1 + (i * 37) % 1950;
                if (s->cellValue(into, 1 + i * 40, 1).toString() !=
                    QStringLiteral("row %1").arg(first))
                    fail(QStringLiteral("joined value %1").arg(i));
                if (s->cellValue(into, 1 + i * 40, 5).toInt() != first * 100 + 5)
                    fail(QStringLiteral("joined number %1").arg(i));
            }
            if (!s->saveWorkbookAs(joined,
                                   dir.filePath(QStringLiteral("job%1-joined.xlsx").arg(n))))
                fail(QStringLiteral("save joined"));
            // Whole sheets, as split by sheets and join by sheets do.
            const BookId sheets = s->addWorkbook();
            for (int i = 0; i < wholeSheets; ++i) {
                // The new book's first sheet is reused and 49 are added, so sheetCount must come
                // to 50.
                const SheetId target = i == 0 ? s->sheetAt(sheets, 1) : s->addSheet(sheets);
                // The name is set before the copy and read again after it, so copySheet must not
                // rename the target.
                if (!s->setSheetName(target, QStringLiteral("S%1").arg(i)))
                    fail(QStringLiteral("name %1").arg(i));
                if (!s->copySheet(from, target))
                    fail(QStringLiteral("sheet %1").arg(i));
                if (s->sheetName(target) != QStringLiteral("S%1").arg(i))
                    fail(QStringLiteral("sheet %1 name").arg(i));
                if (s->cellValue(target, 2000, 1).toString() != QStringLiteral("row 2000"))
                    fail(QStringLiteral("sheet %1 value").arg(i));
            }
            if (s->sheetCount(sheets) != wholeSheets)
                fail(QStringLiteral("sheet count"));
            if (!s->saveWorkbookAs(sheets,
                                   dir.filePath(QStringLiteral("job%1-sheets.xlsx").arg(n))))
                fail(QStringLiteral("save sheets"));
            s->quit();
        };
        // Three threads run the same job at once, each starting its own server.
        std::vector<std::thread> threads;
        for (int n = 0; n < jobs; ++n)
            threads.emplace_back(job, n);
        for (std::thread &t : threads)
            t.join();
        for (int n = 0; n < jobs; ++n)
            if (!problems[n].isEmpty())
                qWarning("job %d: %s", n, qUtf8Printable(problems[n].join(u", ")));
        QCOMPARE(failures.load(), 0);
        // LoTest::leftovers must be empty once every job has quit.
        QCOMPARE(LoTest::leftovers(), QStringList());

        // Read back independently.
        const QByteArray out = LoTest::python(QStringLiteral(R"(
import sys, openpyxl
for n in range(3):
    wb = openpyxl.load_workbook(sys.argv[1] + "/job%d-sheets.xlsx" % n)
    assert len(wb.sheetnames) == 50, wb.sheetnames
    ws = wb["S49"]
    assert ws["A2000"].value == "row 2000"
    assert ws["B2"].number_format.replace("\\", "") == "yyyy-mm-dd", ws["B2"].number_format
    assert "E50:F50" in [str(r) for r in ws.merged_cells.ranges]
    wb = openpyxl.load_workbook(sys.argv[1] + "/job%d-joined.xlsx" % n)
    ws = wb.worksheets[0]
    assert ws.max_row == 12000, ws.max_row
    assert ws["A41"].value == "row 38", ws["A41"].value
    assert ws["D41"].value == "=C41*2", ws["D41"].value
print("ok")
)"),
                                              {dir.path()});
        // The script prints ok only if every assert holds: 50 sheets whose last holds row 2000,
        // the date format with backslashes dropped and the E50:F50 merge; in the joined sheet row
        // 41 starts block 1, so it shows row 38 and its formula has moved to =C41*2.
        QCOMPARE(out.trimmed(), QByteArray("ok"));
    }
};

QTEST_GUILESS_MAIN(TstLibreOfficeStress)
#include "tst_libreoffice_stress.moc"
