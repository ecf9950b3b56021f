/*
 * Marks the references to deleted cells in a sheet's formulas as references to their own sheet by
 * name, and keeps the tokens to undo it. unshareDeletedReferences visits the formula cells that
 * forEachRefError reports and leaves array formulas alone. In each cell it changes the single or
 * range tokens that markDeleted accepts, and it saves the old tokens only of the cells it changed.
 * restoreTokens sets each saved sequence back.
 */
#include "excel/libreoffice/xlsrefs.h"

#include "excel/libreoffice/brokenlinks.h"

#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/ComplexReference.hpp>
#include <com/sun/star/sheet/ReferenceFlags.hpp>
#include <com/sun/star/sheet/SingleReference.hpp>
#include <com/sun/star/sheet/XArrayFormulaRange.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>

#include "excel/libreoffice/uno.h"

using namespace css;

namespace PartkitLo {

namespace {

// Either kind of deletion counts.
constexpr sal_Int32 deletedFlags =
    sheet::ReferenceFlags::COLUMN_DELETED | sheet::ReferenceFlags::ROW_DELETED;

// A relative part that lies off the sheet is deleted too, marked or not.
bool markDeleted(sheet::SingleReference &r, const FormulaPlace &at) {
    r.Flags |= offSheetParts(r, at);
    if (!(r.Flags & deletedFlags) || (r.Flags & sheet::ReferenceFlags::SHEET_3D))
        return false;
    r.Flags |= sheet::ReferenceFlags::SHEET_3D;
    return true;
}

// Only single and range references are touched; all other token data is left. A range with either
// end changed gets SHEET_3D on both ends and is written back whole.
bool marked(uno::Any &data, const FormulaPlace &at) {
    sheet::SingleReference single;
    if (data >>= single) {
        if (!markDeleted(single, at))
            return false;
        data <<= single;
        return true;
    }
    sheet::ComplexReference range;
    if (data >>= range) {
        const bool first = markDeleted(range.Reference1, at);
        const bool second = markDeleted(range.Reference2, at);
        if (!first && !second)
            return false;
        // Both ends name the sheet alike.
        range.Reference1.Flags |= sheet::ReferenceFlags::SHEET_3D;
        range.Reference2.Flags |= sheet::ReferenceFlags::SHEET_3D;
        data <<= range;
        return true;
    }
    return false;
}

} // namespace

SavedTokens unshareDeletedReferences(const uno::Reference<sheet::XSpreadsheet> &sheet, int maxRows,
                                     int maxColumns) {
    SavedTokens saved;
    uno::Reference<sheet::XCellRangesQuery> query(sheet, uno::UNO_QUERY_THROW);
    const uno::Reference<sheet::XSheetCellRanges> formulas =
        query->queryContentCells(sheet::CellFlags::FORMULA);
    if (!formulas.is() || formulas->getCount() == 0)
        return saved;
    forEachRefError(
        sheet, formulas->getRangeAddresses(),
        [&](const uno::Reference<table::XCell> &found, sal_Int32 column, sal_Int32 row) {
            // An array is never shared, and new tokens would break it up.
            uno::Reference<sheet::XArrayFormulaRange> array(found, uno::UNO_QUERY);
            if (array.is() && !array->getArrayFormula().isEmpty())
                return;
            uno::Reference<sheet::XFormulaTokens> cell(found, uno::UNO_QUERY_THROW);
            // before stays unchanged for restoring, and the copy gets the marks.
            const uno::Sequence<sheet::FormulaToken> before = cell->getTokens();
            uno::Sequence<sheet::FormulaToken> tokens = before;
            bool changed = false;
            sheet::FormulaToken *t = tokens.getArray();
            const FormulaPlace at{column, row, maxColumns, maxRows};
            for (sal_Int32 i = 0; i < tokens.getLength(); ++i)
                changed |= marked(t[i].Data, at);
            // A cell with nothing marked is neither set nor saved.
            if (!changed)
                return;
            cell->setTokens(tokens);
            saved.append({cell, before});
        });
    return saved;
}

void restoreTokens(const SavedTokens &saved) {
    for (const auto &[cell, tokens] : saved)
        cell->setTokens(tokens);
}

} // namespace PartkitLo
