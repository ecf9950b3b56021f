#include "excel/libreoffice/server.h"

#include "excel/libreoffice/brokenlinks.h"
#include "excel/libreoffice/documentfacts.h"
#include "excel/libreoffice/externalrefs.h"
#include "excel/libreoffice/interaction.h"
#include "excel/libreoffice/placefile.h"
#include "excel/libreoffice/uno.h"
#include "excel/libreoffice/xlsxpackage.h"
#include "util/fileidentity.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeMovement.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/exc_hlp.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <unordered_map>

using namespace css;
using Excel::Backend::Area;
using Excel::Backend::BookId;
using Excel::Backend::SheetId;

namespace PartkitLo {

// The occupied cells (values, texts, formulas; not comment-only or
// format-only ones) as runs along one line: the runs of each row, and on first
// need the runs of each column. Both grow with the filled cells, never with
// the used area.
struct Occupancy {
    struct Run {
        int line;  // row (by rows) or column
        int first; // first and last column (by rows) or row
        int last;
        bool operator<(const Run &o) const {
            return line != o.line ? line < o.line : first < o.first;
        }
    };
    std::vector<table::CellRangeAddress> ranges;
    std::vector<Run> byRow;
    std::vector<Run> byColumn;

    static std::vector<Run> runs(const std::vector<table::CellRangeAddress> &ranges, bool columns) {
        std::vector<Run> out;
        size_t n = 0;
        for (const table::CellRangeAddress &r : ranges)
            n += size_t(columns ? r.EndColumn - r.StartColumn + 1 : r.EndRow - r.StartRow + 1);
        out.reserve(n);
        for (const table::CellRangeAddress &r : ranges) {
            if (columns)
                for (int c = r.StartColumn; c <= r.EndColumn; ++c)
                    out.push_back({c + 1, r.StartRow + 1, r.EndRow + 1});
            else
                for (int y = r.StartRow; y <= r.EndRow; ++y)
                    out.push_back({y + 1, r.StartColumn + 1, r.EndColumn + 1});
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void set(const uno::Sequence<table::CellRangeAddress> &found) {
        ranges.assign(found.begin(), found.end());
        byRow = runs(ranges, false);
        byColumn.clear();
    }

    // The first run at or after line that meets [from, to], as (line, cross).
    static std::optional<std::pair<int, int>> first(const std::vector<Run> &list, int line,
                                                    int lastLine, int from, int to) {
        auto it = std::lower_bound(list.begin(), list.end(), Run{line, INT_MIN, 0});
        for (; it != list.end() && it->line <= lastLine; ++it)
            if (it->last >= from && it->first <= to)
                return std::pair(it->line, qMax(it->first, from));
        return std::nullopt;
    }

    bool has(int row, int column) const {
        return first(byRow, row, row, column, column).has_value();
    }

    std::optional<Excel::Backend::Cell> firstCell(const Area &a, bool columns) {
        if (!columns) {
            const auto hit = first(byRow, a.row, a.lastRow(), a.column, a.lastColumn());
            return hit ? std::optional(Excel::Backend::Cell{hit->first, hit->second})
                       : std::nullopt;
        }
        if (byColumn.empty() && !ranges.empty())
            byColumn = runs(ranges, true);
        const auto hit = first(byColumn, a.column, a.lastColumn(), a.row, a.lastRow());
        return hit ? std::optional(Excel::Backend::Cell{hit->second, hit->first}) : std::nullopt;
    }
};

namespace {

QString fileUrl(const QString &absolutePath) {
    return QString::fromLatin1(QUrl::fromLocalFile(absolutePath).toEncoded());
}

// The path as the caller wrote it, with either separator.
QString localPath(const QString &path) {
    QString p = path;
    p.replace(u'\\', u'/');
    return QFileInfo(p).absoluteFilePath();
}

struct Format {
    const char *filter;
    const char *options = nullptr;
};

// The export filter for a file suffix; xlsx, Excel's default, for any other.
Format formatFor(const QString &suffix) {
    static const QHash<QString, Format> formats{
        {QStringLiteral("xlsx"), {"Calc MS Excel 2007 XML"}},
        {QStringLiteral("xlsm"), {"Calc MS Excel 2007 VBA XML"}},
        {QStringLiteral("xltx"), {"Calc MS Excel 2007 XML Template"}},
        {QStringLiteral("xltm"), {"Calc MS Excel 2007 VBA XML Template"}},
        {QStringLiteral("xls"), {"MS Excel 97"}},
        {QStringLiteral("xlt"), {"MS Excel 97 Vorlage/Template"}},
        {QStringLiteral("ods"), {"calc8"}},
        {QStringLiteral("ots"), {"calc8_template"}},
        {QStringLiteral("fods"), {"OpenDocument Spreadsheet Flat XML"}},
        {QStringLiteral("csv"),
         {"Text - txt - csv (StarCalc)", "44,34,76,1,,0,false,true,false,false"}},
        {QStringLiteral("txt"),
         {"Text - txt - csv (StarCalc)", "9,34,76,1,,0,false,true,false,false"}},
        {QStringLiteral("tsv"),
         {"Text - txt - csv (StarCalc)", "9,34,76,1,,0,false,true,false,false"}},
        {QStringLiteral("tab"),
         {"Text - txt - csv (StarCalc)", "9,34,76,1,,0,false,true,false,false"}},
        {QStringLiteral("htm"), {"HTML (StarCalc)"}},
        {QStringLiteral("html"), {"HTML (StarCalc)"}},
        {QStringLiteral("pdf"), {"calc_pdf_Export"}},
        {QStringLiteral("dif"), {"DIF"}},
        {QStringLiteral("slk"), {"SYLK"}},
        {QStringLiteral("dbf"), {"dBase"}},
        {QStringLiteral("uos"), {"UOF spreadsheet"}},
    };
    return formats.value(suffix.toLower(), Format{"Calc MS Excel 2007 XML"});
}

// A .csv opens as Excel opens it: comma-separated UTF-8 text, first line
// first, numbers and dates recognised in the engine's default way. Without
// the filter's options the engine would ask for them.
void addOpenFilter(QList<beans::PropertyValue> &args, const QString &suffix) {
    if (suffix.compare(u"csv", Qt::CaseInsensitive) != 0)
        return;
    args << prop("FilterName", uno::Any(OUString("Text - txt - csv (StarCalc)")))
         << prop("FilterOptions", uno::Any(OUString("44,34,76,1,,0,false,true,false,false")));
}

bool isXlsSuffix(const QString &suffix) {
    return suffix.compare(u"xls", Qt::CaseInsensitive) == 0 ||
           suffix.compare(u"xlt", Qt::CaseInsensitive) == 0;
}

int envLimit() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("PARTKIT_LO_CALL_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : 0;
}

table::CellRangeAddress rangeAddress(int tab, const Area &a) {
    table::CellRangeAddress r;
    r.Sheet = sal_Int16(tab);
    r.StartColumn = a.column - 1;
    r.StartRow = a.row - 1;
    r.EndColumn = a.lastColumn() - 1;
    r.EndRow = a.lastRow() - 1;
    return r;
}

} // namespace

struct LoServer::SheetCache {
    bool usedKnown = false;
    Area used;
    bool occupancyKnown = false;
    Occupancy occupancy;
    int bandRows = 16384;
    std::unordered_map<qint64, uno::Sequence<uno::Sequence<uno::Any>>> bands; // column, band
    std::unordered_map<qint64, QVariant> errors;
    std::optional<bool> chart;
};

// ---- start and end ----

std::unique_ptr<LoServer> LoServer::start(QString *error) {
    std::unique_ptr<LoServer> s(new LoServer);
    s->owner = std::this_thread::get_id();
    if (const int ms = envLimit()) {
        s->shortLimitMs = ms;
        s->longLimitMs = ms;
    }
    s->profile = newProfile(error);
    if (s->profile.isEmpty())
        return nullptr;
    s->pipeName = newPipeName();
    if (!startOffice(s->profile, s->pipeName, 60000, &s->office, error)) {
        removePipeFile(s->pipeName);
        removeProfile(s->profile);
        s->ended = true;
        return nullptr;
    }
    s->boundPipes = boundPipeFiles(s->office.pid);
    s->watchdog = std::make_unique<Watchdog>(s->office.pid);
    s->watchdog->arm(s->shortLimitMs);
    try {
        s->desktop = frame::Desktop::create(s->office.context);
    } catch (const uno::Exception &e) {
        *error = QStringLiteral("no desktop: %1").arg(qstr(e.Message));
    }
    s->watchdog->disarm();
    if (!s->desktop.is()) {
        s->endServer(false);
        return nullptr;
    }
    return s;
}

LoServer::~LoServer() {
    endServer(std::this_thread::get_id() == owner);
}

void LoServer::endServer(bool graceful) {
    if (ended)
        return;
    ended = true;
    quitted = !dead;
    if (graceful && !dead && office.pid > 0) {
        watchdog->arm(shortLimitMs);
        for (auto it = books.begin(); it != books.end(); ++it) {
            try {
                uno::Reference<util::XCloseable> c(it->doc, uno::UNO_QUERY);
                if (c.is())
                    c->close(true);
            } catch (const uno::Exception &) {
            }
        }
        watchdog->disarm();
    }
    books.clear();
    sheets.clear();
    desktop.clear();
    watchdog.reset(); // before the pid goes: it may signal it
    if (graceful && !dead)
        endOffice(&office, 3000);
    else if (office.pid > 0)
        killChild(office.pid, 0);
    office.pid = -1;
    office.context.clear();
    dead = true;
    removePipeFile(pipeName);
    removePipeFiles(boundPipes);
    removeProfile(profile);
}

void LoServer::quit() {
    if (ended)
        return;
    if (std::this_thread::get_id() != owner) {
        qWarning("LibreOffice: Quit called on a thread other than the one that started the server");
        return;
    }
    endServer(true);
}

bool LoServer::hasEnded() const {
    return dead && !quitted;
}

// ---- calls ----

bool LoServer::enter(const char *what) const {
    if (std::this_thread::get_id() != owner) {
        qWarning("LibreOffice: %s called on a thread other than the one that started the server",
                 what);
        return false;
    }
    if (ended) {
        qWarning("LibreOffice: %s called after the server has quit", what);
        return false;
    }
    if (dead) {
        qWarning("LibreOffice: %s: the server has stopped", what);
        return false;
    }
    return true;
}

void LoServer::failed(const char *what, const QString &reason, bool disposed) {
    if (watchdog && watchdog->fired()) {
        dead = true;
        qWarning("LibreOffice: %s did not finish within its time; the server was stopped", what);
    } else if (disposed || (office.pid > 0 && waitChild(office.pid, 0) >= 0)) {
        dead = true;
        qWarning("LibreOffice: %s failed: the server has ended (%s)", what, qUtf8Printable(reason));
    } else {
        qWarning("LibreOffice: %s failed: %s", what, qUtf8Printable(reason));
    }
    if (dead && office.pid > 0) {
        killChild(office.pid, 0);
        office.pid = -1;
    }
}

template <class R, class F>
R LoServer::guarded(const char *what, int limitMs, R failedValue, F &&work) {
    if (!enter(what))
        return failedValue;
    watchdog->arm(limitMs);
    try {
        R result = work();
        watchdog->disarm();
        if (watchdog->fired()) {
            failed(what, QStringLiteral("overran"), false);
            return failedValue;
        }
        return result;
    } catch (const lang::DisposedException &e) {
        watchdog->disarm();
        failed(what, qstr(e.Message), true);
    } catch (const uno::Exception &e) {
        watchdog->disarm();
        const uno::Any caught = cppu::getCaughtException();
        failed(what, qstr(caught.getValueTypeName()) + QStringLiteral(": ") + qstr(e.Message),
               false);
    } catch (const std::exception &e) {
        watchdog->disarm();
        failed(what, QString::fromLocal8Bit(e.what()), false);
    }
    return failedValue;
}

// ---- books and sheets ----

uno::Reference<io::XInputStream> LoServer::readStream(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return nullptr;
    uno::Sequence<sal_Int8> data(reinterpret_cast<const sal_Int8 *>(bytes.constData()),
                                 sal_Int32(bytes.size()));
    uno::Reference<lang::XMultiComponentFactory> factory = office.context->getServiceManager();
    uno::Sequence<uno::Any> init(1);
    init.getArray()[0] <<= data;
    return uno::Reference<io::XInputStream>(
        factory->createInstanceWithArgumentsAndContext(
            OUString("com.sun.star.io.SequenceInputStream"), init, office.context),
        uno::UNO_QUERY);
}

LoServer::Book *LoServer::findBook(const char *what, BookId id) {
    auto it = books.find(id);
    if (it == books.end()) {
        qWarning("LibreOffice: %s: no such workbook", what);
        return nullptr;
    }
    return &*it;
}

LoServer::Sheet *LoServer::findSheet(const char *what, SheetId id) {
    auto it = sheets.find(id);
    if (it == sheets.end()) {
        qWarning("LibreOffice: %s: no such sheet", what);
        return nullptr;
    }
    return &*it;
}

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

int LoServer::indexOf(const Sheet &sheet) {
    Book &book = books[sheet.book];
    ensureOrder(book);
    for (int i = 0; i < book.order.size(); ++i)
        if (book.order[i] && &sheets[book.order[i]] == &sheet)
            return i;
    throw uno::RuntimeException(OUString("the sheet is not in its workbook any more"));
}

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
    const SheetId id = ++nextId;
    sheets.insert(id, s);
    book.order[index] = id;
    return id;
}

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

void LoServer::learnLimits(const uno::Reference<sheet::XSpreadsheet> &sheet) {
    if (limitsKnown)
        return;
    uno::Reference<sheet::XCellRangeAddressable> a(sheet, uno::UNO_QUERY_THROW);
    const table::CellRangeAddress r = a->getRangeAddress();
    rowLimit = r.EndRow + 1;
    columnLimit = r.EndColumn + 1;
    limitsKnown = true;
}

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
        list->getByIndex(0);
        const BookId id = addBook(doc, QString());
        if (!limitsKnown)
            learnLimits(sheets[handleAt(id, 0)].sheet);
        return id;
    });
}

