// Cell addressing, rectangles, and the sheet operations with their failure
// results, shown through the in-memory server.
#include "wrapperjob.h"

#include "excel/cells.h"
#include "excel/excel.h"
#include "excel/memory/memorybackend.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Excel;
using Memory::Book;

namespace {

// The rectangle of rows first..last and columns first..last.
QRect cells(int firstRow, int firstColumn, int lastRow, int lastColumn) {
    // Rows go on the x axis and columns on the y axis, so left() and right() are rows and top()
    // and bottom() are columns. For example, cells(5, 2, 9, 4) has left 5, top 2, width 5 (rows
    // 5..9) and height 3 (columns B..D).
    return QRect(QPoint(firstRow, firstColumn), QPoint(lastRow, lastColumn));
}

} // namespace

// One job: an application with a source workbook opened from a file and a new
// target workbook, both with their first sheet at hand.
class Job {
public:
    // The factory's reset() runs last, so calls() and count() in a test see only calls made after
    // the Job is set up. This is why usedRectOfSheet's call list begins at Sheets.Item.
    Job(Memory::Factory *factory, const QString &sourcePath)
        : factory(factory) {
        books.reset(app.Workbooks());
        from.reset(books->Open(sourcePath));
        to.reset(books->Add());
        fromSheets.reset(from->Worksheets());
        toSheets.reset(to->Worksheets());
        source.reset(fromSheets->Item(1));
        target.reset(toSheets->Item(1));
        factory->reset();
    }
    // True only when both first sheets were obtained.
    bool ready() const { return source && target; }
    // Reads one target cell by its A1 address. An invalid QVariant here means either that the
    // range was not obtained or that the cell holds nothing, and the tests read it as "blank".
    QVariant targetValue(int row, int column) {
        Own<Range> r(target->Range(cellAddress(row, column)));
        return r ? r->Value() : QVariant();
    }

    // Not owned; the test's factory outlives the Job.
    Memory::Factory *factory;
    // Members are destroyed in reverse order, so the sheets, workbooks and collections are
    // released before the application.
    Application app;
    Own<Workbooks> books;
    Own<Workbook> from, to;
    Own<Sheets> fromSheets, toSheets;
    Own<_Worksheet> source, target;
};

// init() gives each test function a fresh in-memory factory, and cleanup() checks afterwards that
// no object is still alive.
class TestCells : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void columnNames_data();
    void columnNames();
    void cellAddresses_data();
    void cellAddresses();
    void rangeAddresses_data();
    void rangeAddresses();
    void defaultRect();
    void movedRects_data();
    void movedRects();
    void cellSize();

    void usedRectOfSheet_data();
    void usedRectOfSheet();
    void usedRectWhenMissing_data();
    void usedRectWhenMissing();
    void copyRangeCopiesBlock();
    void copyRangeSizeFromTarget();
    void copyRangeWhenMissing_data();
    void copyRangeWhenMissing();
    void copySheetCopiesWholeSheet();
    void copySheetWhenCellsMissing_data();
    void copySheetWhenCellsMissing();
    void blankTests_data();
    void blankTests();
    void blankTestWithObjectsMissing_data();
    void blankTestWithObjectsMissing();

private:
    // Writes the book to a new numbered JSON file in dir and returns its path. The counter keeps
    // files from different calls apart, and a failed write stops the run.
    QString source(const Book &book);
    QString standardSource();

    // Holds every source file written during the run.
    QTemporaryDir dir;
    std::unique_ptr<Memory::Factory> factory;
    // Counts source files written so far and numbers the next one.
    int sources = 0;
};

// Before each test function, any factory left from the previous test is replaced and the new one
// is installed. A failure or call log set up by one test therefore goes with its factory.
void TestCells::init() {
    factory = std::make_unique<Memory::Factory>();
    factory->install();
}

// The factory goes first, and only then must the live count be 0. By then every Object a test
// made, including those its Job held, has been released.
void TestCells::cleanup() {
    factory.reset();
    QCOMPARE(Object::liveCount(), 0);
}

