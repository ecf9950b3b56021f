/*
 * Keeps, per target sheet, the cached results of copied cells whose formulas call WEBSERVICE,
 * keyed by the A1 address they landed at. noteCopy records a copied block and overwritten drops
 * results whose cells a later copy replaced. forSheets then hands them out by tab position for the
 * saved package. Results read from a source file are kept in stored under the file and sheet
 * index, so each pair is fetched through storedResults only the first time it is met.
 */
#include "excel/libreoffice/fetchedresults.h"

#include "excel/libreoffice/uno.h"
#include "excel/libreoffice/xlsxpackage.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/util/XSearchable.hpp>

using namespace css;

namespace PartkitLo {

namespace {

// Turns a 0-based row and column into an A1 address in base-26 letters with no zero digit. For
// example, row 0 and column 27 gives n = 28, so 'B', then n = 1, so 'A' is prepended, giving
// "AB1".
QByteArray a1(int row, int column) {
    QByteArray letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(char('A' + (n - 1) % 26));
    return letters + QByteArray::number(row + 1);
}

} // namespace

void FetchedResults::noteCopy(const QString &source, int index,
                              const uno::Reference<sheet::XSpreadsheet> &from,
                              const table::CellRangeAddress &area, quint32 to, int row,
                              int column) {
    // Without a source file there is nothing to take results from.
    if (source.isEmpty())
        return;
    // Most blocks hold no formula at all: one query tells, where the search
    // below would read every cell (25 ms for 10,000 cells).
    const uno::Reference<table::XCellRange> block =
        from->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn, area.EndRow);
    uno::Reference<sheet::XCellRangesQuery> query(block, uno::UNO_QUERY_THROW);
    const uno::Reference<sheet::XSheetCellRanges> formulas =
        query->queryContentCells(sheet::CellFlags::FORMULA);
    if (!formulas.is() || formulas->getCount() == 0)
        return;
    uno::Reference<util::XSearchable> search(block, uno::UNO_QUERY_THROW);
    uno::Reference<util::XSearchDescriptor> what = search->createSearchDescriptor();
    // Only cells whose formula text holds WEBSERVICE( are matched; SearchType 0 makes the search
    // read formulas rather than shown values.
    what->setSearchString(OUString("WEBSERVICE("));
    uno::Reference<beans::XPropertySet> options(what, uno::UNO_QUERY_THROW);
    options->setPropertyValue(OUString("SearchType"), uno::Any(sal_Int16(0))); // in formulas
    uno::Reference<container::XIndexAccess> found = search->findAll(what);
    if (!found.is() || found->getCount() == 0)
        return;
    // The newline cannot appear in the decimal index, so each file and sheet index pair gives a
    // distinct key.
    const QString key = source + u'\n' + QString::number(index);
    auto file = stored.find(key);
    if (file == stored.end())
        file = stored.insert(key, storedResults(source, index));
    QHash<QByteArray, KeptResult> cells;
    for (sal_Int32 i = 0; i < found->getCount(); ++i) {
        uno::Reference<sheet::XCellRangeAddressable> at(found->getByIndex(i), uno::UNO_QUERY_THROW);
        const table::CellRangeAddress r = at->getRangeAddress();
        // Each found range is walked cell by cell, and a cached result is looked up at its source
        // address. A hit is stored at the shifted target address, for example source C5 of an area
        // starting at B4, copied to (10, 0), lands at row 11 and column 1, which is "B12".
        for (sal_Int32 y = r.StartRow; y <= r.EndRow; ++y)
            for (sal_Int32 x = r.StartColumn; x <= r.EndColumn; ++x)
                if (const auto kept = file->constFind(a1(y, x)); kept != file->cend())
                    cells.insert(a1(row + y - area.StartRow, column + x - area.StartColumn), *kept);
    }
    // One entry per target sheet: later copies onto the same sheet are merged into it, and an
    // address already held is replaced.
    for (Entry &e : entries) {
        if (e.sheet == to) {
            e.cells.insert(cells);
            return;
        }
    }
    entries.append(Entry{to, cells});
}

void FetchedResults::overwritten(quint32 sheet, int row, int column, int rows, int columns) {
    for (Entry &e : entries) {
        if (e.sheet != sheet)
            continue;
        for (auto it = e.cells.begin(); it != e.cells.end();) {
            // The key is the cell's A1 address.
            const QByteArray &key = it.key();
            // Reads the letters back into a 1-based column, then lowers it to 0-based. For
            // example, "AB3" gives x = 28, then 27, and y = 2.
            int letters = 0;
            int x = 0;
            while (letters < key.size() && key[letters] >= 'A' && key[letters] <= 'Z')
                x = x * 26 + (key[letters++] - 'A' + 1);
            const int y = key.mid(letters).toInt() - 1;
            --x;
            // The block is half-open: row + rows and column + columns lie just outside it.
            const bool inside = y >= row && y < row + rows && x >= column && x < column + columns;
            it = inside ? e.cells.erase(it) : std::next(it);
        }
    }
}

void FetchedResults::overwritten(quint32 sheet) {
    entries.removeIf([sheet](const Entry &e) { return e.sheet == sheet; });
}

KeptResults FetchedResults::forSheets(const QList<quint32> &order) const {
    KeptResults kept;
    for (const Entry &e : entries) {
        const int at = int(order.indexOf(e.sheet));
        // A sheet handle of 0 is never reported, and sheets missing from order are skipped;
        // results go under the sheet's tab position.
        if (e.sheet && at >= 0)
            kept[at].insert(e.cells);
    }
    return kept;
}

} // namespace PartkitLo
