#pragma once

// Links into another workbook whose reference lost its column, row or sheet.

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>

namespace PartkitLo {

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
