// Reading cells: the per-sheet cache of used area, occupancy and value bands,
// first filled cell, and the date and chart-sheet facts. The cache lives
// here alone; other files only drop it through changed().

#include "excel/libreoffice/serverparts.h"

#include "excel/libreoffice/blockedges.h"
#include "excel/libreoffice/documentfacts.h"

#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XMergeable.hpp>

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace PartkitLo {

// The occupied cells (values, texts, formulas; not comment-only or
// format-only ones) as runs along one line: the runs of each row, and on first
// need the runs of each column. Both grow with the filled cells, never with
// the used area.
struct Occupancy {
    // Uses 1-based line and cross positions with inclusive ends. Runs sort by line, then by first,
    // so a lower_bound lands on the first run of a line.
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

    // Splits each 0-based range into one 1-based run per row, or per column. Rows 2..3 by columns
    // 0..4, taken by rows, give {3,1,5} and {4,1,5}. The first pass counts the runs exactly so
    // that the vector is reserved once.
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

    // Drops the column runs; firstCell rebuilds them from ranges when a column search needs them.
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

    // The result is always a Cell of row then column. A column search swaps its (column, row) hit
    // back into that order.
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

// Held through a shared_ptr, so that changed() can reset a sheet's cache while a caller's local
// copy keeps the old one alive.
struct LoServer::SheetCache {
    bool usedKnown = false;
    Area used;
    bool occupancyKnown = false;
    Occupancy occupancy;
    // Rows per cached value band of one column.
    int bandRows = 16384;
    // Keyed by column shifted left 32 bits, ORed with the band index.
    std::unordered_map<qint64, uno::Sequence<uno::Sequence<uno::Any>>> bands; // column, band
    // The shown texts of error cells, keyed by row shifted left 16 bits, ORed with the column.
    std::unordered_map<qint64, QVariant> errors;
    std::optional<bool> chart;
    // Of a sheet that blocks are copied from: where its formulas lie (none
    // kept when they are too scattered) and whether it holds merged cells.
    bool formulasRead = false;
    std::optional<std::vector<table::CellRangeAddress>> formulas;
    std::optional<bool> merged;
    bool filledRead = false;
    std::optional<std::vector<table::CellRangeAddress>> filled;
};

// ---- cells ----

LoServer::SheetCache &LoServer::cacheOf(Sheet &sheet) {
    // Creates the cache on demand; after changed() the next call starts an empty one.
    if (!sheet.cache)
        sheet.cache = std::make_shared<SheetCache>();
    return *sheet.cache;
}

// Drops every cached fact of the sheet, so each is read again from the server when next needed.
void LoServer::changed(Sheet &sheet) {
    sheet.cache.reset();
}

// Moves a cursor to the start of the used area and extends it to the end. The address it returns
// is 0-based.
table::CellRangeAddress usedRangeOf(const uno::Reference<sheet::XSpreadsheet> &sheet) {
    uno::Reference<sheet::XSheetCellCursor> cursor = sheet->createCursor();
    uno::Reference<sheet::XUsedAreaCursor> used(cursor, uno::UNO_QUERY_THROW);
    used->gotoStartOfUsedArea(false);
    used->gotoEndOfUsedArea(true);
    uno::Reference<sheet::XCellRangeAddressable> a(cursor, uno::UNO_QUERY_THROW);
    return a->getRangeAddress();
}

Area LoServer::readUsedArea(Sheet &sheet) {
    SheetCache &cache = cacheOf(sheet);
    if (cache.usedKnown)
        return cache.used;
    // Merged cells count as used, as they do in Excel; the server's measure
    // leaves out the empty cells of a merged area.
    const table::CellRangeAddress r = withMergedAreas(sheet.sheet, usedRangeOf(sheet.sheet));
    // Converts to a 1-based corner with height and width: rows 0..9 and columns 1..2 become
    // Area{1,2,10,2}.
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
    // Row and column are 1-based. Cells outside the used area, or without content in the occupancy
    // runs, give an empty QVariant without any read of values.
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
            // getCellRangeByPosition takes 0-based column, row, end column, end row, in that
            // order.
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
        // An occupied cell whose value comes back empty is taken as an error. Its shown text is
        // read once and cached, and it falls back to "#VALUE!" when the text is empty.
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
        // Other types are converted to a number or a string where possible; otherwise the type's
        // name comes back as text.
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
    // The query covers the used area only. Its flags leave out cells that hold only a comment or
    // only formatting, so they never count as filled.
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

namespace {

// Where a sheet's cells with any of flags lie; nothing when they lie too
// scattered to keep.
std::optional<std::vector<table::CellRangeAddress>>
keptRanges(const uno::Reference<sheet::XSpreadsheet> &sheet, sal_Int16 flags) {
    // Queries the whole sheet. It gives nothing when there is no result or more than 100000
    // ranges, so memory stays bounded.
    uno::Reference<sheet::XCellRangesQuery> query(sheet, uno::UNO_QUERY_THROW);
    const uno::Reference<sheet::XSheetCellRanges> found = query->queryContentCells(flags);
    if (!found.is())
        return std::nullopt;
    const uno::Sequence<table::CellRangeAddress> ranges = found->getRangeAddresses();
    if (ranges.getLength() > 100000)
        return std::nullopt;
    return std::vector<table::CellRangeAddress>(ranges.begin(), ranges.end());
}

} // namespace

bool LoServer::mayHoldFormulas(Sheet &sheet, const table::CellRangeAddress &block) {
    SheetCache &cache = cacheOf(sheet);
    if (!cache.formulasRead) {
        cache.formulas = keptRanges(sheet.sheet, sheet::CellFlags::FORMULA);
        cache.formulasRead = true;
    }
    // With no kept ranges the answer is true, so the formula work is never skipped wrongly.
    // Otherwise it is a 0-based overlap test: a formula at row 5, column 2 does not meet a block
    // of rows 0..9 and columns 0..1.
    if (!cache.formulas)
        return true;
    return std::any_of(cache.formulas->begin(), cache.formulas->end(), [&](const auto &r) {
        return r.StartRow <= block.EndRow && r.EndRow >= block.StartRow &&
               r.StartColumn <= block.EndColumn && r.EndColumn >= block.StartColumn;
    });
}

std::optional<LoServer::Ranges> LoServer::filledWithin(Sheet &sheet, sal_Int16 flags,
                                                       const Area &a) {
    SheetCache &cache = cacheOf(sheet);
    // flags take effect only on this first read; later calls reuse those ranges until the sheet
    // changes.
    if (!cache.filledRead) {
        cache.filled = keptRanges(sheet.sheet, flags);
        cache.filledRead = true;
    }
    if (!cache.filled)
        return std::nullopt;
    // Those of the whole sheet that meet the area, cut to it.
    std::vector<table::CellRangeAddress> inside;
    // Clips each range to the 1-based area, turned to 0-based. For area row 3, column 2, 4 by 4
    // (rows 2..5, columns 1..4), a range of rows 0..3 and columns 0..10 becomes rows 2..3 and
    // columns 1..4. An empty result means nothing is filled there, unlike nullopt.
    for (table::CellRangeAddress r : *cache.filled) {
        r.StartRow = qMax(r.StartRow, a.row - 1);
        r.StartColumn = qMax(r.StartColumn, a.column - 1);
        r.EndRow = qMin(r.EndRow, a.lastRow() - 1);
        r.EndColumn = qMin(r.EndColumn, a.lastColumn() - 1);
        if (r.StartRow <= r.EndRow && r.StartColumn <= r.EndColumn)
            inside.push_back(r);
    }
    return Ranges(inside.data(), sal_Int32(inside.size()));
}

bool LoServer::mayHoldMerges(Sheet &sheet) {
    SheetCache &cache = cacheOf(sheet);
    if (!cache.merged) {
        // True where a merged area begins anywhere on the sheet.
        uno::Reference<util::XMergeable> all(
            sheet.sheet->getCellRangeByPosition(0, 0, columnLimit - 1, rowLimit - 1),
            uno::UNO_QUERY_THROW);
        cache.merged = all->getIsMerged();
    }
    return *cache.merged;
}

std::optional<Excel::Backend::Cell> LoServer::firstFilledCell(SheetId id, const Area &area,
                                                              bool byColumns) {
    using Found = std::optional<Excel::Backend::Cell>;
    // The area is 1-based. The search sees only cells within the used area, because the occupancy
    // is built from it.
    return guarded("Range.Find", longLimitMs, Found(), [&]() -> Found {
        Sheet *sheet = findSheet("Range.Find", id);
        if (!sheet)
            return std::nullopt;
        const std::shared_ptr<SheetCache> keep = sheet->cache;
        const Area used = readUsedArea(*sheet);
        return occupancyOf(*sheet, used).firstCell(area, byColumns);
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
        // Succeeds only when the date system read back equals the one requested.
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
        // Clips the area to the used area: rows 1..100 against used rows 5..20 give rows 5..20. No
        // overlap means success with no change.
        const int r1 = qMax(area.row, used.row), c1 = qMax(area.column, used.column);
        const int r2 = qMin(area.lastRow(), used.lastRow());
        const int c2 = qMin(area.lastColumn(), used.lastColumn());
        if (r1 > r2 || c1 > c2)
            return true;
        // The cache is dropped only when some cell was actually shifted.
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
        const Book &book = books[sheet->book];
        const int at = indexOf(*sheet);
        // The package says what each sheet is; the document only shows traces.
        if (book.packageCharts && at < book.packageCharts->size())
            return book.packageCharts->at(at);
        SheetCache &cache = cacheOf(*sheet);
        if (!cache.chart)
            cache.chart = looksLikeChartSheet(book.doc, sheet->sheet, at);
        return *cache.chart;
    });
}

} // namespace PartkitLo
