// Workbooks and sheets: their handles and tab order, adding, closing,
// naming, removing and activating them. Opening a file is apart
// (serveropen.cpp): it is the one call that meets the outside world's files.

#include "excel/libreoffice/serverparts.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/util/XCloseable.hpp>

namespace PartkitLo {

// Returns a pointer into books, or null with a warning naming the call. The pointer is valid only
// until books next changes.
LoServer::Book *LoServer::findBook(const char *what, BookId id) {
    auto it = books.find(id);
    if (it == books.end()) {
        qWarning("LibreOffice: %s: no such workbook", what);
        return nullptr;
    }
    return &*it;
}

// Same as findBook, for sheet handles in sheets.
LoServer::Sheet *LoServer::findSheet(const char *what, SheetId id) {
    auto it = sheets.find(id);
    if (it == sheets.end()) {
        qWarning("LibreOffice: %s: no such sheet", what);
        return nullptr;
    }
    return &*it;
}

// Sizes order to the document's sheet count, less the scratch sheet, and keeps the handles already
// given at their places. New slots hold 0. Example: a document with 3 sheets plus scratch gives
// getCount 4 and n 3, so an old order {5,0} becomes {5,0,0}. Later calls return at once, because
// every change to the list keeps order current itself.
void LoServer::ensureOrder(Book &book) {
    if (book.orderKnown)
        return;
    uno::Reference<container::XIndexAccess> list(book.sheets, uno::UNO_QUERY_THROW);
    // The scratch sheet of block copies, last, is not one of the book's sheets.
    const int n = list->getCount() - (book.scratch.isEmpty() ? 0 : 1);
    QList<SheetId> order(n, 0);
    // Handles already handed out keep their place.
    for (int i = 0; i < qMin(n, int(book.order.size())); ++i)
        order[i] = book.order[i];
    book.order = order;
    book.orderKnown = true;
}

// Finds the slot whose stored Sheet has this very address, so the argument must be the entry in
// sheets, not a copy. It throws when no slot matches.
int LoServer::indexOf(const Sheet &sheet) {
    Book &book = books[sheet.book];
    ensureOrder(book);
    for (int i = 0; i < book.order.size(); ++i)
        if (book.order[i] && &sheets[book.order[i]] == &sheet)
            return i;
    throw uno::RuntimeException(OUString("the sheet is not in its workbook any more"));
}

// Precondition: 0 <= index < order.size(). A handle is made on first request and is then returned
// again for that slot.
SheetId LoServer::handleAt(BookId bookId, int index) {
    Book &book = books[bookId];
    ensureOrder(book);
    if (book.order[index])
        return book.order[index];
    uno::Reference<container::XIndexAccess> list(book.sheets, uno::UNO_QUERY_THROW);
    Sheet s;
    s.book = bookId;
    list->getByIndex(index) >>= s.sheet;
    if (!s.sheet.is())
        throw uno::RuntimeException(OUString("the sheet was not obtained"));
    // Books and sheets draw ids from one counter, so no book id equals a sheet id.
    const SheetId id = ++nextId;
    sheets.insert(id, s);
    book.order[index] = id;
    return id;
}

// Registers a document under a new id. source is empty for a new workbook, and then no file
// identity is taken.
BookId LoServer::addBook(const uno::Reference<sheet::XSpreadsheetDocument> &doc,
                         const QString &source) {
    Book book;
    book.doc = doc;
    book.sheets = doc->getSheets();
    book.source = source;
    if (!source.isEmpty())
        book.identity = fileIdentity(source);
    // Nothing is ever undone: without undo a copy or a removed sheet keeps no
    // second copy of its cells, and a join's output does not grow twice.
    try {
        // The property is set when the document exposes it; any error is ignored.
        uno::Reference<beans::XPropertySet> props(doc, uno::UNO_QUERY);
        if (props.is())
            props->setPropertyValue(OUString("IsUndoEnabled"), uno::Any(false));
    } catch (const uno::Exception &) {
        // Undo on costs time and memory, nothing else.
    }
    const BookId id = ++nextId;
    books.insert(id, book);
    return id;
}

// A sheet's own range address spans the whole grid, so its end plus one gives the limits. For
// example, EndRow 1048575 gives 1048576 rows. This is read only once per server.
void LoServer::learnLimits(const uno::Reference<sheet::XSpreadsheet> &sheet) {
    if (limitsKnown)
        return;
    uno::Reference<sheet::XCellRangeAddressable> a(sheet, uno::UNO_QUERY_THROW);
    const table::CellRangeAddress r = a->getRangeAddress();
    rowLimit = r.EndRow + 1;
    columnLimit = r.EndColumn + 1;
    look.setLimits(rowLimit, columnLimit);
    limitsKnown = true;
}

// Until learnLimits has run, maxRows and maxColumns return the defaults of 1048576 rows and 1024
// columns.
int LoServer::maxRows() const {
    return rowLimit;
}

int LoServer::maxColumns() const {
    return columnLimit;
}

BookId LoServer::addWorkbook() {
    return guarded("Workbooks.Add", shortLimitMs, BookId(0), [&]() -> BookId {
        // Without a frame: documents in hidden frames made the server crash.
        uno::Reference<lang::XMultiComponentFactory> factory = office.context->getServiceManager();
        // Creates the document through the service manager and calls initNew on it, so no frame or
        // window is involved.
        uno::Reference<frame::XLoadable> loadable(
            factory->createInstanceWithContext(OUString("com.sun.star.sheet.SpreadsheetDocument"),
                                               office.context),
            uno::UNO_QUERY_THROW);
        loadable->initNew();
        uno::Reference<sheet::XSpreadsheetDocument> doc(loadable, uno::UNO_QUERY_THROW);
        // Without a view nothing makes the drawing layer, and comments copied
        // or imported into the document lose their text: asking for a draw
        // page makes it.
        uno::Reference<drawing::XDrawPagesSupplier> pages(doc, uno::UNO_QUERY_THROW);
        uno::Reference<container::XIndexAccess> list(pages->getDrawPages(), uno::UNO_QUERY_THROW);
        // The returned page is not used; the call is made only so that the draw page comes into
        // being.
        list->getByIndex(0);
        const BookId id = addBook(doc, QString());
        // The first workbook made supplies the grid limits, through its first sheet.
        if (!limitsKnown)
            learnLimits(sheets[handleAt(id, 0)].sheet);
        return id;
    });
}

// Does nothing for an unknown id. The document reference is copied before the entry is erased.
// Sheet entries and look data go before the document is closed, and a document without XCloseable
// is disposed instead.
void LoServer::closeBook(BookId id) {
    auto it = books.find(id);
    if (it == books.end())
        return;
    const uno::Reference<sheet::XSpreadsheetDocument> doc = it->doc;
    for (auto s = sheets.begin(); s != sheets.end();) {
        if (s->book == id)
            look.forget(s.key());
        // erase returns the next iterator, so the loop advances only when nothing was removed.
        s = s->book == id ? sheets.erase(s) : std::next(s);
    }
    look.forgetBook(id);
    books.erase(it);
    uno::Reference<util::XCloseable> c(doc, uno::UNO_QUERY);
    if (c.is()) {
        c->close(true);
    } else {
        uno::Reference<lang::XComponent> comp(doc, uno::UNO_QUERY);
        if (comp.is())
            comp->dispose();
    }
}

bool LoServer::closeWorkbook(BookId id) {
    return guarded("Workbook.Close", shortLimitMs, false, [&] {
        if (!findBook("Workbook.Close", id))
            return false;
        closeBook(id);
        return true;
    });
}

// Copies the keys first, because closeBook erases from books during the loop. The long limit
// covers many books.
bool LoServer::closeAllWorkbooks() {
    return guarded("Workbooks.Close", longLimitMs, false, [&] {
        const QList<BookId> ids = books.keys();
        for (BookId id : ids)
            closeBook(id);
        return true;
    });
}

// Counts the book's sheets without the scratch sheet, or returns -1 for an unknown book.
int LoServer::sheetCount(BookId id) {
    return guarded("Sheets.Count", shortLimitMs, -1, [&] {
        Book *book = findBook("Sheets.Count", id);
        if (!book)
            return -1;
        ensureOrder(*book);
        return int(book->order.size());
    });
}

SheetId LoServer::sheetAt(BookId id, int index) {
    return guarded("Sheets.Item", shortLimitMs, SheetId(0), [&]() -> SheetId {
        Book *book = findBook("Sheets.Item", id);
        if (!book)
            return 0;
        ensureOrder(*book);
        // index is 1-based, as in Excel, so index 1 maps to slot 0. 0 or anything past the count
        // warns and gives 0.
        if (index < 1 || index > book->order.size()) {
            qWarning("LibreOffice: Sheets.Item: no sheet %d", index);
            return 0;
        }
        return handleAt(id, index - 1);
    });
}

SheetId LoServer::addSheet(BookId id) {
    return guarded("Sheets.Add", shortLimitMs, SheetId(0), [&]() -> SheetId {
        Book *book = findBook("Sheets.Add", id);
        if (!book)
            return 0;
        ensureOrder(*book);
        uno::Reference<container::XNameAccess> names(book->sheets, uno::UNO_QUERY_THROW);
        const uno::Sequence<OUString> taken = names->getElementNames();
        QStringList existing;
        for (const OUString &n : taken)
            existing << qstr(n).toLower();
        QString name;
        // Starts at the count of real sheets plus one and moves up until a free name is found.
        // With 2 sheets and no scratch, taken is 2 and the first try is Sheet3. With a scratch
        // sheet, taken is 3 and the +1 is dropped, so it is again Sheet3. Names are compared
        // case-insensitively.
        for (int n = int(taken.getLength()) + (book->scratch.isEmpty() ? 1 : 0);; ++n) {
            name = QStringLiteral("Sheet%1").arg(n);
            if (!existing.contains(name.toLower()))
                break;
        }
        // The new sheet goes before the active one, as Excel's Add does. Inserting shifts the
        // indexes, so packageCharts, which is kept by index, is dropped.
        const int at = qBound(0, book->active, int(book->order.size()));
        book->sheets->insertNewByName(ustr(name), sal_Int16(at));
        book->packageCharts.reset();
        book->order.insert(at, 0);
        const SheetId sheet = handleAt(id, at);
        // The name is cached at once, so nameOf need not read it back.
        sheets[sheet].name = name;
        book->active = at; // the new sheet, as in Excel
        return sheet;
    });
}

bool LoServer::deleteSheet(SheetId id) {
    return guarded("Worksheet.Delete", shortLimitMs, false, [&] {
        Sheet *sheet = findSheet("Worksheet.Delete", id);
        if (!sheet)
            return false;
        Book &book = books[sheet->book];
        ensureOrder(book);
        // A book's last sheet is never removed.
        if (book.order.size() <= 1) {
            qWarning("LibreOffice: Worksheet.Delete: a workbook keeps at least one sheet");
            return false;
        }
        const int at = indexOf(*sheet);
        book.sheets->removeByName(ustr(nameOf(*sheet)));
        book.packageCharts.reset();
        book.order.removeAt(at);
        // Keeps active on the same sheet when an earlier one goes, and clamps it when it falls off
        // the end. With 3 sheets, active 2 and slot 0 removed, active becomes 1. With slot 2
        // removed, active 2 is out of range and becomes 1.
        if (at < book.active || book.active >= book.order.size())
            book.active = qMax(0, book.active - 1);
        sheets.remove(id);
        return true;
    });
}

// An empty cached name means the name was never read, so the first call fetches it and later calls
// reuse it.
QString LoServer::nameOf(Sheet &sheet) {
    if (sheet.name.isEmpty()) {
        uno::Reference<container::XNamed> named(sheet.sheet, uno::UNO_QUERY_THROW);
        sheet.name = qstr(named->getName());
    }
    return sheet.name;
}

std::optional<QString> LoServer::sheetName(SheetId id) {
    return guarded("Worksheet.Name", shortLimitMs, std::optional<QString>(),
                   [&]() -> std::optional<QString> {
                       Sheet *sheet = findSheet("Worksheet.Name", id);
                       if (!sheet)
                           return std::nullopt;
                       return nameOf(*sheet);
                   });
}

bool LoServer::setSheetName(SheetId id, const QString &name) {
    return guarded("Worksheet.Name", shortLimitMs, false, [&] {
        Sheet *sheet = findSheet("Worksheet.Name", id);
        if (!sheet)
            return false;
        const QString old = nameOf(*sheet);
        if (name == old)
            return true;
        // Excel's rules, which also keep the name valid in every file format.
        static const QString forbidden = QStringLiteral("[]:*?/\\");
        // Rejects an empty name, one longer than 31 characters, a leading or trailing apostrophe,
        // any of the forbidden characters and control characters. For example, "Q1:Sales" fails on
        // the colon.
        bool valid = !name.isEmpty() && name.size() <= 31 && !name.startsWith(u'\'') &&
                     !name.endsWith(u'\'');
        for (QChar c : name)
            valid = valid && !forbidden.contains(c) && c.unicode() >= 0x20;
        if (!valid) {
            qWarning("LibreOffice: Worksheet.Name: \"%s\" is not a valid sheet name",
                     qUtf8Printable(name));
            return false;
        }
        Book &book = books[sheet->book];
        uno::Reference<container::XNameAccess> names(book.sheets, uno::UNO_QUERY_THROW);
        for (const OUString &n : names->getElementNames()) {
            const QString other = qstr(n);
            // The sheet's own old name is skipped, so a change of case alone, such as "data" to
            // "Data", is allowed.
            if (other != old && other.compare(name, Qt::CaseInsensitive) == 0) {
                qWarning("LibreOffice: Worksheet.Name: another sheet is named \"%s\"",
                         qUtf8Printable(other));
                return false;
            }
        }
        uno::Reference<container::XNamed> named(sheet->sheet, uno::UNO_QUERY_THROW);
        named->setName(ustr(name));
        // Reads the name back. If the server stored something else, the call fails, and the cache
        // holds what the sheet is really named.
        sheet->name = qstr(named->getName());
        if (sheet->name != name) {
            qWarning("LibreOffice: Worksheet.Name: the sheet could not be named \"%s\"",
                     qUtf8Printable(name));
            return false;
        }
        return true;
    });
}

bool LoServer::activateSheet(SheetId id) {
    return guarded("Worksheet.Select", shortLimitMs, false, [&] {
        Sheet *sheet = findSheet("Worksheet.Select", id);
        if (!sheet)
            return false;
        // Only the book's recorded active index changes here; addSheet inserts at that index.
        books[sheet->book].active = indexOf(*sheet);
        return true;
    });
}

} // namespace PartkitLo
