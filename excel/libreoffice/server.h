#pragma once

// One soffice.bin and its open workbooks, serving the Excel wrappers.

#include "excel/backend.h"
#include "excel/libreoffice/child.h"
#include "excel/libreoffice/fetchedresults.h"
#include "excel/libreoffice/runtime.h"
#include "excel/libreoffice/sheetlook.h"
#include "excel/libreoffice/tablecopies.h"
#include "util/fileidentity.h"

#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <com/sun/star/util/XSearchDescriptor.hpp>

#include <QHash>
#include <QList>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace PartkitLo {
using rtl::OUString;

struct Occupancy;
struct EdgeCuts;

class LoServer final : public Excel::Backend::Server {
public:
    // Starts a server for the calling thread; null with the reason in error.
    static std::unique_ptr<LoServer> start(QString *error, bool *ended);
    ~LoServer() override;

    int maxRows() const override;
    int maxColumns() const override;
    Excel::Backend::BookId addWorkbook() override;
    Excel::Backend::BookId openWorkbook(const QString &path) override;
    bool closeWorkbook(Excel::Backend::BookId book) override;
    bool closeAllWorkbooks() override;
    bool saveWorkbookAs(Excel::Backend::BookId book, const QString &path) override;
    int sheetCount(Excel::Backend::BookId book) override;
    Excel::Backend::SheetId sheetAt(Excel::Backend::BookId book, int index) override;
    Excel::Backend::SheetId addSheet(Excel::Backend::BookId book) override;
    bool deleteSheet(Excel::Backend::SheetId sheet) override;
    std::optional<QString> sheetName(Excel::Backend::SheetId sheet) override;
    bool setSheetName(Excel::Backend::SheetId sheet, const QString &name) override;
    std::optional<Excel::Backend::Area> usedArea(Excel::Backend::SheetId sheet) override;
    QVariant cellValue(Excel::Backend::SheetId sheet, int row, int column) override;
    std::optional<Excel::Backend::Cell> firstFilledCell(Excel::Backend::SheetId sheet,
                                                        const Excel::Backend::Area &area,
                                                        bool byColumns) override;
    bool copyRange(Excel::Backend::SheetId from, const Excel::Backend::Area &source,
                   Excel::Backend::SheetId to, int row, int column) override;
    bool copyRangeWithDrawings(Excel::Backend::SheetId from, const Excel::Backend::Area &source,
                               const Excel::Backend::Area &band, Excel::Backend::SheetId to,
                               int row, int column) override;
    bool copySheet(Excel::Backend::SheetId from, Excel::Backend::SheetId to) override;
    bool activateSheet(Excel::Backend::SheetId sheet) override;
    std::optional<bool> date1904(Excel::Backend::BookId book) override;
    bool setDate1904(Excel::Backend::BookId book, bool on) override;
    bool shiftDates(Excel::Backend::SheetId sheet, const Excel::Backend::Area &area,
                    int days) override;
    bool isChartSheet(Excel::Backend::SheetId sheet) override;
    void quit() override;
    bool hasEnded() const override;

private:
    struct SheetCache;
    struct SheetDrawing;
    struct Sheet {
        Excel::Backend::BookId book = 0;
        css::uno::Reference<css::sheet::XSpreadsheet> sheet;
        QString name; // empty until read
        std::shared_ptr<SheetCache> cache;
    };
    struct Book {
        css::uno::Reference<css::sheet::XSpreadsheetDocument> doc;
        css::uno::Reference<css::sheet::XSpreadsheets> sheets;
        // The sheets in tab order; 0 where no handle was handed out yet. All
        // changes of the sheet list go through this server.
        QList<Excel::Backend::SheetId> order;
        bool orderKnown = false;
        int active = 0;        // index from 0
        QString source;        // the file it was opened from (never written)
        FileIdentity identity; // of source: a save is never made over it
        // The scratch sheet of block copies from this book (last, outside
        // order) and the block it holds; empty when there is none.
        QString scratch;
        Excel::Backend::Area scratchUsed;
        // Read from a text file that began with a byte-order mark, or holding
        // cells copied from one: a text file written of it begins with one too.
        bool textMark = false;
        // The scratch sheet's interfaces that every copy uses, asked for once.
        css::uno::Reference<css::sheet::XSpreadsheet> scratchSheet;
        css::uno::Reference<css::sheet::XCellRangesQuery> scratchQuery;
        css::uno::Reference<css::util::XMergeable> scratchMerge;
        css::uno::Reference<css::drawing::XShapes> scratchShapes;
        // Of a book opened from an Office Open XML package: which of its
        // sheets, by their index at open, are chart sheets. The server cannot
        // tell them from its own document.
        std::optional<QList<bool>> packageCharts;
        // The drawing objects of its sheets, read at their first block copy.
        QHash<Excel::Backend::SheetId, std::shared_ptr<const QList<SheetDrawing>>> drawings;
        MadeTables tables; // made by copies into it
        // The cells of source files that its links to them show, for the link
        // parts of an xlsx file written of it.
        LinkedCells linked;
    };
    // What carryDrawings put on the scratch sheet: how many drawings, the
    // cells from the block's landing cell that hold them, and the source's
    // drawings that bear the mark in their names until settleDrawings.
    struct CarriedDrawings {
        int count = 0;
        Excel::Backend::Area extent;
        QList<const SheetDrawing *> marked;
        OUString mark;
    };

    LoServer() = default;

    template <class R, class F>
    R guarded(const char *what, int limitMs, R failed, F &&work);
    bool enter(const char *what) const;
    void failed(const char *what, const QString &reason, bool disposed);