QString TestCells::source(const Book &book) {
    const QString path = dir.filePath(QStringLiteral("source%1.json").arg(++sources));
    if (!Memory::writeBook(path, book))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Values in B3:D10 (corners B3 and D10, one blank row 6), a value in row 12
// column 1 of a second sheet.
QString TestCells::standardSource() {
    // Each filled cell holds its own address as text, so (5, 2) holds "B5". A copied cell's value
    // therefore tells where it came from. The first sheet's name is not ASCII.
    Book book = Book::withSheets({u"数据"_qs, u"Other"_qs});
    Memory::Sheet &s = book.sheets[0];
    for (int r = 3; r <= 10; ++r)
        for (int c = 2; c <= 4; ++c)
            if (r != 6)
                s.set(r, c, QStringLiteral("%1").arg(cellAddress(r, c)));
    // A12 on the second sheet, the only value there.
    book.sheets[1].set(12, 1, 1);
    return source(book);
}

// Non-positive columns give an empty name. Letters count in base 26 with digits 1..26, so 28 =
// 1·26 + 2 gives "AB", 702 = 26·26 + 26 gives "ZZ", and 16384 = 24·676 + 6·26 + 4 gives "XFD".
void TestCells::columnNames_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("-5") << -5 << QString();
    QTest::newRow("1") << 1 << u"A"_qs;
    QTest::newRow("26") << 26 << u"Z"_qs;
    QTest::newRow("27") << 27 << u"AA"_qs;
    QTest::newRow("28") << 28 << u"AB"_qs;
    QTest::newRow("52") << 52 << u"AZ"_qs;
    QTest::newRow("53") << 53 << u"BA"_qs;
    QTest::newRow("702") << 702 << u"ZZ"_qs;
    QTest::newRow("703") << 703 << u"AAA"_qs;
    QTest::newRow("16384") << 16384 << u"XFD"_qs;
    QTest::newRow("18278") << 18278 << u"ZZZ"_qs;
    QTest::newRow("18279") << 18279 << u"AAAA"_qs;
}

void TestCells::columnNames() {
    QFETCH(int, column);
    QTEST(columnName(column), "name");
}

// The column letters are followed by the row as it stands, with no check. Row 0 gives "A0" and row
// -3 gives "A-3", while a non-positive column leaves out the letters and gives just "5".
void TestCells::cellAddresses_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("address");
    QTest::newRow("B5") << 5 << 2 << u"B5"_qs;
    QTest::newRow("AA10") << 10 << 27 << u"AA10"_qs;
    QTest::newRow("no column") << 5 << 0 << u"5"_qs;
    QTest::newRow("negative column") << 5 << -1 << u"5"_qs;
    QTest::newRow("row 0") << 0 << 1 << u"A0"_qs;
    QTest::newRow("negative row") << -3 << 1 << u"A-3"_qs;
    QTest::newRow("last cell") << 1048576 << 16384 << u"XFD1048576"_qs;
}

void TestCells::cellAddresses() {
    QFETCH(int, row);
    QFETCH(int, column);
    QTEST(cellAddress(row, column), "address");
}

// Two cell addresses joined by a colon, with reversed corners kept as given. The default rect's
// second corner (0, 0) has no letters and row 0, so the result is "A1:0".
void TestCells::rangeAddresses_data() {
    QTest::addColumn<int>("r1");
    QTest::addColumn<int>("c1");
    QTest::addColumn<int>("r2");
    QTest::addColumn<int>("c2");
    QTest::addColumn<QString>("address");
    QTest::newRow("B5:D9") << 5 << 2 << 9 << 4 << u"B5:D9"_qs;
    QTest::newRow("reversed corners kept") << 9 << 4 << 5 << 2 << u"D9:B5"_qs;
    QTest::newRow("one cell") << 1 << 1 << 1 << 1 << u"A1:A1"_qs;
    QTest::newRow("default rect") << 1 << 1 << 0 << 0 << u"A1:0"_qs;
}

