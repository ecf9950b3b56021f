#pragma once

// Formulas that refer to cells of other files, carried from one document into
// another.

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>

namespace PartkitLo {

// The engine's sheet transfer between documents drops every reference to
// another file (the formula comes out empty, #NAME?). After such a transfer,
// the cells of area on target whose formulas on origin (a sheet of source
// holding the same cells at the same places) refer to other files get those
// formulas again, and target gets source's cached cells of those files, so
// that they show their cached values and no file is read.
void restoreExternalReferences(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &source,
                               const css::uno::Reference<css::sheet::XSpreadsheet> &origin,
                               const css::uno::Reference<css::sheet::XSpreadsheetDocument> &target,
                               const css::uno::Reference<css::sheet::XSpreadsheet> &dest,
                               const css::table::CellRangeAddress &area);

} // namespace PartkitLo
