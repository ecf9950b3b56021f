// The wrappers over the real LibreOffice server, loaded by the wrappers
// themselves: jobs that start at the same moment, paths spelt as users give them.
#include "libreoffice/lotest.h"
#include "wrapperjob.h"

#include "excel/cells.h"
#include "excel/excel.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <latch>

using namespace Excel;

namespace {

// What one job saw.
struct Outcome {
    bool started = false;
    QRect used;
    CellSize copied;
    bool saved = false;
    QVariant source; // the source's used block, as rows of values
    QVariant output; // the same block read back from the saved file
};

// Copies the source's used block to a new workbook, saves it at out and reads it back.
Outcome copyJob(const QString &source, const QString &out) {
    Outcome o;
    Apartment apartment;
    WrapperJob job(source);
    o.started = !job.app.isNull();
    if (!job.sheet)
        return o;
    o.used = usedRect(job.sheet.get());
    const QString block =
        rangeAddress(o.used.left(), o.used.top(), o.used.right(), o.used.bottom());
    Own<Range> from(job.sheet->Range(block));
    o.source = from ? from->Value() : QVariant();
    Own<Workbook> piece(job.books->Add());
    Own<Sheets> pieceSheets(piece ? piece->Worksheets() : nullptr);
    Own<_Worksheet> target(pieceSheets ? pieceSheets->Item(1) : nullptr);
    o.copied = copyRange(job.sheet.get(), o.used, target.get(), rectMovedTo(o.used, 1, 1));
    o.saved = piece && piece->SaveAs(out);
    if (piece)
        piece->Close();
    Own<Workbook> back(job.books->Open(out));
    Own<Sheets> backSheets(back ? back->Worksheets() : nullptr);
    Own<_Worksheet> backSheet(backSheets ? backSheets->Item(1) : nullptr);
    const QRect moved = rectMovedTo(o.used, 1, 1);
    Own<Range> again(backSheet ? backSheet->Range(rangeAddress(moved.left(), moved.top(),
                                                               moved.right(), moved.bottom()))
                               : nullptr);
    o.output = again ? again->Value() : QVariant();
    job.books->Close();
    job.app.Quit();
    return o;
}

} // namespace

class TestExcelServer : public QObject {
    Q_OBJECT
private slots:
    void twoJobsAtOnce();
};

// Two jobs whose first Application is made at the same moment share the
// plugin's one load, each gets a server of its own, and nothing is left behind.
void TestExcelServer::twoJobsAtOnce() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each path spelt another way to the same file.
    const auto respelt = [](const QString &path) {
        return QFileInfo(path).path() + QStringLiteral("/./") + QFileInfo(path).fileName();
    };
    const QString source = respelt(LoTest::testdata(QStringLiteral("pcp-testsuite__simple.xlsx")));
    Outcome outcomes[2];
    QString outs[2];
    std::latch ready(2);
    std::unique_ptr<QThread> threads[2];
    for (int n = 0; n < 2; ++n) {
        outs[n] = dir.filePath(QStringLiteral("作业 #%1 100%.xlsx").arg(n + 1));
        const QString spelt = respelt(outs[n]);
        threads[n].reset(QThread::create([&, n, spelt] {
            ready.arrive_and_wait();
            outcomes[n] = copyJob(source, spelt);
        }));
        threads[n]->start();
    }
    for (auto &t : threads)
        QVERIFY(t->wait(300000));

    for (int n = 0; n < 2; ++n) {
        const Outcome &o = outcomes[n];
        QVERIFY(o.started);
        QCOMPARE(o.used, QRect(1, 1, 5, 6));
        QCOMPARE(o.copied, (CellSize{5, 6}));
        QVERIFY(o.saved);
        QVERIFY(QFile::exists(outs[n]));
        QCOMPARE(o.source.toList().size(), 5);
        QCOMPARE(o.output, o.source);
    }
    QCOMPARE(Object::liveCount(), 0);
    QCOMPARE(LoTest::leftovers(), QStringList());
}

QTEST_GUILESS_MAIN(TestExcelServer)
#include "tst_excelserver.moc"