void TestCells::rangeAddresses() {
    QFETCH(int, r1);
    QFETCH(int, c1);
    QFETCH(int, r2);
    QFETCH(int, c2);
    QTEST(rangeAddress(r1, c1, r2, c2), "address");
}

// The default rect runs from 1 to 0 both ways, with width and height 0. A first-to-last loop over
// it therefore runs no times, as the step count shows.
void TestCells::defaultRect() {
    const QRect rect = defaultCellRect();
    QCOMPARE(rect.left(), 1);
    QCOMPARE(rect.top(), 1);
    QCOMPARE(rect.right(), 0);
    QCOMPARE(rect.bottom(), 0);
    QCOMPARE(rect.width(), 0);
    QCOMPARE(rect.height(), 0);
    int steps = 0;
    for (int r = rect.left(); r <= rect.right(); ++r)
        ++steps;
    for (int c = rect.top(); c <= rect.bottom(); ++c)
        ++steps;
    QCOMPARE(steps, 0);
}

// The top-left corner moves to (row, column) and the size is kept. For example, cells(5, 2, 9, 4)
// moved to (100, 30) covers rows 100..104 and columns 30..32. The default rect moved to (4, 6)
// stays zero-sized at its new corner.
void TestCells::movedRects_data() {
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QRect>("moved");
    QTest::newRow("to first cell") << cells(5, 2, 9, 4) << 1 << 1 << cells(1, 1, 5, 3);
    QTest::newRow("further on") << cells(5, 2, 9, 4) << 100 << 30 << cells(100, 30, 104, 32);
    QTest::newRow("one cell") << cells(7, 7, 7, 7) << 2 << 3 << cells(2, 3, 2, 3);
    QTest::newRow("default unchanged") << defaultCellRect() << 1 << 1 << defaultCellRect();
    QTest::newRow("default elsewhere") << defaultCellRect() << 4 << 6 << QRect(4, 6, 0, 0);
}

void TestCells::movedRects() {
    QFETCH(QRect, rect);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QRect, moved);
    const QRect result = rectMovedTo(rect, row, column);
    QCOMPARE(result, moved);
    QCOMPARE(result.width(), rect.width());
    QCOMPARE(result.height(), rect.height());
}

// A default CellSize is 0 by 0; setCellSize sets rows, then columns.
void TestCells::cellSize() {
    CellSize size;
    QCOMPARE(size.rows, 0);
    QCOMPARE(size.columns, 0);
    size.setCellSize(5, 3);
    QCOMPARE(size.rows, 5);
    QCOMPARE(size.columns, 3);
}

// QRect(3, 2, 8, 3) means rows 3..10 and columns B..D. The blank row 6 inside the block does not
// split it.
void TestCells::usedRectOfSheet_data() {
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("B3:D10") << 1 << QRect(3, 2, 8, 3);
    QTest::newRow("A12 alone") << 2 << QRect(12, 1, 1, 1);
}

// The live count is the same after as before, so usedRect releases every range it obtains.
void TestCells::usedRectOfSheet() {
    QFETCH(int, sheet);
    Apartment apartment;
    Job job(factory.get(), standardSource());
    Own<_Worksheet> s(job.fromSheets->Item(sheet));
    const int live = Object::liveCount();
    QTEST(usedRect(s.get()), "rect");
    QCOMPARE(Object::liveCount(), live);
    // Row, Column, Rows and Columns with their Count, in that order.
    QCOMPARE(factory->calls(),
             (QStringList{u"Sheets.Item"_qs, u"Worksheet.UsedRange"_qs, u"Range.Row"_qs,
                          u"Range.Column"_qs, u"Range.Rows"_qs, u"Range.Count"_qs,
                          u"Range.Columns"_qs, u"Range.Count"_qs}));
}

// Each row names the member that fails once. An empty member stands for the null-sheet case.
void TestCells::usedRectWhenMissing_data() {
    QTest::addColumn<QString>("member");
    QTest::newRow("used range") << u"Worksheet.UsedRange"_qs;
    QTest::newRow("rows") << u"Range.Rows"_qs;
    QTest::newRow("columns") << u"Range.Columns"_qs;
    QTest::newRow("no sheet") << QString();
}

