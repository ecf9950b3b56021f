// The wrappers' own rules, shown through the in-memory server.
#include "wrapperjob.h"

#include "excel/excel.h"
#include "excel/memory/memorybackend.h"
#include "excel/session.h"
#include "platform/com.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

using namespace Excel;
using Memory::Book;

namespace {

// A copy of a wrapper would be a second owner of one reference.
static_assert(!std::is_copy_constructible_v<Application> && !std::is_copy_assignable_v<Range>);

// Warnings written while a test looks, over every thread.
std::atomic<int> warnings{0};
// The handler that was in place before WarningCount installed its own; countWarning passes each
// message on to it, so QTest still prints messages and still matches those a test marked with
// ignoreMessage.
QtMessageHandler testHandler = nullptr;

// Counts only QtWarningMsg, but forwards every type. The counter is atomic because everyMember's
// thread case writes warnings from a second thread while the main thread later reads the total.
void countWarning(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtWarningMsg)
        ++warnings;
    testHandler(type, context, text);
}

// Zeroes the count and installs countWarning for its own lifetime, then puts the previous handler
// back. The previous handler is kept in one global, so a second WarningCount alive at the same
// time would overwrite it.
struct WarningCount {
    WarningCount() {
        warnings = 0;
        testHandler = qInstallMessageHandler(countWarning);
    }
    ~WarningCount() { qInstallMessageHandler(testHandler); }
    // The number of warnings since construction, from any thread.
    int operator()() const { return warnings; }
};

// One wrapper of each kind; app may be null.
struct Wrappers {
    // Null in everyMember's "deleted" case, where callEveryMember then skips the three application
    // calls and Quit.
    Application *app = nullptr;
    Excel::Workbooks *books = nullptr;
    Workbook *book = nullptr;
    Sheets *sheets = nullptr;
    _Worksheet *sheet = nullptr;
    // The range whose members are called; B2 in everyMember, a cell that holds a value, so Value()
    // is valid there.
    Excel::Range *range = nullptr;
    // Only used as the destination of the Copy that takes an argument.
    Excel::Range *target = nullptr;
};

// With an application, callEveryMember makes 33 calls, and 23 of them return something; without
// one it makes 29 calls, 22 of them returning.
struct Answers {
    int made = 0;      // member calls
    int returning = 0; // of them, calls that give something back
    int answered = 0;  // of those, calls that gave it
};

// Calls every member of the wrappers once, those that end something last.
Answers callEveryMember(const Wrappers &w, const QString &source, const QString &out) {
    // Filled in by the three helpers below, so every call is counted exactly once.
    Answers a;
    // For members that give nothing back: they only add to made.
    const auto done = [&] { ++a.made; };
    // An answer counts only when it is the one a working server gives, such as true, a count above
    // zero or a valid value, so a failed call shows as given back but not answered.
    const auto gave = [&](bool answer) {
        ++a.made;
        ++a.returning;
        a.answered += answer ? 1 : 0;
    };
    // A returned wrapper is owned by the caller, so it is deleted at once; this keeps
    // Object::liveCount at zero for cleanup.
    const auto object = [&](Object *o) {
        gave(o && !o->isNull());
        delete o;
    };
    // Application calls come first, so Quit can be last.
    if (w.app) {
        w.app->setVisible(false);
        done();
        w.app->setDisplayAlerts(false);
        done();
        object(w.app->Workbooks());
    }
    object(w.books->Add());
    object(w.books->Open(source));
    object(w.book->Worksheets());
    object(w.book->Sheets());
    // In the working case this writes out, which everyMember checks afterwards; in the others the
    // file must stay absent.
    gave(w.book->SaveAs(out));
    gave(w.book->setDate1904(true));
    // Counts as answered only because setDate1904(true) came just before, so a working server
    // reports true.
    gave(w.book->Date1904());
    gave(w.sheets->Count() > 0);
    object(w.sheets->Item(1));
    object(w.sheets->Add());
    gave(!w.sheet->Name().isEmpty());
    // Renames the same sheet that Name read, but after that read, so the non-empty check above
    // stays meaningful.
    w.sheet->setName(QStringLiteral("renamed"));
    done();
    object(w.sheet->Cells());
    object(w.sheet->UsedRange());
    object(w.sheet->Range(QStringLiteral("B2")));
    gave(w.range->Row() > 0);
    gave(w.range->Column() > 0);
    object(w.range->Rows());
    object(w.range->Columns());
    gave(w.range->Count() > 0);
    gave(w.range->Value().isValid());
    // Copy without a destination holds the range for the Paste below; without it, Paste would
    // write the "nothing was copied" warning and the working case would see one warning.
    w.range->Copy();
    done();
    gave(w.range->Copy(w.target->asVariant()));
    gave(w.range->ShiftDates(1462));
    // Delete, the two Close calls and Quit end what they act on, so they run after every other
    // member; sheet first, then workbook, workbooks and application.
    w.sheet->Select();
    done();
    w.sheet->Paste();
    done();
    w.sheet->Delete();
    done();
    w.book->Close();
    done();
    w.books->Close();
    done();
    if (w.app) {
        w.app->Quit();
        done();
    }
    return a;
}

} // namespace

// QTest runs init before and cleanup after each test function and each data row, so every test
// gets its own in-memory server and must leave no wrapper alive.
class TestExcel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void refusesToStartOutsideAnApartment();
    void missingWhenNoServerStarts();
    void newWorkbookHasThreeSheets();
    void addedSheetGoesBeforeTheActiveOne();
    void itemBy_data();
    void itemBy();
    void everyMember_data();
    void everyMember();
    void callsAfterQuitFail();
    void destroyedOnAnotherThread();
    void laterThreadIsAnotherThread();
    void failurePlan_data();
    void failurePlan();
    void serverThatDies();
    void parseAddress_data();
    void parseAddress();
    void rangeOfAddress_data();
    void rangeOfAddress();
    void countsOfWholeSheet();
    void valueInvalidOnlyForEmptyCells();
    void valueOfBlockIsTableOfRows();
    void pasteOfHeldWholeSheet();
    void pasteOfHeldBlock();
    void pasteWithNothingHeld();
    void copyToDestinationInAnotherWorkbook();
    void copyToDestinationThatIsNoRange();
    void saveAndOpenRoundTrip();
    void worksheetsLeaveOutChartSheets();
    void dateSystemOfWorkbooks();
    void pathsReachTheFile_data();
    void pathsReachTheFile();
    void sourcesAreNeverWritten();
    void failedSaveWritesNothing_data();
    void failedSaveWritesNothing();
    void openOfBadFileIsMissing_data();
    void openOfBadFileIsMissing();

