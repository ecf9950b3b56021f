#pragma once

// References that the xls export would write wrong.

#include <com/sun/star/sheet/FormulaToken.hpp>
#include <com/sun/star/sheet/XFormulaTokens.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>

#include <QList>

#include <utility>

namespace PartkitLo {

// LibreOffice 7.4's xls export writes a run of like formulas as one shared
// formula, and there it writes a reference that names deleted cells (#REF!)
// by its offset, which wraps round to the sheet's far side (=A1*2 moved off
// the left edge comes out =IV1*2). A formula with a reference marked as one
// to its own sheet by name is never shared, and its own record writes #REF!.
// Marks the deleted references of the sheet's formulas so; the tokens as
// they were, to put back after the export.
using SavedTokens = QList<std::pair<css::uno::Reference<css::sheet::XFormulaTokens>,
                                    css::uno::Sequence<css::sheet::FormulaToken>>>;
SavedTokens unshareDeletedReferences(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet,
                                     int maxRows, int maxColumns);
void restoreTokens(const SavedTokens &saved);

} // namespace PartkitLo