void TestCells::usedRectWhenMissing() {
    QFETCH(QString, member);
    Apartment apartment;
    Job job(factory.get(), standardSource());
    const int live = Object::liveCount();
    if (member.isEmpty()) {
        QCOMPARE(usedRect(nullptr), defaultCellRect());
        return;
    }
    // Only the next call of that member fails, and failures() lists it once.
    factory->failAt(member);
    QCOMPARE(usedRect(job.source.get()), defaultCellRect());
    QCOMPARE(Object::liveCount(), live);
    QCOMPARE(factory->failures(), QStringList{member});
    // The next call is served again.
    QCOMPARE(usedRect(job.source.get()), QRect(3, 2, 8, 3));
}

void TestCells::copyRangeCopiesBlock() {
    Apartment apartment;
    Job job(factory.get(), standardSource());
    QVERIFY(job.ready());
    const int live = Object::liveCount();
    // B5:D9 (rows 5..9, columns 2..4) goes onto A1:C5, giving 5 rows by 3 columns in a single
    // Range.Copy. Cells just outside the target, A6 and D1, stay blank.
    const CellSize size =
        copyRange(job.source.get(), cells(5, 2, 9, 4), job.target.get(), cells(1, 1, 5, 3));
    QCOMPARE(size, (CellSize{5, 3}));
    QCOMPARE(Object::liveCount(), live);
    QCOMPARE(factory->count(u"Range.Copy"_qs), 1);
    QCOMPARE(job.targetValue(1, 1), QVariant(u"B5"_qs));
    QVERIFY(!job.targetValue(2, 1).isValid()); // the blank row 6
    QCOMPARE(job.targetValue(5, 3), QVariant(u"D9"_qs));
    QVERIFY(!job.targetValue(6, 1).isValid());
    QVERIFY(!job.targetValue(1, 4).isValid());
}

// For example, a target of rows 2..3 and columns 2..3 gives {2, 2}, even though the source block
// is 5 by 3.
void TestCells::copyRangeSizeFromTarget() {
    Apartment apartment;
    Job job(factory.get(), standardSource());
    // The rectangles are not compared; the size is the target's.
    QCOMPARE(copyRange(job.source.get(), cells(5, 2, 9, 4), job.target.get(), cells(2, 2, 3, 3)),
             (CellSize{2, 2}));
}

// failRangeCall picks which Worksheet.Range call fails: 0 none, 1 the source's, 2 the target's.
// rangeCalls is how many such calls are expected. A bad source stops after its one call, and a bad
// target, such as rows 1048575..1048579 past the last row 1048576, stops after the second.
void TestCells::copyRangeWhenMissing_data() {
    QTest::addColumn<QRect>("from");
    QTest::addColumn<QRect>("to");
    QTest::addColumn<int>("failRangeCall");
    QTest::addColumn<int>("rangeCalls");
    QTest::newRow("source row 0") << cells(0, 2, 4, 4) << cells(1, 1, 5, 3) << 0 << 1;
    QTest::newRow("source column 0") << cells(5, 0, 9, 2) << cells(1, 1, 5, 3) << 0 << 1;
    QTest::newRow("source default rect") << defaultCellRect() << cells(1, 1, 5, 3) << 0 << 1;
    QTest::newRow("target row 0") << cells(5, 2, 9, 4) << cells(0, 1, 4, 3) << 0 << 2;
    QTest::newRow("target beyond the sheet")
        << cells(5, 2, 9, 4) << cells(1048575, 1, 1048579, 3) << 0 << 2;
    QTest::newRow("source range not obtained") << cells(5, 2, 9, 4) << cells(1, 1, 5, 3) << 1 << 1;
    QTest::newRow("target range not obtained") << cells(5, 2, 9, 4) << cells(1, 1, 5, 3) << 2 << 2;
}