private:
    // Writes a Book where the wrappers can open it; qFatal stops the whole run, because no test
    // can go on without its source file.
    QString writeSource(const QString &name, const Book &book);

    // One temporary directory for the whole run. Files that earlier tests or earlier data rows
    // wrote stay in it, so tests remove an output before checking that it exists.
    QTemporaryDir dir;
    // Rebuilt for each test, so its counts (started, quitted, running, calls) and failure plans
    // start from nothing.
    std::unique_ptr<Memory::Factory> factory;
};

void TestExcel::init() {
    factory = std::make_unique<Memory::Factory>();
    // The tests show that Application then reaches this factory, through started(), calls() and
    // running().
    factory->install();
}

void TestExcel::cleanup() {
    // The factory goes first, so the check below sees only wrappers that the test itself failed to
    // delete.
    factory.reset();
    QCOMPARE(Object::liveCount(), 0);
}

QString TestExcel::writeSource(const QString &name, const Book &book) {
    const QString path = dir.filePath(name);
    if (!Memory::writeBook(path, book))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The main thread never enters an apartment, so an Application made there must stay null and start
// nothing.
void TestExcel::refusesToStartOutsideAnApartment() {
    QVERIFY(!Platform::isInApartment());
    Application app;
    QVERIFY(app.isNull());
    QCOMPARE(factory->started(), 0);
    QVERIFY(!app.Workbooks());

    // Nor on a thread that has left its apartment.
    bool null = false;
    // The inner block enters an apartment and leaves it again before the Application is made, so
    // having once been in one is not enough.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        { Apartment entered; }
        Application late;
        null = late.isNull();
    }));
    thread->start();
    // A ten-second bound makes a hang fail the test rather than block the run; wait also makes the
    // thread's write to null visible here.
    QVERIFY(thread->wait(10000));
    QVERIFY(null);
    QCOMPARE(factory->started(), 0);
}

