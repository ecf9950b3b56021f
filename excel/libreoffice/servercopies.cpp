// Copies between sheets: blocks through a scratch sheet of the source book,
// and whole sheets; each restores what the server's import loses.

#include "excel/libreoffice/serverparts.h"

#include "excel/libreoffice/blockedges.h"
#include "excel/libreoffice/brokenlinks.h"
#include "excel/libreoffice/copiednames.h"
#include "excel/libreoffice/externalrefs.h"
#include "excel/libreoffice/tablecopies.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeMovement.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/util/XMergeable.hpp>

#include <QRandomGenerator>

#include <climits>
#include <optional>

namespace PartkitLo {

namespace {

// A sheet name no workbook of a user holds.
OUString scratchName() {
    quint64 r[2];
    QRandomGenerator::system()->fillRange(r);
    return ustr(QStringLiteral("partkit-%1%2").arg(r[0], 0, 16).arg(r[1], 0, 16));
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

// ---- copies ----

// What a copy of a block must reproduce, read in a few calls whatever the
// block's size: where its filled cells (values, texts, formulas, notes) lie
// and how many there are, whether it holds merged cells, and its first and
// last filled cells. The engine refuses some copies without a word (merged
// cells or protected cells in the way, a block that would pass the sheet's
// end) and leaves out the rows a filter hides: a copy is never trusted.
struct LoServer::BlockPrint {
    qint64 cells = 0;
    int top = -1; // the filled cells' bounds, from the block's first cell
    int left = -1;
    int bottom = -1;
    int right = -1;
    bool merged = false;
    table::CellContentType firstType = table::CellContentType_EMPTY;
    table::CellContentType lastType = table::CellContentType_EMPTY;
    OUString firstText; // formulas: their type alone, as references move
    OUString lastText;
    std::pair<int, int> firstAt, lastAt; // row and column from 0
    // Of a block whose edges cut arrays or merges: what the copy cannot be
    // told to hold beforehand.
    bool mergedKnown = true;
    bool firstTextKnown = true;
    bool lastTextKnown = true;
};

namespace {

constexpr sal_Int16 filledFlags = sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME |
                                  sheet::CellFlags::STRING | sheet::CellFlags::FORMULA |
                                  sheet::CellFlags::ANNOTATION;

// Contents, formats, notes and the drawing objects anchored in the cells.
void clearAll(const uno::Reference<table::XCellRange> &range) {
    uno::Reference<sheet::XSheetOperation> clear(range, uno::UNO_QUERY_THROW);
    clear->clearContents(sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME |
                         sheet::CellFlags::STRING | sheet::CellFlags::ANNOTATION |
                         sheet::CellFlags::FORMULA | sheet::CellFlags::HARDATTR |
                         sheet::CellFlags::STYLES | sheet::CellFlags::OBJECTS |
                         sheet::CellFlags::EDITATTR | sheet::CellFlags::FORMATTED);
}

// What a copy of extent put down around placed: the cells there were empty
// in the source's block, so they go again with their formats; the drawing
// objects on them stay.
void clearAround(const uno::Reference<sheet::XSpreadsheet> &sheet, const Area &extent,
                 const Area &placed) {
    const auto clear = [&](int r1, int c1, int r2, int c2) {
        if (r1 > r2 || c1 > c2)
            return;
        uno::Reference<sheet::XSheetOperation> cells(
            sheet->getCellRangeByPosition(c1 - 1, r1 - 1, c2 - 1, r2 - 1), uno::UNO_QUERY_THROW);
        cells->clearContents(filledFlags | sheet::CellFlags::HARDATTR | sheet::CellFlags::STYLES |
                             sheet::CellFlags::EDITATTR | sheet::CellFlags::FORMATTED);
    };
    clear(extent.row, extent.column, placed.row - 1, extent.lastColumn());
    clear(placed.lastRow() + 1, extent.column, extent.lastRow(), extent.lastColumn());
    clear(placed.row, extent.column, placed.lastRow(), placed.column - 1);
    clear(placed.row, placed.lastColumn() + 1, placed.lastRow(), extent.lastColumn());
}

} // namespace

// The filled cells' number and bounds, from the block's first cell.
void LoServer::fillCounts(BlockPrint &p, const uno::Sequence<table::CellRangeAddress> &found,
                          const Area &a, std::pair<int, int> *first, std::pair<int, int> *last) {
    *first = {INT_MAX, INT_MAX};
    *last = {-1, -1};
    for (const table::CellRangeAddress &r : found) {
        p.cells += qint64(r.EndRow - r.StartRow + 1) * (r.EndColumn - r.StartColumn + 1);
        *first = qMin(*first, std::pair<int, int>(r.StartRow, r.StartColumn));
        *last = qMax(*last, std::pair<int, int>(r.EndRow, r.EndColumn));
        const int top = r.StartRow - (a.row - 1), left = r.StartColumn - (a.column - 1);
        const int bottom = r.EndRow - (a.row - 1), right = r.EndColumn - (a.column - 1);
        p.top = p.top < 0 ? top : qMin(p.top, top);
        p.left = p.left < 0 ? left : qMin(p.left, left);
        p.bottom = qMax(p.bottom, bottom);
        p.right = qMax(p.right, right);
    }
}

LoServer::BlockPrint LoServer::printOf(const uno::Reference<sheet::XSpreadsheet> &sheet,
                                       const Area &a, std::optional<bool> merged,
                                       const std::optional<Ranges> &filled) {
    BlockPrint p;
    uno::Reference<table::XCellRange> range;
    const auto cells = [&] {
        if (!range.is())
            range = sheet->getCellRangeByPosition(a.column - 1, a.row - 1, a.lastColumn() - 1,
                                                  a.lastRow() - 1);
        return range;
    };
    std::pair<int, int> first, last;
    if (filled) {
        fillCounts(p, *filled, a, &first, &last);
    } else {
        uno::Reference<sheet::XCellRangesQuery> query(cells(), uno::UNO_QUERY_THROW);
        fillCounts(p, query->queryContentCells(filledFlags)->getRangeAddresses(), a, &first, &last);
    }
    if (merged) {
        p.merged = *merged;
    } else {
        uno::Reference<util::XMergeable> merge(cells(), uno::UNO_QUERY_THROW);
        p.merged = merge->getIsMerged();
    }
    const auto read = [&](std::pair<int, int> at, table::CellContentType *type, OUString *text) {
        uno::Reference<table::XCell> cell = sheet->getCellByPosition(at.second, at.first);
        *type = cell->getType();
        if (*type != table::CellContentType_FORMULA)
            *text = cell->getFormula();
    };
    p.firstAt = first;
    p.lastAt = last;
    if (p.cells > 0) {
        read(first, &p.firstType, &p.firstText);
        if (last != first)
            read(last, &p.lastType, &p.lastText);
        else
            p.lastType = p.firstType, p.lastText = p.firstText;
    }
    return p;
}

LoServer::BlockPrint LoServer::scratchPrint(const Book &book, const Area &a) {
    BlockPrint p;
    std::pair<int, int> first, last;
    fillCounts(p, book.scratchQuery->queryContentCells(filledFlags)->getRangeAddresses(), a, &first,
               &last);
    p.merged = book.scratchMerge->getIsMerged();
    return p;
}

// Empty when the two prints agree, else what differs.
QString LoServer::printDifference(const BlockPrint &source, const BlockPrint &copy, bool corners) {
    if (source.cells != copy.cells)
        return QStringLiteral("%1 filled cells arrived of %2").arg(copy.cells).arg(source.cells);
    if (source.top != copy.top || source.left != copy.left || source.bottom != copy.bottom ||
        source.right != copy.right)
        return QStringLiteral("the filled cells arrived elsewhere");
    if (source.mergedKnown && source.merged != copy.merged)
        return source.merged ? QStringLiteral("the merged cells did not arrive")
                             : QStringLiteral("merged cells that the source does not have");
    if (corners && (source.firstType != copy.firstType || source.lastType != copy.lastType ||
                    (source.firstTextKnown && source.firstText != copy.firstText) ||
                    (source.lastTextKnown && source.lastText != copy.lastText)))
        return QStringLiteral("other cells arrived");
    return QString();
}

// A copy cut at the block's edges holds the values of cut arrays, and cut
// merges; the log names the arrays.
void LoServer::expectCuts(BlockPrint &p, const EdgeCuts &cuts,
                          const table::CellRangeAddress &block) {
    for (const EdgeCuts::Array &array : cuts.arrays)
        qWarning("LibreOffice: Range.Copy: the array formula in %s is cut by the block's edge; its "
                 "cells in the block are copied as the values they show",
                 qUtf8Printable(rangeText(array.whole)));
    if (const auto type = cutCellType(cuts, p.firstAt.first, p.firstAt.second))
        p.firstType = *type, p.firstTextKnown = false;
    if (const auto type = cutCellType(cuts, p.lastAt.first, p.lastAt.second))
        p.lastType = *type, p.lastTextKnown = false;
    const std::optional<bool> merged = mergedAfterCuts(cuts, block, p.merged);
    p.mergedKnown = merged.has_value();
    p.merged = merged.value_or(p.merged);
}

// Everything a block left: contents, formats, merges, notes and the drawing
// objects anchored in it. A copy does not replace what it lands on: it refuses
// to land on merged cells, and keeps the drawing objects there.
void LoServer::clearBlock(const uno::Reference<sheet::XSpreadsheet> &sheet, const Area &a) {
    if (a.rows < 1 || a.columns < 1)
        return;
    uno::Reference<table::XCellRange> range =
        sheet->getCellRangeByPosition(a.column - 1, a.row - 1, a.lastColumn() - 1, a.lastRow() - 1);
    clearAll(range);
    uno::Reference<util::XMergeable> merge(range, uno::UNO_QUERY_THROW);
    if (merge->getIsMerged())
        merge->merge(false);
    if (merge->getIsMerged())
        throw uno::RuntimeException(OUString("merged cells could not be cleared"));
}

// The whole of the last block, and every drawing object of the sheet: the
// import takes the whole scratch sheet. Merges that stayed show in the check
// of the next copy.
void LoServer::clearScratch(const Book &book) {
    const Area &old = book.scratchUsed;
    if (old.rows > 0 && old.columns > 0)
        clearAll(book.scratchSheet->getCellRangeByPosition(
            old.column - 1, old.row - 1, old.lastColumn() - 1, old.lastRow() - 1));
    const uno::Reference<drawing::XShapes> &shapes = book.scratchShapes;
    for (sal_Int32 n = shapes->getCount(); n > 0; n = shapes->getCount()) {
        uno::Reference<drawing::XShape> shape(shapes->getByIndex(n - 1), uno::UNO_QUERY_THROW);
        shapes->remove(shape);
        if (shapes->getCount() >= n)
            throw uno::RuntimeException(OUString("a drawing object could not be removed"));
    }
}

// A copy leaves out the rows that a filter hides; a piece or a joined block
// must hold them too. The rows stay hidden in the source, which is never
// saved: only the mark that a filter hid them goes.
void LoServer::unfilterRows(const uno::Reference<sheet::XSpreadsheet> &sheet, const Area &a) {
    uno::Reference<table::XColumnRowRange> range(
        sheet->getCellRangeByPosition(a.column - 1, a.row - 1, a.lastColumn() - 1, a.lastRow() - 1),
        uno::UNO_QUERY_THROW);
    uno::Reference<beans::XPropertySet> rows(range->getRows(), uno::UNO_QUERY_THROW);
    rows->setPropertyValue(OUString("IsFiltered"), uno::Any(false));
}

bool LoServer::copyBlock(Sheet &from, const Area &area, Sheet &to, int row, int column,
                         const Area *band, SheetId fromId) {
    Book &source = books[from.book];
    Book &target = books[to.book];
    const int fromTab = indexOf(from);
    const int toTab = indexOf(to);
    table::CellAddress dest;
    dest.Sheet = sal_Int16(toTab);
    dest.Column = column - 1;
    dest.Row = row - 1;
    const Area placed{row, column, area.rows, area.columns};
    // Arrays and merges that the block's edges cut come over cut; the server
    // would copy them whole, reaching past the block.
    const table::CellRangeAddress block = rangeAddress(fromTab, area);
    const bool formulas = mayHoldFormulas(from, block);
    const bool merges = mayHoldMerges(from);
    const EdgeCuts cuts =
        from.book == to.book
            ? EdgeCuts()
            : edgeCutsOf(from.sheet, block, rangeAddress(fromTab, readUsedArea(from)), formulas,
                         merges);
    BlockPrint wanted = printOf(from.sheet, area, merges ? std::nullopt : std::optional(false),
                                filledWithin(from, filledFlags, area));
    if (!cuts.empty())
        expectCuts(wanted, cuts, block);
    const auto arrived = [&](const uno::Reference<sheet::XSpreadsheet> &sheet, const char *where) {
        const QString difference = printDifference(wanted, printOf(sheet, placed));
        if (difference.isEmpty())
            return true;
        qWarning("LibreOffice: Range.Copy: the block was not copied %s: %s", where,
                 qUtf8Printable(difference));
        return false;
    };
    if (from.book == to.book) {
        uno::Reference<sheet::XCellRangeMovement> move(to.sheet, uno::UNO_QUERY_THROW);
        unfilterRows(from.sheet, area);
        {
            std::optional<PlainTableRefs> plain;
            if (formulas)
                plain.emplace(source.doc, from.sheet, fromTab, rangeAddress(fromTab, area), false);
            move->copyRange(dest, rangeAddress(fromTab, area));
        }
        if (arrived(to.sheet, "onto its sheet"))
            return true;
        clearBlock(to.sheet, placed);
        return false;
    }
    // Between documents, without the clipboard: the block is copied within the
    // source into a scratch sheet, at the place it takes in the target (so that
    // relative references move as they do in a paste); the scratch sheet is
    // imported into the target, copied within the target into place, and the
    // imported sheet is removed. The scratch sheet stays at the end of the
    // source, out of its sheet list, until the source is closed or saved:
    // inserting and removing a sheet in a large document cost more than the
    // copy itself. The source is never saved.
    const int sourceCount = int(source.order.size());
    CarriedDrawings carried;
    carried.extent = placed;
    CarriedTables tables;
    try {
        if (source.scratch.isEmpty()) {
            const OUString name = scratchName();
            source.sheets->insertNewByName(name, sal_Int16(sourceCount));
            source.scratch = qstr(name);
            source.scratchUsed = Area{1, 1, 0, 0};
            uno::Reference<container::XIndexAccess> sourceList(source.sheets, uno::UNO_QUERY_THROW);
            sourceList->getByIndex(sourceCount) >>= source.scratchSheet;
            if (!source.scratchSheet.is())
                throw uno::RuntimeException(OUString("the scratch sheet is missing"));
            source.scratchQuery.set(source.scratchSheet, uno::UNO_QUERY_THROW);
            source.scratchMerge.set(source.scratchSheet, uno::UNO_QUERY_THROW);
            uno::Reference<drawing::XDrawPagesSupplier> pages(source.doc, uno::UNO_QUERY_THROW);
            source.scratchShapes.set(pages->getDrawPages()->getByIndex(sourceCount),
                                     uno::UNO_QUERY_THROW);
        }
        // The old block is cleared in full before the new one lands: the import
        // takes the whole sheet.
        clearScratch(source);
        if (band)
            carried = carryDrawings(source, from, fromId, fromTab, area, *band, placed);
        const sal_Int32 drawn = source.scratchShapes->getCount();
        uno::Reference<sheet::XCellRangeMovement> sourceScratch(source.scratchSheet,
                                                                uno::UNO_QUERY_THROW);
        table::CellAddress at = dest;
        at.Sheet = sal_Int16(sourceCount);
        source.scratchUsed = carried.extent;
        unfilterRows(from.sheet, area);
        // Tables whole in the block go with it, formulas or not; names and
        // links are the work of formulas alone.
        const PlainTableRefs plain(source.doc, from.sheet, fromTab, rangeAddress(fromTab, area),
                                   true);
        tables = plain.carried();
        if (cuts.arrays.empty())
            sourceScratch->copyRange(at, block);
        else
            copyAroundArrays(source.scratchSheet, sourceScratch, at, block, cuts, rowLimit,
                             columnLimit);
        if (!cuts.empty())
            cutAtEdges(source.scratchSheet, cuts, block, dest.Row, dest.Column, rowLimit,
                       columnLimit);
        settleDrawings(source, carried, drawn);
    } catch (...) {
        settleDrawings(source, carried, INT_MAX);
        dropScratch(source);
        throw;
    }
    // Nothing but the block is on the scratch sheet: the whole sheet is asked.
    const QString difference = printDifference(wanted, scratchPrint(source, placed), false);
    if (!difference.isEmpty()) {
        qWarning("LibreOffice: Range.Copy: the block was not copied to the scratch sheet: %s",
                 qUtf8Printable(difference));
        // What it left there must not stand in the way of the next block.
        dropScratch(source);
        return false;
    }
    const uno::Reference<sheet::XSpreadsheet> scratchSheet = source.scratchSheet;
    const OUString scratch = ustr(source.scratch);
    bool inTarget = false;
    bool whole = false;
    try {
        std::optional<CopiedNames> names;
        if (formulas)
            names.emplace(source.doc, from.sheet, scratchSheet, rangeAddress(sourceCount, placed),
                          target.doc, to.sheet, &target.linked);
        uno::Reference<sheet::XSpreadsheets2> importer(target.sheets, uno::UNO_QUERY_THROW);
        const int targetCount = int(target.order.size());
        const int imported = importer->importSheet(source.doc, scratch, sal_Int16(targetCount));
        inTarget = true;
        uno::Reference<container::XIndexAccess> targetList(target.sheets, uno::UNO_QUERY_THROW);
        uno::Reference<sheet::XSpreadsheet> importedSheet(targetList->getByIndex(imported),
                                                          uno::UNO_QUERY_THROW);
        // The links restored may name deleted cells too: mended after them.
        if (formulas) {
            restoreExternalReferences(source.doc, scratchSheet, target.doc, importedSheet,
                                      rangeAddress(imported, placed));
            mendBrokenLinks(importedSheet, rangeAddress(imported, placed), rowLimit, columnLimit);
        }
        uno::Reference<sheet::XCellRangeMovement> move(to.sheet, uno::UNO_QUERY_THROW);
        // The cells past the block that the carried drawings cover are empty.
        const sal_Int32 drawingsBefore = carried.count > 0 ? drawingCount(target, toTab) : 0;
        move->copyRange(dest, rangeAddress(imported, carried.extent));
        const int drawingsArrived = carried.count > 0 ? landDrawings(target, to, toTab, carried,
                                                                     area, placed, drawingsBefore)
                                                      : 0;
        if (carried.count > 0)
            clearAround(to.sheet, carried.extent, placed);
        uno::Reference<container::XNamed> named(importedSheet, uno::UNO_QUERY_THROW);
        inTarget = false;
        target.sheets->removeByName(named->getName());
        // Checked against the source itself: the import is checked with it.
        // What arrived of a block that did not arrive whole is taken away.
        whole = arrived(to.sheet, "into place");
        if (whole && drawingsArrived < carried.count) {
            qWarning("LibreOffice: Range.Copy: %d drawing objects arrived of %d", drawingsArrived,
                     carried.count);
            whole = false;
        }
        if (!whole) {
            clearBlock(to.sheet, placed);
            if (carried.count > 0)
                dropDrawingsFrom(target, toTab, drawingsBefore);
        } else {
            if (names && names->settle(to.sheet, rangeAddress(toTab, placed)) >= 0)
                cacheLinkedCells(source.doc, target.doc, to.sheet, rangeAddress(toTab, placed),
                                 &target.linked);
            target.tables.land(tables, target.doc, to.sheet, toTab, row - area.row,
                               column - area.column);
        }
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
    return whole;
}

void LoServer::dropScratch(Book &book) {
    if (book.scratch.isEmpty())
        return;
    const OUString name = ustr(book.scratch);
    book.scratch.clear();
    book.scratchUsed = Area{1, 1, 0, 0};
    book.scratchSheet.clear();
    book.scratchQuery.clear();
    book.scratchMerge.clear();
    book.scratchShapes.clear();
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
    return copyRangeOf(fromId, area, nullptr, toId, row, column);
}

bool LoServer::copyRangeWithDrawings(SheetId fromId, const Area &area, const Area &band,
                                     SheetId toId, int row, int column) {
    return copyRangeOf(fromId, area, &band, toId, row, column);
}

bool LoServer::copyRangeOf(SheetId fromId, const Area &area, const Area *band, SheetId toId,
                           int row, int column) {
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
        if (from->book != to->book)
            carryLook("Range.Copy", [&] {
                look.beforeCopy(from->book, books[from->book].doc, to->book, books[to->book].doc);
                look.beforeBlock(books[from->book].doc, fromId, from->sheet,
                                 rangeAddress(indexOf(*from), block), books[to->book].doc, toId,
                                 to->sheet, row - 1, column - 1, used.lastRow() - 1,
                                 used.lastColumn() - 1);
            });
        if (!copyBlock(*from, block, *to, row, column, band, fromId)) {
            // What did arrive is no copy of the block: the caller must not keep it.
            changed(*to);
            return false;
        }
        fetched.overwritten(toId, row - 1, column - 1, block.rows, block.columns);
        if (from->book != to->book) {
            if (mayHoldFormulas(*from, rangeAddress(indexOf(*from), block)))
                fetched.noteCopy(books[from->book].source, indexOf(*from), from->sheet,
                                 rangeAddress(indexOf(*from), block), toId, row - 1, column - 1);
            books[to->book].textMark |= books[from->book].textMark;
        }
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
        const Area used = readUsedArea(*from);
        std::optional<CopiedNames> names;
        CarriedTables tables;
        if (from->book == to->book) {
            target.sheets->copyByName(ustr(sourceName), scratchName(), sal_Int16(at));
        } else {
            names.emplace(books[from->book].doc, from->sheet, from->sheet,
                          rangeAddress(indexOf(*from), used), target.doc,
                          uno::Reference<sheet::XSpreadsheet>(), &target.linked);
            carryLook("Worksheet.Paste", [&] {
                look.beforeCopy(from->book, books[from->book].doc, to->book, target.doc);
            });
            uno::Reference<sheet::XSpreadsheets2> importer(target.sheets, uno::UNO_QUERY_THROW);
            {
                const PlainTableRefs plain(books[from->book].doc, from->sheet, indexOf(*from),
                                           rangeAddress(indexOf(*from), used), true);
                tables = plain.carried();
                importer->importSheet(books[from->book].doc, ustr(sourceName), sal_Int16(at));
            }
            uno::Reference<container::XIndexAccess> list(target.sheets, uno::UNO_QUERY_THROW);
            uno::Reference<sheet::XSpreadsheet> imported(list->getByIndex(at),
                                                         uno::UNO_QUERY_THROW);
            mendBrokenLinks(imported, rangeAddress(at, used), rowLimit, columnLimit);
            keepChartNumbers(*from, target, at);
        }
        {
            // Checked before the target goes: a copy that is not whole leaves it as it was.
            uno::Reference<container::XIndexAccess> list(target.sheets, uno::UNO_QUERY_THROW);
            uno::Reference<sheet::XSpreadsheet> made;
            list->getByIndex(at) >>= made;
            const QString difference =
                made.is() ? printDifference(printOf(from->sheet, used), printOf(made, used))
                          : QStringLiteral("the copy is missing");
            if (!difference.isEmpty()) {
                qWarning("LibreOffice: Worksheet.Paste: the sheet was not copied: %s",
                         qUtf8Printable(difference));
                uno::Reference<container::XNamed> named(made, uno::UNO_QUERY);
                if (named.is() && named->getName() != ustr(targetName))
                    target.sheets->removeByName(named->getName());
                return false;
            }
        }
        target.packageCharts.reset();
        target.order.insert(at, 0);
        target.sheets->removeByName(ustr(targetName));
        target.order.removeAt(at + 1);
        uno::Reference<container::XIndexAccess> list(target.sheets, uno::UNO_QUERY_THROW);
        uno::Reference<sheet::XSpreadsheet> copy;
        list->getByIndex(at) >>= copy;
        fetched.overwritten(toId);
        look.changed(toId);
        if (from->book != to->book) {
            const table::CellRangeAddress all = rangeAddress(at, readUsedArea(*from));
            restoreExternalReferences(books[from->book].doc, from->sheet, target.doc, copy, all);
            fetched.noteCopy(books[from->book].source, indexOf(*from), from->sheet, all, toId,
                             all.StartRow, all.StartColumn);
            target.textMark |= books[from->book].textMark;
            carryLook("Worksheet.Paste", [&] {
                look.afterSheet(books[from->book].doc, fromId, from->sheet, target.doc, copy);
            });
        }
        uno::Reference<container::XNamed> named(copy, uno::UNO_QUERY_THROW);
        named->setName(ustr(targetName));
        if (names) {
            names->settle(copy, rangeAddress(at, used), qstr(named->getName()));
            cacheLinkedCells(books[from->book].doc, target.doc, copy, rangeAddress(at, used),
                             &target.linked);
        }
        target.tables.land(tables, target.doc, copy, at, 0, 0);
        target.order[at] = toId;
        to->sheet = copy;
        to->name = qstr(named->getName());
        changed(*to);
        return true;
    });
}

} // namespace PartkitLo