BookId LoServer::openWorkbook(const QString &path) {
    const QString file = localPath(path);
    if (!enter("Workbooks.Open"))
        return 0;
    const QFileInfo info(file);
    if (!info.isFile()) {
        qWarning("LibreOffice: Workbooks.Open: \"%s\" is not a file", qUtf8Printable(path));
        return 0;
    }
    if (info.size() == 0) {
        qWarning("LibreOffice: Workbooks.Open: \"%s\" is empty", qUtf8Printable(path));
        return 0;
    }
    if (!info.isReadable()) {
        qWarning("LibreOffice: Workbooks.Open: \"%s\" cannot be read", qUtf8Printable(path));
        return 0;
    }
    return guarded("Workbooks.Open", longLimitMs, BookId(0), [&]() -> BookId {
        uno::Reference<task::XInteractionHandler> handler(new DecliningHandler(path));
        QList<beans::PropertyValue> list{
            prop("Hidden", uno::Any(true)),
            // Not read-only: a read-only document refuses the scratch sheets
            // of block copies. It is never stored.
            prop("ReadOnly", uno::Any(false)),
            prop("MacroExecutionMode", uno::Any(sal_Int16(0))), // NEVER_EXECUTE
            prop("UpdateDocMode", uno::Any(sal_Int16(0))),      // NO_UPDATE
            prop("InteractionHandler", uno::Any(handler)),
        };
        addOpenFilter(list, info.suffix());
        if (::access(QFile::encodeName(file).constData(), W_OK) != 0) {
            // Opened for editing, a file that may be read but not written fails
            // the server's type detection. Its bytes come through a stream
            // instead; the document keeps the file's URL, so that links made
            // from it lead back to the file.
            const uno::Reference<io::XInputStream> stream = readStream(file);
            if (!stream.is()) {
                qWarning("LibreOffice: Workbooks.Open: \"%s\" cannot be read",
                         qUtf8Printable(path));
                return 0;
            }
            list << prop("InputStream", uno::Any(stream));
        }
        uno::Sequence<beans::PropertyValue> args(sal_Int32(list.size()));
        std::copy(list.begin(), list.end(), args.getArray());
        uno::Reference<lang::XComponent> component;
        try {
            component = desktop->loadComponentFromURL(ustr(fileUrl(info.absoluteFilePath())),
                                                      OUString("_blank"), 0, args);
        } catch (const lang::IllegalArgumentException &e) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" did not open: %s", qUtf8Printable(path),
                     qUtf8Printable(qstr(e.Message)));
            return 0;
        } catch (const io::IOException &e) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" did not open: %s", qUtf8Printable(path),
                     qUtf8Printable(qstr(e.Message)));
            return 0;
        }
        if (!component.is()) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" did not open as a workbook",
                     qUtf8Printable(path));
            return 0;
        }
        uno::Reference<sheet::XSpreadsheetDocument> doc(component, uno::UNO_QUERY);
        if (!doc.is()) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" is not a spreadsheet",
                     qUtf8Printable(path));
            uno::Reference<util::XCloseable> c(component, uno::UNO_QUERY);
            if (c.is())
                c->close(true);
            else
                component->dispose();
            return 0;
        }
        const BookId id = addBook(doc, info.canonicalFilePath());
        Book &book = books[id];
        // The sheet that was active when the file was saved.
        uno::Reference<frame::XModel> model(doc, uno::UNO_QUERY);
        uno::Reference<sheet::XSpreadsheetView> view(
            model.is() ? model->getCurrentController() : nullptr, uno::UNO_QUERY);
        if (view.is()) {
            uno::Reference<sheet::XCellRangeAddressable> a(view->getActiveSheet(), uno::UNO_QUERY);
            if (a.is())
                book.active = a->getRangeAddress().Sheet;
        }
        if (!limitsKnown)
            learnLimits(sheets[handleAt(id, 0)].sheet);
        return id;
    });
}