void TestExcel::missingWhenNoServerStarts() {
    Apartment apartment;
    // Every start of a server fails, so the Application stays null even inside an apartment.
    factory->setFailStart(true);
    Application app;
    QVERIFY(app.isNull());
    QVERIFY(!app.Workbooks());

    // A class that nothing serves gives no server either.
    Application other(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    QVERIFY(other.isNull());
}

// A new workbook gives three worksheets, numbered from 1 and named Sheet1 to Sheet3 in order.
void TestExcel::newWorkbookHasThreeSheets() {
    Apartment apartment;
    WrapperJob job;
    QVERIFY(!job.app.isNull());
    QVERIFY(job.books && !job.books->isNull());
    QVERIFY(job.book);
    QVERIFY(job.sheets);
    QCOMPARE(job.sheets->Count(), 3);
    for (int i = 1; i <= 3; ++i) {
        Own<_Worksheet> sheet(job.sheets->Item(i));
        QVERIFY(sheet);
        QCOMPARE(sheet->Name(), QStringLiteral("Sheet%1").arg(i));
    }
}

void TestExcel::addedSheetGoesBeforeTheActiveOne() {
    Apartment apartment;
    WrapperJob job;
    Own<Sheets> sheets(job.book->Sheets());
    Own<_Worksheet> second(sheets->Item(2));
    // The selected sheet becomes the active one, and Add puts the new sheet before it, at position
    // 2; its name takes the next free number, Sheet4.
    second->Select();
    Own<_Worksheet> added(sheets->Add());
    QVERIFY(added);
    QCOMPARE(added->Name(), QStringLiteral("Sheet4"));
    QCOMPARE(sheets->Count(), 4);
    Own<_Worksheet> atTwo(sheets->Item(2));
    QCOMPARE(atTwo->Name(), QStringLiteral("Sheet4"));
    added->setName(QStringLiteral("数据"));
    QCOMPARE(added->Name(), QStringLiteral("数据"));
    // A name made of digits stays a name: Item with the string "2021" finds this sheet, not
    // position 2021.
    added->setName(QStringLiteral("2021"));
    Own<_Worksheet> byName(sheets->Item(QStringLiteral("2021")));
    QVERIFY(byName);
    // The same sheet: a name given through one wrapper is seen through the other.
    byName->setName(QStringLiteral("2022"));
    QCOMPARE(added->Name(), QStringLiteral("2022"));
    byName->setName(QStringLiteral("2021"));
    // A name that is taken is refused.
    added->setName(QStringLiteral("sheet1"));
    QCOMPARE(added->Name(), QStringLiteral("2021"));
    // Removes the sheet from the workbook while the wrapper itself is still alive; it is deleted
    // when the test ends.
    added->Delete();
    QCOMPARE(sheets->Count(), 3);
}

// An integer index is a position from 1 to Count; 0, -1 and 4 are outside it. A string is a name
// compared ignoring case, even when it holds only digits. Any other type finds nothing. An empty
// expected name means Item must return null.
void TestExcel::itemBy_data() {
    QTest::addColumn<QVariant>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("first") << QVariant(1) << u"Sheet1"_qs;
    QTest::newRow("last") << QVariant(3) << u"Sheet3"_qs;
    QTest::newRow("zero") << QVariant(0) << QString();
    QTest::newRow("beyond") << QVariant(4) << QString();
    QTest::newRow("negative") << QVariant(-1) << QString();
    QTest::newRow("name") << QVariant(u"sheet2"_qs) << u"Sheet2"_qs;
    QTest::newRow("unknown name") << QVariant(u"Sheet9"_qs) << QString();
    QTest::newRow("name of digits") << QVariant(u"2"_qs) << QString();
    QTest::newRow("not a number") << QVariant(QPoint(1, 1)) << QString();
}

void TestExcel::itemBy() {
    QFETCH(QVariant, index);
    QFETCH(QString, name);
    Apartment apartment;
    WrapperJob job;
    Own<_Worksheet> sheet(job.sheets->Item(index));
    // Own is true only when it holds a wrapper, so a missing sheet shows as a null pointer, not as
    // an empty name.
    QCOMPARE(bool(sheet), !name.isEmpty());
    if (sheet)
        QCOMPARE(sheet->Name(), name);
}

// Every member, called where it may not be, reaches no server, gives nothing
// back and writes one warning.
void TestExcel::everyMember_data() {
    // "working" is the control case: the same calls, made where they are allowed, must all reach
    // the server.
    QTest::addColumn<QString>("when");
    QTest::newRow("on its own thread") << u"working"_qs;
    QTest::newRow("from another thread") << u"thread"_qs;
    QTest::newRow("after Quit") << u"quit"_qs;
    QTest::newRow("after the application is deleted") << u"deleted"_qs;
}

void TestExcel::everyMember() {
    QFETCH(QString, when);
    Apartment apartment;
    Book source = Book::withSheets({u"S1"_qs, u"S2"_qs});
    // Puts 1 at row 2, column 2 (B2), so the range used below has a valid value.
    source.sheets[0].set(2, 2, 1);
    const QString path = writeSource(u"every.json"_qs, source);
    const QString out = dir.filePath(u"every-out.xlsx"_qs);
    // All four data rows share this output file, and only the working row may write it; removing
    // it first keeps the later rows' check that it is absent meaningful.
    QFile::remove(out);

    // Held by a unique_ptr so the "deleted" row can delete the application while the other
    // wrappers stay alive.
    auto app = std::make_unique<Application>();
    Own<Excel::Workbooks> books(app->Workbooks());
    Own<Workbook> book(books->Open(path));
    Own<Sheets> sheets(book->Worksheets());
    Own<_Worksheet> sheet(sheets->Item(1));
    Own<Excel::Range> range(sheet->Range(u"B2"_qs));
    Own<Excel::Range> target(sheet->Range(u"C3"_qs));
    QVERIFY(range && target);
    if (when == u"quit")
        app->Quit();
    if (when == u"deleted")
        app.reset();
    // Taken after the reset, so in the "deleted" row app is null here.
    const Wrappers wrappers{app.get(),   books.get(), book.get(),  sheets.get(),
                            sheet.get(), range.get(), target.get()};
    // Setting up the wrappers made calls too; only the difference from this count belongs to
    // callEveryMember.
    const int callsBefore = int(factory->calls().size());

    // Installed only after setup, so any warning written while the wrappers were made is not
    // counted.
    WarningCount warned;
    Answers answers;
    if (when == u"thread") {
        std::unique_ptr<QThread> other(QThread::create([&] {
            // The other thread has an apartment of its own, so its calls fail because they come
            // from the wrong thread, not from a missing apartment.
            Apartment inner;
            answers = callEveryMember(wrappers, path, out);
        }));
        other->start();
        QVERIFY(other->wait(10000));
    } else {
        answers = callEveryMember(wrappers, path, out);
    }
    const int calls = int(factory->calls().size()) - callsBefore;

    if (when == u"working") {
        QCOMPARE(answers.answered, answers.returning);
        // Each member reached the server exactly once; a member that went round the wrapper, or
        // made two calls, would change this count.
        QCOMPARE(calls, answers.made);
        QCOMPARE(warned(), 0);
        QVERIFY(QFile::exists(out));
        return;
    }
    QCOMPARE(answers.answered, 0);
    QCOMPARE(calls, 0);
    // One warning for each refused call: 33 when the application is still there, 29 when it is
    // deleted.
    QCOMPARE(warned(), answers.made);
    QVERIFY(!QFile::exists(out));
    if (when == u"thread") {
        // Nothing changed, and the Quit from there did not end the server.
        QCOMPARE(factory->quitted(), 0);
        // The Sheets.Add and setName made from the other thread changed nothing: two sheets, and
        // the first still named S1.
        QCOMPARE(sheets->Count(), 2);
        QCOMPARE(sheet->Name(), u"S1"_qs);
    } else {
        // "quit" quits before the calls and "deleted" quits by deleting the application; either
        // way it is 1, so the Quit inside callEveryMember did not count a second time.
        QCOMPARE(factory->quitted(), 1);
    }
}

void TestExcel::callsAfterQuitFail() {
    Apartment apartment;
    {
        WrapperJob job;
        // After Quit the server may no longer be reached, but the wrappers keep their shared
        // session until the last of them is deleted.
        job.app.Quit();
        QCOMPARE(factory->quitted(), 1);
        QVERIFY(!job.books->Add());
        QVERIFY(!job.app.Workbooks());
        QVERIFY(!job.book->SaveAs(dir.filePath(u"after.xlsx"_qs)));
        QVERIFY(!QFile::exists(dir.filePath(u"after.xlsx"_qs)));
        // A second Quit on a server that has already quit is not counted again.
        job.app.Quit();
        QCOMPARE(factory->quitted(), 1);
        // The wrappers still hold the session.
        QCOMPARE(factory->running(), 1);
    }
    QCOMPARE(factory->running(), 0);

    // Deleting the application ends its server, whatever wrappers are left.
    auto app = std::make_unique<Application>();
    Own<Excel::Workbooks> books(app->Workbooks());
    // quitted goes to 2 here because it counts from the start of the test, and the first part quit
    // once already.
    app.reset();
    QCOMPARE(factory->quitted(), 2);
    QCOMPARE(factory->running(), 1);
    books.reset();
    QCOMPARE(factory->running(), 0);
}

// A job's objects deleted on another thread (where a window deletes its task)
// make no call there; the server goes with the last of them.
void TestExcel::destroyedOnAnotherThread() {
    std::unique_ptr<Application> app;
    Own<Workbook> book;
    // Everything is made on the job thread; books is deleted there, but app and book survive into
    // the main thread, which has no apartment.
    std::unique_ptr<QThread> job(QThread::create([&] {
        Apartment apartment;
        app = std::make_unique<Application>();
        Own<Excel::Workbooks> books(app->Workbooks());
        // If books is null, book stays null as well, and the check after the wait fails instead of
        // crashing here.
        book.reset(books ? books->Add() : nullptr);
    }));
    job->start();
    QVERIFY(job->wait(10000));
    QVERIFY(app && book);
    // A snapshot of the calls so far; the deletions below must add none.
    const QStringList calls = factory->calls();
    app.reset();
    QCOMPARE(factory->running(), 1);
    book.reset();
    QCOMPARE(factory->running(), 0);
    // Unlike deleting it on its own thread, as in callsAfterQuitFail, deleting the application
    // elsewhere sends no Quit.
    QCOMPARE(factory->quitted(), 0);
    QCOMPARE(factory->calls(), calls);
}

// Each member that returns an object gives a missing one when its call fails,
// only on the call it was told to, and the next call works again.
void TestExcel::failurePlan_data() {
    // Each member gets two rows: one where only its second call fails, and one where every call
    // from the second on fails.
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("onwards");
    for (const char *m :
         {"Application.Workbooks", "Workbooks.Add", "Workbook.Worksheets", "Workbook.Sheets",
          "Sheets.Item", "Sheets.Add", "Worksheet.Cells", "Worksheet.UsedRange", "Worksheet.Range",
          "Range.Rows", "Range.Columns"}) {
        QTest::newRow(m) << QString::fromLatin1(m) << false;
        QTest::newRow(QByteArray(m) + " onwards") << QString::fromLatin1(m) << true;
    }
}

void TestExcel::failurePlan() {
    QFETCH(QString, member);
    QFETCH(bool, onwards);
    Apartment apartment;
    // Counting starts at the first call, so 2 means the second attempt below. For example, with
    // failAt("Sheets.Item", 2): the first attempt succeeds, the second fails at Item, and the
    // third succeeds again; with failFrom, the third fails too.
    if (onwards)
        factory->failFrom(member, 2);
    else
        factory->failAt(member, 2);
    Application app;

    // Obtains one object of each kind; false when the member under test failed.
    auto attempt = [&] {
        Own<Excel::Workbooks> books(app.Workbooks());
        if (!books)
            return false;
        Own<Workbook> book(books->Add());
        if (!book)
            return false;
        Own<Sheets> a(book->Worksheets());
        Own<Sheets> b(book->Sheets());
        if (!a || !b)
            return false;
        Own<_Worksheet> sheet(a->Item(1));
        Own<_Worksheet> added(b->Add());
        if (!sheet || !added)
            return false;
        Own<Excel::Range> cells(sheet->Cells());
        Own<Excel::Range> used(sheet->UsedRange());
        Own<Excel::Range> range(sheet->Range(u"A1:B2"_qs));
        if (!cells || !used || !range)
            return false;
        Own<Excel::Range> rows(range->Rows());
        Own<Excel::Range> columns(range->Columns());
        return rows && columns;
    };
    QVERIFY(attempt());
    QVERIFY(!attempt());
    QCOMPARE(attempt(), !onwards);
    QVERIFY(factory->failures().contains(member));
    // Three calls, the failed ones included: each attempt calls the member once.
    QCOMPARE(factory->count(member), 3);
}

// Every call from the n-th on fails, whatever its member.
void TestExcel::serverThatDies() {
    Apartment apartment;
    // "*" matches every member. The first three calls (Workbooks, Add, Worksheets) work, and
    // making the Application is not one of the counted calls.
    factory->failFrom(u"*"_qs, 4);
    {
        Application app;
        Own<Excel::Workbooks> books(app.Workbooks());
        Own<Workbook> book(books->Add());
        Own<Sheets> sheets(book->Worksheets());
        QVERIFY(sheets);
        QVERIFY(!sheets->Item(1));
        // A failed Count gives 0 rather than a stale number.
        QCOMPARE(sheets->Count(), 0);
        QVERIFY(!book->SaveAs(dir.filePath(u"dead.xlsx"_qs)));
        QVERIFY(!books->Add());
        // failures() lists the members of the failed calls in the order they were made.
        QCOMPARE(factory->failures(), (QStringList{u"Sheets.Item"_qs, u"Sheets.Count"_qs,
                                                   u"Workbook.SaveAs"_qs, u"Workbooks.Add"_qs}));
    }
    QCOMPARE(factory->running(), 0);
}

// Columns are letters in base 26 with no zero digit: A is 1, Z is 26 and AA is 27; XFD is 24·676 +
// 6·26 + 4 = 16384. The area is given by its top-left cell and its size, whatever the order of the
// corners, so D5:B9 and D9:B5 both give row 5, column 2, 5 rows and 3 columns. Either part of a
// corner may have one dollar sign.
void TestExcel::parseAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::newRow("cell") << u"B5"_qs << true << 5 << 2 << 1 << 1;
    QTest::newRow("absolute") << u"$B$5"_qs << true << 5 << 2 << 1 << 1;
    QTest::newRow("absolute column") << u"$B5"_qs << true << 5 << 2 << 1 << 1;
    QTest::newRow("absolute row") << u"B$5"_qs << true << 5 << 2 << 1 << 1;
    QTest::newRow("lowercase") << u"b5:d9"_qs << true << 5 << 2 << 5 << 3;
    QTest::newRow("block") << u"B5:D9"_qs << true << 5 << 2 << 5 << 3;
    QTest::newRow("reversed corners") << u"D9:B5"_qs << true << 5 << 2 << 5 << 3;
    QTest::newRow("crossed corners") << u"D5:B9"_qs << true << 5 << 2 << 5 << 3;
    QTest::newRow("absolute block") << u"$A$1:$AA$10"_qs << true << 1 << 1 << 10 << 27;
    QTest::newRow("last cell") << u"XFD1048576"_qs << true << 1048576 << 16384 << 1 << 1;
    QTest::newRow("whole sheet") << u"A1:XFD1048576"_qs << true << 1 << 1 << 1048576 << 16384;
    QTest::newRow("column beyond") << u"XFE1"_qs << false << 0 << 0 << 0 << 0;
    QTest::newRow("row beyond") << u"A1048577"_qs << false << 0 << 0 << 0 << 0;
    QTest::newRow("row 0") << u"A0"_qs << false << 0 << 0 << 0 << 0;
    QTest::newRow("no column") << u"5"_qs << false << 0 << 0 << 0 << 0;
    QTest::newRow("no row") << u"B"_qs << false << 0 << 0 << 0 << 0;
    QTest::newRow("digits first") << u"5B"_qs << false << 0 << 0 << 0 << 0;
    QTest::newRow("negative row") << u"A-1"_qs << false << 0 << 0 << 0 << 0;
    QTest::newRow("empty") << QString() << false << 0 << 0 << 0 << 0;
    QTest::newRow("three corners") << u"A1:B2:C3"_qs << false << 0 << 0 << 0 << 0;
    QTest::newRow("open end") << u"A1:"_qs << false << 0 << 0 << 0 << 0;
    // Too large for the row limit, and for an int as well; it must be refused, not wrapped round
    // to a small number.
    QTest::newRow("huge row") << u"A99999999999"_qs << false << 0 << 0 << 0 << 0;
    QTest::newRow("huge column") << u"ZZZZZZZZ1"_qs << false << 0 << 0 << 0 << 0;
    QTest::newRow("double dollar") << u"$$B5"_qs << false << 0 << 0 << 0 << 0;
}