void TestCells::copyRangeWhenMissing() {
    QFETCH(QRect, from);
    QFETCH(QRect, to);
    QFETCH(int, failRangeCall);
    Apartment apartment;
    Job job(factory.get(), standardSource());
    if (failRangeCall)
        factory->failAt(u"Worksheet.Range"_qs, failRangeCall);
    const int live = Object::liveCount();
    // Every row gives an empty CellSize and makes no Range.Copy, and the target's A1 stays blank.
    QCOMPARE(copyRange(job.source.get(), from, job.target.get(), to), CellSize());
    QCOMPARE(Object::liveCount(), live);
    QTEST(factory->count(u"Worksheet.Range"_qs), "rangeCalls");
    QCOMPARE(factory->count(u"Range.Copy"_qs), 0);
    QVERIFY(!job.targetValue(1, 1).isValid());
}

// The second sheet of the new workbook is fetched first, and the log is reset again so only
// copySheet's own calls are counted. The copy takes the source's whole Cells, selects the target,
// copies and pastes, and returns 0.
void TestCells::copySheetCopiesWholeSheet() {
    Apartment apartment;
    Job job(factory.get(), standardSource());
    Own<_Worksheet> second(job.toSheets->Item(2));
    factory->reset();
    const int live = Object::liveCount();
    QCOMPARE(copySheet(job.source.get(), second.get()), 0);
    QCOMPARE(Object::liveCount(), live);
    QCOMPARE(factory->calls(), (QStringList{u"Worksheet.Cells"_qs, u"Worksheet.Select"_qs,
                                            u"Range.Copy"_qs, u"Worksheet.Paste"_qs}));
    QCOMPARE(second->Name(), u"Sheet2"_qs);
    QCOMPARE(usedRect(second.get()), QRect(3, 2, 8, 3));
    Own<Range> corner(second->Range(u"D10"_qs));
    QCOMPARE(corner->Value(), QVariant(u"D10"_qs));
    // The first target sheet is untouched.
    QVERIFY(!job.targetValue(3, 2).isValid());
}

// Either way copySheet returns -1 before selecting, copying or pasting anything.
void TestCells::copySheetWhenCellsMissing_data() {
    QTest::addColumn<bool>("nullSource");
    QTest::newRow("cells not obtained") << false;
    QTest::newRow("no source sheet") << true;
}

void TestCells::copySheetWhenCellsMissing() {
    QFETCH(bool, nullSource);
    Apartment apartment;
    Job job(factory.get(), standardSource());
    factory->failAt(u"Worksheet.Cells"_qs);
    const int live = Object::liveCount();
    QCOMPARE(copySheet(nullSource ? nullptr : job.source.get(), job.target.get()), -1);
    QCOMPARE(Object::liveCount(), live);
    const QStringList calls = factory->calls();
    QVERIFY(!calls.contains(u"Worksheet.Select"_qs));
    QVERIFY(!calls.contains(u"Range.Copy"_qs));
    QVERIFY(!calls.contains(u"Worksheet.Paste"_qs));
    QVERIFY(!job.targetValue(3, 2).isValid());
}

// The standard source's row 4 holds B4..D4, row 6 is blank; column 3 holds C3..C10
// but C6; column 1 is blank down to row 11.
void TestCells::blankTests_data() {
    // row picks isEmptyRow over isEmptyColumn, and rangeCalls is the expected number of
    // Worksheet.Range calls. For example, row 4 from column 1 finds A4 blank and B4 filled, so it
    // takes 2 calls. Index 0 makes 3 calls, gets no range for any of them, and counts as empty.
    QTest::addColumn<bool>("row");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<int>("rangeCalls");
    QTest::newRow("row with values") << true << 4 << 1 << 10 << false << 2;
    QTest::newRow("blank row") << true << 6 << 1 << 10 << true << 10;
    QTest::newRow("row: only value in last column") << true << 4 << 4 << 4 << false << 1;
    QTest::newRow("row: value in last tested column") << true << 4 << 1 << 2 << false << 2;
    QTest::newRow("row: value just beyond last") << true << 4 << 1 << 1 << true << 1;
    QTest::newRow("row: first after last") << true << 4 << 4 << 2 << true << 0;
    QTest::newRow("row: address not accepted") << true << 0 << 1 << 3 << true << 3;
    QTest::newRow("column with values") << false << 3 << 1 << 20 << false << 3;
    QTest::newRow("blank column") << false << 1 << 1 << 11 << true << 11;
    QTest::newRow("column: value in last tested row") << false << 3 << 6 << 7 << false << 2;
    QTest::newRow("column: only blank row") << false << 3 << 6 << 6 << true << 1;
    QTest::newRow("column: first after last") << false << 3 << 10 << 3 << true << 0;
}