void LoServer::closeBook(BookId id) {
    auto it = books.find(id);
    if (it == books.end())
        return;
    const uno::Reference<sheet::XSpreadsheetDocument> doc = it->doc;
    for (auto s = sheets.begin(); s != sheets.end();)
        s = s->book == id ? sheets.erase(s) : std::next(s);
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

bool LoServer::closeAllWorkbooks() {
    return guarded("Workbooks.Close", longLimitMs, false, [&] {
        const QList<BookId> ids = books.keys();
        for (BookId id : ids)
            closeBook(id);
        return true;
    });
}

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
        for (int n = int(taken.getLength()) + (book->scratch.isEmpty() ? 1 : 0);; ++n) {
            name = QStringLiteral("Sheet%1").arg(n);
            if (!existing.contains(name.toLower()))
                break;
        }
        const int at = qBound(0, book->active, int(book->order.size()));
        book->sheets->insertNewByName(ustr(name), sal_Int16(at));
        book->order.insert(at, 0);
        const SheetId sheet = handleAt(id, at);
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
        if (book.order.size() <= 1) {
            qWarning("LibreOffice: Worksheet.Delete: a workbook keeps at least one sheet");
            return false;
        }
        const int at = indexOf(*sheet);
        book.sheets->removeByName(ustr(nameOf(*sheet)));
        book.order.removeAt(at);
        if (at < book.active || book.active >= book.order.size())
            book.active = qMax(0, book.active - 1);
        sheets.remove(id);
        return true;
    });
}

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
            if (other != old && other.compare(name, Qt::CaseInsensitive) == 0) {
                qWarning("LibreOffice: Worksheet.Name: another sheet is named \"%s\"",
                         qUtf8Printable(other));
                return false;
            }
        }
        uno::Reference<container::XNamed> named(sheet->sheet, uno::UNO_QUERY_THROW);
        named->setName(ustr(name));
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
        books[sheet->book].active = indexOf(*sheet);
        return true;
    });
}