void TestExcel::parseAddress() {
    QFETCH(QString, address);
    QFETCH(bool, ok);
    Backend::Area area;
    // The last two arguments are the row and column limits that the address is checked against;
    // area is read only when the parse succeeds.
    QCOMPARE(Excel::parseAddress(address, 1048576, 16384, &area), ok);
    if (!ok)
        return;
    QTEST(area.row, "row");
    QTEST(area.column, "column");
    QTEST(area.rows, "rows");
    QTEST(area.columns, "columns");
}

// Worksheet.Range and the numbers a range gives back, computed from the address.
void TestExcel::rangeOfAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::newRow("cell") << u"C7"_qs << 7 << 3 << 1 << 1;
    QTest::newRow("block") << u"B5:D9"_qs << 5 << 2 << 5 << 3;
    QTest::newRow("reversed") << u"D9:B5"_qs << 5 << 2 << 5 << 3;
    QTest::newRow("one row") << u"A3:Z3"_qs << 3 << 1 << 1 << 26;
    QTest::newRow("one column") << u"$AB$1:$AB$100"_qs << 1 << 28 << 100 << 1;
    QTest::newRow("row 0") << u"A0"_qs << 0 << 0 << 0 << 0;
    QTest::newRow("beyond") << u"A1:XFE1"_qs << 0 << 0 << 0 << 0;
}

