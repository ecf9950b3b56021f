// The Excel wrappers end to end over the LibreOffice backend: what the split
// and join engines do, on real files.

#include "excel/excel.h"
#include "lotest.h"
#include "platform/com.h"

#include <QTemporaryDir>

#include <memory>
#include <thread>

// Each wrapper that the Excel calls hand back is held in a unique_ptr, so it is released when the
// test leaves its scope, also on an early return from a failed QVERIFY.
template <class T>
using Own = std::unique_ptr<T>;

class TstLibreOfficeApp : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // COM is set up on the test thread before any Application is made; outsideAnApartment
        // expects an Application built on a thread that never did this to come out null.
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
    }

    void cleanupTestCase() {
        Platform::CoUninitialize();
        // Once COM is shut down, LoTest::leftovers must report nothing, so no test here may leave
        // anything behind.
        QCOMPARE(LoTest::leftovers(), QStringList());
    }

    void splitLikeJob() {
        Excel::Application excel;
        QVERIFY(!excel.isNull());
        excel.setVisible(false);
        excel.setDisplayAlerts(false);
        Own<Excel::Workbooks> books(excel.Workbooks());
        QVERIFY(books);
        Own<Excel::Workbook> source(
            books->Open(LoTest::testdata(QStringLiteral("r-cran-readxl__deaths.xlsx"))));
        QVERIFY(source);
        Own<Excel::Sheets> sheets(source->Worksheets());
        // The source workbook holds two sheets; Item counts from 1, so Item(1) is the first one,
        // named arts.
        QCOMPARE(sheets->Count(), 2);
        Own<Excel::_Worksheet> arts(sheets->Item(1));
        QCOMPARE(arts->Name(), QStringLiteral("arts"));
        Own<Excel::Range> used(arts->UsedRange());
        QVERIFY(used);
        QCOMPARE(used->Row(), 1);
        QCOMPARE(used->Column(), 1);
        Own<Excel::Range> rows(used->Rows());
        Own<Excel::Range> columns(used->Columns());
        // The used range starts at A1 with 19 rows and 6 columns, so it spans A1:F19.
        QCOMPARE(rows->Count(), 19);
        QCOMPARE(columns->Count(), 6);
        // A blank test as the engines make it: one cell at a time.
        Own<Excel::Range> a5(arts->Range(QStringLiteral("A5")));
        QVERIFY(a5->Value().isValid());
        Own<Excel::Range> far(arts->Range(QStringLiteral("B16")));
        // B16 lies inside that range but is blank: a blank cell reads as an invalid QVariant, not
        // as an empty string, and that is how the engines tell blanks.
        QVERIFY(!far->Value().isValid());

        Own<Excel::Workbook> piece(books->Add());
        QVERIFY(piece);
        Own<Excel::Sheets> pieceSheets(piece->Worksheets());
        Own<Excel::_Worksheet> target(pieceSheets->Item(1));
        Own<Excel::Range> from(arts->Range(QStringLiteral("A5:F15")));
        Own<Excel::Range> to(target->Range(QStringLiteral("A1:F11")));
        // Eleven rows by six columns move up four rows, so source row 5 lands in row 1 of the new
        // book; the openpyxl check below therefore expects Name in A1, 11 rows, 6 columns and a
        // date in E2.
        QVERIFY(from->Copy(to->asVariant()));
        // The file name mixes Chinese characters and a space, so the save path must carry both
        // through.
        const QString file = dir.filePath(QStringLiteral("片 1.xlsx"));
        QVERIFY(piece->SaveAs(file));
        piece->Close();
        // Wrong place for a file: SaveAs tells.
        Own<Excel::Workbook> other(books->Add());
        QVERIFY(!other->SaveAs(dir.filePath(QStringLiteral("missing/x.xlsx"))));
        other->Close();
        // Opening a file that does not exist gives a null workbook.
        QVERIFY(!Own<Excel::Workbook>(books->Open(dir.filePath(QStringLiteral("none.xlsx")))));
        books->Close();
        excel.Quit();
        // After Quit the application hands out no Workbooks object.
        QVERIFY(!Own<Excel::Workbooks>(excel.Workbooks()));

        // openpyxl reads the saved piece on its own, apart from the backend, and prints A1, the
        // row and column counts and whether E2 is a date.
        const QByteArray out = LoTest::python(QStringLiteral(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(ws["A1"].value, ws.max_row, ws.max_column, ws["E2"].is_date)
)"),
                                              {file});
        QCOMPARE(out.trimmed(), QByteArray("Name 11 6 True"));
    }

    void sheetCopyLikeJob() {
        Excel::Application excel;
        QVERIFY(!excel.isNull());
        Own<Excel::Workbooks> books(excel.Workbooks());
        Own<Excel::Workbook> source(
            books->Open(LoTest::testdata(QStringLiteral("xlsx2csv__input-weird.xlsx"))));
        QVERIFY(source);
        Own<Excel::Sheets> sheets(source->Worksheets());
        Own<Excel::_Worksheet> first(sheets->Item(1));
        Own<Excel::Workbook> out(books->Add());
        Own<Excel::Sheets> outSheets(out->Worksheets());
        Own<Excel::_Worksheet> target(outSheets->Item(1));
        // The sheet is renamed before the paste; the name must survive it, as checked below.
        target->setName(QStringLiteral("结果"));
        Own<Excel::Range> cells(first->Cells());
        QVERIFY(cells);
        // The order matters: the target is selected, the whole source sheet is copied with no
        // destination, and Paste on the worksheet puts it onto the target.
        target->Select();
        cells->Copy();
        target->Paste();
        QCOMPARE(target->Name(), QStringLiteral("结果"));
        // The paste adds no sheet to the new book.
        QCOMPARE(outSheets->Count(), 1);
        const QString file = dir.filePath(QStringLiteral("sheets.xlsx"));
        QVERIFY(out->SaveAs(file));
        books->Close();
        excel.Quit();
        // openpyxl compares the merged ranges of source and output as sorted text; the last value
        // checks that the output has merges at all, so two empty lists cannot pass.
        const QByteArray merged =
            LoTest::python(QStringLiteral(R"(
import sys, openpyxl
a = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
b = openpyxl.load_workbook(sys.argv[2]).worksheets[0]
print(b.title, sorted(map(str, a.merged_cells.ranges)) == sorted(map(str, b.merged_cells.ranges)),
      len(b.merged_cells.ranges) > 0)
)"),
                           {LoTest::testdata(QStringLiteral("xlsx2csv__input-weird.xlsx")), file});
        QCOMPARE(QString::fromUtf8(merged.trimmed()), QStringLiteral("结果 True True"));
    }

    void outsideAnApartment() {
        bool isNull = false;
        // This thread never initializes COM, so the Application made here must be null; join makes
        // the lambda's write to isNull visible before the check.
        std::thread t([&] { isNull = Excel::Application().isNull(); });
        t.join();
        QVERIFY(isNull);
    }
};

QTEST_GUILESS_MAIN(TstLibreOfficeApp)
#include "tst_libreoffice_app.moc"