void TestCells::blankTests() {
    QFETCH(bool, row);
    QFETCH(int, index);
    QFETCH(int, first);
    QFETCH(int, last);
    Apartment apartment;
    Job job(factory.get(), standardSource());
    const int live = Object::liveCount();
    const bool empty = row ? isEmptyRow(job.source.get(), index, first, last)
                           : isEmptyColumn(job.source.get(), index, first, last);
    QTEST(empty, "empty");
    QCOMPARE(Object::liveCount(), live);
    // Stops at the first value; no call at all when first is after last.
    // Two calls per cell tested, Range then Value, when the range is obtained.
    QFETCH(int, rangeCalls);
    // With index 0 no range is obtained, so no Value call follows.
    const int valueCalls = index > 0 ? rangeCalls : 0;
    QCOMPARE(factory->count(u"Worksheet.Range"_qs), rangeCalls);
    QCOMPARE(factory->count(u"Range.Value"_qs), valueCalls);
    // Nothing else is asked of the server besides those Range and Value calls.
    QCOMPARE(int(factory->calls().size()), rangeCalls + valueCalls);
}

// A cell whose range is not obtained, or whose value is not read, counts as
// empty, and the test goes on to the next cell.
void TestCells::blankTestWithObjectsMissing_data() {
    // column 0 tests row 3 instead. onwards makes every call of the member fail from the first on,
    // rather than just one. For example, row 3 over columns 2..3 with B3's range failing still
    // finds C3, using 2 Range calls. Down column 2, with every range failing, all ten cells count
    // as empty.
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("onwards");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("empty");
    QTest::newRow("range of the only value")
        << u"Worksheet.Range"_qs << false << 0 << 3 << 3 << true;
    QTest::newRow("value of the only value") << u"Range.Value"_qs << false << 0 << 3 << 3 << true;
    QTest::newRow("range of the first value")
        << u"Worksheet.Range"_qs << false << 0 << 2 << 3 << false;
    QTest::newRow("value of the first value") << u"Range.Value"_qs << false << 0 << 2 << 3 << false;
    QTest::newRow("every range, down a column")
        << u"Worksheet.Range"_qs << true << 2 << 1 << 10 << true;
    QTest::newRow("every value, down a column")
        << u"Range.Value"_qs << true << 2 << 1 << 10 << true;
}

void TestCells::blankTestWithObjectsMissing() {
    QFETCH(QString, member);
    QFETCH(bool, onwards);
    QFETCH(int, column);
    QFETCH(int, first);
    QFETCH(int, last);
    Apartment apartment;
    Job job(factory.get(), standardSource());
    if (onwards)
        factory->failFrom(member);
    else
        factory->failAt(member);
    const int live = Object::liveCount();
    // Row 3 holds B3..D3; column 2 holds B3..B10 but B6.
    const bool empty = column ? isEmptyColumn(job.source.get(), column, first, last)
                              : isEmptyRow(job.source.get(), 3, first, last);
    QTEST(empty, "empty");
    QCOMPARE(Object::liveCount(), live);
    QVERIFY(!factory->failures().isEmpty());
    // The failed cell did not end the test.
    if (!onwards && !empty)
        QCOMPARE(factory->count(u"Worksheet.Range"_qs), 2);
    // No sheet: every cell counts as empty.
    QVERIFY(isEmptyRow(nullptr, 3, 1, 4));
    QVERIFY(isEmptyColumn(nullptr, 2, 1, 10));
}

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestCells)
#include "tst_cells.moc"