void TestExcel::rangeOfAddress() {
    QFETCH(QString, address);
    QFETCH(int, rows);
    Apartment apartment;
    WrapperJob job;
    Own<Excel::Range> range(job.sheet->Range(address));
    QCOMPARE(bool(range), rows > 0);
    if (!range)
        return;
    QTEST(range->Row(), "row");
    QTEST(range->Column(), "column");
    Own<Excel::Range> r(range->Rows());
    Own<Excel::Range> c(range->Columns());
    QTEST(r->Count(), "rows");
    QTEST(c->Count(), "columns");
    QFETCH(int, columns);
    // The cell count is the product of the two counts, for example 5 × 3 = 15 for B5:D9.
    QCOMPARE(range->Count(), rows * columns);
}

void TestExcel::countsOfWholeSheet() {
    Apartment apartment;
    WrapperJob job;
    Own<Excel::Range> cells(job.sheet->Cells());
    QCOMPARE(cells->Row(), 1);
    QCOMPARE(cells->Column(), 1);
    Own<Excel::Range> rows(cells->Rows());
    Own<Excel::Range> columns(cells->Columns());
    QCOMPARE(rows->Count(), 1048576);
    QCOMPARE(columns->Count(), 16384);
    // 2^34 cells do not fit an int.
    QCOMPARE(cells->Count(), std::numeric_limits<int>::max());
    // Nor in one read.
    QVERIFY(!cells->Value().isValid());

    // The used range of an empty sheet is A1 alone.
    Own<Excel::Range> used(job.sheet->UsedRange());
    QCOMPARE(used->Row(), 1);
    QCOMPARE(used->Column(), 1);
    QCOMPARE(used->Count(), 1);
}

// A cell that holds 0, an empty string or false still gives a valid value; only a cell never set
// gives an invalid one. Each set takes the row first, then the column.
void TestExcel::valueInvalidOnlyForEmptyCells() {
    Apartment apartment;
    Book source = Book::withSheets({u"S"_qs});
    source.sheets[0].set(1, 1, 0);
    source.sheets[0].set(1, 2, u""_qs);
    source.sheets[0].set(1, 3, u"#DIV/0!"_qs);
    source.sheets[0].set(1, 4, false);
    source.sheets[0].set(2, 2, 2.5);
    const QString path = writeSource(u"values.json"_qs, source);

    WrapperJob job(path);
    QVERIFY(job.sheet);
    auto value = [&](const QString &address) {
        Own<Excel::Range> r(job.sheet->Range(address));
        return r->Value();
    };
    QCOMPARE(value(u"A1"_qs), QVariant(0));
    QVERIFY(value(u"B1"_qs).isValid());
    QCOMPARE(value(u"B1"_qs).toString(), QString());
    QCOMPARE(value(u"C1"_qs), QVariant(u"#DIV/0!"_qs));
    QCOMPARE(value(u"D1"_qs), QVariant(false));
    QCOMPARE(value(u"B2"_qs), QVariant(2.5));
    QVERIFY(!value(u"A2"_qs).isValid());
    QVERIFY(!value(u"E1"_qs).isValid());

    Own<Excel::Range> used(job.sheet->UsedRange());
    QCOMPARE(used->Row(), 1);
    QCOMPARE(used->Column(), 1);
    Own<Excel::Range> rows(used->Rows());
    Own<Excel::Range> columns(used->Columns());
    // The used range runs from A1 to D2, the furthest cells holding any value, including those
    // that hold 0, "" or false.
    QCOMPARE(rows->Count(), 2);
    QCOMPARE(columns->Count(), 4);
}