// ---- cells ----

LoServer::SheetCache &LoServer::cacheOf(Sheet &sheet) {
    if (!sheet.cache)
        sheet.cache = std::make_shared<SheetCache>();
    return *sheet.cache;
}

void LoServer::changed(Sheet &sheet) {
    sheet.cache.reset();
}

Area LoServer::readUsedArea(Sheet &sheet) {
    SheetCache &cache = cacheOf(sheet);
    if (cache.usedKnown)
        return cache.used;
    uno::Reference<sheet::XSheetCellCursor> cursor = sheet.sheet->createCursor();
    uno::Reference<sheet::XUsedAreaCursor> used(cursor, uno::UNO_QUERY_THROW);
    used->gotoStartOfUsedArea(false);
    used->gotoEndOfUsedArea(true);
    uno::Reference<sheet::XCellRangeAddressable> a(cursor, uno::UNO_QUERY_THROW);
    const table::CellRangeAddress r = a->getRangeAddress();
    cache.used = Area{r.StartRow + 1, r.StartColumn + 1, r.EndRow - r.StartRow + 1,
                      r.EndColumn - r.StartColumn + 1};
    cache.usedKnown = true;
    return cache.used;
}

std::optional<Area> LoServer::usedArea(SheetId id) {
    return guarded("Worksheet.UsedRange", shortLimitMs, std::optional<Area>(),
                   [&]() -> std::optional<Area> {
                       Sheet *sheet = findSheet("Worksheet.UsedRange", id);
                       if (!sheet)
                           return std::nullopt;
                       return readUsedArea(*sheet);
                   });
}

