#pragma once

// References to deleted cells: which parts lie off the sheet, the formulas
// that hold them, and links into another workbook whose reference lost its
// column, row or sheet.

#include <com/sun/star/sheet/SingleReference.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>

#include <functional>

namespace PartkitLo {

// Where a formula stands (from 0) and the size of its sheet.
struct FormulaPlace {
    sal_Int32 column;
    sal_Int32 row;
    sal_Int32 columns;
    sal_Int32 rows;
};

// The parts of a reference from a formula at `at` that lie off the sheet, as
// the ReferenceFlags COLUMN_DELETED and ROW_DELETED. A relative reference
// moved off the sheet keeps its offset, and the engine does not mark it so.
sal_Int32 offSheetParts(const css::sheet::SingleReference &r, const FormulaPlace &at);

// Visits each formula cell of the ranges whose formula holds #REF!, with its
// column and row (from 0): one read of the texts a range, and the cell itself
// only where that shows the error.
void forEachRefError(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet,
                     const css::uno::Sequence<css::table::CellRangeAddress> &ranges,
                     const std::function<void(const css::uno::Reference<css::table::XCell> &,
                                              sal_Int32 column, sal_Int32 row)> &visit);

// Turns every link into another workbook that names deleted cells, within the
// block of the sheet, into the plain #REF! error of the cell's own sheet.
//
// A copy between workbooks (importSheet) turns a reference to another sheet
// into a link to the source file. When the copy moved that reference off the
// sheet, the link names a deleted column or row, and LibreOffice 7.4's xlsx
// and xls export crashes on it (its cache of linked cells is indexed with the
// deleted column). Excel shows such a cell as #REF!; so does the mended one.
// Returns how many cells were mended.
int mendBrokenLinks(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet,
                    const css::table::CellRangeAddress &block, int maxRows, int maxColumns);

} // namespace PartkitLo