// B2:D3 gives two rows of three cells each; c3 at row 3, column 3 is second in the second row, and
// an empty cell inside the block is an invalid entry.
void TestExcel::valueOfBlockIsTableOfRows() {
    Apartment apartment;
    Book source = Book::withSheets({u"S"_qs});
    source.sheets[0].set(2, 2, u"b2"_qs);
    source.sheets[0].set(3, 3, u"c3"_qs);
    const QString path = writeSource(u"table.json"_qs, source);
    WrapperJob job(path);
    QVERIFY(job.sheet);
    Own<Excel::Range> range(job.sheet->Range(u"B2:D3"_qs));
    const QVariantList table = range->Value().toList();
    QCOMPARE(table.size(), 2);
    const QVariantList first = table.at(0).toList();
    const QVariantList second = table.at(1).toList();
    QCOMPARE(first.size(), 3);
    QCOMPARE(first.at(0), QVariant(u"b2"_qs));
    QVERIFY(!first.at(1).isValid());
    QCOMPARE(second.at(1), QVariant(u"c3"_qs));
}

// The whole copied sheet replaces every cell of the target: the "old" value at row 99, column 26
// of sheet B is gone, and the target keeps its own name.
void TestExcel::pasteOfHeldWholeSheet() {
    Apartment apartment;
    Book source = Book::withSheets({u"源"_qs});
    source.sheets[0].set(1, 1, u"a1"_qs);
    source.sheets[0].set(3, 3, 33);
    source.sheets[0].set(10, 5, u"e10"_qs);
    const QString path = writeSource(u"whole.json"_qs, source);

    WrapperJob job(path);
    Own<Workbook> to(job.books->Open(writeSource(u"target.json"_qs, [] {
        Book b = Book::withSheets({u"A"_qs, u"B"_qs});
        b.sheets[1].set(99, 26, u"old"_qs);
        return b;
    }())));
    Own<Sheets> toSheets(to->Worksheets());
    Own<_Worksheet> dst(toSheets->Item(2));
    Own<Excel::Range> cells(job.sheet->Cells());
    // Selecting the target before the Copy works just as well as after it; pasteOfHeldBlock uses
    // the other order.
    dst->Select();
    cells->Copy();
    dst->Paste();

    QCOMPARE(dst->Name(), u"B"_qs);
    const QString out = dir.filePath(u"pasted.xlsx"_qs);
    QVERIFY(to->SaveAs(out));
    const std::optional<Book> written = Memory::readBook(out);
    QVERIFY(written);
    QCOMPARE(written->sheets.size(), 2);
    QCOMPARE(written->sheets[1].name, u"B"_qs);
    QCOMPARE(written->sheets[1].cells, source.sheets[0].cells);
    QVERIFY(written->sheets[0].cells.empty());
}

// The block C3:E10 is moved so that C3 lands on A1: row 10, column 5 becomes row 8, column 3, and
// row 11 lies outside the block, so it is not copied.
void TestExcel::pasteOfHeldBlock() {
    Apartment apartment;
    Book source = Book::withSheets({u"S"_qs});
    source.sheets[0].set(3, 3, u"c3"_qs);
    source.sheets[0].set(10, 5, u"e10"_qs);
    source.sheets[0].set(11, 5, u"outside"_qs);
    WrapperJob job(writeSource(u"block.json"_qs, source));
    Own<Workbook> to(job.books->Add());
    Own<Sheets> toSheets(to->Worksheets());
    Own<_Worksheet> dst(toSheets->Item(1));
    Own<Excel::Range> block(job.sheet->Range(u"C3:E10"_qs));
    block->Copy();
    dst->Select();
    dst->Paste();
    // Lands at the first cell of the target.
    const QString out = dir.filePath(u"block-out.xlsx"_qs);
    QVERIFY(to->SaveAs(out));
    const std::optional<Book> written = Memory::readBook(out);
    QVERIFY(written);
    std::map<std::pair<int, int>, QVariant> expected{{{1, 1}, u"c3"_qs}, {{8, 3}, u"e10"_qs}};
    QCOMPARE(written->sheets[0].cells, expected);
}

void TestExcel::pasteWithNothingHeld() {
    Apartment apartment;
    WrapperJob job;
    // QTest fails the test if this exact warning does not come, so Paste with nothing held must
    // warn and do nothing else.
    QTest::ignoreMessage(QtWarningMsg, "Excel: Worksheet.Paste: nothing was copied");
    job.sheet->Paste();
}

// Each source cell holds r·100 + c. B5:D9 copied onto A1:C5 moves cells by four rows and one
// column, so target A1 must read source B5, which is 502.
void TestExcel::copyToDestinationInAnotherWorkbook() {
    Apartment apartment;
    Book source = Book::withSheets({u"S"_qs});
    for (int r = 5; r <= 9; ++r)
        for (int c = 2; c <= 4; ++c)
            source.sheets[0].set(r, c, r * 100 + c);
    WrapperJob job(writeSource(u"copy.json"_qs, source));
    Own<Workbook> to(job.books->Add());
    Own<Sheets> toSheets(to->Worksheets());
    Own<_Worksheet> dst(toSheets->Item(1));
    Own<Excel::Range> a(job.sheet->Range(u"B5:D9"_qs));
    Own<Excel::Range> b(dst->Range(u"A1:C5"_qs));
    QVERIFY(a->Copy(b->asVariant()));
    for (int r = 1; r <= 5; ++r) {
        for (int c = 1; c <= 3; ++c) {
            // Builds the names A to C from the column number; this works only for single-letter
            // columns, which is all that is used here.
            Own<Excel::Range> cell(dst->Range(QString(QChar(u'A' + c - 1)) + QString::number(r)));
            QCOMPARE(cell->Value().toInt(), (r + 4) * 100 + c + 1);
        }
    }
    // The source is unchanged and not written.
    QVERIFY(factory->savedFiles().isEmpty());
}

void TestExcel::copyToDestinationThatIsNoRange() {
    Apartment apartment;
    WrapperJob job;
    Own<Excel::Range> a(job.sheet->Range(u"A1"_qs));
    // A destination must be a range wrapper passed as a variant; an address string or a worksheet
    // is refused.
    QVERIFY(!a->Copy(QVariant(u"B2"_qs)));
    QVERIFY(!a->Copy(job.sheet->asVariant()));

    // Nor a range of another application.
    Application other;
    Own<Excel::Workbooks> otherBooks(other.Workbooks());
    Own<Workbook> otherBook(otherBooks->Add());
    Own<Sheets> otherSheets(otherBook->Worksheets());
    Own<_Worksheet> otherSheet(otherSheets->Item(1));
    Own<Excel::Range> b(otherSheet->Range(u"A1"_qs));
    // A range from a second Application is refused too, although it is a range.
    QVERIFY(!a->Copy(b->asVariant()));
}