QVariant LoServer::cellValue(SheetId id, int row, int column) {
    return guarded("Range.Value", longLimitMs, QVariant(), [&]() -> QVariant {
        Sheet *sheet = findSheet("Range.Value", id);
        if (!sheet)
            return QVariant();
        const std::shared_ptr<SheetCache> keep = sheet->cache; // survives a reset below
        const Area used = readUsedArea(*sheet);
        SheetCache &cache = cacheOf(*sheet);
        if (row < used.row || row > used.lastRow() || column < used.column ||
            column > used.lastColumn())
            return QVariant();
        occupancyOf(*sheet, used);
        if (!cache.occupancy.has(row, column))
            return QVariant();
        // Values come in bands of one column: a blank test of rows stops at
        // the first filled column and so reads little more than that column.
        const int band = (row - used.row) / cache.bandRows;
        const qint64 key = (qint64(column) << 32) | band;
        auto it = cache.bands.find(key);
        if (it == cache.bands.end()) {
            const int first = used.row + band * cache.bandRows;
            const int last = qMin(used.lastRow(), first + cache.bandRows - 1);
            uno::Reference<sheet::XCellRangeData> data(
                sheet->sheet->getCellRangeByPosition(column - 1, first - 1, column - 1, last - 1),
                uno::UNO_QUERY_THROW);
            it = cache.bands.emplace(key, data->getDataArray()).first;
        }
        const int r = row - used.row - band * cache.bandRows;
        const uno::Any &any = it->second[r][0];
        switch (any.getValueTypeClass()) {
        case uno::TypeClass_DOUBLE:
            return QVariant(*static_cast<const double *>(any.getValue()));
        case uno::TypeClass_STRING:
            return QVariant(qstr(*static_cast<const OUString *>(any.getValue())));
        case uno::TypeClass_VOID: {
            // An error value: its text, as the cell shows it.
            const qint64 key = (qint64(row) << 16) | column;
            auto e = cache.errors.find(key);
            if (e == cache.errors.end()) {
                uno::Reference<text::XText> text(
                    sheet->sheet->getCellByPosition(column - 1, row - 1), uno::UNO_QUERY_THROW);
                QString shown = qstr(text->getString());
                if (shown.isEmpty())
                    shown = QStringLiteral("#VALUE!");
                e = cache.errors.emplace(key, QVariant(shown)).first;
            }
            return e->second;
        }
        default: {
            double d = 0;
            if (any >>= d)
                return QVariant(d);
            OUString s;
            if (any >>= s)
                return QVariant(qstr(s));
            return QVariant(qstr(any.getValueTypeName()));
        }
        }
    });
}

Occupancy &LoServer::occupancyOf(Sheet &sheet, const Area &used) {
    SheetCache &cache = cacheOf(sheet);
    if (!cache.occupancyKnown) {
        // One query tells every occupied cell of the sheet.
        uno::Reference<sheet::XCellRangesQuery> query(
            sheet.sheet->getCellRangeByPosition(used.column - 1, used.row - 1,
                                                used.lastColumn() - 1, used.lastRow() - 1),
            uno::UNO_QUERY_THROW);
        const sal_Int16 flags = sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME |
                                sheet::CellFlags::STRING | sheet::CellFlags::FORMULA;
        cache.occupancy.set(query->queryContentCells(flags)->getRangeAddresses());
        cache.occupancyKnown = true;
    }
    return cache.occupancy;
}

std::optional<Excel::Backend::Cell> LoServer::firstFilledCell(SheetId id, const Area &area,
                                                              bool byColumns) {
    using Found = std::optional<Excel::Backend::Cell>;
    return guarded("Range.Find", longLimitMs, Found(), [&]() -> Found {
        Sheet *sheet = findSheet("Range.Find", id);
        if (!sheet)
            return std::nullopt;
        const std::shared_ptr<SheetCache> keep = sheet->cache;
        const Area used = readUsedArea(*sheet);
        return occupancyOf(*sheet, used).firstCell(area, byColumns);
    });
}

// ---- copies ----