    css::uno::Reference<css::io::XInputStream> streamOf(const QByteArray &bytes);
    css::uno::Reference<css::io::XInputStream> readStream(const QString &file);
    Book *findBook(const char *what, Excel::Backend::BookId id);
    Sheet *findSheet(const char *what, Excel::Backend::SheetId id);
    void ensureOrder(Book &book);
    int indexOf(const Sheet &sheet);
    Excel::Backend::SheetId handleAt(Excel::Backend::BookId bookId, int index);
    Excel::Backend::BookId addBook(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &doc,
                                   const QString &source);
    void learnLimits(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet);
    QString nameOf(Sheet &sheet);
    Excel::Backend::Area readUsedArea(Sheet &sheet);
    SheetCache &cacheOf(Sheet &sheet);
    Occupancy &occupancyOf(Sheet &sheet, const Excel::Backend::Area &used);
    void changed(Sheet &sheet);
    // Of a sheet blocks are copied from, read once until it changes: whether
    // the block may hold formulas, and whether the sheet holds merged cells.
    // The work a copy does for formulas or merges is skipped where none are.
    bool mayHoldFormulas(Sheet &sheet, const css::table::CellRangeAddress &block);
    bool mayHoldMerges(Sheet &sheet);
    using Ranges = css::uno::Sequence<css::table::CellRangeAddress>;
    // The cells of area with any of flags (always the same ones), from a read
    // of the whole sheet kept until it changes; nothing when they lie too
    // scattered to keep.
    std::optional<Ranges> filledWithin(Sheet &sheet, sal_Int16 flags,
                                       const Excel::Backend::Area &area);
    void closeBook(Excel::Backend::BookId id);
    void dropScratch(Book &book);
    bool copyRangeOf(Excel::Backend::SheetId from, const Excel::Backend::Area &source,
                     const Excel::Backend::Area *band, Excel::Backend::SheetId to, int row,
                     int column);
    // False, with a warning, when the target does not hold the block afterwards.
    // With a band, the drawings anchored in it go along instead of the block's.
    bool copyBlock(Sheet &from, const Excel::Backend::Area &area, Sheet &to, int row, int column,
                   const Excel::Backend::Area *band = nullptr, Excel::Backend::SheetId fromId = 0);
    const QList<SheetDrawing> &drawingsOf(Sheet &sheet, Excel::Backend::SheetId id);
    CarriedDrawings carryDrawings(Book &source, Sheet &from, Excel::Backend::SheetId fromId,
                                  int fromTab, const Excel::Backend::Area &area,
                                  const Excel::Backend::Area &band,
                                  const Excel::Backend::Area &placed);
    void placeCarried(Book &source, Sheet &from, int fromTab, const Excel::Backend::Area &area,
                      const Excel::Backend::Area &placed,
                      const QList<css::table::CellRangeAddress> &covered,
                      const QHash<QString, const SheetDrawing *> &byMark, CarriedDrawings &carried);
    std::pair<int, int> landing(const SheetDrawing &d, const Excel::Backend::Area &area,
                                const Excel::Backend::Area &placed) const;
    int landDrawings(Book &target, Sheet &to, int toTab, const CarriedDrawings &carried,
                     const Excel::Backend::Area &area, const Excel::Backend::Area &placed,
                     sal_Int32 before);
    static void settleDrawings(Book &source, const CarriedDrawings &carried, sal_Int32 before);
    static sal_Int32 drawingCount(const Book &book, int tab);
    static void dropDrawingsFrom(const Book &book, int tab, sal_Int32 first);
    void keepChartNumbers(Sheet &from, const Book &target, int tab);
    struct BlockPrint;
    // merged, when known, is whether the block holds merged cells; filled,
    // when known, the filled cells of the whole sheet.
    static BlockPrint printOf(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet,
                              const Excel::Backend::Area &area,
                              std::optional<bool> merged = std::nullopt,
                              const std::optional<Ranges> &filled = std::nullopt);
    // Of the scratch sheet, which holds nothing but the block: its corner
    // cells are left out, the final copy compares them.
    static BlockPrint scratchPrint(const Book &book, const Excel::Backend::Area &area);
    static QString printDifference(const BlockPrint &source, const BlockPrint &copy,
                                   bool corners = true);
    static void fillCounts(BlockPrint &print,
                           const css::uno::Sequence<css::table::CellRangeAddress> &found,
                           const Excel::Backend::Area &area, std::pair<int, int> *first,
                           std::pair<int, int> *last);
    static void expectCuts(BlockPrint &print, const EdgeCuts &cuts,
                           const css::table::CellRangeAddress &block);
    static void clearBlock(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet,
                           const Excel::Backend::Area &area);
    static void clearScratch(const Book &book);
    static void unfilterRows(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet,
                             const Excel::Backend::Area &area);
    void endServer(bool graceful);

    std::thread::id owner;
    Office office;
    QString profile;
    QString pipeName;
    QStringList boundPipes; // the server's own socket files, gone with it
    css::uno::Reference<css::frame::XDesktop2> desktop;
    std::unique_ptr<Watchdog> watchdog;
    QHash<Excel::Backend::BookId, Book> books;
    QHash<Excel::Backend::SheetId, Sheet> sheets;
    FetchedResults fetched; // results of copied cells that the server does not evaluate
    SheetLook look;         // what copies carry besides cells
    // The search of the long-text check of saves, made at the first.
    css::uno::Reference<css::util::XSearchDescriptor> longTextSearch;
    quint32 nextId = 0;
    mutable int rowLimit = 1048576;
    mutable int columnLimit = 1024;
    bool limitsKnown = false;
    bool dead = false;    // stopped answering or ended: every call fails fast
    bool ended = false;   // quit or destroyed
    bool quitted = false; // ended while it still ran
    int shortLimitMs = 30000;
    int longLimitMs = 180000;
};

} // namespace PartkitLo