// Sheets holds every sheet; Worksheets counts and serves no chart sheet.
void TestExcel::worksheetsLeaveOutChartSheets() {
    Apartment apartment;
    Book source = Book::withSheets({u"A"_qs, u"Chart"_qs, u"B"_qs, u"Chart2"_qs});
    source.sheets[1].chart = true;
    source.sheets[3].chart = true;
    // job.sheets counts two of the four sheets, so it comes from Worksheets. Positions there skip
    // the chart sheets, which makes B position 2.
    WrapperJob job(writeSource(u"charts.json"_qs, source));
    QVERIFY(job.sheets);
    QCOMPARE(job.sheets->Count(), 2);
    QCOMPARE(job.sheet->Name(), u"A"_qs);
    Own<_Worksheet> second(job.sheets->Item(2));
    QCOMPARE(second->Name(), u"B"_qs);
    QVERIFY(!Own<_Worksheet>(job.sheets->Item(3)));
    QVERIFY(!Own<_Worksheet>(job.sheets->Item(u"Chart"_qs)));
    Own<Sheets> all(job.book->Sheets());
    QCOMPARE(all->Count(), 4);
    // Sheets finds a chart sheet by name, ignoring case, and counts it in its positions.
    Own<_Worksheet> chart(all->Item(u"chart"_qs));
    QVERIFY(chart);
    QCOMPARE(chart->Name(), u"Chart"_qs);
    Own<_Worksheet> fourth(all->Item(4));
    QCOMPARE(fourth->Name(), u"Chart2"_qs);
}

// A workbook's date system is read, set and kept by a save.
void TestExcel::dateSystemOfWorkbooks() {
    Apartment apartment;
    Book source = Book::withSheets({u"Mac"_qs});
    source.date1904 = true;
    WrapperJob job(writeSource(u"mac.json"_qs, source));
    QVERIFY(job.book->Date1904());
    Own<Workbook> added(job.books->Add());
    // A workbook made by Add starts with the other date system, whatever the workbooks already
    // open use.
    QVERIFY(!added->Date1904());
    QVERIFY(added->setDate1904(true));
    QVERIFY(added->Date1904());
    const QString out = dir.filePath(u"mac out.json"_qs);
    QVERIFY(added->SaveAs(out));
    QVERIFY(Memory::readBook(out)->date1904);
    // Each is one call of the member, also one that moves nothing.
    Own<Range> cells(job.sheet->Cells());
    const int before = factory->count(u"Range.ShiftDates"_qs);
    // ShiftDates(0) moves nothing, yet it is still one call that answers true.
    QVERIFY(cells->ShiftDates(0));
    QVERIFY(cells->ShiftDates(1462));
    QCOMPARE(factory->count(u"Range.ShiftDates"_qs), before + 2);
}

void TestExcel::saveAndOpenRoundTrip() {
    Apartment apartment;
    Book source = Book::withSheets({u"一"_qs, u"二"_qs});
    source.sheets[0].set(1, 1, u"标题"_qs);
    source.sheets[1].set(100, 30, 7);
    // Formatted but empty cells count toward the used range: together with the value at row 100,
    // column 30, it spans 200 rows and 30 columns.
    source.sheets[1].formatted = Backend::Area{1, 1, 200, 2};
    // Spaces, # and % in the name must reach the file unchanged, both when opening and when
    // saving.
    const QString path = writeSource(u"round trip #1 %.json"_qs, source);
    WrapperJob job(path);
    QVERIFY(job.book);
    Own<_Worksheet> second(job.sheets->Item(2));
    Own<Excel::Range> used(second->UsedRange());
    Own<Excel::Range> rows(used->Rows());
    Own<Excel::Range> columns(used->Columns());
    QCOMPARE(rows->Count(), 200);
    QCOMPARE(columns->Count(), 30);

    const QString out = dir.filePath(u"输出 #2 %.xlsx"_qs);
    QVERIFY(job.book->SaveAs(out));
    const std::optional<Book> written = Memory::readBook(out);
    QVERIFY(written);
    QCOMPARE(written->sheets.size(), 2);
    QCOMPARE(written->sheets[0].name, u"一"_qs);
    QCOMPARE(written->sheets[0].cells, source.sheets[0].cells);
    QCOMPARE(written->sheets[1].cells, source.sheets[1].cells);
    QCOMPARE(written->sheets[1].formatted, source.sheets[1].formatted);
    // The open and the save each name exactly one file, spelled exactly as it was given.
    QCOMPARE(factory->openedFiles(), QStringList{path});
    QCOMPARE(factory->savedFiles(), QStringList{out});
}

// SaveAs and Open take a path relative or absolute, and reach the file of
// exactly that name. Only the slash separates: a backslash is part of a name.
void TestExcel::pathsReachTheFile_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("file");
    const QString root = dir.path();
    // With every slash turned into a backslash, the whole absolute path becomes a single file
    // name, relative to the current directory.
    QString back = root + u"/sub dir/out.xlsx"_qs;
    back.replace(u'/', u'\\');
    QTest::newRow("forward") << root + u"/sub dir/out.xlsx"_qs << u"sub dir/out.xlsx"_qs;
    QTest::newRow("backslashes: one relative name") << back << back;
    // The "./" step is dropped, while the backslash stays inside the file name.
    QTest::newRow("mixed") << root + u"/sub dir/./mi\\xed.xlsx"_qs << u"sub dir/mi\\xed.xlsx"_qs;
    QTest::newRow("relative") << u"sub dir/relative.xlsx"_qs << u"sub dir/relative.xlsx"_qs;
    QTest::newRow("relative, backslash")
        << u"sub dir\\relative.xlsx"_qs << u"sub dir\\relative.xlsx"_qs;
    QTest::newRow("chinese, # and %") << root + u"/数据 #1 50%.xlsx"_qs << u"数据 #1 50%.xlsx"_qs;
    QTest::newRow("space at the end") << root + u"/end.xlsx "_qs << u"end.xlsx "_qs;
    QTest::newRow("space at the start") << u" start.xlsx"_qs << u" start.xlsx"_qs;
}