void LoServer::copyBlock(Sheet &from, const Area &area, Sheet &to, int row, int column) {
    Book &source = books[from.book];
    Book &target = books[to.book];
    const int fromTab = indexOf(from);
    const int toTab = indexOf(to);
    table::CellAddress dest;
    dest.Sheet = sal_Int16(toTab);
    dest.Column = column - 1;
    dest.Row = row - 1;
    if (from.book == to.book) {
        uno::Reference<sheet::XCellRangeMovement> move(to.sheet, uno::UNO_QUERY_THROW);
        move->copyRange(dest, rangeAddress(fromTab, area));
        return;
    }
    // Between documents, without the clipboard: the block is copied within the
    // source into a scratch sheet, at the place it takes in the target (so that
    // relative references move as they do in a paste); the scratch sheet is
    // imported into the target, copied within the target into place, and the
    // imported sheet is removed. The scratch sheet stays at the end of the
    // source, out of its sheet list, until the source is closed or saved:
    // inserting and removing a sheet in a large document cost more than the
    // copy itself. The source is never saved.
    uno::Reference<container::XIndexAccess> sourceList(source.sheets, uno::UNO_QUERY_THROW);
    const int sourceCount = int(source.order.size());
    uno::Reference<sheet::XSpreadsheet> scratchSheet;
    try {
        if (source.scratch.isEmpty()) {
            quint64 r[2];
            QRandomGenerator::system()->fillRange(r);
            const OUString name =
                ustr(QStringLiteral("partkit-%1%2").arg(r[0], 0, 16).arg(r[1], 0, 16));
            source.sheets->insertNewByName(name, sal_Int16(sourceCount));
            source.scratch = qstr(name);
            source.scratchUsed = Area{1, 1, 0, 0};
        }
        sourceList->getByIndex(sourceCount) >>= scratchSheet;
        if (!scratchSheet.is())
            throw uno::RuntimeException(OUString("the scratch sheet is missing"));
        const Area &old = source.scratchUsed;
        // A block over the whole of the last one replaces it: a copy clears its
        // destination first.
        const bool covered = old.rows < 1 || (row <= old.row && column <= old.column &&
                                              row + area.rows >= old.row + old.rows &&
                                              column + area.columns >= old.column + old.columns);
        if (!covered) {
            // What the last block left, all of it: the import takes the whole sheet.
            uno::Reference<sheet::XSheetOperation> clear(
                scratchSheet->getCellRangeByPosition(old.column - 1, old.row - 1,
                                                     old.lastColumn() - 1, old.lastRow() - 1),
                uno::UNO_QUERY_THROW);
            clear->clearContents(sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME |
                                 sheet::CellFlags::STRING | sheet::CellFlags::ANNOTATION |
                                 sheet::CellFlags::FORMULA | sheet::CellFlags::HARDATTR |
                                 sheet::CellFlags::STYLES | sheet::CellFlags::OBJECTS |
                                 sheet::CellFlags::EDITATTR | sheet::CellFlags::FORMATTED);
            source.scratchUsed = Area{1, 1, 0, 0};
        }
        uno::Reference<sheet::XCellRangeMovement> sourceScratch(scratchSheet, uno::UNO_QUERY_THROW);
        table::CellAddress at = dest;
        at.Sheet = sal_Int16(sourceCount);
        source.scratchUsed = Area{row, column, area.rows, area.columns};
        sourceScratch->copyRange(at, rangeAddress(fromTab, area));
    } catch (...) {
        dropScratch(source);
        throw;
    }
    const OUString scratch = ustr(source.scratch);
    bool inTarget = false;
    try {
        uno::Reference<sheet::XSpreadsheets2> importer(target.sheets, uno::UNO_QUERY_THROW);
        const int targetCount = int(target.order.size());
        const int imported = importer->importSheet(source.doc, scratch, sal_Int16(targetCount));
        inTarget = true;
        Area placed{row, column, area.rows, area.columns};
        uno::Reference<container::XIndexAccess> targetList(target.sheets, uno::UNO_QUERY_THROW);
        uno::Reference<sheet::XSpreadsheet> importedSheet(targetList->getByIndex(imported),
                                                          uno::UNO_QUERY_THROW);
        mendBrokenLinks(importedSheet, rangeAddress(imported, placed), rowLimit, columnLimit);
        restoreExternalReferences(source.doc, scratchSheet, target.doc, importedSheet,
                                  rangeAddress(imported, placed));
        uno::Reference<sheet::XCellRangeMovement> move(to.sheet, uno::UNO_QUERY_THROW);
        move->copyRange(dest, rangeAddress(imported, placed));
        uno::Reference<container::XNamed> named(importedSheet, uno::UNO_QUERY_THROW);
        inTarget = false;
        target.sheets->removeByName(named->getName());
    } catch (...) {
        if (inTarget) {
            try {
                uno::Reference<container::XNameAccess> names(target.sheets, uno::UNO_QUERY_THROW);
                if (names->hasByName(scratch))
                    target.sheets->removeByName(scratch);
            } catch (...) {
                target.orderKnown = false;
            }
        }
        throw;
    }
}

void LoServer::dropScratch(Book &book) {
    if (book.scratch.isEmpty())
        return;
    const OUString name = ustr(book.scratch);
    book.scratch.clear();
    book.scratchUsed = Area{1, 1, 0, 0};
    try {
        uno::Reference<container::XNameAccess> names(book.sheets, uno::UNO_QUERY_THROW);
        if (names->hasByName(name))
            book.sheets->removeByName(name);
    } catch (...) {
        book.orderKnown = false;
        throw;
    }
}

