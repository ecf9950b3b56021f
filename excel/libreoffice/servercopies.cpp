// Copies between sheets: blocks through a scratch sheet of the source book,
// and whole sheets; each restores what the server's import loses.

#include "excel/libreoffice/serverparts.h"

#include "excel/libreoffice/brokenlinks.h"
#include "excel/libreoffice/externalrefs.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeMovement.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCellRange.hpp>

#include <QRandomGenerator>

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
            const OUString name = scratchName();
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
        fetched.overwritten(toId, row - 1, column - 1, block.rows, block.columns);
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
            target.sheets->copyByName(ustr(sourceName), scratchName(), sal_Int16(at));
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
        fetched.overwritten(toId);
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

} // namespace PartkitLo