void TestExcel::pathsReachTheFile() {
    QFETCH(QString, given);
    QFETCH(QString, file);
    Apartment apartment;
    // Relative names resolve against the current directory, so it is moved to dir for this row and
    // restored at the end.
    QDir(dir.path()).mkdir(u"sub dir"_qs);
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString expected = dir.filePath(file);
    // Removing the file first means the exists check below can only pass by this row's own save.
    QFile::remove(expected);
    {
        WrapperJob job;
        QVERIFY(job.book->SaveAs(given));
        QVERIFY(QFile::exists(expected));
        // savedFiles reports the resolved absolute path, not the spelling that was given.
        QCOMPARE(factory->savedFiles(), QStringList{expected});
        Own<Workbook> again(job.books->Open(given));
        QVERIFY(again);
        QCOMPARE(factory->openedFiles(), QStringList{expected});
    }
    QVERIFY(QDir::setCurrent(before));
}

void TestExcel::sourcesAreNeverWritten() {
    Apartment apartment;
    Book source = Book::withSheets({u"S"_qs});
    source.sheets[0].set(1, 1, u"keep"_qs);
    const QString path = writeSource(u"source.xlsx"_qs, source);
    Application app;
    Own<Excel::Workbooks> books(app.Workbooks());
    Own<Workbook> opened(books->Open(path));
    Own<Workbook> added(books->Add());
    QVERIFY(opened && added);
    const QString otherSpelling = QFileInfo(path).path() + u"/./"_qs + QFileInfo(path).fileName();
    // A file open in the application may not be overwritten, whether by its own workbook, by
    // another one, or through another spelling of the same path.
    QVERIFY(!opened->SaveAs(path));
    QVERIFY(!added->SaveAs(path));
    QVERIFY(!added->SaveAs(otherSpelling));
    QVERIFY(factory->savedFiles().isEmpty());
    QCOMPARE(Memory::readBook(path)->sheets[0].cells, source.sheets[0].cells);

    // Once closed, the file is an ordinary target again, as in Excel.
    opened->Close();
    // The workbook saved over the source was empty, so the file now has no cells.
    QVERIFY(added->SaveAs(path));
    QVERIFY(Memory::readBook(path)->sheets[0].cells.empty());
}

void TestExcel::failedSaveWritesNothing_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("failSave");
    // Row and column say where the single value goes, so the two xls rows place it one past the
    // old format's limits of 65536 rows and 256 columns.
    QTest::newRow("told to fail") << u"out.xlsx"_qs << 1 << 1 << true;
    QTest::newRow("no such folder") << u"missing/out.xlsx"_qs << 1 << 1 << false;
    QTest::newRow("xls beyond its rows") << u"out.xls"_qs << 65537 << 1 << false;
    QTest::newRow("xls beyond its columns") << u"out.xls"_qs << 1 << 257 << false;
    QTest::newRow("empty name") << QString() << 1 << 1 << false;
}

void TestExcel::failedSaveWritesNothing() {
    QFETCH(QString, file);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, failSave);
    Apartment apartment;
    Book source = Book::withSheets({u"S"_qs});
    source.sheets[0].set(row, column, 1);
    // The plan is set before WrapperJob runs, so it is in place before any call; with no count, it
    // is the first SaveAs that fails.
    if (failSave)
        factory->failAt(u"Workbook.SaveAs"_qs);
    WrapperJob job(writeSource(u"save.json"_qs, source));
    // An empty name is passed through as it is, rather than being turned into the directory's own
    // path.
    const QString out = file.isEmpty() ? QString() : dir.filePath(file);
    QVERIFY(!job.book->SaveAs(out));
    if (!out.isEmpty())
        QVERIFY(!QFile::exists(out));
    // A refused save reaches neither the disk nor the list of saved files.
    QVERIFY(factory->savedFiles().isEmpty());
}

void TestExcel::openOfBadFileIsMissing_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << u"nothing.xlsx"_qs << QByteArray();
    QTest::newRow("junk") << u"junk.xlsx"_qs << QByteArray("\x01\x02junk");
    QTest::newRow("text") << u"notes.txt"_qs << QByteArray("just some text\n");
    QTest::newRow("no sheets") << u"empty.json"_qs << QByteArray("{\"sheets\": []}");
}

void TestExcel::openOfBadFileIsMissing() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    Apartment apartment;
    const QString path = dir.filePath(file);
    // Empty content means no file is written, which is the "missing" row.
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    WrapperJob job;
    QVERIFY(!job.books->Open(path));
    // An empty path is refused in the same way.
    QVERIFY(!job.books->Open(QString()));
    // The server goes on working.
    Own<Workbook> book(job.books->Add());
    QVERIFY(book);
}

// A thread that starts after the job's thread has ended is still another
// thread, even where it gets the ended one's place.
void TestExcel::laterThreadIsAnotherThread() {
    std::unique_ptr<Application> app;
    // The Application belongs to this thread, which ends at the join, before any of the later
    // threads start.
    std::thread([&] {
        Apartment apartment;
        app = std::make_unique<Application>();
    }).join();
    QVERIFY(app && !app->isNull());
    // Twenty later threads each try once; any of them may be given the ended thread's id, and none
    // may use the application.
    for (int n = 0; n < 20; ++n) {
        // Starts as true, so only the thread's own result can make it false.
        bool got = true;
        std::thread([&] {
            Apartment apartment;
            Own<Excel::Workbooks> books(app->Workbooks());
            got = bool(books);
        }).join();
        QVERIFY(!got);
    }
    // Refused from any of the threads, none of these calls reached the server.
    QCOMPARE(factory->count(u"Application.Workbooks"_qs), 0);
    // Deleted on the main thread, which has no apartment, as in destroyedOnAnotherThread.
    app.reset();
}

// Runs the tests with a QCoreApplication. Its main thread enters no apartment, which
// refusesToStartOutsideAnApartment checks and the thread tests depend on.
QTEST_GUILESS_MAIN(TestExcel)
#include "tst_excel.moc"