bool LoServer::copyRange(SheetId fromId, const Area &area, SheetId toId, int row, int column) {
    return guarded("Range.Copy", longLimitMs, false, [&] {
        Sheet *from = findSheet("Range.Copy", fromId);
        Sheet *to = findSheet("Range.Copy", toId);
        if (!from || !to)
            return false;
        if (area.rows < 1 || area.columns < 1 || area.row < 1 || area.column < 1 ||
            area.lastRow() > rowLimit || area.lastColumn() > columnLimit) {
            qWarning("LibreOffice: Range.Copy: the source names no cells");
            return false;
        }
        // Nothing lies beyond the used area: a copy of a whole sheet is a copy of it.
        const Area used = readUsedArea(*from);
        Area block = area;
        block.rows = qMin(block.rows, used.lastRow() - block.row + 1);
        block.columns = qMin(block.columns, used.lastColumn() - block.column + 1);
        if (row < 1 || column < 1 || row + qMax(block.rows, 1) - 1 > rowLimit ||
            column + qMax(block.columns, 1) - 1 > columnLimit) {
            qWarning("LibreOffice: Range.Copy: the block does not fit at the destination");
            return false;
        }
        if (block.rows < 1 || block.columns < 1)
            return true;
        copyBlock(*from, block, *to, row, column);
        if (from->book != to->book)
            fetched.noteCopy(books[from->book].source, indexOf(*from), from->sheet,
                             rangeAddress(indexOf(*from), block), toId, row - 1, column - 1);
        changed(*to);
        return true;
    });
}

bool LoServer::copySheet(SheetId fromId, SheetId toId) {
    return guarded("Worksheet.Paste", longLimitMs, false, [&] {
        Sheet *from = findSheet("Worksheet.Paste", fromId);
        Sheet *to = findSheet("Worksheet.Paste", toId);
        if (!from || !to)
            return false;
        if (fromId == toId)
            return true;
        Book &target = books[to->book];
        const int at = indexOf(*to);
        const QString targetName = nameOf(*to);
        const QString sourceName = nameOf(*from);
        // The copy goes in before the target, which is then replaced by it.
        if (from->book == to->book) {
            quint64 r[2];
            QRandomGenerator::system()->fillRange(r);
            const OUString temp =
                ustr(QStringLiteral("partkit-%1%2").arg(r[0], 0, 16).arg(r[1], 0, 16));
            target.sheets->copyByName(ustr(sourceName), temp, sal_Int16(at));
        } else {
            uno::Reference<sheet::XSpreadsheets2> importer(target.sheets, uno::UNO_QUERY_THROW);
            importer->importSheet(books[from->book].doc, ustr(sourceName), sal_Int16(at));
            uno::Reference<container::XIndexAccess> list(target.sheets, uno::UNO_QUERY_THROW);
            uno::Reference<sheet::XSpreadsheet> imported(list->getByIndex(at),
                                                         uno::UNO_QUERY_THROW);
            const Area used = readUsedArea(*from);
            mendBrokenLinks(imported, rangeAddress(at, used), rowLimit, columnLimit);
        }
        target.order.insert(at, 0);
        target.sheets->removeByName(ustr(targetName));
        target.order.removeAt(at + 1);
        uno::Reference<container::XIndexAccess> list(target.sheets, uno::UNO_QUERY_THROW);
        uno::Reference<sheet::XSpreadsheet> copy;
        list->getByIndex(at) >>= copy;
        if (from->book != to->book) {
            const table::CellRangeAddress all = rangeAddress(at, readUsedArea(*from));
            restoreExternalReferences(books[from->book].doc, from->sheet, target.doc, copy, all);
            fetched.noteCopy(books[from->book].source, indexOf(*from), from->sheet, all, toId,
                             all.StartRow, all.StartColumn);
        }
        uno::Reference<container::XNamed> named(copy, uno::UNO_QUERY_THROW);
        named->setName(ustr(targetName));
        target.order[at] = toId;
        to->sheet = copy;
        to->name = qstr(named->getName());
        changed(*to);
        return true;
    });
}

// ---- saving ----

bool LoServer::saveWorkbookAs(BookId id, const QString &path) {
    const QString file = localPath(path);
    return guarded("Workbook.SaveAs", longLimitMs, false, [&] {
        Book *book = findBook("Workbook.SaveAs", id);
        if (!book)
            return false;
        const QFileInfo info(file);
        const QString dir = info.absolutePath();
        if (!QFileInfo(dir).isDir()) {
            qWarning("LibreOffice: Workbook.SaveAs: the folder of \"%s\" does not exist",
                     qUtf8Printable(path));
            return false;
        }
        if (info.isDir()) {
            qWarning("LibreOffice: Workbook.SaveAs: \"%s\" is a folder", qUtf8Printable(path));
            return false;
        }
        // Never over a workbook this server opened, whatever path leads to it.
        const FileIdentity target = fileIdentity(file);
        for (const Book &b : std::as_const(books)) {
            if (!b.source.isEmpty() && target == b.identity) {
                qWarning("LibreOffice: Workbook.SaveAs: \"%s\" is the open source workbook \"%s\"",
                         qUtf8Printable(path), qUtf8Printable(b.source));
                return false;
            }
        }
        if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0) {
            qWarning("LibreOffice: Workbook.SaveAs: \"%s\" cannot be written: %s",
                     qUtf8Printable(path), strerror(errno));
            return false;
        }
        // A workbook that was the source of block copies is saved without their
        // scratch sheet.
        dropScratch(*book);
        const QString suffix = info.suffix();
        if (isXlsSuffix(suffix)) {
            // LibreOffice would cut the sheets silently.
            ensureOrder(*book);
            for (int i = 0; i < book->order.size(); ++i) {
                Sheet &sheet = sheets[handleAt(id, i)];
                const Area used = readUsedArea(sheet);
                if (used.lastRow() > 65536 || used.lastColumn() > 256) {
                    qWarning("LibreOffice: Workbook.SaveAs: sheet \"%s\" is larger than an xls "
                             "file holds (65,536 rows, 256 columns); \"%s\" is not written",
                             qUtf8Printable(nameOf(sheet)), qUtf8Printable(path));
                    return false;
                }
            }
        }
        const Format format = formatFor(suffix);
        // The export goes into the server's own folder, with the temporary files
        // that the server makes beside it; only the finished file reaches the
        // target's folder.
        const QString exportDir = profile + QStringLiteral("/save");
        QDir().mkpath(exportDir);
        const QString temp =
            QStringLiteral("%1/%2.%3")
                .arg(exportDir, QString::number(QRandomGenerator::system()->generate64(), 16),
                     suffix.isEmpty() ? QStringLiteral("xlsx") : suffix);
        QList<beans::PropertyValue> args{
            prop("FilterName", uno::Any(OUString::createFromAscii(format.filter))),
            prop("Overwrite", uno::Any(true))};
        if (format.options)
            args << prop("FilterOptions", uno::Any(OUString::createFromAscii(format.options)));
        uno::Sequence<beans::PropertyValue> seq(sal_Int32(args.size()));
        std::copy(args.begin(), args.end(), seq.getArray());
        uno::Reference<frame::XStorable> storable(book->doc, uno::UNO_QUERY_THROW);
        try {
            storable->storeToURL(ustr(fileUrl(temp)), seq);
        } catch (...) {
            QFile::remove(temp);
            throw;
        }
        if (QFileInfo(temp).size() <= 0) {
            QFile::remove(temp);
            qWarning("LibreOffice: Workbook.SaveAs: nothing was written for \"%s\"",
                     qUtf8Printable(path));
            return false;
        }
        if (QString fault;
            !mendWrittenFile(format.filter, temp, fetched.forSheets(book->order), &fault)) {
            QFile::remove(temp);
            qWarning("LibreOffice: Workbook.SaveAs: \"%s\" is not written whole: %s",
                     qUtf8Printable(path), qUtf8Printable(fault));
            return false;
        }
        // The file is synced before it replaces the old one, and the folder after,
        // so that a crash at any moment leaves the old file or the new one, never
        // an empty one or a part of one.
        QString reason;
        if (!placeFile(temp, file, &reason)) {
            qWarning("LibreOffice: Workbook.SaveAs: \"%s\" cannot be written: %s",
                     qUtf8Printable(path), qUtf8Printable(reason));
            return false;
        }
        return true;
    });
}

// ---- date systems and chart sheets ----

std::optional<bool> LoServer::date1904(BookId id) {
    return guarded("Workbook.Date1904", shortLimitMs, std::optional<bool>(),
                   [&]() -> std::optional<bool> {
                       Book *book = findBook("Workbook.Date1904", id);
                       if (!book)
                           return std::nullopt;
                       return usesDate1904(book->doc);
                   });
}

bool LoServer::setDate1904(BookId id, bool on) {
    return guarded("Workbook.Date1904", shortLimitMs, false, [&] {
        Book *book = findBook("Workbook.Date1904", id);
        if (!book)
            return false;
        PartkitLo::setDate1904(book->doc, on);
        return usesDate1904(book->doc) == on;
    });
}

bool LoServer::shiftDates(SheetId id, const Area &area, int days) {
    return guarded("Range.ShiftDates", longLimitMs, false, [&] {
        Sheet *sheet = findSheet("Range.ShiftDates", id);
        if (!sheet)
            return false;
        // Nothing lies beyond the used area.
        const Area used = readUsedArea(*sheet);
        const int r1 = qMax(area.row, used.row), c1 = qMax(area.column, used.column);
        const int r2 = qMin(area.lastRow(), used.lastRow());
        const int c2 = qMin(area.lastColumn(), used.lastColumn());
        if (r1 > r2 || c1 > c2)
            return true;
        if (shiftDateCells(books[sheet->book].doc, sheet->sheet,
                           Area{r1, c1, r2 - r1 + 1, c2 - c1 + 1}, days) > 0)
            changed(*sheet);
        return true;
    });
}

bool LoServer::isChartSheet(SheetId id) {
    return guarded("Sheet.Type", shortLimitMs, false, [&] {
        Sheet *sheet = findSheet("Sheet.Type", id);
        if (!sheet)
            return false;
        SheetCache &cache = cacheOf(*sheet);
        if (!cache.chart)
            cache.chart =
                looksLikeChartSheet(books[sheet->book].doc, sheet->sheet, indexOf(*sheet));
        return *cache.chart;
    });
}

} // namespace PartkitLo
